/*
 * Recognises transport streams and parses their packet headers, adaptation fields and PAT and PMT
 * sections, then demultiplexes them. CTsParserContext turns each whole packet into a header
 * record, and CTsComponent::OnHeader raises it and hands the payload to its PID's state. PID 0
 * gets its state on first sight; every other PID gets one only from the tables. Section PIDs
 * collect bytes until a section is complete, a parsed PAT makes PMT states, and a parsed PMT makes
 * PES states. PES states join headers across packets and feed the payload to an embedded video
 * demultiplexer, while CTsLink turns the raised events into router calls.
 */
#include "mpegsplit/demux/ts_demuxer.h"

#include <cstring>
#include <new>

#include "mpegsplit/core/ts_demux.h"

namespace {

constexpr uint8_t SYNC = 0x47;
// The payload of a packet ends 188 bytes after its sync byte; the 16 bytes a 204-byte packet
// adds are parity, not payload.
constexpr uint32_t PAYLOAD_END = TS_PACKET_188;
// Sections are collected up to this many bytes, pointer_field and the bytes it skips included; a
// longer section is handed on cut at this size.
constexpr uint32_t SECTION_BUFFER_SIZE = 4096;

// Up to the first zero byte, at most max characters.
std::string DescriptorText(const uint8_t* data, size_t length, size_t max)
{
    size_t n = 0;
    while (n < length && n < max && data[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(data), n);
}

} // namespace

uint8_t DetectTransportStream(const uint8_t* data, uint32_t length)
{
    // Needs 1225 bytes from p, so that d[1020] (5 × 204) and d[940] (5 × 188) are both in range; a
    // sync byte too near the end is never tested.
    for (uint32_t p = 0; p + 1224 < length; ++p) {
        if (data[p] != SYNC)
            continue;
        const uint8_t* d = data + p;
        if (d[188] == SYNC && d[376] == SYNC && d[564] == SYNC && d[752] == SYNC && d[940] == SYNC)
            return TS_PACKET_188;
        if (d[204] == SYNC && d[408] == SYNC && d[612] == SYNC && d[816] == SYNC && d[1020] == SYNC)
            return TS_PACKET_204;
    }
    return 0;
}

bool CAdaptationFieldSyntax::Parse(const uint8_t* at, uint32_t available)
{
    // Reset comes first, so a rejected field keeps only adaptation_field_length and occupied,
    // which are set before the length test.
    Reset();
    if (available < 1)
        return false;
    adaptation_field_length = at[0];
    // A zero-length field still occupies its length byte, so the payload then starts one byte
    // after the 4-byte packet header.
    occupied = 1;
    // The field must fit both the bytes in hand and the 184 bytes behind the packet header; 183 is
    // the largest length accepted and leaves no room for payload.
    if (adaptation_field_length >= 184 || available - 1 < adaptation_field_length)
        return false;
    if (adaptation_field_length > 0) {
        // The reader is bounded by the field's length, so the optional fields cannot run into the
        // payload.
        CBitReader field(at + 1, adaptation_field_length);
        const uint8_t flags = field.ReadU8();
        discontinuity_indicator = (flags >> 7) & 1;
        random_access_indicator = (flags >> 6) & 1;
        elementary_stream_priority_indicator = (flags >> 5) & 1;
        PCR_flag = (flags >> 4) & 1;
        OPCR_flag = (flags >> 3) & 1;
        splicing_point_flag = (flags >> 2) & 1;
        transport_private_data_flag = (flags >> 1) & 1;
        adaptation_field_extension_flag = flags & 1;
        // A field read past the field's length stays 0.
        if (PCR_flag && field.Need(6)) {
            const uint32_t high = field.ReadU32();
            const uint16_t low = field.ReadU16();
            // The 33-bit base is the 32 bits read plus the top bit of the next 16, and the low 9
            // bits are the extension. Example: high 0x00000001 and low 0x8005 give base 3 and
            // extension 5.
            PCR_base = uint64_t{high} << 1 | low >> 15;
            PCR_extension = low & 0x1FF;
        }
        if (OPCR_flag && field.Need(6)) {
            const uint32_t high = field.ReadU32();
            const uint16_t low = field.ReadU16();
            OPCR_base = uint64_t{high} << 1 | low >> 15;
            OPCR_extension = low & 0x1FF;
        }
        if (splicing_point_flag)
            splice_countdown = static_cast<int8_t>(field.ReadU8());
        if (transport_private_data_flag) {
            transport_private_data_length = field.ReadU8();
            // The private data is skipped; only its length is kept.
            field.Skip(transport_private_data_length);
        }
        if (adaptation_field_extension_flag)
            adaptation_field_extension_length = field.ReadU8();
        // occupied is the length byte plus the declared length, however many bytes the optional
        // fields used.
        occupied = 1u + adaptation_field_length;
    }
    valid = true;
    return true;
}

// PID 0 is the PAT, 1 the CAT, 2 to 15 are reserved and 0x1FFF is null; all other PIDs, including
// those that carry PMTs, are stream PIDs.
int CTsPacketHeaderSyntax::ClassOf(uint16_t pid)
{
    if (pid == 0)
        return TS_PID_CLASS_PAT;
    if (pid == 1)
        return TS_PID_CLASS_CAT;
    if (pid < 16)
        return TS_PID_CLASS_RESERVED;
    return pid == 0x1FFF ? TS_PID_CLASS_NULL : TS_PID_CLASS_STREAM;
}

bool CTsPacketHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    // The sync test comes before Reset, so a call at a byte other than 0x47 leaves the previous
    // packet's fields in place.
    if (available < 1 || at[0] != SYNC)
        return false;
    Reset();
    // A whole 188-byte packet must be in hand, so that the adaptation field can be read against
    // the 184 bytes behind the header.
    if (available < PAYLOAD_END)
        return false;
    transport_error_indicator = at[1] >> 7;
    payload_unit_start_indicator = (at[1] >> 6) & 1;
    transport_priority = (at[1] >> 5) & 1;
    // PID is the low 5 bits of byte 1 followed by byte 2. Example: bytes 0x41 0x00 give PID 0x100
    // with payload_unit_start_indicator set.
    PID = static_cast<uint16_t>((at[1] & 0x1F) << 8 | at[2]);
    transport_scrambling_control = at[3] >> 6;
    adaptation_field_control = (at[3] >> 4) & 3;
    continuity_counter = at[3] & 15;
    pid_class = ClassOf(PID);
    // Bit 2 of adaptation_field_control means an adaptation field follows the header. Such a
    // packet is valid only if that field parses; a packet without one is always valid.
    valid = adaptation_field_control & 2 ? adaptation.Parse(at + 4, PAYLOAD_END - 4) : true;
    return valid;
}

uint32_t CTsPacketHeaderSyntax::PayloadOffset() const
{
    // Bit 1 means a payload is present; without it the result is 0.
    if (!(adaptation_field_control & 1))
        return 0;
    // Example: control 3 with an adaptation field of length 7 occupies 8 bytes, so the payload
    // starts at 12. A length of 183 gives 188, which is reported as 0 for no payload.
    const uint32_t offset = 4 + (adaptation_field_control & 2 ? adaptation.occupied : 0);
    return offset < PAYLOAD_END ? offset : 0;
}

bool CPsiSectionSyntax::ParseHeader(const uint8_t* at, uint32_t available, uint8_t tableId, CBitReader* body)
{
    CBitReader r(at, available);
    pointer_field = r.ReadU8();
    r.Skip(pointer_field);
    // The eight bytes from table_id to last_section_number must follow the skipped bytes.
    if (r.Error() != TS_OK || r.Remaining() < 8)
        return false;
    const uint8_t* section = r.Cursor();
    // A section whose first byte has bit 0x40 set is rejected before any field is read.
    if (section[0] & 0x40)
        return false;
    table_id = r.ReadU8();
    const uint16_t lengthWord = r.ReadU16();
    section_syntax_indicator = lengthWord >> 15;
    section_length = lengthWord & 0x0FFF;
    table_id_extension = r.ReadU16();
    const uint8_t version = r.ReadU8();
    version_number = (version >> 1) & 31;
    current_next_indicator = version & 1;
    section_number = r.ReadU8();
    last_section_number = r.ReadU8();
    // The body lies between the section number bytes and the CRC_32, all of it in hand.
    const size_t sectionBytes = 3u + section_length;
    // section_length counts from table_id_extension through the CRC_32, so it must be at least 9:
    // five header bytes and four CRC bytes. sectionBytes adds table_id and the length field.
    // Example: length 13 gives 16 bytes and a 4-byte body, which holds one PAT entry.
    if (table_id != tableId || section_length < 9 || sectionBytes > static_cast<size_t>(r.End() - section))
        return false;
    *body = CBitReader(r.Cursor(), sectionBytes - 8 - 4);
    valid = true;
    return true;
}

bool CPatSectionSyntax::Parse(const uint8_t* at, uint32_t available)
{
    Reset();
    CBitReader body;
    if (!ParseHeader(at, available, 0x00, &body))
        return false;
    // Each entry is a program number and a 13-bit PID; a trailing fragment of under 4 bytes is
    // ignored.
    while (body.Remaining() >= 4) {
        const uint16_t number = body.ReadU16();
        const uint16_t pid = body.ReadU16() & 0x1FFF;
        // For program number 0 the PID goes into the upper half of the entry's first field and the
        // PID field is 0, so OnSection makes no table state for it.
        if (number != 0)
            programs.push_back(ProgramListEntry{number, pid});
        else
            programs.push_back(ProgramListEntry{uint32_t{pid} << 16, 0});
    }
    return valid;
}

bool CPmtSectionSyntax::Parse(const uint8_t* at, uint32_t available)
{
    Reset();
    CBitReader body;
    if (!ParseHeader(at, available, 0x02, &body))
        return false;
    // The program number is carried in table_id_extension.
    program_number = table_id_extension;
    PCR_PID = body.ReadU16() & 0x1FFF;
    const uint16_t programInfoLength = body.ReadU16() & 0x0FFF;
    // Program descriptors longer than the body reject the whole section.
    if (body.Error() != TS_OK || programInfoLength > body.Remaining()) {
        valid = false;
        return false;
    }
    descriptors = DescriptorText(body.Cursor(), programInfoLength, MAX_DESCRIPTOR_TEXT);
    body.Skip(programInfoLength);
    // Each stream entry has 5 fixed bytes: stream_type, a 13-bit PID and a 12-bit ES_info_length.
    while (body.Remaining() >= 5) {
        ElementaryStreamRecord es;
        es.stream_type = body.ReadU8();
        es.elementary_PID = body.ReadU16() & 0x1FFF;
        const uint16_t esInfoLength = body.ReadU16() & 0x0FFF;
        // An entry whose descriptors overrun the body ends the list; the entries before it are
        // kept and the section stays valid.
        if (esInfoLength > body.Remaining())
            break;
        es.descriptors = DescriptorText(body.Cursor(), esInfoLength, MAX_DESCRIPTOR_TEXT);
        body.Skip(esInfoLength);
        streams.push_back(std::move(es));
    }
    return valid;
}

const uint8_t* CTsScanner::Find(const uint8_t* from, const uint8_t* end) const
{
    // Every 0x47 byte is a candidate; the parser context rejects those that begin no valid header.
    return static_cast<const uint8_t*>(memchr(from, SYNC, static_cast<size_t>(end - from)));
}

ParseResult CTsParserContext::Parse(const uint8_t* at, uint32_t available, int64_t position)
{
    // A 204-byte stream needs all 204 bytes in hand, even though the header parse reads only the
    // first 188.
    if (available < static_cast<uint32_t>(packetSize_))
        return PARSE_NEED_MORE;
    if (!header_.Parse(at, available))
        return PARSE_NONE;
    // The record keeps the header, the file position and all packetSize_ bytes, parity included.
    current_ = record_.Set(header_, position)->SetBytes(at, static_cast<uint32_t>(packetSize_));
    return PARSE_RECOGNISED;
}

// What the component keeps per PID.
struct CTsComponent::PidState {
    // PAT and PMT states collect sections, while PES states join the PES packets of an elementary
    // stream.
    enum Kind { PAT, PMT, PES };
    Kind kind;
    int program = 0;
    uint8_t streamType = 0;
    // Sections: the bytes of the section being collected, from its pointer_field on, and the
    // last complete section (a repeated one is not read again).
    std::vector<uint8_t> section;
    std::vector<uint8_t> lastSection;
    bool collecting = false;
    // PES packets
    uint8_t header[9 + 255 + 1];
    // Header bytes collected so far; 0 together with inPayload false means the PID is waiting for
    // a unit start.
    uint32_t headerHave = 0;
    // File position of the PES packet's first byte, where its header event is placed.
    int64_t headerPosition = 0;
    bool inPayload = false;
    uint32_t payloadLeft = 0; // 0: up to the next unit start
    bool payloadBounded = false;
    // Counts the parsed PES headers on this PID; the video demuxer uses it to hand out each PES
    // packet's PTS only once.
    uint32_t unit = 0;
    int64_t pts = -1;
    std::unique_ptr<CEmbeddedVideoDemuxer> video;
    // Set on the first try, so a video demuxer that fails to start is never tried again.
    bool videoTried = false;

    explicit PidState(Kind k) : kind(k) {}
};

CTsComponent::CTsComponent(int packetSize)
    : CDemuxComponent("MPEG-2 transport stream"), packetSize_(packetSize), slots_(0x2000, 0)
{
}

CTsComponent::~CTsComponent() = default;

CTsComponent::PidState* CTsComponent::MakeState(uint16_t pid, int kind)
{
    std::unique_ptr<PidState> state(new PidState(static_cast<PidState::Kind>(kind)));
    // A PID that already has a state gets the new one in the same place, and the old state is
    // destroyed along with its collected bytes and video demuxer.
    if (slots_[pid]) {
        states_[slots_[pid] - 1] = std::move(state);
    } else {
        states_.push_back(std::move(state));
        // The slot holds the 1-based index; at most 8192 states, which fits in uint16_t.
        slots_[pid] = static_cast<uint16_t>(states_.size());
    }
    return states_[slots_[pid] - 1].get();
}

int CTsComponent::OnHeader(CHeaderEventRecord* record, uint32_t* span)
{
    // Records of another header type are refused with 0.
    const CTsPacketHeaderSyntax* header = record ? record->As<CTsPacketHeaderSyntax>() : nullptr;
    if (!header)
        return 0;
    *span = static_cast<uint32_t>(packetSize_);
    Raise(SYSTEM_EVENT_HEADER, record);
    const uint32_t offset = header->PayloadOffset();
    if (offset == 0)
        return 1;
    // PID 0 gets a PAT state the first time it appears; any other PID is followed only once a PAT
    // or PMT has made its state.
    PidState* state = header->PID == 0 && !StateOf(0) ? MakeState(0, PidState::PAT) : StateOf(header->PID);
    if (state)
        OnPayload(*state, *header, record->Position() + offset, record->Data() + offset, PAYLOAD_END - offset);
    return 1;
}

void CTsComponent::OnPayload(PidState& state, const CTsPacketHeaderSyntax& header, int64_t position,
                             const uint8_t* data, uint32_t length)
{
    if (state.kind == PidState::PES) {
        OnPesData(state, header.payload_unit_start_indicator, position, data, length);
        return;
    }
    // A unit start begins a new section; its payload starts with pointer_field, which stays in the
    // buffer.
    if (header.payload_unit_start_indicator) {
        state.section.clear();
        state.collecting = true;
    }
    // Continuation bytes that arrive before any unit start are dropped.
    if (!state.collecting)
        return;
    const size_t room = SECTION_BUFFER_SIZE - state.section.size();
    state.section.insert(state.section.end(), data, data + (length < room ? length : room));
    // Complete once pointer_field, the bytes it skips, and the section as long as it says are in.
    const std::vector<uint8_t>& s = state.section;
    // start is the offset of table_id, past pointer_field and the bytes it skips.
    const size_t start = s.empty() ? 0 : 1u + s[0];
    if (s.size() < start + 3)
        return;
    // The 12-bit section_length is taken from the low nibble of the second byte and all of the
    // third. Example: pointer_field 0 and length 13 give a total of 1 + 3 + 13 = 17.
    const size_t total = start + 3 + ((s[start + 1] & 0x0F) << 8 | s[start + 2]);
    // A full buffer ends collection even when the section is longer; ParseHeader then rejects the
    // cut section as not all in hand.
    if (s.size() >= total || s.size() == SECTION_BUFFER_SIZE) {
        state.collecting = false;
        // Bytes after the section, such as stuffing or the start of the next section, are dropped.
        state.section.resize(total < s.size() ? total : s.size());
        OnSection(state, position);
    }
}

void CTsComponent::OnSection(PidState& state, int64_t position)
{
    // The comparison also covers pointer_field and the skipped bytes, so only an exact repeat is
    // skipped.
    if (state.section == state.lastSection)
        return;
    state.lastSection = state.section;
    const uint8_t* bytes = state.section.data();
    const uint32_t length = static_cast<uint32_t>(state.section.size());
    if (state.kind == PidState::PAT) {
        // A PAT that fails to parse raises no event, but it stays in lastSection, so an identical
        // repeat is not parsed again.
        if (!pat_.Parse(bytes, length))
            return;
        for (const ProgramListEntry& e : pat_.programs) {
            // Entries with PID 0 and PIDs outside the stream range get no PMT state.
            if (e.PID == 0 || CTsPacketHeaderSyntax::ClassOf(e.PID) != TS_PID_CLASS_STREAM)
                continue;
            PidState* pmt = StateOf(e.PID);
            // Any other kind of state on that PID, a PES state included, is replaced by a fresh
            // PMT state.
            if (!pmt || pmt->kind != PidState::PMT)
                pmt = MakeState(e.PID, PidState::PMT);
            pmt->program = static_cast<int>(e.program);
        }
        Raise(SYSTEM_EVENT_PROGRAM_LIST, record_.Set(pat_, position));
        return;
    }
    if (!pmt_.Parse(bytes, length))
        return;
    // A program's entry is created on first use, and its fields are replaced by every new PMT
    // section.
    ProgramMapEntry& entry = programMap_[pmt_.program_number];
    entry.program_number = pmt_.program_number;
    entry.PCR_PID = pmt_.PCR_PID;
    entry.streams = pmt_.streams;
    for (const ElementaryStreamRecord& es : pmt_.streams) {
        if (CTsPacketHeaderSyntax::ClassOf(es.elementary_PID) != TS_PID_CLASS_STREAM)
            continue;
        PidState* s = StateOf(es.elementary_PID);
        if (s && s->kind != PidState::PES)
            continue; // a programme table's PID stays one
        // An existing PES state keeps its collected data and video demuxer; only its program and
        // stream type change.
        if (!s)
            s = MakeState(es.elementary_PID, PidState::PES);
        s->program = pmt_.program_number;
        s->streamType = es.stream_type;
    }
    Raise(SYSTEM_EVENT_PROGRAM_MAP, record_.Set(pmt_, position));
}

void CTsComponent::OnPesData(PidState& state, bool unitStart, int64_t position, const uint8_t* data, uint32_t length)
{
    if (unitStart) {
        // A unit start drops any half-collected header of the previous PES packet.
        state.headerHave = 0;
        state.headerPosition = position;
        state.inPayload = false;
    } else if (!state.inPayload && state.headerHave == 0) {
        return; // the middle of a packet whose start was not seen
    }
    if (!state.inPayload) {
        // Collect the header, which may run over several transport packets.
        const uint32_t before = state.headerHave;
        // Extent is called again after each copy with the larger count. The loop ends once
        // headerHave reaches it or this packet's bytes run out; headerHave - before is how many of
        // them were copied.
        uint32_t need = CPesHeaderSyntax::Extent(state.header, state.headerHave);
        while (state.headerHave < need && length > state.headerHave - before) {
            const uint32_t take = need - state.headerHave;
            const uint32_t left = length - (state.headerHave - before);
            const uint32_t n = take < left ? take : left;
            memcpy(state.header + state.headerHave, data + (state.headerHave - before), n);
            state.headerHave += n;
            need = CPesHeaderSyntax::Extent(state.header, state.headerHave);
        }
        // The header is still incomplete, and the rest comes with this PID's next packet.
        if (state.headerHave < need)
            return;
        if (!pes_.Parse(state.header, state.headerHave)) {
            // A header that fails to parse is dropped, and the PID waits for the next unit start.
            state.headerHave = 0;
            return;
        }
        ++state.unit;
        state.pts = pes_.pts_present ? static_cast<int64_t>(pes_.PTS) : -1;
        state.inPayload = true;
        state.payloadBounded = pes_.PES_packet_length != 0;
        // PES_packet_length counts the bytes after the 6-byte start code and length field.
        // Example: a length of 2000 with a 14-byte header leaves 1992 payload bytes.
        state.payloadLeft =
            state.payloadBounded && 6u + pes_.PES_packet_length > pes_.header_length ? 6u + pes_.PES_packet_length - pes_.header_length : 0;
        Raise(SYSTEM_EVENT_HEADER, record_.Set(pes_, state.headerPosition, state.pts));
        if (!state.videoTried && IsTsVideoStreamType(state.streamType)) {
            state.videoTried = true;
            // With nothrow, an allocation failure leaves the PID without a video demuxer.
            std::unique_ptr<CEmbeddedVideoDemuxer> video(new (std::nothrow) CEmbeddedVideoDemuxer(CSystemStreamComponent::VIDEO_BUFFER_SIZE));
            if (video && video->Initialise()) {
                state.video = std::move(video);
                Raise(SYSTEM_EVENT_NEW_CHILD, nullptr, &state.video->VideoComponent());
            }
        }
        // The payload starts behind the header; the header's last bytes may lie in this packet.
        const uint32_t headerBytesHere = pes_.header_length > before ? pes_.header_length - before : 0;
        // A packet that ends inside the header, or exactly at its end, feeds nothing.
        if (headerBytesHere >= length)
            return;
        data += headerBytesHere;
        position += headerBytesHere;
        length -= headerBytesHere;
    }
    if (state.payloadBounded) {
        // Once a bounded packet's payload is used up, further bytes are ignored until the next
        // unit start.
        if (state.payloadLeft == 0)
            return;
        if (length > state.payloadLeft)
            length = state.payloadLeft;
        state.payloadLeft -= length;
    }
    if (state.video)
        state.video->FeedPayload(position, data, length, state.unit, state.pts);
}

void CTsComponent::Reset()
{
    CDemuxComponent::Reset();
    // The programme tables stay known; every PID waits for its next unit start.
    for (std::unique_ptr<PidState>& s : states_) {
        // lastSection is kept, so after a reset a table identical to the last one is not raised
        // again.
        s->collecting = false;
        s->section.clear();
        s->headerHave = 0;
        s->inPayload = false;
        // The video demuxers are cleared but kept, as are the kinds, programs, stream types and
        // programMap_.
        if (s->video)
            s->video->Reset();
    }
}

void CTsLink::OnHeader(const CHeaderEventRecord& record)
{
    if (const CTsPacketHeaderSyntax* packet = record.As<CTsPacketHeaderSyntax>()) {
        if (packet->adaptation_field_control & 2)
            OnAdaptationField(record.Position(), packet->adaptation);
        // Every transport packet selects its PID's stream at the packet's position.
        router_->SelectStream(record.Position(), packet->PID);
    } else if (record.Type() == HeaderType::PES_HEADER) {
        router_->SelectStreamById(record.Position(), PacketStartOf(record));
    }
}

void CTsLink::OnProgramList(CDemuxComponent* from)
{
    // Events from any other kind of component are ignored.
    if (const CTsComponent* ts = dynamic_cast<const CTsComponent*>(from))
        router_->SetProgramList(ts->ProgramList());
}

void CTsLink::OnProgramMap(CDemuxComponent* from)
{
    if (const CTsComponent* ts = dynamic_cast<const CTsComponent*>(from))
        router_->SetProgramMap(ts->GetProgramMap());
}

std::unique_ptr<CDemuxLink> CTsDemuxer::MakeTopLink(CStreamRouter* router)
{
    // The returned pointer is empty when allocation fails.
    return std::unique_ptr<CDemuxLink>(new (std::nothrow) CTsLink(router));
}

/*
 * Parses the MPEG-1 and MPEG-2 system-layer headers (pack, system header, packet) from raw bytes
 * and detects either format by scanning for them. The two parser contexts turn bytes at a start
 * code into a header record, or ask for more bytes. CSystemStreamComponent takes the recognised
 * records, raises a header event for each and works out how far every packet reaches. It feeds the
 * payload of video packets (ids 0xE0-0xEF) to a demuxer per id, made the first time that id is
 * seen. OnPacket leaves packetLeft_ or packetUnbounded_ set so that ContinuePacket can carry the
 * rest of a packet across later reads. CProgramStreamLink hands each packet header to the stream
 * router.
 */
#include "mpegsplit/demux/ps_demux.h"

#include <new>

#include "mpegsplit/demux/stream_router.h"

namespace {

bool IsPrefix(const uint8_t* at, uint32_t available, uint8_t code)
{
    return available >= 4 && at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] == code;
}

bool IsPacketStart(const uint8_t* at, uint32_t available)
{
    // 0xBC-0xFE cover every packet stream id; 0xB9-0xBB (end code, pack, system header) and 0xFF
    // are excluded.
    return available >= 4 && at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] >= 0xBC && at[3] <= 0xFE;
}

// The start of both packet headers: 00 00 01, a stream id 0xBC-0xFE and the packet length. False
// (the object untouched) without the pattern; after it, the syntax is reset and filled as far as
// the bytes go.
template <class Syntax>
bool ParsePacketStart(Syntax& syntax, const uint8_t* at, uint32_t available, uint16_t* length)
{
    if (!IsPacketStart(at, available))
        return false;
    syntax.Reset();
    syntax.stream_id = at[3];
    // The syntax already holds the stream id here, even though the length field (bytes 4-5,
    // counting the bytes after it) is not yet in hand.
    if (available < 6)
        return false;
    *length = static_cast<uint16_t>(at[4] << 8 | at[5]);
    syntax.header_length = 6;
    return true;
}

bool IsVideoStreamId(uint8_t id)
{
    return id >= 0xE0 && id <= 0xEF;
}

// The first start code of the system layer (pack, system header, packet, end code) whose code
// byte lies before end: where a packet of unknown length ends.
const uint8_t* FindSystemStartCode(const uint8_t* from, const uint8_t* end)
{
    // Codes below 0xB9 belong to the video inside the payload (a sequence header's 0xB3, for
    // instance) and are stepped over. The search resumes at p + 3, so overlapping 00 00 01
    // patterns are still found.
    while (end - from >= 4) {
        const uint8_t* p = CStartCodeScanner::FindStartCode(from, end - 1);
        if (!p)
            return nullptr;
        if (p[3] >= 0xB9)
            return p;
        from = p + 3;
    }
    return nullptr;
}

} // namespace

bool DecodeTimeStamp(const uint8_t* five, uint64_t* value)
{
    *value = 0;
    // Bit 0 of bytes 0, 2 and 4 are marker bits. The value is built from 3, 8, 7, 8 and 7 bits, 33
    // bits in all, and stays 0 when a marker is missing.
    if (!(five[0] & 1) || !(five[2] & 1) || !(five[4] & 1))
        return false;
    *value = static_cast<uint64_t>((five[0] >> 1) & 7) << 30 | static_cast<uint64_t>(five[1]) << 22 |
             static_cast<uint64_t>(five[2] >> 1) << 15 | static_cast<uint64_t>(five[3]) << 7 | (five[4] >> 1);
    return true;
}

bool CPackHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsPrefix(at, available, 0xBA))
        return false;
    Reset();
    // MPEG-2 packs carry '01' in the top bits of byte 4 and marker bits at bit 2 of bytes 4 and 8.
    // The 33-bit clock base is spread over bytes 4-8 around those markers.
    if (available < 13 || (at[4] >> 6) != 1 || !(at[4] & 4) || !(at[8] & 4))
        return false;
    system_clock_reference_base = static_cast<uint64_t>((at[4] >> 3) & 7) << 30 | static_cast<uint64_t>(at[4] & 3) << 28 |
                                  static_cast<uint64_t>(at[5]) << 20 | static_cast<uint64_t>(at[6] >> 3) << 15 |
                                  static_cast<uint64_t>(at[6] & 3) << 13 | static_cast<uint64_t>(at[7]) << 5 |
                                  (at[8] >> 3);
    program_mux_rate = static_cast<uint32_t>(at[10]) << 14 | static_cast<uint32_t>(at[11]) << 6 | at[12] >> 2;
    // program_mux_rate counts units of 50 bytes per second, so mux_rate is in bytes per second.
    mux_rate = uint64_t{program_mux_rate} * 50;
    valid = true;
    return true;
}

uint32_t CPackHeaderSyntax::Length(const uint8_t* at, uint32_t available)
{
    // This is 14 plus the pack stuffing length in the low three bits of byte 13; for example, 0xFA
    // there gives 16. A result of 0 means byte 13 is not yet in hand.
    return available >= 14 ? 14 + (at[13] & 7) : 0;
}

bool CSystemHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsPrefix(at, available, 0xBB))
        return false;
    Reset();
    if (available < 9)
        return false;
    // Counts the bytes after the length field, which is why OnHeader spans 6 plus this value.
    header_length = static_cast<uint32_t>(at[4]) << 8 | at[5];
    rate_bound = static_cast<uint32_t>(at[6] & 0x7F) << 15 | static_cast<uint32_t>(at[7]) << 7 | at[8] >> 1;
    // rate_bound counts units of 50 bytes per second, and 400 times it gives bits per second.
    rate = uint64_t{rate_bound} * 400;
    valid = true;
    return true;
}

uint32_t CPesHeaderSyntax::Extent(const uint8_t* at, uint32_t available)
{
    // This is how many bytes Parse needs in hand before it is tried: 9 until the header-data
    // length byte is available, and 6 for padding and private stream 2, which have no optional
    // header.
    if (available < 9)
        return 9;
    if (at[3] == 0xBE || at[3] == 0xBF)
        return 6;
    const uint32_t header = 9u + at[8];
    const uint32_t packet = 6u + (static_cast<uint32_t>(at[4]) << 8 | at[5]);
    // Private stream 1 names its sub-stream in the first payload byte, when the packet has one.
    if (at[3] == 0xBD && (packet == 6 || packet > header))
        return header + 1;
    return header;
}

bool CPesHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!ParsePacketStart(*this, at, available, &PES_packet_length))
        return false;
    if (stream_id == 0xBE || stream_id == 0xBF) {
        valid = true;
        return true;
    }
    // An MPEG-2 PES header has '10' in the top bits of byte 6; anything else is rejected here.
    if (available < 9 || (at[6] >> 6) != 2)
        return false;
    PES_scrambling_control = (at[6] >> 4) & 3;
    PES_priority = (at[6] >> 3) & 1;
    data_alignment_indicator = (at[6] >> 2) & 1;
    copyright = (at[6] >> 1) & 1;
    original_or_copy = at[6] & 1;
    PTS_DTS_flags = at[7] >> 6;
    PES_extension_flag = at[7] & 1;
    PES_header_data_length = at[8];
    header_length = static_cast<uint16_t>(9 + PES_header_data_length);
    bool ok = true;
    // A PTS alone needs bytes 9-13, and a PTS with a DTS needs bytes 9-18. Any other flag value
    // decodes no stamp and leaves ok true.
    if (PTS_DTS_flags == 2) {
        ok = available >= 14 && DecodeTimeStamp(at + 9, &PTS);
        pts_present = ok;
    } else if (PTS_DTS_flags == 3) {
        // Each presence flag is set on its own, but the header is accepted only when both stamps
        // decode.
        pts_present = available >= 19 && DecodeTimeStamp(at + 9, &PTS);
        dts_present = available >= 19 && DecodeTimeStamp(at + 14, &DTS);
        ok = pts_present && dts_present;
    }
    // The sub-stream id is the first payload byte, read only when that byte lies in hand.
    if (stream_id == 0xBD && available > header_length)
        sub_stream_id = at[header_length];
    valid = ok;
    return ok;
}

bool CMpeg1PackHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!IsPrefix(at, available, 0xBA))
        return false;
    Reset();
    // MPEG-1 packs carry 0010 in the top nibble of byte 4 and marker bits at bit 0 of bytes 4, 6
    // and 8; the mux rate counts 50-byte units, as in MPEG-2.
    if (available < LENGTH || (at[4] >> 4) != 2 || !(at[4] & 1) || !(at[6] & 1) || !(at[8] & 1))
        return false;
    system_clock_reference = static_cast<uint64_t>((at[4] >> 1) & 7) << 30 | static_cast<uint64_t>(at[5]) << 22 |
                             static_cast<uint64_t>(at[6] >> 1) << 15 | static_cast<uint64_t>(at[7]) << 7 | at[8] >> 1;
    mux_rate_value = static_cast<uint32_t>(at[9] & 0x7F) << 15 | static_cast<uint32_t>(at[10]) << 7 | at[11] >> 1;
    mux_rate = uint64_t{mux_rate_value} * 50;
    valid = true;
    return true;
}

bool CMpeg1PacketHeaderSyntax::Parse(const uint8_t* at, uint32_t available)
{
    if (!ParsePacketStart(*this, at, available, &packet_length))
        return false;
    uint32_t i = 6;
    // Private stream 2 has nothing after the length field, so its header_length stays 6.
    if (stream_id == 0xBF) {
        valid = true;
        return true;
    }
    while (i < available && at[i] == 0xFF) {
        // At most MAX_STUFFING 0xFF bytes are accepted; one more rejects the header.
        if (i - 6 == MAX_STUFFING)
            return false;
        ++i;
    }
    // A '01' prefix opens the two-byte STD buffer scale and size field, which comes before the
    // stamps.
    if (i < available && (at[i] >> 6) == 1)
        i += 2; // STD buffer scale and size
    if (i >= available)
        return false;
    const uint8_t b = at[i];
    bool ok;
    // 0010 opens a PTS of five bytes, 0011 a PTS and DTS of ten bytes, and 0x0F a single byte with
    // no stamps. A stamp whose markers fail, or any other byte, is accepted only for a packet of
    // length 0.
    if ((b >> 4) == 2) {
        if (available - i < 5)
            return false;
        pts_present = DecodeTimeStamp(at + i, &PTS);
        i += 5;
        ok = pts_present || packet_length == 0;
    } else if ((b >> 4) == 3) {
        if (available - i < 10)
            return false;
        pts_present = DecodeTimeStamp(at + i, &PTS);
        dts_present = DecodeTimeStamp(at + i + 5, &DTS);
        i += 10;
        ok = dts_present && (pts_present || packet_length == 0);
    } else if (b == 0x0F) {
        i += 1;
        ok = true;
    } else {
        ok = packet_length == 0;
    }
    // Counts the stuffing, buffer and stamp bytes, so it is the offset at which the payload
    // begins.
    header_length = static_cast<uint16_t>(i);
    valid = ok;
    return ok;
}

bool DetectMpeg2ProgramStream(const uint8_t* data, uint32_t length)
{
    bool pack = false;
    bool pes = false;
    CPackHeaderSyntax packHeader;
    CPesHeaderSyntax pesHeader;
    // Requires a pack and a PES header somewhere in the data, in either order and possibly at
    // different start codes. Each candidate needs nine bytes after its position.
    for (uint32_t i = 0; i + 8 < length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        pack = pack || packHeader.Parse(data + i, length - i);
        pes = pes || pesHeader.Parse(data + i, length - i);
        if (pack && pes)
            return true;
    }
    return false;
}

bool DetectPesStream(const uint8_t* data, uint32_t length)
{
    bool result = false;
    CPesHeaderSyntax header;
    // The result reflects only the last header parsed. It is true when that packet is unbounded or
    // runs past the data, and false when the packet ended inside it.
    for (uint32_t i = 0; i + 8 < length;) {
        if (!header.Parse(data + i, length - i)) {
            ++i;
            continue;
        }
        result = true;
        const uint32_t packet = 6u + header.PES_packet_length;
        // For example, packets of 2048 bytes in 5000 bytes are jumped over at 0 and 2048, while
        // the one at 4096 runs past the end and leaves the result true. The scan then continues
        // byte by byte from 4097.
        if (header.PES_packet_length != 0 && packet <= length - i) {
            // The next packet must be found again.
            i += packet;
            result = false;
        } else {
            ++i;
        }
    }
    return result;
}

bool DetectMpeg1SystemStream(const uint8_t* data, uint32_t length)
{
    CMpeg1PackHeaderSyntax pack;
    // A single start code that parses as an MPEG-1 pack is enough.
    for (uint32_t i = 0; i + 8 < length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && pack.Parse(data + i, length - i))
            return true;
    return false;
}

PacketStart PacketStartOf(const CHeaderEventRecord& record)
{
    // Records of any other type give the defaults; only the PES form carries a sub-stream id.
    PacketStart s;
    if (const CPesHeaderSyntax* pes = record.As<CPesHeaderSyntax>()) {
        s.streamId = pes->stream_id;
        s.hasPts = pes->pts_present;
        s.pts = pes->pts_present ? static_cast<int64_t>(pes->PTS) : -1;
        s.subStreamId = pes->sub_stream_id;
    } else if (const CMpeg1PacketHeaderSyntax* packet = record.As<CMpeg1PacketHeaderSyntax>()) {
        s.streamId = packet->stream_id;
        s.hasPts = packet->pts_present;
        s.pts = packet->pts_present ? static_cast<int64_t>(packet->PTS) : -1;
    }
    return s;
}

ParseResult CPsParserContext::Parse(const uint8_t* at, uint32_t available, int64_t position)
{
    if (available < 4 || at[0] != 0 || at[1] != 0 || at[2] != 1)
        return PARSE_NONE;
    const uint8_t code = at[3];
    if (code == 0xBA) {
        // Byte 13 is needed to know the stuffing length, so a pack with fewer bytes in hand waits
        // for more before it is parsed.
        if (CPackHeaderSyntax::Length(at, available) == 0)
            return PARSE_NEED_MORE;
        if (!pack_.Parse(at, available))
            return PARSE_NONE;
        // A pack record's value is its 33-bit clock base, not a time stamp.
        current_ = record_.Set(pack_, position, static_cast<int64_t>(pack_.system_clock_reference_base))->SetBytes(at, available);
        return PARSE_RECOGNISED;
    }
    if (code == 0xBB) {
        // Fewer than nine bytes may be a system header cut short, so only then is waiting worth
        // it.
        if (!system_.Parse(at, available))
            return available < 9 ? PARSE_NEED_MORE : PARSE_NONE;
        current_ = record_.Set(system_, position)->SetBytes(at, available);
        return PARSE_RECOGNISED;
    }
    // Codes below 0xBC here are video start codes or stray bytes, not system-layer headers.
    if (code < 0xBC || code == 0xFF)
        return PARSE_NONE;
    // Waiting for the full extent means Parse sees the optional header and, for private stream 1,
    // the sub-stream byte in one buffer.
    if (CPesHeaderSyntax::Extent(at, available) > available)
        return PARSE_NEED_MORE;
    if (!pes_.Parse(at, available))
        return PARSE_NONE;
    current_ = record_.Set(pes_, position, pes_.pts_present ? static_cast<int64_t>(pes_.PTS) : -1)->SetBytes(at, available);
    return PARSE_RECOGNISED;
}

ParseResult CMpeg1ParserContext::Parse(const uint8_t* at, uint32_t available, int64_t position)
{
    if (available < 4 || at[0] != 0 || at[1] != 0 || at[2] != 1)
        return PARSE_NONE;
    const uint8_t code = at[3];
    if (code == 0xBA) {
        // A pack that fails with all LENGTH bytes in hand is not a pack; fewer bytes than that
        // means the caller must wait.
        if (!pack_.Parse(at, available))
            return available < CMpeg1PackHeaderSyntax::LENGTH ? PARSE_NEED_MORE : PARSE_NONE;
        current_ = record_.Set(pack_, position, static_cast<int64_t>(pack_.system_clock_reference))->SetBytes(at, available);
        return PARSE_RECOGNISED;
    }
    if (code == 0xBB) {
        if (!system_.Parse(at, available))
            return available < 9 ? PARSE_NEED_MORE : PARSE_NONE;
        current_ = record_.Set(system_, position)->SetBytes(at, available);
        return PARSE_RECOGNISED;
    }
    if (code < 0xBC || code == 0xFF)
        return PARSE_NONE;
    // The scanner keeps 49 bytes behind a candidate: the longest packet header (6, 16 stuffing
    // bytes, 2 of buffer size, 10 of time stamps) is always in hand.
    if (!packet_.Parse(at, available))
        return PARSE_NONE;
    current_ = record_.Set(packet_, position, packet_.pts_present ? static_cast<int64_t>(packet_.PTS) : -1)->SetBytes(at, available);
    return PARSE_RECOGNISED;
}

int CSystemStreamComponent::OnHeader(CHeaderEventRecord* record, uint32_t* span)
{
    // Returns 0 for a null record or a type this component does not take, and 1 otherwise. *span
    // is set to the bytes the header, or the part of its packet in hand, covers.
    if (!record)
        return 0;
    const uint8_t* at = record->Data();
    const uint32_t available = record->Available();
    switch (record->Type()) {
    case HeaderType::PACK_HEADER:
        *span = CPackHeaderSyntax::Length(at, available);
        break;
    case HeaderType::MPEG1_PACK_HEADER:
        *span = CMpeg1PackHeaderSyntax::LENGTH;
        break;
    case HeaderType::SYSTEM_HEADER:
        *span = 6 + record->As<CSystemHeaderSyntax>()->header_length;
        break;
    case HeaderType::PES_HEADER: {
        const CPesHeaderSyntax* pes = record->As<CPesHeaderSyntax>();
        // Packet headers raise their own event in OnPacket, so they return before the shared Raise
        // below. An extent of 0 marks a packet of unknown length.
        OnPacket(*record, pes->PES_packet_length ? 6u + pes->PES_packet_length : 0, pes->header_length, span);
        return 1;
    }
    case HeaderType::MPEG1_PACKET_HEADER: {
        const CMpeg1PacketHeaderSyntax* packet = record->As<CMpeg1PacketHeaderSyntax>();
        OnPacket(*record, packet->packet_length ? 6u + packet->packet_length : 0, packet->header_length, span);
        return 1;
    }
    default:
        return 0;
    }
    Raise(SYSTEM_EVENT_HEADER, record);
    return 1;
}

void CSystemStreamComponent::OnPacket(const CHeaderEventRecord& record, uint32_t extent, uint32_t headerLength,
                                      uint32_t* span)
{
    const uint8_t* at = record.Data();
    const uint32_t available = record.Available();
    const uint8_t id = at[3];
    // The header event is raised before any payload is fed, so listeners see the packet start
    // first.
    Raise(SYSTEM_EVENT_HEADER, &record);

    CEmbeddedVideoDemuxer* stream = nullptr;
    if (IsVideoStreamId(id)) {
        stream = VideoStream(id);
        // If the demuxer cannot be made, the stream stays null and this packet's payload is
        // dropped.
        if (!stream)
            stream = MakeVideoStream(id);
    }
    ++unit_;
    // Every chunk of this packet, including those ContinuePacket feeds later, carries the same
    // unit number and stamp (-1 when it has none).
    unitPts_ = record.Value();

    uint32_t end;
    packetLeft_ = 0;
    packetUnbounded_ = false;
    if (extent == 0) {
        // A packet of unknown length runs to the next start code of the system layer; the last
        // three bytes in hand may begin one, so they wait for the next read.
        const uint8_t* next = headerLength < available ? FindSystemStartCode(at + headerLength, at + available) : nullptr;
        if (next) {
            end = static_cast<uint32_t>(next - at);
        } else {
            // For example, 100 bytes in hand with a 14-byte header gives an end of 97, leaving the
            // last three bytes for the next read. With three or fewer payload bytes in hand,
            // nothing is fed.
            end = available > headerLength + 3 ? available - 3 : headerLength;
            packetUnbounded_ = true;
        }
    } else {
        // For example, an extent of 2054 with 1000 bytes in hand gives an end of 1000 and leaves
        // 1054 for ContinuePacket.
        end = extent < available ? extent : available;
        packetLeft_ = extent - end;
    }
    if (end > available)
        end = available;
    // A header longer than the bytes taken leaves nothing to feed, instead of an underflowing
    // length.
    if (headerLength > end)
        headerLength = end;
    packetStream_ = stream;
    Feed(record.Position() + headerLength, at + headerLength, end - headerLength);
    *span = end;
}

uint32_t CSystemStreamComponent::ContinuePacket(int64_t position, const uint8_t* data, uint32_t length)
{
    // Takes the rest of a bounded packet, or an unbounded packet up to the next system-layer start
    // code. It returns 0 when no packet is open.
    uint32_t n = 0;
    if (packetLeft_ > 0) {
        n = packetLeft_ < length ? packetLeft_ : length;
        packetLeft_ -= n;
    } else if (packetUnbounded_) {
        const uint8_t* next = FindSystemStartCode(data, data + length);
        if (next) {
            n = static_cast<uint32_t>(next - data);
            packetUnbounded_ = false;
        } else {
            // Without a start code, the last three bytes are held back; for example, a read of 2
            // bytes takes none of them.
            n = length > 3 ? length - 3 : 0;
        }
    }
    Feed(position, data, n);
    return n;
}

void CSystemStreamComponent::Feed(int64_t position, const uint8_t* data, uint32_t length)
{
    // Only video packets with a demuxer receive their payload; everything else is consumed without
    // being fed.
    if (packetStream_ && length > 0)
        packetStream_->FeedPayload(position, data, length, unit_, unitPts_);
}

void CSystemStreamComponent::Reset()
{
    // Closes any open packet but keeps every video demuxer, resetting each one, so the streams
    // made before a reposition carry on after it.
    CDemuxComponent::Reset();
    packetStream_ = nullptr;
    packetLeft_ = 0;
    packetUnbounded_ = false;
    for (std::unique_ptr<CEmbeddedVideoDemuxer>& v : video_)
        if (v)
            v->Reset();
}

CEmbeddedVideoDemuxer* CSystemStreamComponent::VideoStream(uint8_t streamId) const
{
    // video_ holds one slot per video id, indexed by the id minus 0xE0.
    return IsVideoStreamId(streamId) ? video_[streamId - 0xE0].get() : nullptr;
}

CEmbeddedVideoDemuxer* CSystemStreamComponent::MakeVideoStream(uint8_t streamId)
{
    std::unique_ptr<CEmbeddedVideoDemuxer> stream(new (std::nothrow) CEmbeddedVideoDemuxer(VIDEO_BUFFER_SIZE));
    // If Initialise fails, the unique_ptr frees the demuxer and nothing is stored or raised.
    if (!stream || !stream->Initialise())
        return nullptr;
    CEmbeddedVideoDemuxer* made = stream.get();
    video_[streamId - 0xE0] = std::move(stream);
    // Raised only after the demuxer is stored, so a listener that attaches to its video component
    // finds it already in place.
    Raise(SYSTEM_EVENT_NEW_CHILD, nullptr, &made->VideoComponent());
    return made;
}

void CProgramStreamLink::OnHeader(const CHeaderEventRecord& record)
{
    // Packs and system headers are not routed; only the two packet header types select a stream.
    if (record.Type() == HeaderType::PES_HEADER || record.Type() == HeaderType::MPEG1_PACKET_HEADER)
        router_->SelectStreamById(record.Position(), PacketStartOf(record));
}

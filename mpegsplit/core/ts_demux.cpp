/*
 * Demultiplexes an MPEG transport stream. The packet parser finds each packet by its sync byte,
 * decodes the 4-byte header and adaptation field, and looks the PID up in the demux's PID list. It
 * then hands the payload to that entry's handler. Section handlers reassemble PSI sections and
 * check their CRC. Accepted PAT and PMT sections rebuild the program tree and the PID list, while
 * the PES assembler finds start codes, parses PES headers and raises payload chunks through Raise.
 * Entries and handlers dropped during a parse are only queued, and they are deleted between
 * packets of the outermost parse, so no callback still on the stack touches freed objects.
 */
#include "mpegsplit/core/ts_demux.h"

#include <algorithm>
#include <cstring>
#include <memory>

// The per-packet steps are folded into the loop over a buffer's packets.
#if defined(__GNUC__)
#define TS_PACKET_INLINE inline __attribute__((always_inline))
#else
#define TS_PACKET_INLINE inline
#endif

// ---------------------------------------------------------------------------------------------
// Event table and records

bool CTsEventTable::Register(int id, TsEventCallback callback, void* context)
{
    // Ids outside 0 to TS_EVENT_COUNT-1 are rejected with false; registering an id again replaces
    // its callback and context.
    if (id < 0 || id >= TS_EVENT_COUNT)
        return false;
    slots_[id] = Entry{callback, context};
    return true;
}

void CTsEventTable::Clear()
{
    // Every slot gets a null callback and context, so nothing registered earlier survives.
    for (Entry& e : slots_)
        e = Entry{nullptr, nullptr};
}

void TsPacketRecord::ResetAdaptation()
{
    // Puts every adaptation value back to its absent state; -1 in PCR and OPCR marks a clock not
    // carried by the current packet.
    adaptation_field_present = 0;
    adaptation_field_length = 0;
    random_access_indicator = 0;
    elementary_stream_priority_indicator = 0;
    PCR = -1;
    OPCR = -1;
    splice_countdown = 1023;
    transport_private_data_length = 0;
    adaptation_field_extension_length = 0;
    stuffing_bytes = 0;
}

void PesRecord::ResetHeaderFields()
{
    // A default record keeps only the PID and program number, so no PTS, DTS or flag of the
    // previous PES header leaks into the next one.
    PesRecord fresh;
    fresh.elementary_PID = elementary_PID;
    fresh.program_number = program_number;
    *this = fresh;
}

// ---------------------------------------------------------------------------------------------
// Program tree

void CTsProgramTree::Clear()
{
    // Deletes head-first; cursor_ is cleared because it may point at a deleted node.
    while (head_) {
        CTsProgramNode* n = head_;
        head_ = n->next;
        delete n;
    }
    cursor_ = nullptr;
}

void CTsProgramTree::AddHead(CTsProgramNode* node)
{
    if (!node)
        return;
    // Pushes in constant time without a duplicate check; callers look the number up first.
    node->next = head_;
    head_ = node;
}

CTsProgramNode* CTsProgramTree::Unlink(int programNumber)
{
    // Walking a pointer to each link lets the head be removed without a special case. Only the
    // first match is detached. A cursor on it moves to its successor, and the caller owns the
    // returned node.
    for (CTsProgramNode** link = &head_; *link; link = &(*link)->next) {
        CTsProgramNode* n = *link;
        if (n->program_number == programNumber) {
            *link = n->next;
            if (cursor_ == n)
                cursor_ = n->next;
            n->next = nullptr;
            return n;
        }
    }
    return nullptr;
}

bool CTsProgramTree::Remove(int programNumber)
{
    // Deleting null does nothing, so an absent number just returns false.
    CTsProgramNode* n = Unlink(programNumber);
    delete n;
    return n != nullptr;
}

CTsProgramNode* CTsProgramTree::Find(int programNumber) const
{
    for (CTsProgramNode* n = head_; n; n = n->next)
        if (n->program_number == programNumber)
            return n;
    return nullptr;
}

int CTsProgramTree::Count() const
{
    int count = 0;
    for (CTsProgramNode* n = head_; n; n = n->next)
        ++count;
    return count;
}

// ---------------------------------------------------------------------------------------------
// Handlers

TsError CPidHandler::Feed(size_t count)
{
    // The base handler discards its bytes, clamped to what the reader holds, so an unparsed PID
    // only advances the reader.
    reader_->Skip(std::min(count, reader_->Remaining()));
    return TS_OK;
}

TsError CPsiSectionHandler::Feed(size_t count)
{
    // State 0 reads the pointer_field and state 1 collects up to the section_length field. State 2
    // collects the whole section, and state 3 ignores further bytes. buffer_, collected_ and
    // state_ persist between calls, so a section can span packets. Example: pointer 0 and
    // section_length 13 give want 4 in state 1, then total_ 17.
    CBitReader& r = *reader_;
    count = std::min(count, r.Remaining());
    const uint8_t* p = r.Cursor();
    const uint8_t* const end = p + count;
    TsError result = TS_OK;
    // Leaving the states 0 to 2 ends the loop; in state 3 the rest of the payload is skipped.
    while (p < end && state_ >= 0 && state_ <= 2) {
        if (state_ == 0) {
            // A new section starts with its pointer field at buffer_[0].
            collected_ = 0;
            const uint8_t pointerField = *p++;
            buffer_[collected_++] = pointerField;
            state_ = pointerField > count ? 3 : 1;
            continue;
        }
        // State 1 collects up to the section_length field, state 2 the whole section.
        const size_t want = state_ == 1 ? static_cast<size_t>(buffer_[0]) + 4 : total_;
        // Copies only what is still missing and what the input holds; a partial copy waits in
        // buffer_ for the next payload.
        const size_t n = std::min(want - collected_, static_cast<size_t>(end - p));
        memcpy(buffer_ + collected_, p, n);
        collected_ += n;
        p += n;
        if (collected_ < want)
            break;
        if (state_ == 1) {
            const size_t at = buffer_[0];
            // at is the pointer_field, so table_id sits at at+1 and the length at at+2 and at+3.
            // Bytes 0xB0 0x0D give (0x0 << 8) | 0x0D = 13.
            const size_t sectionLength = (buffer_[at + 2] & 0x0Fu) << 8 | buffer_[at + 3];
            if (sectionLength > TS_PSI_MAX_SECTION_LENGTH) {
                state_ = 3; // not a PSI section: it could not fit any buffer we trust
                continue;
            }
            // Header bytes plus section bytes: want 4 plus length 13 gives total_ 17.
            total_ = want + sectionLength;
            state_ = 2;
        }
        // Directly after state 1 this only holds for a zero length; otherwise the loop keeps
        // collecting.
        if (state_ == 2 && collected_ >= total_) {
            // The section reader starts at the pointer field, which ParseHeader reads and skips
            // again.
            CBitReader section(buffer_, collected_);
            result = ParseSection(section);
            collected_ = 0;
            // Only one section is parsed per unit; bytes after it are ignored while the state
            // stays 3.
            state_ = 3;
        }
    }
    // The caller's reader moves past all count bytes whatever state collection stopped in.
    r.SeekTo(end);
    return result;
}

TsError CPsiSectionHandler::ParseHeader(CBitReader& r, TsSectionRecord& rec, int fixedBytes)
{
    // The CRC is started only after the pointer bytes, because they lie outside the section.
    rec.pointer_field = r.ReadU8();
    r.Skip(rec.pointer_field);
    r.StartCrc();
    rec.table_id = r.ReadU8();
    const uint16_t w = r.ReadU16();
    rec.section_syntax_indicator = w >> 15;
    rec.section_length = w & 0x0FFF;
    // fixedBytes is what a table needs after the length field: 9 for PAT and CAT (5 syntax bytes
    // plus the 4-byte CRC), and 13 for PMT with its PCR_PID and program_info_length.
    if (r.Error() != TS_OK || static_cast<size_t>(rec.section_length) > r.Remaining() ||
        rec.section_length < fixedBytes)
        return TS_ERROR_OVERRUN;
    return TS_OK;
}

void CPsiSectionHandler::ParseSyntaxHeader(CBitReader& r, TsSectionRecord& rec)
{
    // Five bytes in total. In the third byte, bits 1 to 5 are the version: 0xC3 gives version 1
    // and current_next_indicator 1.
    rec.table_id_extension = r.ReadU16();
    const uint8_t b = r.ReadU8();
    rec.version_number = (b >> 1) & 0x1F;
    rec.current_next_indicator = b & 1;
    rec.section_number = r.ReadU8();
    rec.last_section_number = r.ReadU8();
}

bool CPsiSectionHandler::EndSection(CBitReader& r, const TsSectionRecord& rec)
{
    // The section ends section_length bytes after its length field, the CRC_32 in its last 4.
    const uint8_t* sectionEnd = r.Start() + rec.pointer_field + 4 + rec.section_length;
    r.SeekTo(sectionEnd - 4);
    // A zero from CheckCrc counts as a mismatch and raises TS_EVENT_CRC_ERROR with the section's
    // record.
    const bool ok = r.CheckCrc() != 0;
    if (!ok)
        demux_->Raise(TS_EVENT_CRC_ERROR, &rec);
    return ok;
}

TsError CPatHandler::ParseSection(CBitReader& r)
{
    TsError e = ParseHeader(r, record_, 9);
    if (e != TS_OK)
        return e;
    ParseSyntaxHeader(r, record_);

    struct Entry {
        int number;
        int pid;
    };
    // Entries are read into this local array first, so nothing is applied before the CRC is known.
    Entry entries[TS_PSI_MAX_SECTION_LENGTH / 4];
    int count = 0;
    // The 9 fixed bytes are excluded, and each entry takes 4 bytes: section_length 17 yields 2
    // entries. A trailing group shorter than 4 bytes is not read.
    for (int offset = 0; offset + 4 <= record_.section_length - 9; offset += 4) {
        entries[count].number = r.ReadU16();
        // The top 3 bits of the second word are not part of the PID.
        entries[count].pid = r.ReadU16() & 0x1FFF;
        ++count;
    }
    if (r.Error() != TS_OK)
        return TS_ERROR_OVERRUN;
    if (!EndSection(r, record_))
        return TS_OK; // a damaged table changes nothing

    CTsProgramTree* old = demux_->GetProgramTree();
    CTsProgramTree* fresh = new CTsProgramTree;
    int networkPid = demux_->GetNetworkPid();
    for (int i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        if (IsTsReservedPid(entry.pid))
            continue;
        if (entry.number == 0) {
            networkPid = entry.pid;
            continue;
        }
        if (fresh->Find(entry.number))
            continue;
        // Programs listed again move over from the old tree with their PMT stream entries; only
        // new numbers get fresh nodes, and repeated numbers are skipped.
        CTsProgramNode* node = old ? old->Unlink(entry.number) : nullptr;
        if (!node)
            node = new CTsProgramNode(entry.number, entry.pid);
        fresh->AddHead(node);
    }
    // Set before the tree so that the PID-list rebuild in SetProgramTree claims the current
    // network PID and keeps its entry.
    demux_->SetNetworkPid(networkPid);
    demux_->SetProgramTree(fresh); // deletes the programs the section no longer lists
    // Raised after the swap, so a callback sees the new programs and PID list.
    demux_->Raise(TS_EVENT_PAT, &record_);
    return TS_OK;
}

TsError CPmtHandler::ParseSection(CBitReader& r)
{
    TsError e = ParseHeader(r, pmt_, 13);
    if (e != TS_OK)
        return e;
    ParseSyntaxHeader(r, pmt_);
    // In a PMT, table_id_extension is the program_number.
    pmt_.program_number = pmt_.table_id_extension;
    pmt_.PCR_PID = r.ReadU16() & 0x1FFF;
    pmt_.program_info_length = r.ReadU16() & 0x0FFF;
    // Cleared first, so a section that fails leaves no pointer to an earlier node.
    pmt_.program = nullptr;
    // Bytes left for stream entries, e.g. section_length 23 with no program info leaves 10, which
    // is two 5-byte entries. A negative value means the program descriptors overrun the section.
    const int entryBytes = pmt_.section_length - 13 - pmt_.program_info_length;
    if (entryBytes < 0)
        return TS_ERROR_OVERRUN;
    r.Skip(pmt_.program_info_length);

    // The unique_ptr frees the node on every early return. The node takes this handler's own PID
    // as its program_map_PID.
    std::unique_ptr<CTsProgramNode> node(new CTsProgramNode(pmt_.program_number, pid_));
    for (int offset = 0; offset < entryBytes;) {
        // Each entry needs 5 fixed bytes, and its ES_info must also fit in what is left.
        if (offset + 5 > entryBytes)
            return TS_ERROR_OVERRUN;
        const int streamType = r.ReadU8();
        const int pid = r.ReadU16() & 0x1FFF;
        const int esInfoLength = r.ReadU16() & 0x0FFF;
        if (offset + 5 + esInfoLength > entryBytes)
            return TS_ERROR_OVERRUN;
        r.Skip(esInfoLength);
        if (!IsTsReservedPid(pid))
            node->AddEntry(streamType, pid);
        offset += 5 + esInfoLength;
    }
    if (r.Error() != TS_OK)
        return TS_ERROR_OVERRUN;
    if (!EndSection(r, pmt_))
        return TS_OK; // a damaged table changes nothing

    // The pointer is taken before release; afterwards the tree owns the node.
    pmt_.program = node.get();
    // Replaces any node with the same program number and adds handlers only for PIDs not yet in
    // the list.
    demux_->AddStream(node.release());
    demux_->Raise(TS_EVENT_PMT, &pmt_);
    return TS_OK;
}

TsError CCatHandler::ParseSection(CBitReader& r)
{
    TsError e = ParseHeader(r, record_, 9);
    if (e != TS_OK)
        return e;
    ParseSyntaxHeader(r, record_);
    // CA descriptors: tag, length, CA_system_ID, CA_PID and private bytes. Nothing of them is
    // kept, so a descriptor is passed whole; one shorter than its fixed fields is passed too.
    const int descriptorBytes = record_.section_length - 9;
    // Each descriptor is a 2-byte tag and length plus length bytes, and it must stay within the
    // section_length - 9 bytes of the table body.
    for (int offset = 0; offset < descriptorBytes;) {
        if (offset + 2 > descriptorBytes)
            return TS_ERROR_OVERRUN;
        r.ReadU8();
        const int length = r.ReadU8();
        if (offset + 2 + length > descriptorBytes)
            return TS_ERROR_OVERRUN;
        r.Skip(length);
        offset += 2 + length;
    }
    if (r.Error() != TS_OK)
        return TS_ERROR_OVERRUN;
    // The CAT event is raised whether the CRC matched or not; a mismatch has already raised
    // TS_EVENT_CRC_ERROR.
    EndSection(r, record_);
    demux_->Raise(TS_EVENT_CAT, &record_);
    return TS_OK;
}

TsError CNetworkSectionHandler::ParseSection(CBitReader& r)
{
    // Zero fixed bytes, because a section without the syntax indicator need not carry the 5-byte
    // header or a CRC.
    TsError e = ParseHeader(r, record_, 0);
    if (e != TS_OK)
        return e;
    // Such a section is skipped whole, with no CRC check.
    if (!record_.section_syntax_indicator) {
        r.Skip(record_.section_length);
        return r.Error();
    }
    if (record_.section_length < 9)
        return TS_ERROR_OVERRUN;
    ParseSyntaxHeader(r, record_);
    // Nothing is kept and no event of its own is raised; only a CRC mismatch is reported.
    EndSection(r, record_);
    return r.Error();
}

// ---------------------------------------------------------------------------------------------
// PES assembler

CPesAssembler::CPesAssembler(CTsPidDemux* demux, int pid, int programNumber) : CPidHandler(demux, TS_HANDLER_PES)
{
    // These two fields are the ones ResetHeaderFields keeps across headers.
    record_.elementary_PID = pid;
    record_.program_number = programNumber;
}

bool CPesAssembler::Collect(const uint8_t*& p, const uint8_t* end, size_t want)
{
    // Fills header_ up to want bytes across calls and advances p: with want 9, headerPos_ 6 and
    // 100 bytes in hand, only 3 bytes are copied.
    if (headerPos_ < want) {
        const size_t n = std::min(want - headerPos_, static_cast<size_t>(end - p));
        memcpy(header_ + headerPos_, p, n);
        headerPos_ += n;
        p += n;
    }
    return headerPos_ >= want;
}

TS_PACKET_INLINE void CPesAssembler::RaisePayload(const uint8_t* data, size_t length, int isHeader)
{
    // An empty chunk raises no event.
    if (length == 0)
        return;
    TsPayloadEvent event;
    event.pes = &record_;
    event.data = data;
    event.length = length;
    event.isHeader = isHeader;
    // Only the first payload chunk after a header reports whether PTS and DTS exist.
    if (!isHeader && !firstChunkDone_) {
        event.hasPts = record_.PTS >= 0;
        event.hasDts = record_.DTS >= 0;
        firstChunkDone_ = true;
    }
    demux_->Raise(TS_EVENT_PES_PAYLOAD, &event);
}

TS_PACKET_INLINE bool CPesAssembler::PassPayload(const uint8_t* data, size_t length)
{
    // Fast path for payload inside a PES packet; in any other state false sends the bytes through
    // Feed.
    if (state_ != 4)
        return false;
    RaisePayload(data, length, 0);
    return true;
}

TsError CPesAssembler::Feed(size_t count)
{
    // State 0 resets header tracking, and state 1 scans for 00 00 01. State 2 collects stream_id
    // and PES_packet_length, state 3 the rest of the header, and state 4 passes payload. Any other
    // state drops the bytes and reports a discontinuity.
    CBitReader& r = *reader_;
    count = std::min(count, r.Remaining());
    const uint8_t* p = r.Cursor();
    const uint8_t* const end = p + count;
    TsError result = TS_OK;
    while (p < end) {
        if (state_ == 4) {
            RaisePayload(p, static_cast<size_t>(end - p), 0);
            p = end;
        } else if (state_ == 0) {
            headerPos_ = 0;
            headerLength_ = 0;
            zeros_ = 0;
            state_ = 1;
        } else if (state_ == 1) {
            // Only the start code is kept: bytes before it never enter the header buffer.
            while (p < end) {
                const uint8_t b = *p++;
                if (b == 1 && zeros_ >= 2) {
                    header_[0] = 0;
                    header_[1] = 0;
                    header_[2] = 1;
                    headerPos_ = 3;
                    zeros_ = 0;
                    state_ = 2;
                    break;
                }
                // The zero count is capped at 2, so any run of two or more zeros before a 1 is a
                // start code: 00 00 00 01 matches at the 01.
                zeros_ = b == 0 ? std::min(zeros_ + 1, 2) : 0;
            }
        } else if (state_ == 2) {
            if (!Collect(p, end, 6))
                break;
            const uint8_t streamId = header_[3];
            if (streamId < 0xBC) {
                state_ = 0; // not a PES packet: wait for the next start code
                p = end;
            } else {
                // Padding and private stream 2 have no header fields after the length.
                headerLength_ = (streamId == 0xBE || streamId == 0xBF) ? 6 : 0;
                state_ = 3;
            }
        } else if (state_ == 3) {
            // A length of 0 is still unknown: the fixed part is collected first, because
            // header_[8] holds PES_header_data_length; a value of 5 adds five bytes of optional
            // fields.
            if (headerLength_ == 0) {
                if (!Collect(p, end, PES_FIXED_HEADER_SIZE))
                    break;
                headerLength_ = PES_FIXED_HEADER_SIZE + header_[8];
            }
            if (!Collect(p, end, headerLength_))
                break;
            // Cleared so that the first payload chunk of this PES packet carries the timestamp
            // flags.
            firstChunkDone_ = false;
            // A bad header drops the rest of the bytes, and collection restarts at the next start
            // code.
            if (ParseHeader() != TS_OK) {
                state_ = 0;
                p = end;
                result = TS_ERROR_OVERRUN;
                break;
            }
            if (headerLength_ < count)
                RaisePayload(header_, headerLength_, 1);
            // Payload that follows in the same call is raised by state 4 on the next pass.
            state_ = 4;
        } else {
            // Waiting after a reset for the next unit start.
            p = end;
            demux_->Raise(TS_EVENT_DISCONTINUITY, nullptr);
        }
    }
    r.SeekTo(end);
    return result;
}

void CPesAssembler::ParseExtension(CBitReader& r)
{
    // In the flags byte, 0x80 is private data, 0x40 a pack header, 0x20 the sequence counter, 0x10
    // P-STD and 0x01 a further extension. A wrong marker only sets an error, and reading goes on.
    const uint8_t f = r.ReadU8();
    record_.PES_extension_flag = 1;
    if (f & 0x80) {
        record_.PES_private_data_present = 1;
        r.ReadBytes(record_.PES_private_data, sizeof record_.PES_private_data);
    }
    if (f & 0x40) {
        record_.pack_field_length = r.ReadU8();
        r.Skip(record_.pack_field_length);
    }
    if (f & 0x20) {
        const uint16_t w = r.ReadU16();
        if ((w & 0x8080) != 0x8080)
            r.SetError(TS_ERROR_FORMAT);
        record_.program_packet_sequence_counter_kind = 'P';
        record_.program_packet_sequence_counter = (w >> 8) & 0x7F;
        record_.original_stuff_length = w & 0x3F;
    }
    if (f & 0x10) {
        const uint16_t w = r.ReadU16();
        // The P-STD word must start with bits 01: 0x6000 gives scale 1 and size 0.
        if ((w >> 14) != 1)
            r.SetError(TS_ERROR_FORMAT);
        record_.P_STD_kind = 'B';
        record_.P_STD_buffer_scale = (w >> 13) & 1;
        record_.P_STD_buffer_size = w & 0x1FFF;
    }
    if (f & 0x01) {
        const uint8_t b = r.ReadU8();
        if (!(b & 0x80))
            r.SetError(TS_ERROR_FORMAT);
        record_.PES_extension_field_length = b & 0x7F;
        r.Skip(record_.PES_extension_field_length);
    }
}

TsError CPesAssembler::ParseHeader()
{
    // The reader is bounded by headerLength_, so no flag can read past the collected header.
    CBitReader r(header_, headerLength_);
    record_.ResetHeaderFields();
    r.Skip(3);
    record_.stream_id = r.ReadU8();
    record_.PES_packet_length = r.ReadU16();
    // Padding and private stream 2 raise only the header event.
    if (record_.stream_id == 0xBE || record_.stream_id == 0xBF) {
        demux_->Raise(TS_EVENT_PES_HEADER, &record_);
        return TS_OK;
    }
    const uint8_t b = r.ReadU8();
    if ((b >> 6) != 2)
        r.SetError(TS_ERROR_FORMAT);
    record_.PES_scrambling_control = (b >> 4) & 3;
    record_.PES_priority = (b >> 3) & 1;
    record_.data_alignment_indicator = (b >> 2) & 1;
    record_.copyright = (b >> 1) & 1;
    record_.original_or_copy = b & 1;
    const uint8_t flags = r.ReadU8();
    r.ReadU8(); // PES_header_data_length, already taken as the header's size

    // A value of 2 means PTS only, 3 means PTS and DTS, and 0 or 1 read nothing.
    const int ptsDts = flags >> 6;
    if (ptsDts == 2) {
        record_.PTS = r.ReadTimeStamp(2);
    } else if (ptsDts == 3) {
        record_.PTS = r.ReadTimeStamp(3);
        record_.DTS = r.ReadTimeStamp(1);
    }
    if (flags & 0x20)
        record_.ESCR = r.ReadScr();
    if (flags & 0x10) {
        // Three bytes with a marker bit at each end and the 22-bit rate between: 0x800003 gives
        // ES_rate 1.
        const uint32_t v = static_cast<uint32_t>(r.ReadU8()) << 16 | static_cast<uint32_t>(r.ReadU16());
        if (!(v & 0x800000) || !(v & 1))
            r.SetError(TS_ERROR_FORMAT);
        record_.ES_rate = (v >> 1) & 0x3FFFFF;
    }
    if (flags & 0x08) {
        const uint8_t t = r.ReadU8();
        static const char kinds[8] = {'F', 'S', 'Z', 'R', 0, 0, 0, 0};
        // Controls 4 to 7 leave the kind at 0 and read no further fields.
        const int control = t >> 5;
        record_.trick_mode_present = 1;
        record_.trick_mode_kind = kinds[control];
        if (control == 0 || control == 3) {
            record_.field_id = (t >> 3) & 3;
            record_.intra_slice_refresh = (t >> 2) & 1;
            record_.frequency_truncation = t & 3;
        } else if (control == 1) {
            record_.rep_cntrl = t & 0x1F;
        } else if (control == 2) {
            record_.field_id = (t >> 3) & 3;
        }
    }
    if (flags & 0x04) {
        const uint8_t c = r.ReadU8();
        if (!(c & 0x80))
            r.SetError(TS_ERROR_FORMAT);
        record_.additional_copy_info = c & 0x7F;
    }
    if (flags & 0x02)
        record_.previous_PES_packet_CRC = r.ReadU16();
    if (flags & 0x01)
        ParseExtension(r);

    // Errors set by failed marker checks also end here, so any such header loses its timestamps.
    if (r.Error() != TS_OK) {
        // The flags asked for more than the header holds.
        record_.PTS = -1;
        record_.DTS = -1;
        return TS_ERROR_OVERRUN;
    }
    // Header bytes left after the optional fields count as stuffing.
    record_.stuffing_bytes = static_cast<int>(r.Remaining());
    // The timestamp event precedes the header event.
    if (record_.PTS >= 0)
        demux_->Raise(TS_EVENT_PES_TIMESTAMP, &record_);
    demux_->Raise(TS_EVENT_PES_HEADER, &record_);
    return TS_OK;
}

// ---------------------------------------------------------------------------------------------
// Packet parser

TsError CTsPacketParser::FindSync(const uint8_t*& packet)
{
    CBitReader& src = *reader_;
    const uint8_t* cur = src.Cursor();
    const size_t remaining = src.Remaining();
    // Searches at most TS_SYNC_SEARCH_LIMIT bytes per call; memchr is not called on an empty
    // window.
    const size_t window = std::min(remaining, static_cast<size_t>(TS_SYNC_SEARCH_LIMIT));
    const uint8_t* sync = static_cast<const uint8_t*>(window ? memchr(cur, TS_SYNC_BYTE, window) : nullptr);
    if (!sync) {
        // With more data beyond the window, the window is skipped and TS_ERROR_SYNC lets the
        // caller keep searching. Otherwise all the data is consumed, and the caller waits for
        // more.
        if (remaining > static_cast<size_t>(TS_SYNC_SEARCH_LIMIT)) {
            src.SeekTo(cur + TS_SYNC_SEARCH_LIMIT);
            return TS_ERROR_SYNC;
        }
        src.SeekTo(src.End());
        return TS_ERROR_OVERRUN;
    }
    // A packet not wholly in hand waits, from its sync byte, for the caller's next bytes.
    src.SeekTo(sync);
    if (src.Remaining() < static_cast<size_t>(packetSize_))
        return TS_ERROR_OVERRUN;
    packet = sync;
    return TS_OK;
}

bool CTsPacketParser::ParseAdaptationField(CBitReader& packet, TsPacketRecord& rec)
{
    rec.ResetAdaptation();
    rec.adaptation_field_present = 1;
    const int length = packet.ReadU8();
    rec.adaptation_field_length = length;
    // A zero length means a field with no flags byte.
    if (length == 0)
        return true;
    if (static_cast<size_t>(length) > packet.Remaining()) {
        // Longer than the packet: nothing of it or of the payload can be trusted.
        demux_->Raise(TS_EVENT_DISCONTINUITY, &rec);
        return false;
    }
    // Every optional field is read within the field's own length.
    CBitReader field(packet.Cursor(), static_cast<size_t>(length));
    // The packet reader jumps past the whole field, so the payload starts right after it, whatever
    // the flags consumed.
    packet.Skip(static_cast<size_t>(length));
    const uint8_t flags = field.ReadU8();
    rec.random_access_indicator = (flags >> 6) & 1;
    rec.elementary_stream_priority_indicator = (flags >> 5) & 1;
    if (rec.random_access_indicator)
        demux_->Raise(TS_EVENT_RANDOM_ACCESS, &rec);
    if (flags & 0x10) {
        const int64_t pcr = field.ReadPcr();
        // A truncated field stops here: later values keep their reset state, and the payload stays
        // usable.
        if (field.Error() != TS_OK)
            return true;
        rec.PCR = pcr;
        demux_->Raise(TS_EVENT_PCR, &rec);
    }
    if (flags & 0x08) {
        const int64_t opcr = field.ReadPcr();
        if (field.Error() != TS_OK)
            return true;
        rec.OPCR = opcr;
    }
    if (flags & 0x04) {
        // The countdown is a signed 8-bit value.
        const int8_t countdown = static_cast<int8_t>(field.ReadU8());
        if (field.Error() != TS_OK)
            return true;
        rec.splice_countdown = countdown;
    }
    if (flags & 0x02) {
        rec.transport_private_data_length = field.ReadU8();
        field.Skip(static_cast<size_t>(rec.transport_private_data_length));
    }
    if (flags & 0x01) {
        rec.adaptation_field_extension_length = field.ReadU8();
        field.Skip(static_cast<size_t>(rec.adaptation_field_extension_length));
    }
    // Bytes left after the optional fields count as stuffing.
    rec.stuffing_bytes = static_cast<int>(field.Remaining());
    return true;
}

TS_PACKET_INLINE void CTsPacketParser::DispatchPayload(const uint8_t* payload, size_t length, CTsPidEntry& entry)
{
    CPidHandler* handler = entry.handler;
    // A PID entry without a handler has its payload dropped.
    if (!handler)
        return;
    // The handler learns of a new unit before it sees the unit's first bytes.
    if (entry.record.payload_unit_start_indicator)
        handler->BeginUnit(0);
    // Nearly every packet continues a PES packet under way: its payload goes on directly.
    if (handler->Kind() == TS_HANDLER_PES && static_cast<CPesAssembler*>(handler)->PassPayload(payload, length))
        return;
    // The reader lives on the stack, so it is detached right after Feed and no handler keeps it.
    CBitReader packet(payload, length);
    handler->SetReader(&packet);
    const TsError e = handler->Feed(length);
    handler->SetReader(nullptr);
    // A format error from a handler alone is not a discontinuity, but any reader error is.
    if ((e != TS_OK && e != TS_ERROR_FORMAT) || packet.Error() != TS_OK)
        demux_->Raise(TS_EVENT_DISCONTINUITY, &entry.record);
}

TS_PACKET_INLINE TsError CTsPacketParser::ParseHeader()
{
    // The source in hand now; a callback that sets another one takes effect at the next packet.
    CBitReader* const source = reader_;
    if (!source)
        return TS_ERROR_OVERRUN;
    // A packet follows the one before it: its sync byte is checked where it must be, and searched
    // for only after a loss.
    const uint8_t* start = source->Cursor();
    // Fast path: the packet starts where the previous one ended.
    if (source->Remaining() < static_cast<size_t>(packetSize_) || *start != TS_SYNC_BYTE) {
        const TsError e = FindSync(start);
        if (e != TS_OK)
            return e;
    }
    // Only the headers are read, one cache line in three: memory is asked for the header a few
    // packets ahead, which the processor would not guess soon enough.
    const size_t ahead = static_cast<size_t>(TS_PREFETCH_PACKETS * packetSize_);
    if (static_cast<size_t>(source->End() - start) > ahead)
        __builtin_prefetch(start + ahead);
    // The whole packet is in hand, so its 4-byte header is read as it lies. The rest is read
    // through the packet's own reader: nothing in it can reach the next packet, and the next
    // packet starts at start + packet size whatever the fields said.
    const uint8_t flags = start[1];
    // The PID is 13 bits: the low 5 bits of byte 1 and all of byte 2.
    const int pid = (flags & 0x1F) << 8 | start[2];
    // Null packets are only skipped.
    if (pid != TS_PID_NULL) {
        CTsPidEntry* entry = demux_->FindPid(pid);
        // Packets of unknown PIDs share the unknown_ record.
        TsPacketRecord& rec = entry ? entry->record : unknown_;
        // FlushRetired clears this pointer when the entry holding the record is deleted.
        current_ = &rec;
        rec.transport_error_indicator = flags >> 7;
        rec.payload_unit_start_indicator = (flags >> 6) & 1;
        rec.transport_priority = (flags >> 5) & 1;
        rec.PID = pid;
        if (!entry) {
            demux_->Raise(TS_EVENT_UNKNOWN_PID, &rec);
        } else {
            const uint8_t b = start[3];
            rec.transport_scrambling_control = b >> 6;
            const int previous = rec.continuity_counter;
            const int counter = b & 0x0F;
            rec.continuity_counter = counter;
            // Neither the same counter nor the next one (modulo 16) after a counter seen before.
            if (((counter - previous) & 0x0F) > 1 && previous >= 0)
                demux_->Raise(TS_EVENT_DISCONTINUITY, &rec);
            const uint8_t* payload = start + 4;
            size_t payloadLength = TS_PACKET_SIZE - 4;
            bool usable = true;
            // Bit 0x20 marks an adaptation field and bit 0x10 a payload.
            if (b & 0x20) {
                CBitReader packet(payload, payloadLength);
                usable = ParseAdaptationField(packet, rec);
                payload = packet.Cursor();
                payloadLength = packet.Remaining();
            } else if (rec.adaptation_field_present) {
                rec.ResetAdaptation(); // an absent field leaves its part as reset
            }
            // A repeated counter marks a duplicate whose payload was delivered already.
            const bool dispatch = usable && (b & 0x10) && counter != previous;
            // Packet observers are told before the payload reaches its handler.
            demux_->Raise(TS_EVENT_PACKET, &rec);
            if (dispatch)
                DispatchPayload(payload, payloadLength, *entry);
        }
    }
    // The next packet is taken at start plus the packet size, whatever its fields said.
    source->SeekTo(start + packetSize_);
    return TS_OK;
}

// ---------------------------------------------------------------------------------------------
// Demultiplexer

CTsPidDemux::CTsPidDemux(CTsEventTable* events) : events_(events), parser_(this) {}

CTsPidDemux::~CTsPidDemux()
{
    while (head_) {
        CTsPidEntry* e = head_;
        head_ = e->next;
        delete e;
    }
    delete tree_;
    // Forced to 0 so FlushRetired really deletes what is queued.
    parseDepth_ = 0;
    FlushRetired();
}

bool CTsPidDemux::SetPacketSize(int size)
{
    // Only the two known packet sizes are accepted; others leave the parser unchanged.
    if (size != TS_PACKET_SIZE && size != TS_PACKET_SIZE_204)
        return false;
    parser_.SetPacketSize(size);
    return true;
}

void CTsPidDemux::SetSource(CBitReader* source)
{
    // With a null source, ParseOnePacket returns TS_ERROR_OVERRUN.
    source_ = source;
    parser_.SetReader(source);
}

// One packet, inside a parse already counted in parseDepth_.
TS_PACKET_INLINE TsError CTsPidDemux::ParseNext()
{
    const TsError e = parser_.ParseHeader();
    // Between packets of the outermost parse, what the packet's tables dropped can go.
    if (retiredPending_ && parseDepth_ == 1) {
        // FlushRetired does nothing while the depth is above 0, so it is lowered just for the
        // flush.
        parseDepth_ = 0;
        FlushRetired();
        parseDepth_ = 1;
    }
    // Only packets parsed without error are counted.
    if (e == TS_OK)
        ++packets_;
    return e;
}

TsError CTsPidDemux::ParseOnePacket()
{
    if (!source_)
        return TS_ERROR_OVERRUN;
    // The depth defers deletion of whatever callbacks retire during the packet.
    ++parseDepth_;
    const TsError e = ParseNext();
    --parseDepth_;
    return e;
}

void CTsPidDemux::ParsePackets(size_t until)
{
    const size_t packetSize = static_cast<size_t>(parser_.PacketSize());
    ++parseDepth_;
    // source_ is checked on every pass because a callback may change it. Sync errors keep the loop
    // going, and only an overrun ends it early.
    while (source_ && source_->Position() < until && source_->Remaining() >= packetSize &&
           ParseNext() != TS_ERROR_OVERRUN) {
    }
    --parseDepth_;
}

CPidHandler* CTsPidDemux::MakeHandler(TsHandlerKind kind, int pid, int programNumber)
{
    switch (kind) {
    case TS_HANDLER_PAT:
        return new CPatHandler(this);
    case TS_HANDLER_CAT:
        return new CCatHandler(this);
    case TS_HANDLER_PMT:
        return new CPmtHandler(this, pid);
    case TS_HANDLER_NETWORK:
        return new CNetworkSectionHandler(this);
    case TS_HANDLER_PES:
        return new CPesAssembler(this, pid, programNumber);
    case TS_HANDLER_BASE:
        break;
    }
    // TS_HANDLER_BASE and unlisted kinds get the base handler, which discards bytes.
    return new CPidHandler(this, TS_HANDLER_BASE);
}

void CTsPidDemux::Claim(CTsPidEntry*& list, CTsPidEntry*& old, int pid, TsHandlerKind kind, int programNumber)
{
    // The first claim of a PID wins, so PAT and CAT claims outrank a program naming the same PID.
    for (CTsPidEntry* e = list; e; e = e->next)
        if (e->PID == pid)
            return;
    CTsPidEntry* entry = nullptr;
    // Reusing the old entry keeps its continuity counter and handler state.
    for (CTsPidEntry** link = &old; *link; link = &(*link)->next) {
        if ((*link)->PID == pid) {
            entry = *link;
            *link = entry->next;
            break;
        }
    }
    if (!entry) {
        entry = new CTsPidEntry;
        entry->PID = pid;
        entry->record.PID = pid;
        entry->handler = MakeHandler(kind, pid, programNumber);
    } else if (!entry->handler || entry->handler->Kind() != kind) {
        // The PID now carries something else: a new handler of the right kind.
        Retire(entry->handler);
        entry->handler = MakeHandler(kind, pid, programNumber);
    } else if (kind == TS_HANDLER_PES) {
        // A PID staying PES only follows its program number.
        static_cast<CPesAssembler*>(entry->handler)->SetProgramNumber(programNumber);
    }
    entry->next = list;
    list = entry;
}

void CTsPidDemux::SetProgramTree(CTsProgramTree* tree)
{
    if (tree != tree_) {
        delete tree_;
        tree_ = tree;
    }
    // All entries move to old; whatever the claims leave there is retired below.
    CTsPidEntry* old = head_;
    CTsPidEntry* list = nullptr;
    head_ = nullptr;
    Claim(list, old, TS_PID_PAT, TS_HANDLER_PAT, 0);
    Claim(list, old, TS_PID_CAT, TS_HANDLER_CAT, 0);
    if (networkPid_ != 0)
        Claim(list, old, networkPid_, TS_HANDLER_NETWORK, 0);
    if (tree_) {
        for (CTsProgramNode* n = tree_->Head(); n; n = n->next)
            if (!IsTsReservedPid(n->program_map_PID))
                Claim(list, old, n->program_map_PID, TS_HANDLER_PMT, n->program_number);
        // Elementary PIDs are claimed last so that they lead the list, where lookups start.
        for (CTsProgramNode* n = tree_->Head(); n; n = n->next)
            for (size_t i = 0; i < n->Count(); ++i)
                if (!IsTsReservedPid(n->Entry(i).elementary_PID))
                    Claim(list, old, n->Entry(i).elementary_PID, TS_HANDLER_PES, n->program_number);
    }
    head_ = list;
    while (old) {
        CTsPidEntry* e = old;
        old = e->next;
        Retire(e);
    }
}

void CTsPidDemux::AddStream(CTsProgramNode* node)
{
    // A tree is created on first use.
    if (!node)
        return;
    if (!tree_)
        tree_ = new CTsProgramTree;
    // A different node with this number is deleted; a node already in the tree is only given
    // handlers.
    if (tree_->Find(node->program_number) != node) {
        tree_->Remove(node->program_number);
        tree_->AddHead(node);
    }
    AddStreamHandler(node);
}

void CTsPidDemux::AddStreamHandler(const CTsProgramNode* node)
{
    if (!node)
        return;
    const int pmtPid = node->program_map_PID;
    // Only PIDs without an entry get a handler, so an existing entry keeps its handler, whatever
    // its kind.
    if (!IsTsReservedPid(pmtPid) && !FindPid(pmtPid))
        AddPidHandler(pmtPid, MakeHandler(TS_HANDLER_PMT, pmtPid, node->program_number));
    for (size_t i = 0; i < node->Count(); ++i) {
        const int pid = node->Entry(i).elementary_PID;
        if (!IsTsReservedPid(pid) && !FindPid(pid))
            AddPidHandler(pid, MakeHandler(TS_HANDLER_PES, pid, node->program_number));
    }
}

void CTsPidDemux::SetNetworkPid(int pid)
{
    // The same PID or a reserved one changes nothing; the previous network PID's entry stays as it
    // is.
    if (pid == networkPid_ || IsTsReservedPid(pid))
        return;
    networkPid_ = pid;
    CTsPidEntry* e = FindPid(pid);
    if (!e) {
        AddPidHandler(pid, MakeHandler(TS_HANDLER_NETWORK, pid, 0));
    } else if (!e->handler || e->handler->Kind() != TS_HANDLER_NETWORK) {
        Retire(e->handler);
        e->handler = MakeHandler(TS_HANDLER_NETWORK, pid, 0);
    }
}

void CTsPidDemux::ResetHandlers()
{
    for (CTsPidEntry* e = head_; e; e = e->next)
        if (e->handler)
            e->handler->Reset();
}

void CTsPidDemux::ResetContinuity()
{
    // -2 marks no counter seen, so the next packet skips the continuity check and differs from it,
    // and its payload is dispatched.
    for (CTsPidEntry* e = head_; e; e = e->next)
        e->record.continuity_counter = -2;
}

CTsPidEntry* CTsPidDemux::AddPidHandler(int pid, CPidHandler* handler)
{
    // No duplicate check: the callers first ask FindPid.
    CTsPidEntry* entry = new CTsPidEntry;
    entry->PID = pid;
    entry->record.PID = pid;
    entry->handler = handler;
    entry->next = head_;
    head_ = entry;
    return entry;
}

CTsPidEntry* CTsPidDemux::TakePid(int pid)
{
    // The entry is detached with next cleared; the caller owns it.
    for (CTsPidEntry** link = &head_; *link; link = &(*link)->next) {
        CTsPidEntry* e = *link;
        if (e->PID == pid) {
            *link = e->next;
            e->next = nullptr;
            return e;
        }
    }
    return nullptr;
}

void CTsPidDemux::Retire(CTsPidEntry* entry)
{
    if (!entry)
        return;
    entry->next = nullptr;
    // Deleted at once outside a parse, or else after the current packet.
    retiredEntries_.push_back(entry);
    retiredPending_ = true;
    FlushRetired();
}

void CTsPidDemux::Retire(CPidHandler* handler)
{
    if (!handler)
        return;
    retiredHandlers_.push_back(handler);
    retiredPending_ = true;
    FlushRetired();
}

void CTsPidDemux::FlushRetired()
{
    if (parseDepth_ > 0)
        return;
    for (CTsPidEntry* e : retiredEntries_) {
        // The parser's current record may live in this entry, so the parser forgets it before the
        // delete.
        if (parser_.Current() == &e->record)
            parser_.ForgetCurrent();
        delete e;
    }
    retiredEntries_.clear();
    for (CPidHandler* h : retiredHandlers_)
        delete h;
    retiredHandlers_.clear();
    retiredPending_ = false;
}

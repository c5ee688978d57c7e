/*
 * Works out whether an input is an MPEG transport stream, a program stream or a bare video
 * elementary stream, makes a stream node and a host output for each stream it recognises, then
 * splits playback buffers into payloads delivered with stamps. AnalyseStream waits until enough of
 * the source is available, reads a first block and probes it for transport sync bytes. It then
 * runs either the transport scan, where the demux's callbacks create streams, or the
 * program-stream walk through ProgramStreamStep, and sets the mode that ProcessBuffer later
 * follows. Nodes live in per-stream-id slots as lists keyed by PID or sub-stream id. After a seek,
 * video nodes wait for a key frame in ResumeAtKeyFrame, and program-stream packets that cannot be
 * timed yet are held until a video stamp is seen.
 */
#include "mpegsplit/core/mpeg_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "mpegsplit/core/payload_reader.h"

namespace {

// Bytes per analysis read: the first read and each refill take at most this many.
constexpr size_t READ_STEP = 32768;
// Bytes a program-stream analysis of a source that is not growing reads before it stops; it is
// also the floor of the growing transport scan's cutoff.
constexpr size_t PS_SCAN_LIMIT = 0x260000;
// The program-stream walk stops when fewer bytes than this remain, so every step reads its header
// from bytes in hand, and the tail is carried into the next refill.
constexpr size_t PS_WALK_MARGIN = 140;
// With WAIT_MS, up to 29 waits of 100 ms (about 2.9 s), because the first check does not wait.
constexpr int WAIT_CHECKS = 30;
constexpr int WAIT_MS = 100;
// An available length at or beyond this counts as ready even when the whole source is not there.
constexpr int64_t FOUR_GIB = int64_t(1) << 32;
// Byte position passed to the stream clock for transport payloads, which carry no file position.
constexpr int64_t NO_POSITION = 0x7FFFFFFFFFFFFFFFLL;

// The temporal reference of the first picture that starts in the bytes, or -1.
int FirstTemporalReference(const uint8_t* data, size_t length)
{
    const uint8_t* cursor = data;
    size_t remaining = length;
    // FindStartCodePrefix stops with 4 or fewer bytes left, so cursor[3] is always readable here.
    while (FindStartCodePrefix(cursor, remaining)) {
        if (cursor[3] == 0x00 && remaining > 5)
            return cursor[4] * 4 + (cursor[5] >> 6);
        // Step past this prefix so the next search does not find it again.
        cursor++;
        remaining--;
    }
    return -1;
}

bool IsAudioId(int id) { return id >= 0xC0 && id <= 0xDF; }
bool IsVideoId(int id) { return id >= 0xE0 && id <= 0xEF; }
// Every id from 0xBC up counts as a PES packet, private, padding and other non-elementary ids
// included.
bool IsPesId(int id) { return id >= 0xBC; }
bool IsPacketEndCode(int id) { return id >= 0xBC && id <= 0xFE; }

// Offset of the next 00 00 01 xx with xx 0xBC-0xFE at or after from, or 0 when there is none.
size_t FindPacketEnd(const BYTE* data, size_t from, size_t length)
{
    // i + 4 <= length keeps data[i + 3] in range; callers start at 4 or later, so a result of 0
    // cannot be a real hit.
    for (size_t i = from; i + 4 <= length; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && IsPacketEndCode(data[i + 3]))
            return i;
    return 0;
}

// The payload of the next PES packet of a stream in [from, end) of a program stream, when that
// packet is all in hand; null otherwise.
const BYTE* NextPayloadOf(BYTE streamId, const BYTE* from, const BYTE* end, size_t* length)
{
    *length = 0;
    // The id byte at from[3] needs more than 4 bytes in hand; bytes that do not start a pack,
    // system header or packet are stepped over one at a time.
    while (from < end && end - from > 4) {
        const size_t remaining = static_cast<size_t>(end - from);
        if (!IsStartCodePrefix(from) || from[3] < 0xBA) {
            ++from;
            continue;
        }
        if (from[3] == 0xBA) {
            // A pack header that is not all in hand ends the search, since its length is unknown.
            const size_t n = PackHeaderLength(from, remaining);
            if (n == 0)
                return nullptr;
            from += n;
            continue;
        }
        // A system header is passed over by its length; a packet's header is read whole.
        PesPacketInfo info = {};
        size_t n = 0;
        // A system header is not parsed: its length is 6 plus the 16-bit header_length in bytes
        // 4-5, and info stays zeroed, which is why it can never match below.
        if (from[3] != 0xBB)
            n = ParsePesPacket(from, remaining, &info);
        else if (remaining >= 6)
            n = 6 + (size_t(from[4]) << 8 | from[5]);
        // 0 also covers MPEG-2 packets of unknown length, which this lookahead does not follow; n
        // > remaining means the packet is not all in hand.
        if (n == 0 || n > remaining)
            return nullptr;
        // Checked after the length test: remaining exceeds 4 here, so an invalid header always
        // passes it.
        if (n == PES_INVALID) {
            from += 4;
            continue;
        }
        // A matching packet with no payload bytes is passed over, not returned.
        if (from[3] == streamId && from[3] != 0xBB && n > info.headerLength) {
            *length = n - info.headerLength;
            return from + info.headerLength;
        }
        from += n;
    }
    return nullptr;
}

// The payload ends where a start code may begin: its start code prefix runs on into the next.
bool EndsInStartCodePrefix(PayloadSpan p)
{
    const BYTE* end = p.data + p.length;
    // A final 00 may be the first byte of a prefix; a final 00 00 01 puts the id byte in the next
    // payload. A payload ending ...00 00 is true through its last byte.
    return (p.length >= 1 && end[-1] == 0) || (p.length >= 3 && end[-3] == 0 && end[-2] == 0 && end[-1] == 1);
}

// The key frame that begins in a payload whose start code or picture header runs on into the
// stream's next payload: the two searched as one (a copy of this payload and the first bytes of
// the next). False when none begins in this payload.
bool FindKeyFrameStartAcross(PayloadSpan payload, PayloadSpan next, KeyFrameStart* key)
{
    // Only the first 256 bytes of the next payload are joined; a failed allocation reads as no key
    // frame.
    const size_t more = std::min<size_t>(next.length, 256);
    std::unique_ptr<BYTE[]> joined(new (std::nothrow) BYTE[payload.length + more]);
    if (!joined)
        return false;
    memcpy(joined.get(), payload.data, payload.length);
    memcpy(joined.get() + payload.length, next.data, more);
    // A key frame found at or beyond payload.length begins in the next packet, not in this one, so
    // it does not count.
    return FindKeyFrameStart(joined.get(), payload.length + more, key) && key->offset < payload.length;
}

bool AllSync(const BYTE* data, size_t at, int step, int count)
{
    // Callers keep the farthest byte in range: 187 + 3 * 188 = 751 and 203 + 2 * 204 = 611, both
    // under the 1020 bytes required.
    for (int k = 0; k < count; ++k)
        if (data[at + static_cast<size_t>(k) * step] != TS_SYNC_BYTE)
            return false;
    return true;
}

} // namespace

// Returns the offset of the first packet and its size; 188-byte packets need four sync bytes in a
// row, 204-byte packets three, and 188 is tried first.
long ProbeTransportStream(const BYTE* data, size_t length, int* packetSize)
{
    if (length < 1020)
        return -1;
    for (size_t i = 0; i < TS_PACKET_SIZE; ++i)
        if (AllSync(data, i, TS_PACKET_SIZE, 4)) {
            *packetSize = TS_PACKET_SIZE;
            return static_cast<long>(i);
        }
    for (size_t i = 0; i < TS_PACKET_SIZE_204; ++i)
        if (AllSync(data, i, TS_PACKET_SIZE_204, 3)) {
            *packetSize = TS_PACKET_SIZE_204;
            return static_cast<long>(i);
        }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Candidates

SubstreamCandidate* CCandidateList::Count(BYTE streamId, int substreamId, int program, int type, bool flag)
{
    // A candidate is one combination of the four fields; a parsed packet (flag set) counts toward
    // packets, a failed one toward errors.
    for (SubstreamCandidate& c : list_)
        if (c.streamId == streamId && c.substreamId == substreamId && c.program == program && c.type == type) {
            if (flag)
                ++c.packets;
            else
                ++c.errors;
            return &c;
        }
    // An error for a combination never seen creates nothing and returns null; a new candidate
    // starts with one packet and no errors.
    if (!flag)
        return nullptr;
    list_.push_back(SubstreamCandidate{streamId, substreamId, program, type, 1, 0});
    return &list_.back();
}

bool CCandidateList::HasPending() const
{
    for (const SubstreamCandidate& c : list_)
        if (c.IsPending())
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Life cycle

CMpegStreamParser::CMpegStreamParser(IParserHost* host, IParserEngine* engine) : host_(host), engine_(engine)
{
    // Builds the event table and demux, so a parser is usable straight after construction.
    Reset();
}

CMpegStreamParser::~CMpegStreamParser()
{
    // Nodes first; the demux is deleted before the event table it was built on.
    DeleteStreams();
    delete demux_;
    delete eventTable_;
}

void CMpegStreamParser::Reset()
{
    // Everything the old demux and table held, the program tree included, is dropped and rebuilt.
    delete demux_;
    delete eventTable_;
    demux_ = nullptr;
    esDiscontinuity_ = 1;
    // Default scan limit until a video stream sets it to its bit rate.
    scanLimit_ = 20000000;
    eventTable_ = new CTsEventTable;
    eventTable_->Register(TS_EVENT_DISCONTINUITY, OnTsDiscontinuity, this);
    eventTable_->Register(TS_EVENT_PES_HEADER, OnTsPesHeader, this);
    // During analysis PES payloads go to OnTsNewStream, which creates streams; AnalyseTransport
    // later reroutes them to OnTsPesPayload.
    eventTable_->Register(TS_EVENT_PES_PAYLOAD, OnTsNewStream, this);
    eventTable_->Register(TS_EVENT_PACKET, OnTsPacket, this);
    eventTable_->Register(TS_EVENT_PCR, OnTsPcr, this);
    demux_ = new CTsPidDemux(eventTable_);
    demux_->SetProgramTree(new CTsProgramTree);
    demux_->SetNetworkPid(5);
    // The subpicture setting is read from the host on every reset, so it takes effect at the next
    // analysis.
    subpictures_ = host_->ReadSubpictureSetting() ? 1 : 0;
}

void CMpegStreamParser::DeleteStreams()
{
    for (StreamSlot& slot : slots_) {
        // Each slot's list is freed from its head; the slot is then marked absent, its head left
        // null.
        while (StreamNode* n = slot.head) {
            slot.head = n->next;
            delete n;
        }
        slot.present = 0;
    }
}

void CMpegStreamParser::GetBufferRequirements(LONG* bufferSize, LONG* bufferCount)
{
    *bufferSize = PARSER_BUFFER_SIZE;
    *bufferCount = PARSER_BUFFER_COUNT;
}

StreamNode* CMpegStreamParser::FindNode(int streamId, int key)
{
    // Null when Slot gives no slot for the id; otherwise the first node in that slot whose Matches
    // accepts the key.
    StreamSlot* slot = Slot(streamId);
    if (!slot)
        return nullptr;
    for (StreamNode* n = slot->head; n; n = n->next)
        if (n->Matches(key))
            return n;
    return nullptr;
}

void CMpegStreamParser::ResetStreams()
{
    // Only nodes in slots marked present are flagged for resync; called on seeks and transport
    // discontinuities.
    for (StreamSlot& slot : slots_)
        if (slot.present)
            for (StreamNode* n = slot.head; n; n = n->next)
                n->resync = 1;
}

void CMpegStreamParser::SeekReset()
{
    // The next video elementary-stream delivery is flagged and timed, and non-video program-stream
    // packets are held again until a new video stamp is seen.
    esDiscontinuity_ = 1;
    pictureStampSeen_ = 0;
    AwaitKeyFrames();
    // Remembered so each later Restart also makes video streams wait for a key frame.
    seeked_ = 1;
    ResetStreams();
    // The input moves: a PES packet under way before the seek is not continued by the packets
    // read after it, each PID waits for its next unit start.
    if (demux_) {
        demux_->ResetHandlers();
        demux_->ResetContinuity();
    }
}

void CMpegStreamParser::AwaitKeyFrames()
{
    // Only video nodes wait; passedOver restarts at 0 so the wait limit counts from this point.
    for (StreamSlot& slot : slots_)
        for (StreamNode* n = slot.head; n; n = n->next)
            if (IsVideoId(n->streamId)) {
                n->awaitingKeyFrame = true;
                n->passedOver = 0;
            }
}

void CMpegStreamParser::Restart()
{
    for (StreamSlot& slot : slots_)
        for (StreamNode* n = slot.head; n; n = n->next)
            n->wholePes = n->output && n->output->WantsWholePes() ? 1 : 0;
    esDiscontinuity_ = 1;
    // Forgets where an unknown-length packet's end search stopped, since those positions belong to
    // the reads before.
    unboundedPacketAt_ = -1;
    pictureStampSeen_ = 0;
    if (seeked_)
        AwaitKeyFrames();
    // The counters the analysis saw last say nothing about the packets playback reads first,
    // and a PES packet under way is not continued by bytes from wherever the input now reads:
    // each PID waits for its next unit start.
    if (demux_) {
        demux_->ResetHandlers();
        demux_->ResetContinuity();
    }
}

// ---------------------------------------------------------------------------------------------
// Analysis

HRESULT CMpegStreamParser::AnalyseStream(IAnalysisSource* source)
{
    BYTE* buffer = new (std::nothrow) BYTE[PARSER_BUFFER_SIZE];
    if (!buffer)
        return E_OUTOFMEMORY;
    // The first read may fill only part of the buffer; the rest starts zeroed.
    memset(buffer, 0, PARSER_BUFFER_SIZE);
    pcrSeen_ = 0;

    bool growing = false;
    bool ready = false;
    // Check 0 does not wait; a failing length query ends the analysis with its error.
    for (int check = 0; check < WAIT_CHECKS && !ready; ++check) {
        if (check)
            source->Wait(WAIT_MS);
        int64_t available = 0, total = 0;
        HRESULT hr = source->AvailableLength(&available);
        if (SUCCEEDED(hr))
            hr = source->TotalLength(&total);
        if (FAILED(hr)) {
            delete[] buffer;
            return hr;
        }
        // A source whose available and total lengths differ at any check is treated as still
        // growing.
        growing = growing || available != total;
        // Ready when more than one buffer's worth is available, at least 4 GiB, or the whole
        // nonempty source is there.
        ready = available > PARSER_BUFFER_SIZE || available >= FOUR_GIB || (available > 0 && available == total);
    }
    if (!ready) {
        delete[] buffer;
        return PARSER_E_WAIT_TIMEOUT;
    }
    LONG read = 0;
    const HRESULT hr = source->Read(buffer, READ_STEP, &read);
    // S_FALSE, a short read, is accepted; the probe then sees only what was read.
    if ((hr != S_OK && hr != S_FALSE) || read < 0) {
        delete[] buffer;
        return PARSER_E_TYPE_NOT_ACCEPTED;
    }

    // State is cleared only after the first read succeeded, and Reset rebuilds the demux so no
    // earlier program tree survives.
    DeleteStreams();
    ptsSeen_ = audioListed_ = videoListed_ = psSyntaxSeen_ = videoEsMode_ = transportMode_ = 0;
    firstVideoId_ = 0;
    kind_ = PARSER_SOURCE_NONE;
    Reset();

    int packetSize = TS_PACKET_SIZE;
    // No transport sync pattern sends the bytes to the program-stream walk, which also detects a
    // bare video stream.
    const long start = ProbeTransportStream(buffer, static_cast<size_t>(read), &packetSize);
    HRESULT result;
    if (start >= 0)
        result = AnalyseTransport(source, buffer, static_cast<size_t>(start), static_cast<size_t>(read), packetSize, growing);
    else
        result = AnalyseProgramStream(source, buffer, static_cast<size_t>(read), growing);
    delete[] buffer;
    return result;
}

bool CMpegStreamParser::TransportScanComplete(bool* anyEntry)
{
    *anyEntry = false;
    CTsProgramTree* tree = demux_->GetProgramTree();
    for (CTsProgramNode* p = tree ? tree->Head() : nullptr; p; p = p->next)
        for (size_t i = 0; i < p->Count(); ++i) {
            const CTsTreeLink& e = p->Entry(i);
            // Entries of a kind the parser does not handle never hold up completion.
            if (TsStreamKindOf(e.stream_type) == TS_STREAM_OTHER)
                continue;
            *anyEntry = true;
            bool found = false;
            for (const StreamSlot& slot : slots_)
                for (const StreamNode* n = slot.present ? slot.head : nullptr; n && !found; n = n->next)
                    found = n->Matches(e.elementary_PID);
            // One listed stream without a node in a present slot makes the scan incomplete.
            if (!found)
                return false;
        }
    return true;
}

namespace {

// Moves the unparsed bytes [from, *filled) of the analysis buffer to its front and reads behind
// them what fits, at most one read step. *got: the bytes added (never negative).
HRESULT RefillAnalysisBuffer(IAnalysisSource* source, BYTE* buffer, size_t from, size_t* filled, LONG* got)
{
    // The unparsed tail moves to the front; want is capped by the room left, so a buffer full of
    // unparsed bytes reads nothing and returns S_FALSE.
    const size_t rest = *filled - from;
    memmove(buffer, buffer + from, rest);
    *filled = rest;
    *got = 0;
    const LONG want = static_cast<LONG>(std::min(READ_STEP, PARSER_BUFFER_SIZE - rest));
    if (want <= 0)
        return S_FALSE;
    LONG read = 0;
    const HRESULT hr = source->Read(buffer + rest, want, &read);
    *got = std::min(std::max<LONG>(read, 0), want);
    *filled += static_cast<size_t>(*got);
    return hr;
}

} // namespace

HRESULT CMpegStreamParser::AnalyseTransport(IAnalysisSource* source, BYTE* buffer, size_t start, size_t filled,
                                            int packetSize, bool growing)
{
    // The three analysis handlers are set again, PES payloads going to stream creation.
    demux_->SetPacketSize(packetSize);
    eventTable_->Register(TS_EVENT_PES_HEADER, OnTsPesHeader, this);
    eventTable_->Register(TS_EVENT_PES_PAYLOAD, OnTsNewStream, this);
    eventTable_->Register(TS_EVENT_PACKET, OnTsPacket, this);
    int64_t bytesRead = static_cast<int64_t>(filled);
    bool accepted = false;
    for (;;) {
        // Each pass parses from start; reader.Position() tells how far whole packets went, and a
        // partial packet is left for the refill.
        CBitReader reader(buffer + start, filled - start);
        demux_->SetSource(&reader);
        demux_->ParsePackets();
        demux_->SetSource(nullptr);
        transportMode_ = 1;
        start += reader.Position();

        bool anyEntry = false;
        const bool complete = TransportScanComplete(&anyEntry);
        if (anyEntry && complete) {
            // Acceptance needs enough bytes: a quarter of scanLimit_ while a candidate is pending,
            // an eighth otherwise. The default 20,000,000 gives 5,000,000 or 2,500,000 bytes; an
            // 8,000,000 bit-rate video gives 2,000,000 or 1,000,000.
            const uint32_t limit = candidates_.HasPending() ? scanLimit_ / 4 : scanLimit_ / 8;
            if (bytesRead > static_cast<int64_t>(limit)) {
                accepted = true;
                break;
            }
        }
        int64_t total = 0;
        if (FAILED(source->TotalLength(&total)))
            return PARSER_E_TYPE_NOT_ACCEPTED;
        // Stops when less than one more read step remains in the source, or when a growing source
        // has been read one step beyond the larger of scanLimit_ and PS_SCAN_LIMIT.
        if (total < bytesRead + static_cast<int64_t>(READ_STEP) ||
            (growing && bytesRead - static_cast<int64_t>(READ_STEP) >
                            static_cast<int64_t>(std::max<size_t>(scanLimit_, PS_SCAN_LIMIT))))
            break;
        LONG got = 0;
        const HRESULT hr = RefillAnalysisBuffer(source, buffer, start, &filled, &got);
        // The refill moved the unparsed bytes to the buffer's front.
        start = 0;
        if (hr != S_OK && hr != S_FALSE)
            return PARSER_E_TYPE_NOT_ACCEPTED;
        if (got == 0 && reader.Position() == 0)
            break; // nothing new and nothing parsed: no progress is possible
        bytesRead += got;
    }
    if (!accepted) {
        // Without acceptance the scan still succeeds when any present slot holds a node.
        bool any = false;
        for (const StreamSlot& slot : slots_)
            any = any || (slot.present && slot.head);
        if (!any)
            return PARSER_E_TYPE_NOT_ACCEPTED;
    }
    // From now on payloads go to delivery, and packets under way during analysis are not continued
    // by playback.
    eventTable_->Register(TS_EVENT_PES_PAYLOAD, OnTsPesPayload, this);
    demux_->ResetHandlers();
    kind_ = PARSER_SOURCE_TRANSPORT_STREAM;
    host_->SetSourceKind(kind_);
    return S_OK;
}

// One step of the program-stream walk at p; false stops the walk. *step: bytes to skip.
bool CMpegStreamParser::ProgramStreamStep(const BYTE* p, size_t remaining, size_t* step)
{
    *step = 1;
    // The caller keeps at least PS_WALK_MARGIN bytes in hand, so p[3] and the fixed header fields
    // are readable. Once videoEsMode_ is set, the three program-stream branches are never taken.
    const bool startCode = IsStartCodePrefix(p);
    const int id = p[3];
    if (startCode && id == 0xBA && !videoEsMode_) {
        psSyntaxSeen_ = 1;
        // A length of 0 means the pack header is not all in hand: the walk stops for a refill.
        const size_t length = PackHeaderLength(p, remaining);
        *step = length;
        return length != 0;
    }
    if (startCode && id == 0xBB && !videoEsMode_) {
        psSyntaxSeen_ = 1;
        SystemHeaderStreams streams;
        const size_t length = ParseSystemHeader(p, remaining, &streams);
        // 0 stops the walk for more bytes; 1-4 mark an invalid header, which is stepped over by
        // one byte.
        if (length == 0)
            return false;
        if (length <= PES_INVALID)
            return true;
        audioListed_ |= streams.audioListed;
        videoListed_ |= streams.videoListed;
        // Flag i belongs to stream id 0xBC + i, the same indexing as slots_, so listed streams
        // mark their slots present.
        for (size_t i = 0; i < 68; ++i)
            if (streams.listed[i])
                slots_[i].present = 1;
        *step = length;
        return true;
    }
    if (startCode && IsPesId(id) && !videoEsMode_) {
        psSyntaxSeen_ = 1;
        PesPacketInfo info;
        size_t n = ParsePesPacket(p, remaining, &info);
        // The packet is not all in hand: stop and refill.
        if (n > remaining)
            return false;
        if (n == 0) {
            // Unknown length: the packet runs to the next packet start code, or to the end of the
            // bytes in hand.
            if (info.headerLength == 0)
                return false;
            const size_t end = FindPacketEnd(p, 4, remaining);
            n = end ? end : remaining;
            info.packetLength = n;
        }
        // PES_INVALID (4) and packets without payload fall here and are stepped over one byte at a
        // time.
        if (n < 5 || info.headerLength < 5 || n <= info.headerLength)
            return true;
        if (!ptsSeen_ && info.hasPts)
            ptsSeen_ = 1;
        // CreateStream also returns 0 for a stream that already has a node, so the first video id
        // to return 0 is kept.
        if (CreateStream(static_cast<BYTE>(id), 0, 0, p + info.headerLength, static_cast<LONG>(n - info.headerLength), -1) == 0 &&
            IsVideoId(id) && !firstVideoId_)
            firstVideoId_ = static_cast<BYTE>(id);
        *step = n;
        return true;
    }
    // A sequence header before any program-stream syntax means a bare video stream: it takes the
    // slot of id 0xE0 and is made from every remaining byte, and the walk ends.
    if (startCode && id == 0xB3 && !psSyntaxSeen_) {
        videoEsMode_ = 1;
        slots_[0xE0 - 0xBC].present = 1;
        if (CreateStream(0xE0, 0, 0, p, static_cast<LONG>(remaining), -1) == 0) {
            firstVideoId_ = 0xE0;
            videoListed_ = 1;
        }
        return false;
    }
    return true;
}

HRESULT CMpegStreamParser::AnalyseProgramStream(IAnalysisSource* source, BYTE* buffer, size_t filled, bool growing)
{
    size_t at = 0;
    int64_t bytesRead = static_cast<int64_t>(filled);
    for (;;) {
        bool stopped = false;
        // The walk stops on a false step or when fewer than PS_WALK_MARGIN bytes remain; that tail
        // is carried into the refill.
        while (!stopped && filled - at >= PS_WALK_MARGIN) {
            size_t step = 1;
            stopped = !ProgramStreamStep(buffer + at, filled - at, &step);
            if (!stopped)
                at += step;
        }
        // A bare video stream with its node made needs no further bytes.
        if (videoEsMode_ && videoListed_)
            break;
        // A video stream found by the walk sets the scan limit to its bit rate, so the limit of a
        // growing source is taken anew after every step.
        const int64_t limit = growing ? scanLimit_ / 4 : static_cast<int64_t>(PS_SCAN_LIMIT);
        if (bytesRead >= limit)
            break;
        // A source that fails while the walk still looks for streams fails the analysis: taking
        // what was found so far would lose, without a word, every stream the failed read held.
        int64_t total = 0;
        if (FAILED(source->TotalLength(&total)))
            return PARSER_E_TYPE_NOT_ACCEPTED;
        // Less than one more read step left in the source ends the scan.
        if (total < bytesRead + static_cast<int64_t>(READ_STEP))
            break;
        LONG got = 0;
        const HRESULT hr = RefillAnalysisBuffer(source, buffer, at, &filled, &got);
        at = 0;
        if (hr != S_OK && hr != S_FALSE)
            return PARSER_E_TYPE_NOT_ACCEPTED;
        if (got == 0)
            break;
        bytesRead += got;
    }
    // Acceptance needs a video stream, and either a PTS in some packet or bare video mode.
    if (!(ptsSeen_ || videoEsMode_) || !firstVideoId_)
        return PARSER_E_TYPE_NOT_ACCEPTED;
    if (videoEsMode_)
        kind_ = PARSER_SOURCE_VIDEO_ES;
    else if (videoListed_ || psSyntaxSeen_)
        kind_ = PARSER_SOURCE_PROGRAM_STREAM;
    host_->SetSourceKind(kind_);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Stream creation

int CMpegStreamParser::CreateStream(BYTE streamId, int key, int program, const BYTE* data, LONG length, int pmtStreamType)
{
    // Returns 0 when the stream was made or already exists, 1 when the id or PMT type does not
    // fit, and an error code otherwise.
    if (!data || length <= 0)
        return PARSER_E_UNKNOWN_FILE_TYPE;
    const size_t n = static_cast<size_t>(length);
    // -1 is passed for program streams, where any type is allowed; transport streams pass the PMT
    // stream_type. The key is 0 in program streams and the PID in transport streams.
    const bool anyType = pmtStreamType == -1;
    if (IsAudioId(streamId) && (anyType || pmtStreamType == 3 || pmtStreamType == 4))
        return FindNode(streamId, key) ? 0 : CreateMpegAudioStream(streamId, key, program, data, n);
    if (IsVideoId(streamId) && (anyType || pmtStreamType == 1 || pmtStreamType == 2))
        return FindNode(streamId, key) ? 0 : CreateMpegVideoStream(streamId, key, program, data, n);
    if (streamId == 0xBD && (anyType || pmtStreamType == 0x81))
        return FindNode(streamId, key) ? 0 : CreatePrivateStream(streamId, key, program, data, n);
    return 1;
}

int CMpegStreamParser::CreateMpegAudioStream(BYTE streamId, int key, int program, const BYTE* data, size_t length)
{
    Mpeg1WaveFormatRecord parsed;
    if (ParseMpegAudioHeader(data, length, &parsed) < 0)
        return PARSER_E_UNKNOWN_FILE_TYPE;
    StreamDescription d{};
    // Layer 3 streams are described by the layer-3 record; layers 1 and 2 use the parsed record as
    // it stands.
    if (parsed.fwHeadLayer == MPEG_LAYER3) {
        const Mpeg3WaveFormatRecord f = MakeLayer3Format(parsed);
        d.format = STREAM_FORMAT_MP3;
        memcpy(d.wave, &f, sizeof f);
        d.waveLength = sizeof f;
    } else {
        d.format = STREAM_FORMAT_MPEG_AUDIO;
        memcpy(d.wave, &parsed, sizeof parsed);
        d.waveLength = sizeof parsed;
    }
    return AddStreamNode(streamId, program, d, key, streamId, nullptr);
}

int CMpegStreamParser::CreateMpegVideoStream(BYTE streamId, int key, int program, const BYTE* data, size_t length)
{
    StreamDescription d{};
    if (!ReadVideoSequence(data, length, &d.video))
        return PARSER_E_UNKNOWN_FILE_TYPE;
    d.format = d.video.mpeg2 ? STREAM_FORMAT_MPEG2_VIDEO : STREAM_FORMAT_MPEG1_VIDEO;
    // A bare video stream is marked for the host.
    d.bare = videoEsMode_ != 0;
    // The scan limit takes the bit-rate value as it stands: 8,000,000 bits per second makes it
    // 8,000,000.
    scanLimit_ = d.video.bitRate;
    host_->SetVideoDescription(d);
    StreamNode* node = nullptr;
    const int r = AddStreamNode(streamId, program, d, key, streamId, &node);
    if (node)
        node->frameRateCode = d.video.frameRateCode;
    return r;
}

int CMpegStreamParser::CreatePrivateStream(BYTE streamId, int key, int program, const BYTE* data, size_t length)
{
    // packetStart_ is written only by OnTsPacket, from the last transport packet's
    // payload_unit_start_indicator.
    if (!packetStart_)
        return 1;
    // AC-3, then subpicture when enabled, then LPCM: 0 or 1 ends the chain, any other result tries
    // the next.
    int r = CreateAc3Stream(streamId, key, program, data, length);
    if (r != 0 && r != 1 && subpictures_)
        r = CreateSubpictureStream(streamId, key, program, data, length);
    if (r != 0 && r != 1)
        r = CreateLpcmStream(streamId, key, program, data, length);
    return r;
}

int CMpegStreamParser::CreateAc3Stream(BYTE streamId, int key, int program, const BYTE* data, size_t length)
{
    // In a program stream (key 0) a first byte of 0x80-0x87 is a DVD sub-stream id: the 4-byte DVD
    // audio header is skipped and that id keys the node.
    const bool dvdHeader = key == 0 && IsAc3SubstreamId(data[0]);
    const int substream = dvdHeader ? data[0] : key;
    const size_t skip = dvdHeader ? DVD_AUDIO_HEADER : 0;
    StreamDescription d{};
    Ac3WaveFormatRecord format;
    const bool parsed = length > skip && ParseAc3Header(data + skip, length - skip, &format) >= 0;
    // Every attempt is counted, so a sub-stream becomes a stream only once IsConfirmed holds;
    // until then 1 is returned, which is not an error and ends the chain.
    const SubstreamCandidate* c = candidates_.Count(streamId, substream, program, CANDIDATE_AC3, parsed);
    if (!parsed)
        return PARSER_E_UNKNOWN_FILE_TYPE;
    if (!c || !c->IsConfirmed())
        return 1;
    d.format = STREAM_FORMAT_AC3;
    memcpy(d.wave, &format, sizeof format);
    d.waveLength = sizeof format;
    StreamNode* node = nullptr;
    // A transport stream keeps its PID as the key; a program stream uses the sub-stream id.
    const int r = AddStreamNode(streamId, program, d, key ? key : substream, substream, &node);
    if (node && dvdHeader)
        node->skip = static_cast<int>(DVD_AUDIO_HEADER);
    return r;
}

int CMpegStreamParser::CreateSubpictureStream(BYTE streamId, int key, int program, const BYTE* data, size_t length)
{
    (void)key;
    if (!IsSubpicturePayload(data, length))
        return PARSER_E_UNKNOWN_FILE_TYPE;
    StreamDescription d{};
    d.format = STREAM_FORMAT_SUBPICTURE;
    // The node is keyed and named by the subpicture sub-stream id in the first payload byte.
    return AddStreamNode(streamId, program, d, data[0], data[0], nullptr);
}

int CMpegStreamParser::CreateLpcmStream(BYTE streamId, int key, int program, const BYTE* data, size_t length)
{
    const bool header = IsLpcmSubstreamId(data[0]);
    // The candidate is counted under the caller's key, while the node made below is keyed by the
    // sub-stream id in data[0].
    const SubstreamCandidate* c = candidates_.Count(streamId, key, program, CANDIDATE_LPCM, header);
    if (!header)
        return PARSER_E_UNKNOWN_FILE_TYPE;
    if (!c || !c->IsConfirmed())
        return 1;
    StreamDescription d{};
    WaveFormatRecord format;
    if (!ReadLpcmFormat(data, length, &format))
        return PARSER_E_UNKNOWN_FILE_TYPE;
    d.format = STREAM_FORMAT_LPCM;
    memcpy(d.wave, &format, sizeof format);
    d.waveLength = sizeof format;
    StreamNode* node = nullptr;
    const int r = AddStreamNode(streamId, program, d, data[0], data[0], &node);
    // At delivery LPCM_SKIP bytes after the PES header are passed over as well.
    if (node)
        node->skip = LPCM_SKIP;
    return r;
}

int CMpegStreamParser::AddStreamNode(BYTE streamId, int program, const StreamDescription& description, int key,
                                     int nameId, StreamNode** created)
{
    StreamSlot* slot = Slot(streamId);
    if (!slot)
        return 1;
    // A second node with the same key in a slot is refused with 1.
    for (StreamNode* n = slot->head; n; n = n->next)
        if (n->Matches(key))
            return 1;
    StreamNode* node = new (std::nothrow) StreamNode;
    if (!node)
        return E_OUTOFMEMORY;
    node->key = key;
    node->program = program;
    node->streamId = streamId;
    // New nodes go to the front of the slot's list.
    node->next = slot->head;
    slot->head = node;
    char name[48];
    // For example program 0 and id 0xE0 give "Program 0 Stream E0".
    snprintf(name, sizeof name, "Program %d Stream %02X", program, nameId & 0xFF);
    IParserOutput* output = nullptr;
    // A failed output leaves node->output null: the node stays registered, and delivery skips it.
    if (SUCCEEDED(host_->CreateOutput(name, program, streamId, description, &output)))
        node->output = output;
    engine_->RegisterStream(node);
    if (created)
        *created = node;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Transport-stream callbacks

void CMpegStreamParser::OnTsPacket(int, void* context, const void* argument)
{
    // Remembers whether the latest transport packet began a payload unit, for CreatePrivateStream.
    static_cast<CMpegStreamParser*>(context)->packetStart_ =
        static_cast<const TsPacketRecord*>(argument)->payload_unit_start_indicator;
}

void CMpegStreamParser::OnTsPesHeader(int, void* context, const void* argument)
{
    // A PTS of exactly 0 is not counted as seen.
    if (static_cast<const PesRecord*>(argument)->PTS != 0)
        static_cast<CMpegStreamParser*>(context)->ptsSeen_ = 1;
}

void CMpegStreamParser::OnTsPcr(int, void* context, const void* argument)
{
    CMpegStreamParser* self = static_cast<CMpegStreamParser*>(context);
    const TsPacketRecord* packet = static_cast<const TsPacketRecord*>(argument);
    CTsProgramTree* tree = self->demux_->GetProgramTree();
    if (!packet || packet->PCR < 0 || !tree)
        return;
    // The clock of each program whose program_map_PID equals the PCR packet's PID is updated;
    // pcrSeen_ then keeps video PTS from driving the program clock.
    for (CTsProgramNode* p = tree->Head(); p; p = p->next)
        if (p->program_map_PID == packet->PID) {
            self->NotifyProgramClock(p->program_number, TimeFrom27MHz(packet->PCR));
            self->pcrSeen_ = 1;
        }
}

void CMpegStreamParser::OnTsNewStream(int, void* context, const void* argument)
{
    CMpegStreamParser* self = static_cast<CMpegStreamParser*>(context);
    const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
    CTsProgramTree* tree = self->demux_->GetProgramTree();
    if (!e || !e->pes || !tree || !e->data)
        return;
    const CTsTreeLink* entry = nullptr;
    // Only PIDs listed in a PMT entry can become streams.
    for (CTsProgramNode* p = tree->Head(); p && !entry; p = p->next)
        for (size_t i = 0; i < p->Count() && !entry; ++i)
            if (p->Entry(i).elementary_PID == e->pes->elementary_PID)
                entry = &p->Entry(i);
    if (!entry)
        return;
    const BYTE streamId = e->pes->stream_id;
    if (IsVideoId(streamId)) {
        const BYTE* cursor = e->data;
        size_t remaining = e->length;
        // A video stream is made only from a payload whose first start code is a sequence header
        // (0xB3).
        if (!FindStartCodePrefix(cursor, remaining) || cursor[3] != 0xB3)
            return;
    } else if (e->isHeader)
        return;
    if (self->CreateStream(streamId, e->pes->elementary_PID, e->pes->program_number, e->data,
                           static_cast<LONG>(e->length), entry->stream_type) == 0)
        if (StreamSlot* slot = self->Slot(streamId))
            slot->present = 1;
}

void CMpegStreamParser::OnTsPesPayload(int, void* context, const void* argument)
{
    CMpegStreamParser* self = static_cast<CMpegStreamParser*>(context);
    const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
    if (!e || !e->pes || !e->data || e->length == 0)
        return;
    const PesRecord& pes = *e->pes;
    const int key = pes.elementary_PID;
    StreamNode* node = self->FindNode(pes.stream_id, key);
    // Header-only events reach only nodes that take whole PES packets.
    if (!node || !node->output || (e->isHeader && !node->wholePes))
        return;
    // A payload is timed only when it is not a header event and carries a PTS of 0 or more.
    const bool timed = !e->isHeader && e->hasPts && pes.PTS >= 0;
    size_t cut = 0;
    int64_t pts = timed ? pes.PTS : -1;
    // A packet's header reaches a pin that takes whole packets before its payload shows whether
    // a key frame begins in it: such a pin does not wait.
    if (node->wholePes)
        node->awaitingKeyFrame = false;
    if (!ResumeAtKeyFrame(node, {e->data, e->length}, nullptr, timed, &cut, &pts))
        return;
    REFERENCE_TIME time = 0;
    BOOL timeValid = FALSE;
    double rate = self->rate_;
    if (timed) {
        // Without any PCR, video PTS drives the program clock.
        if (IsVideoId(pes.stream_id) && !self->pcrSeen_)
            self->NotifyProgramClock(pes.program_number, TimeFrom90kHz(pts));
        timeValid = self->engine_->UpdateStreamClock(pes.program_number, pes.stream_id, key, pts, &time, &rate,
                                                     NO_POSITION);
        // A payload the stream clock rejects is dropped.
        if (!timeValid)
            return;
    }
    const BOOL discontinuity = self->engine_->TakeStreamDiscontinuity(pes.stream_id, key);
    self->NoteDelivery(
        node->output->Deliver(e->data + cut, static_cast<LONG>(e->length - cut), time, timeValid, discontinuity, rate));
}

void CMpegStreamParser::OnTsDiscontinuity(int, void* context, const void*)
{
    // A transport discontinuity flags every present stream for resync.
    static_cast<CMpegStreamParser*>(context)->ResetStreams();
}

// ---------------------------------------------------------------------------------------------
// Reader adapters

HRESULT CMpegStreamParser::CreateReader(std::unique_ptr<IPositionalSource> source, CPlainReader** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!source)
        return E_POINTER;
    // Program streams and bare video streams read the source as it is; transport streams go
    // through a payload reader set up with the demux.
    if (!transportMode_) {
        CPlainReader* reader = new (std::nothrow) CPlainReader(std::move(source));
        if (!reader)
            return E_OUTOFMEMORY;
        *out = reader;
        return S_OK;
    }
    std::unique_ptr<CTsPayloadReader> reader(new (std::nothrow) CTsPayloadReader(std::move(source)));
    if (!reader)
        return E_OUTOFMEMORY;
    const HRESULT hr = reader->Setup(demux_);
    // The unique_ptr frees the reader when Setup fails.
    if (FAILED(hr))
        return hr;
    *out = reader.release();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Playback

HRESULT CMpegStreamParser::ProcessBuffer(const BYTE* data, LONG length, LONG* consumed, BOOL discontinuity, LONG carry,
                                         int64_t position)
{
    *consumed = 0;
    // Starts each buffer at S_OK and returns it after the buffer's deliveries have gone through
    // NoteDelivery.
    deliveryResult_ = S_OK;
    if (!data || length <= 0)
        return S_OK;
    const size_t n = static_cast<size_t>(length);
    if (transportMode_) {
        CBitReader reader(data, n);
        demux_->SetSource(&reader);
        if (discontinuity) {
            // On a discontinuity the demux is first given the carry count (0 when negative), then
            // streams resync and continuity counters restart.
            demux_->ParsePackets(static_cast<size_t>(std::max<LONG>(carry, 0)));
            ResetStreams();
            demux_->ResetContinuity();
        }
        demux_->ParsePackets();
        demux_->SetSource(nullptr);
        *consumed = static_cast<LONG>(reader.Position());
        return deliveryResult_;
    }
    if (videoEsMode_) {
        StreamNode* node = FindNode(0xE0, 0);
        if (!node)
            return S_OK;
        size_t from = 0;
        int64_t noStamp = -1;
        // Passed over but for what could begin a start code. The stream has no stamps: its
        // first delivery after a seek is timed by its first picture's place before the target
        // (the key frame's, the delivery beginning with it).
        if (!ResumeAtKeyFrame(node, {data, n}, nullptr, true, &from, &noStamp)) {
            *consumed = static_cast<LONG>(n > 3 ? n - 3 : 0);
            return S_OK;
        }
        rate_ = engine_->CurrentRate();
        REFERENCE_TIME time = 0;
        // Only the first delivery after a discontinuity is timed, from its first picture's
        // temporal reference; the timeValid argument below is esDiscontinuity_ itself.
        if (esDiscontinuity_) {
            const int temporalReference = FirstTemporalReference(data + from, n - from);
            if (temporalReference >= 0)
                time = engine_->SeekPictureTime(0, 0xE0, temporalReference);
        }
        if (node->output)
            NoteDelivery(
                node->output->Deliver(data + from, static_cast<LONG>(n - from), time, esDiscontinuity_, FALSE, rate_));
        esDiscontinuity_ = 0;
        *consumed = length;
        return deliveryResult_;
    }
    *consumed = static_cast<LONG>(ProcessProgramStream(data, n, position));
    return deliveryResult_;
}

size_t CMpegStreamParser::ProcessProgramStream(const BYTE* data, size_t length, int64_t position)
{
    size_t at = 0;
    // Ids below 0xBC, pack and system headers included, are stepped over byte by byte.
    while (length - at > 4) {
        const BYTE* p = data + at;
        const size_t remaining = length - at;
        if (!IsStartCodePrefix(p) || p[3] < 0xBC) {
            ++at;
            continue;
        }
        PesPacketInfo info;
        size_t packetLength = ParsePesPacket(p, remaining, &info);
        // A packet not all in hand ends the walk; its bytes stay unconsumed for the next buffer.
        if (packetLength > remaining)
            break;
        if (packetLength == 0) {
            if (info.headerLength == 0)
                break;
            // Unknown length: the packet ends at the next packet start code. The search goes on
            // where it stopped, and a packet that outgrows the limit is taken as it stands.
            const int64_t packetAt = position + static_cast<int64_t>(at);
            size_t from = 4;
            // The resume point belongs to a packet at the same absolute position; bounds checks
            // keep it inside this buffer's bytes.
            if (packetAt == unboundedPacketAt_ && unboundedSearchedTo_ > from && unboundedSearchedTo_ <= remaining)
                from = unboundedSearchedTo_;
            const size_t end = FindPacketEnd(p, from, remaining);
            if (end)
                packetLength = end;
            else if (remaining >= PARSER_UNBOUNDED_PACKET_LIMIT)
                packetLength = remaining;
            else {
                unboundedPacketAt_ = packetAt;
                // Three bytes are searched again so a start code across the old end is found: 5000
                // bytes searched resume at 4997.
                unboundedSearchedTo_ = remaining >= 3 ? remaining - 3 : 4;
                break;
            }
            unboundedPacketAt_ = -1;
            info.packetLength = packetLength;
        }
        if (packetLength == PES_INVALID) {
            at += 4;
            continue;
        }
        DeliverPacket(p, packetLength, info, position + static_cast<int64_t>(at), data + length);
        // Held packets are offered after each delivery once a picture stamp has been seen.
        if (heldCount_ && pictureStampSeen_)
            OfferHeldPackets();
        at += packetLength;
    }
    // Held packets point into this buffer, so none may outlive the call.
    heldCount_ = 0; // their bytes go with the buffer
    return at;
}

void CMpegStreamParser::OfferHeldPackets()
{
    HeldPacket offered[HELD_PACKETS];
    const size_t count = heldCount_;
    // held_ is emptied before redelivery; the copy lets DeliverPacket use held_ while the loop
    // runs.
    std::copy(held_, held_ + count, offered);
    heldCount_ = 0;
    for (size_t i = 0; i < count; i++)
        DeliverPacket(offered[i].packet, offered[i].length, offered[i].info, offered[i].position,
                      offered[i].packet + offered[i].length);
}

bool CMpegStreamParser::ResumeAtKeyFrame(StreamNode* node, PayloadSpan payload, const BYTE* packetsEnd, bool stamped,
                                         size_t* cut, int64_t* pts)
{
    // After a seek the pictures read before the key frame cannot be decoded, and the payload in
    // which it begins may begin with pictures of the group before: the stream resumes at the key
    // frame's first byte.
    *cut = 0;
    if (!node->awaitingKeyFrame)
        return true;
    KeyFrameStart key = {0, -1};
    // Only stamped payloads are searched; unstamped ones count as passed over.
    bool found = stamped && FindKeyFrameStart(payload.data, payload.length, &key);
    // The key frame's first start code, or its picture, may run on into the stream's next packet.
    PayloadSpan next = {nullptr, 0};
    // Lookahead when the key frame's periods are unknown, or when none was found and the payload
    // ends in a possible prefix.
    if (stamped && packetsEnd && (found ? key.periods < 0 : EndsInStartCodePrefix(payload)))
        next.data = NextPayloadOf(node->streamId, payload.data + payload.length, packetsEnd, &next.length);
    KeyFrameStart across;
    // The joined search replaces a key frame already found only when both give the same offset.
    if (next.data && FindKeyFrameStartAcross(payload, next, &across) && (!found || across.offset == key.offset)) {
        key = across;
        found = true;
    }
    if (!found) {
        node->passedOver += payload.length;
        // Once PARSER_KEY_FRAME_WAIT_LIMIT bytes have passed without a key frame, the wait ends
        // and this payload goes out whole.
        node->awaitingKeyFrame = node->passedOver < PARSER_KEY_FRAME_WAIT_LIMIT;
        return !node->awaitingKeyFrame;
    }
    node->awaitingKeyFrame = false;
    // A whole PES packet goes out as read: no cut and no change of stamp.
    if (node->wholePes)
        return true;
    // The payload's stamp is its first picture's; the key frame's lies that many periods on.
    // When the pictures before it do not tell, the payload goes out as it was read.
    if (key.periods != 0 && *pts >= 0) {
        // Frame-rate code 3 (25 pictures per second) gives 3600 ticks a period, so 2 periods add
        // 7200; the sum wraps at STAMP_PERIOD_90KHZ.
        const int64_t ticks = PicturePeriodsTo90kHz(node->frameRateCode, key.periods);
        if (ticks < 0)
            return true;
        *pts = (*pts + ticks) % STAMP_PERIOD_90KHZ;
    }
    *cut = key.offset;
    return true;
}

void CMpegStreamParser::DeliverPacket(const BYTE* packet, size_t packetLength, const PesPacketInfo& info, int64_t position,
                                      const BYTE* end)
{
    const BYTE streamId = packet[3];
    // Streams other than MPEG audio and video are keyed by their first payload byte, the
    // sub-stream id.
    const bool keyed = !IsAudioId(streamId) && !IsVideoId(streamId);
    if (keyed && packetLength <= info.headerLength)
        return;
    const int key = keyed ? packet[info.headerLength] : 0;
    StreamNode* node = FindNode(streamId, key);
    if (!node || !node->output)
        return;
    size_t cut = 0;
    int64_t pts = info.hasPts ? info.pts : -1;
    const size_t payload = packetLength > info.headerLength ? packetLength - info.headerLength : 0;
    // An empty payload is searched as zero bytes at the packet's start.
    if (!ResumeAtKeyFrame(node, {payload ? packet + info.headerLength : packet, payload}, end, pts >= 0, &cut, &pts))
        return;
    REFERENCE_TIME time = 0;
    BOOL timeValid = FALSE;
    double rate = rate_;
    if (info.hasPts && pts >= 0) {
        const bool picture = IsVideoId(streamId);
        if (picture)
            NotifyProgramClock(0, TimeFrom90kHz(pts));
        // Program-stream clocks all use program 0.
        timeValid = engine_->UpdateStreamClock(0, streamId, node->hasKey ? node->key : 0, pts, &time, &rate, position);
        if (picture)
            pictureStampSeen_ = 1;
        if (!timeValid) {
            // Untimed non-video packets seen before any video stamp are held, at most
            // HELD_PACKETS, the oldest dropped first; untimed video is dropped.
            if (!picture && !pictureStampSeen_) {
                if (heldCount_ == HELD_PACKETS) {
                    std::copy(held_ + 1, held_ + HELD_PACKETS, held_);
                    heldCount_--;
                }
                held_[heldCount_++] = HeldPacket{packet, packetLength, info, position};
            }
            return;
        }
    }
    const BOOL discontinuity = engine_->TakeStreamDiscontinuity(streamId, node->hasKey ? node->key : 0);
    // Whole-packet outputs get the PES header too.
    if (node->wholePes) {
        NoteDelivery(node->output->Deliver(packet, static_cast<LONG>(packetLength), time, timeValid, discontinuity, rate));
        return;
    }
    // Skip = PES header, then the node's sub-stream header bytes, then the key-frame cut: a
    // 14-byte header and LPCM's 7 start delivery at byte 21.
    const size_t skip = info.headerLength + static_cast<size_t>(node->skip) + cut;
    if (packetLength <= skip)
        return; // nothing after the header and the sub-stream header: never a negative length
    NoteDelivery(node->output->Deliver(packet + skip, static_cast<LONG>(packetLength - skip), time, timeValid, discontinuity, rate));
}

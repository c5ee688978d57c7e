// Transport-stream demultiplexer of the playback path: finds packets, reads their headers and
// adaptation fields, routes payload by PID to section handlers and PES assemblers, keeps the
// program tree that the PAT and PMTs describe, and reports what it sees through an event table.
// It keeps no media data: PES payload is reported as pointers into the bytes being parsed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpegsplit/core/bit_reader.h"

// ---------------------------------------------------------------------------------------------
// Constants of the transport-stream syntax

constexpr int TS_PACKET_SIZE = 188;
constexpr int TS_PACKET_SIZE_204 = 204;
constexpr int TS_PID_PAT = 0x0000;
constexpr int TS_PID_CAT = 0x0001;
constexpr int TS_PID_NULL = 0x1FFF;
constexpr int TS_SYNC_BYTE = 0x47;
// How many packets ahead of the one being parsed memory is asked for the next headers.
constexpr int TS_PREFETCH_PACKETS = 16;
// Bytes the sync search may read before it gives up.
constexpr int TS_SYNC_SEARCH_LIMIT = 1001;
// Largest section_length of a PAT, CAT, PMT or network section.
constexpr int TS_PSI_MAX_SECTION_LENGTH = 1021;
constexpr int TS_SECTION_BUFFER_SIZE = 4096;
// 00 00 01, stream_id, PES_packet_length, two flag bytes, PES_header_data_length, its bytes.
constexpr int PES_FIXED_HEADER_SIZE = 9;
constexpr int PES_MAX_HEADER_SIZE = PES_FIXED_HEADER_SIZE + 255;

// PIDs that can never carry a program map or an elementary stream.
inline bool IsTsReservedPid(int pid)
{
    return pid == TS_PID_PAT || pid == TS_PID_CAT || pid == TS_PID_NULL || pid < 0 || pid > TS_PID_NULL;
}

enum TsStreamKind { TS_STREAM_OTHER = 0, TS_STREAM_VIDEO, TS_STREAM_AUDIO, TS_STREAM_AC3 };

struct TsStreamTypeInfo {
    uint8_t streamType;
    TsStreamKind kind;
};

// stream_type values of a PMT that the splitter knows (ISO/IEC 13818-1 table 2-34, and the
// private value 0x81 that ATSC assigns to AC-3).
constexpr TsStreamTypeInfo TS_STREAM_TYPES[] = {
    {0x01, TS_STREAM_VIDEO}, // ISO/IEC 11172-2 video
    {0x02, TS_STREAM_VIDEO}, // ISO/IEC 13818-2 video
    {0x03, TS_STREAM_AUDIO}, // ISO/IEC 11172-3 audio
    {0x04, TS_STREAM_AUDIO}, // ISO/IEC 13818-3 audio
    {0x81, TS_STREAM_AC3},   // ATSC A/52 audio
};

inline TsStreamKind TsStreamKindOf(int streamType)
{
    for (const TsStreamTypeInfo& t : TS_STREAM_TYPES)
        if (t.streamType == streamType)
            return t.kind;
    return TS_STREAM_OTHER;
}
inline bool IsTsVideoStreamType(int streamType) { return TsStreamKindOf(streamType) == TS_STREAM_VIDEO; }
inline bool IsTsAudioStreamType(int streamType) { return TsStreamKindOf(streamType) == TS_STREAM_AUDIO; }
inline bool IsTsAc3StreamType(int streamType) { return TsStreamKindOf(streamType) == TS_STREAM_AC3; }

// ---------------------------------------------------------------------------------------------
// Events

enum TsEventId {
    TS_EVENT_PACKET = 0,          // TsPacketRecord
    TS_EVENT_PES_HEADER = 1,      // PesRecord
    TS_EVENT_PAT = 2,             // TsSectionRecord
    TS_EVENT_PMT = 3,             // TsPmtSectionRecord
    TS_EVENT_CAT = 4,             // TsSectionRecord
    TS_EVENT_CRC_ERROR = 5,       // TsSectionRecord (or TsPmtSectionRecord)
    TS_EVENT_DISCONTINUITY = 6,   // TsPacketRecord, or null for a PES assembler waiting after a reset
    TS_EVENT_RANDOM_ACCESS = 7,   // TsPacketRecord
    TS_EVENT_PCR = 8,             // TsPacketRecord
    TS_EVENT_PES_TIMESTAMP = 9,   // PesRecord
    TS_EVENT_PES_PAYLOAD = 10,    // TsPayloadEvent
    TS_EVENT_UNKNOWN_PID = 11,    // TsPacketRecord holding the PID
    TS_EVENT_RESERVED = 12,       // never raised
    TS_EVENT_COUNT = 13,
};

typedef void (*TsEventCallback)(int eventId, void* context, const void* argument);

class CTsEventTable {
public:
    CTsEventTable() { Clear(); }
    // Replaces the slot's entry; false for an id outside 0-12.
    bool Register(int id, TsEventCallback callback, void* context);
    void Raise(int id, const void* argument) const
    {
        if (id >= 0 && id < TS_EVENT_COUNT && slots_[id].callback)
            slots_[id].callback(id, slots_[id].context, argument);
    }
    void Clear();

private:
    struct Entry {
        TsEventCallback callback;
        void* context;
    };
    Entry slots_[TS_EVENT_COUNT];
};

// ---------------------------------------------------------------------------------------------
// Records handed to the callbacks

struct TsPacketRecord {
    uint8_t transport_error_indicator = 0;
    uint8_t payload_unit_start_indicator = 0;
    uint8_t transport_priority = 0;
    int PID = 0;
    int transport_scrambling_control = 0;
    int continuity_counter = -2; // -2 until the first packet
    // Adaptation field
    uint8_t adaptation_field_present = 0;
    int adaptation_field_length = 0;
    uint8_t discontinuity_indicator = 0; // not read; stays 0
    uint8_t random_access_indicator = 0;
    uint8_t elementary_stream_priority_indicator = 0;
    int64_t PCR = -1;  // base x 300 + extension; -1 when absent
    int64_t OPCR = -1; // same form
    int splice_countdown = 1023; // 1023 when absent
    int transport_private_data_length = 0;
    int adaptation_field_extension_length = 0;
    int stuffing_bytes = 0;

    void ResetAdaptation();
};

struct TsSectionRecord {
    int pointer_field = 0;
    int table_id = 0;
    int section_syntax_indicator = 0;
    int section_length = 0;
    int version_number = 0;
    int current_next_indicator = 0;
    int section_number = 0;
    int last_section_number = 0;
    int table_id_extension = 0; // transport_stream_id in a PAT
};

class CTsProgramNode;

struct TsPmtSectionRecord : TsSectionRecord {
    CTsProgramNode* program = nullptr; // the node made for the section; valid during the event
    int program_number = 0;
    int PCR_PID = 0;
    int program_info_length = 0;
};

struct PesRecord {
    uint8_t stream_id = 0;
    int PES_packet_length = 0;
    uint8_t PES_scrambling_control = 0;
    uint8_t PES_priority = 0;
    uint8_t data_alignment_indicator = 0;
    uint8_t copyright = 0;
    uint8_t original_or_copy = 0;
    int64_t DTS = -1; // 33-bit values, -1 when absent
    int64_t PTS = -1;
    int64_t ESCR = -1; // base x 300 + extension
    int ES_rate = 0;
    int elementary_PID = 0;
    int program_number = 0;
    // Trick mode
    uint8_t trick_mode_present = 0;
    char trick_mode_kind = 0; // 'F' fast forward, 'S' slow motion, 'Z' freeze frame, 'R' fast reverse
    int field_id = 0;
    int intra_slice_refresh = 0;
    int frequency_truncation = 0;
    int rep_cntrl = 0;
    int additional_copy_info = 0;
    int previous_PES_packet_CRC = 0;
    // Extension
    uint8_t PES_extension_flag = 0;
    uint8_t PES_private_data_present = 0;
    uint8_t PES_private_data[16] = {};
    int pack_field_length = 0;
    char program_packet_sequence_counter_kind = '0'; // 'P' when present
    int program_packet_sequence_counter = 0;
    int original_stuff_length = 0;
    char P_STD_kind = '0'; // 'B' when present
    int P_STD_buffer_scale = 0;
    int P_STD_buffer_size = 0;
    int PES_extension_field_length = 0;
    int stuffing_bytes = 0;

    // Clears what a header sets, keeping the PID and program number.
    void ResetHeaderFields();
};

struct TsPayloadEvent {
    int hasPts = 0; // set only on the first payload chunk after a header
    int hasDts = 0;
    const PesRecord* pes = nullptr;
    const uint8_t* data = nullptr;
    size_t length = 0;
    int isHeader = 0; // 1 for the chunk that carries the PES header bytes
};

// ---------------------------------------------------------------------------------------------
// Program tree

struct CTsTreeLink {
    int stream_type;
    int elementary_PID;
};

class CTsProgramNode {
public:
    CTsProgramNode(int programNumber, int pmtPid) : program_number(programNumber), program_map_PID(pmtPid) {}

    void AddEntry(int streamType, int pid) { entries_.push_back(CTsTreeLink{streamType, pid}); }
    // Iteration from the most recently added entry, as a list that grows at its head.
    void Rewind() { cursor_ = entries_.size(); }
    const CTsTreeLink* Next() { return cursor_ > 0 ? &entries_[--cursor_] : nullptr; }
    size_t Count() const { return entries_.size(); }
    const CTsTreeLink& Entry(size_t i) const { return entries_[entries_.size() - 1 - i]; }

    int program_number;
    int program_map_PID;
    CTsProgramNode* next = nullptr; // owned by the tree

private:
    std::vector<CTsTreeLink> entries_;
    size_t cursor_ = 0;
};

class CTsProgramTree {
public:
    CTsProgramTree() = default;
    ~CTsProgramTree() { Clear(); }
    CTsProgramTree(const CTsProgramTree&) = delete;
    CTsProgramTree& operator=(const CTsProgramTree&) = delete;

    void Clear();
    void AddHead(CTsProgramNode* node);
    // Unlinks and deletes the program; false when absent.
    bool Remove(int programNumber);
    // Unlinks the program and hands it to the caller; null when absent.
    CTsProgramNode* Unlink(int programNumber);
    CTsProgramNode* Find(int programNumber) const;
    void Rewind() { cursor_ = head_; }
    CTsProgramNode* Next()
    {
        CTsProgramNode* n = cursor_;
        if (n)
            cursor_ = n->next;
        return n;
    }
    CTsProgramNode* Head() const { return head_; }
    int Count() const;

private:
    CTsProgramNode* head_ = nullptr;
    CTsProgramNode* cursor_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// PID handlers

class CTsPidDemux;

enum TsHandlerKind { TS_HANDLER_BASE, TS_HANDLER_PAT, TS_HANDLER_CAT, TS_HANDLER_PMT, TS_HANDLER_NETWORK, TS_HANDLER_PES };

class CPidHandler {
public:
    CPidHandler(CTsPidDemux* demux, TsHandlerKind kind) : demux_(demux), kind_(kind) {}
    virtual ~CPidHandler() = default;
    // Consumes count payload bytes from the current reader. Results other than TS_OK and
    // TS_ERROR_FORMAT make the dispatch drop the rest of the payload.
    virtual TsError Feed(size_t count);
    // Called with 0 when a packet has payload_unit_start_indicator set.
    virtual void BeginUnit(int state) { state_ = state; }
    // Waits for the next payload unit start.
    virtual void Reset() { state_ = -1; }

    void SetReader(CBitReader* reader) { reader_ = reader; }
    TsHandlerKind Kind() const { return kind_; }
    int State() const { return state_; }

protected:
    CTsPidDemux* demux_;
    CBitReader* reader_ = nullptr;
    int state_ = -1;

private:
    TsHandlerKind kind_;
};

class CPsiSectionHandler : public CPidHandler {
public:
    CPsiSectionHandler(CTsPidDemux* demux, TsHandlerKind kind) : CPidHandler(demux, kind) {}
    TsError Feed(size_t count) override;
    // Parses one whole section collected in the buffer (bounded by what was collected).
    virtual TsError ParseSection(CBitReader& section) = 0;

protected:
    // pointer_field, table_id, section_syntax_indicator, section_length. Fails when the section
    // cannot be read or is too short for fixedBytes after the length field.
    TsError ParseHeader(CBitReader& r, TsSectionRecord& rec, int fixedBytes);
    // table_id_extension, version_number, current_next_indicator, section numbers.
    void ParseSyntaxHeader(CBitReader& r, TsSectionRecord& rec);
    // Moves to the CRC_32 at the end of the section and checks it; raises TS_EVENT_CRC_ERROR on a
    // mismatch. True when the CRC matches.
    bool EndSection(CBitReader& r, const TsSectionRecord& rec);

    TsSectionRecord record_;

private:
    uint8_t buffer_[TS_SECTION_BUFFER_SIZE];
    size_t collected_ = 0;
    size_t total_ = 0;
};

class CPatHandler : public CPsiSectionHandler {
public:
    explicit CPatHandler(CTsPidDemux* demux) : CPsiSectionHandler(demux, TS_HANDLER_PAT) {}
    TsError ParseSection(CBitReader& section) override;
};

class CPmtHandler : public CPsiSectionHandler {
public:
    CPmtHandler(CTsPidDemux* demux, int pid) : CPsiSectionHandler(demux, TS_HANDLER_PMT), pid_(pid) {}
    TsError ParseSection(CBitReader& section) override;
    const TsPmtSectionRecord& Record() const { return pmt_; }

private:
    int pid_;
    TsPmtSectionRecord pmt_;
};

class CCatHandler : public CPsiSectionHandler {
public:
    explicit CCatHandler(CTsPidDemux* demux) : CPsiSectionHandler(demux, TS_HANDLER_CAT) {}
    TsError ParseSection(CBitReader& section) override;
};

class CNetworkSectionHandler : public CPsiSectionHandler {
public:
    explicit CNetworkSectionHandler(CTsPidDemux* demux) : CPsiSectionHandler(demux, TS_HANDLER_NETWORK) {}
    TsError ParseSection(CBitReader& section) override;
};

class CPesAssembler final : public CPidHandler {
public:
    CPesAssembler(CTsPidDemux* demux, int pid, int programNumber);
    TsError Feed(size_t count) override;
    // While a PES packet is under way, passes a packet's payload on where it lies and answers
    // true; otherwise answers false and the bytes are for Feed.
    bool PassPayload(const uint8_t* data, size_t length);
    const PesRecord& Record() const { return record_; }
    void SetProgramNumber(int programNumber) { record_.program_number = programNumber; }

private:
    // Appends up to want - pos bytes of [p, end) to the header buffer; true when complete.
    bool Collect(const uint8_t*& p, const uint8_t* end, size_t want);
    TsError ParseHeader();
    void ParseExtension(CBitReader& r);
    void RaisePayload(const uint8_t* data, size_t length, int isHeader);

    PesRecord record_;
    uint8_t header_[PES_MAX_HEADER_SIZE];
    size_t headerPos_ = 0;    // bytes of the header collected, start code at offset 0
    size_t headerLength_ = 0; // the whole header, start code included
    int zeros_ = 0;           // start-code search: zero bytes just seen (at most 2)
    bool firstChunkDone_ = true;
};

// ---------------------------------------------------------------------------------------------
// Packet parser and demultiplexer

struct CTsPidEntry {
    TsPacketRecord record;
    int PID = 0;
    CPidHandler* handler = nullptr; // owned
    CTsPidEntry* next = nullptr;
    ~CTsPidEntry() { delete handler; }
};

class CTsPacketParser {
public:
    explicit CTsPacketParser(CTsPidDemux* demux) : demux_(demux) {}
    void SetReader(CBitReader* reader) { reader_ = reader; }
    void SetPacketSize(int size) { packetSize_ = size; }
    int PacketSize() const { return packetSize_; }
    // Parses one packet from the reader; the reader then stands at the next packet start.
    TsError ParseHeader();
    TsPacketRecord* Current() const { return current_; }
    void ForgetCurrent() { current_ = nullptr; }

private:
    TsError FindSync(const uint8_t*& packet);
    // False when the field makes the packet unusable (a length above 183).
    bool ParseAdaptationField(CBitReader& packet, TsPacketRecord& rec);
    void DispatchPayload(const uint8_t* payload, size_t length, CTsPidEntry& entry);

    CTsPidDemux* demux_;
    CBitReader* reader_ = nullptr;
    TsPacketRecord* current_ = nullptr;
    TsPacketRecord unknown_; // the record of packets on PIDs without handler
    int packetSize_ = TS_PACKET_SIZE;
};

class CTsPidDemux {
public:
    explicit CTsPidDemux(CTsEventTable* events);
    ~CTsPidDemux();
    CTsPidDemux(const CTsPidDemux&) = delete;
    CTsPidDemux& operator=(const CTsPidDemux&) = delete;

    // 188 or 204; other values are refused.
    bool SetPacketSize(int size);
    int GetPacketSize() const { return parser_.PacketSize(); }
    // The bytes to parse next; the demultiplexer moves the reader's cursor.
    void SetSource(CBitReader* source);
    CBitReader* Source() const { return source_; }
    // Parses one packet: TS_OK, TS_ERROR_OVERRUN (not a whole packet in hand: the cursor stays at
    // its sync byte, or at the end when no sync byte was found) or TS_ERROR_SYNC (no sync byte in
    // the first 1,001 bytes, which are consumed).
    TsError ParseOnePacket();
    // Parses packets while a whole one is in hand and fewer than `until` bytes of the source have
    // been consumed; stops at the first overrun. The loop of a buffer's packets.
    void ParsePackets(size_t until = SIZE_MAX);
    uint64_t PacketCount() const { return packets_; }

    // Takes ownership of the tree and rebuilds the PID table from it.
    void SetProgramTree(CTsProgramTree* tree);
    // Enters one program (owned from now on) and adds the handlers of its PIDs.
    void AddStream(CTsProgramNode* node);
    void SetNetworkPid(int pid);
    int GetNetworkPid() const { return networkPid_; }
    void ResetHandlers();
    // Forgets every PID's last continuity counter: the next packet of each PID is taken as its
    // first, never as a duplicate of a packet seen before a restart or a discontinuity.
    void ResetContinuity();

    CTsProgramTree* GetProgramTree() const { return tree_; }
    CTsEventTable* GetEventTable() const { return events_; }
    const TsPacketRecord* GetPacketRecord() const { return parser_.Current(); }

    // Prepends an entry (takes ownership of the handler).
    CTsPidEntry* AddPidHandler(int pid, CPidHandler* handler);
    void AddStreamHandler(const CTsProgramNode* node);
    CTsPidEntry* FindPid(int pid) const
    {
        for (CTsPidEntry* e = head_; e; e = e->next)
            if (e->PID == pid)
                return e;
        return nullptr;
    }
    // Unlinks the entry of the PID and hands it to the caller.
    CTsPidEntry* TakePid(int pid);

    void Raise(int id, const void* argument) const { events_->Raise(id, argument); }

private:
    friend class CTsPacketParser;
    TsError ParseNext();
    CPidHandler* MakeHandler(TsHandlerKind kind, int pid, int programNumber);
    // Puts an entry for the PID into the list being built, taking the old list's entry when
    // there is one; a PID already claimed keeps its first claim.
    void Claim(CTsPidEntry*& list, CTsPidEntry*& old, int pid, TsHandlerKind kind, int programNumber);
    // Entries and handlers are deleted only outside a packet parse, so a handler running now is
    // never deleted under itself.
    void Retire(CTsPidEntry* entry);
    void Retire(CPidHandler* handler);
    void FlushRetired();

    uint64_t packets_ = 0;
    CTsEventTable* events_;
    CTsProgramTree* tree_ = nullptr;
    CBitReader* source_ = nullptr;
    int networkPid_ = 0;
    CTsPacketParser parser_;
    CTsPidEntry* head_ = nullptr;
    int parseDepth_ = 0;
    std::vector<CTsPidEntry*> retiredEntries_;
    std::vector<CPidHandler*> retiredHandlers_;
    bool retiredPending_ = false; // either list holds something
};

// The stream router: one sub-stream output per elementary stream the demultiplexer has seen, and
// the listeners that scanners and seek operations register for a stream. The links call the
// router with every packet header (which selects the current output) and every video header
// (which goes to the current output and on to its listeners).
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "mpegsplit/demux/header_record.h"
#include "mpegsplit/demux/demux_link.h"

class CDemuxContainer;
class CSequenceHeaderSyntax;
class CGopHeaderSyntax;
class CPictureHeaderSyntax;
class CSequenceExtensionSyntax;
class CPictureCodingExtensionSyntax;

// A listener of one elementary stream, picked by its program and stream id. Positions are byte
// positions of the packet that carried the event; time stamps are 33-bit 90 kHz values, -1 when
// there is none. Handlers are handed the parsed syntax, valid or not.
class CStreamProbeBase {
public:
    CStreamProbeBase(int program, int streamId) : program_(program), streamId_(streamId) {}
    virtual ~CStreamProbeBase() = default;

    int StreamId() const { return streamId_; }
    int Program() const { return program_; }

    // A packet of the stream starts (a PES or system-stream packet header, a PVA video packet).
    // subStreamId: the first payload byte of private stream 1 (the DVD sub-stream), else -1.
    virtual void OnPacket(int64_t position, int64_t pts, int subStreamId);
    // position: the packet in which the picture's access unit (the sequence and group headers
    // before it, or its picture header) starts. pts: the time stamp of the packet when the
    // picture is the first whose access unit starts there (in PVA, whose picture header starts
    // there); -1 otherwise.
    virtual void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts);
    virtual void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header);
    virtual void OnGopHeader(int64_t position, const CGopHeaderSyntax& header);
    virtual void OnSequenceExtension(int64_t position, const CSequenceExtensionSyntax& header);
    virtual void OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& header);
    // The reading ends: the listener settles what it holds.
    virtual void OnQuery();
    // The source was repositioned.
    virtual void OnReset();

private:
    int program_;
    int streamId_;
};

class CListenerList {
public:
    void AddListener(CStreamProbeBase* listener) { listeners_.push_back(listener); }
    // Removes the first entry equal to the listener; nothing when it is absent.
    void RemoveListener(CStreamProbeBase* listener);
    size_t ListenerCount() const { return listeners_.size(); }
    CStreamProbeBase* Listener(size_t i) const { return listeners_[i]; }

private:
    std::vector<CStreamProbeBase*> listeners_;
};

// The newest positions recorded, at most CTimedOutput::HISTORY of them.
class CPositionHistory {
public:
    static constexpr size_t SIZE = 100;
    void Add(int64_t p)
    {
        items_[(first_ + count_) % SIZE] = p;
        if (count_ < SIZE)
            ++count_;
        else
            first_ = (first_ + 1) % SIZE;
    }
    // The newest entry not after p; false when there is none.
    bool NewestNotAfter(int64_t p, int64_t* found) const
    {
        for (size_t i = count_; i > 0; --i) {
            const int64_t v = items_[(first_ + i - 1) % SIZE];
            if (v <= p) {
                *found = v;
                return true;
            }
        }
        return false;
    }
    size_t Count() const { return count_; }
    void Clear() { first_ = count_ = 0; }

private:
    int64_t items_[SIZE];
    size_t first_ = 0;
    size_t count_ = 0;
};

// Maps the positions of an output's events back to the start of the packet that carried them.
class CTimedOutput {
public:
    static constexpr size_t HISTORY = CPositionHistory::SIZE;

    // A transport packet of the stream was selected at p.
    void SetStreamPosition(int64_t p);
    // A packet header with time stamp t (-1 for none) at p; returns the packet start it recorded.
    int64_t AddTime(int64_t p, int64_t t);
    // The newest recorded packet start not after v (v itself while nothing is mapped).
    int64_t MapTime(int64_t v);
    int64_t GetStartTime() const { return startTime_; }
    void Reset();

private:
    int positionMode_ = 0;
    int mappingOn_ = 0;
    int64_t lastMapped_ = 0;
    int64_t startTime_ = -1;
    CPositionHistory selected_;
    CPositionHistory packetStarts_;
};

class CSubstreamOutput : public CTimedOutput {
public:
    CSubstreamOutput(uint16_t id, uint8_t streamId, int program, CListenerList* listeners)
        : id_(id), streamId_(streamId), program_(program), listeners_(listeners)
    {
    }

    uint16_t Id() const { return id_; }
    uint8_t StreamId() const { return streamId_; }
    int Program() const { return program_; }

    void OnPacket(int64_t position, int64_t pts, int subStreamId);
    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts);
    void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header);
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header);
    void OnSequenceExtension(int64_t position, const CSequenceExtensionSyntax& header);
    void OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& header);
    // Resets the mapping, then every matching listener.
    void Reset();
    // Queries every matching listener; 0.
    int Query();

private:
    template <class Call>
    void ForEachListener(Call call);

    uint16_t id_;
    uint8_t streamId_;
    int program_;
    CListenerList* listeners_;
};

// Transport-stream programme tables as the router keeps them.
struct ElementaryStreamRecord {
    uint8_t stream_type = 0;
    uint16_t elementary_PID = 0;
    std::string descriptors; // the ES descriptors as text, up to the first zero byte, at most 259
};

struct ProgramMapEntry {
    int program_number = 0;
    uint16_t PCR_PID = 0;
    std::vector<ElementaryStreamRecord> streams;
};

typedef std::map<int, ProgramMapEntry> ProgramMap;

struct ProgramListEntry {
    uint32_t program = 0; // program_number; the network PID x 65,536 for program_number 0
    uint16_t PID = 0;     // program_map_PID; 0 for program_number 0
};

// What a packet header tells the router about the stream it starts.
struct PacketStart {
    uint8_t streamId = 0;
    bool hasPts = false;
    int64_t pts = -1;
    int subStreamId = -1;
};

class CStreamRouter : public CListenerList {
public:
    explicit CStreamRouter(CDemuxContainer* container) : container_(container) {}
    CStreamRouter(const CStreamRouter&) = delete;
    CStreamRouter& operator=(const CStreamRouter&) = delete;

    CLinkList& Links() { return links_; }

    // A transport packet of the PID at position.
    void SelectStream(int64_t position, uint16_t id);
    // A packet header of a stream id at position (a PES, an MPEG-1 packet or a PVA packet header).
    void SelectStreamById(int64_t position, const PacketStart& start);
    // A video header event for the current output; pictures go through DeliverTimed.
    void Deliver(int64_t position, const CHeaderEventRecord& record);
    void DeliverTimed(int64_t position, const CHeaderEventRecord& record);

    void SetProgramList(const std::vector<ProgramListEntry>& list) { programList_ = list; }
    const std::vector<ProgramListEntry>& ProgramList() const { return programList_; }
    void SetProgramMap(const ProgramMap& map);
    const ProgramMap& GetProgramMap() const { return programMap_; }
    bool ProgramMapKnown() const { return programMapKnown_; }

    CSubstreamOutput* CreateSubstreamOutput();
    CSubstreamOutput* FindOutputById(uint16_t id);
    CSubstreamOutput* FindOutput(uint16_t id, uint8_t streamId);
    // The first program, in map order, that lists the PID; -1 when none does.
    int ProgramOfId(uint16_t id) const;
    size_t OutputCount() const { return outputs_.size(); }
    const std::list<CSubstreamOutput>& Outputs() const { return outputs_; }

    // Resets every output (and its listeners) and forgets the current selection.
    void ResetAllOutputs();
    // Every output's listeners settle what they hold.
    void QueryAllOutputs();
    void ClearOutputs();

private:
    // The current output; in a bare video stream (which has no packet layer to select one) the
    // output of the current selection, made when there is none yet.
    CSubstreamOutput* CurrentForDelivery();

    CLinkList links_;
    std::list<CSubstreamOutput> outputs_; // list nodes keep each output where it is
    uint16_t currentId_ = 0;
    int64_t currentPacket_ = 0; // position of the last transport packet selected
    uint8_t currentStreamId_ = 0xE0;
    CSubstreamOutput* current_ = nullptr;
    ProgramMap programMap_;
    bool programMapKnown_ = false;
    std::vector<ProgramListEntry> programList_;
    bool selectById_ = false;
    CDemuxContainer* container_;
};

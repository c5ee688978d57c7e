// What the framework's tests share: memory sources that hand out their bytes whole, within 64 KiB
// blocks or in random short pieces, and a recording of every event the framework routes to the
// listeners of every stream.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mpegsplit/core/tests/test_files.h"
#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/video_syntax.h"

enum class ReadPattern { WHOLE, BLOCKS_64K, RANDOM_SHORT };

// Reads never cross a 64 KiB boundary of the source, or are cut to a random 1-4,000 bytes.
class CPatternSource : public CMemoryByteSource {
public:
    CPatternSource(const std::vector<uint8_t>& data, ReadPattern pattern, uint32_t seed = 1)
        : CMemoryByteSource(data.data(), data.size()), pattern_(pattern), random_(seed)
    {
    }

protected:
    uint32_t ReadSize(uint32_t asked) override
    {
        switch (pattern_) {
        case ReadPattern::BLOCKS_64K: {
            const uint32_t toBoundary = 65536 - static_cast<uint32_t>(GetPosition() % 65536);
            return asked < toBoundary ? asked : toBoundary;
        }
        case ReadPattern::RANDOM_SHORT:
            return std::uniform_int_distribution<uint32_t>(1, 4000)(random_);
        default:
            return asked;
        }
    }

private:
    ReadPattern pattern_;
    std::mt19937 random_;
};

// One event a listener received, as text: what the comparisons and failure messages show.
struct StreamKey {
    int program;
    int streamId;
    bool operator<(const StreamKey& o) const { return std::tie(program, streamId) < std::tie(o.program, o.streamId); }
};

struct PacketEvent {
    int64_t position;
    int64_t pts;
    int subStreamId;
    bool operator==(const PacketEvent& o) const
    {
        return position == o.position && pts == o.pts && subStreamId == o.subStreamId;
    }
};

struct PictureEvent {
    int64_t position;
    int type;
    int temporalReference;
    int64_t pts;
    int gopIndex; // GOP headers the stream had before the picture
    bool operator==(const PictureEvent& o) const
    {
        return position == o.position && type == o.type && temporalReference == o.temporalReference &&
               pts == o.pts && gopIndex == o.gopIndex;
    }
};

struct StreamRecord {
    std::vector<PacketEvent> packets;
    std::vector<PictureEvent> pictures;
    std::vector<std::pair<int64_t, CSequenceHeaderSyntax>> sequences;
    std::vector<std::pair<int64_t, CGopHeaderSyntax>> gops;
    int sequenceExtensions = 0;
    int codingExtensions = 0;
    int resets = 0;
    int queries = 0;
    // Every event in arrival order, one letter each: what equivalence checks compare.
    std::string trace;
};

class CRecordingListener : public CStreamProbeBase {
public:
    CRecordingListener(int program, int streamId, StreamRecord* record)
        : CStreamProbeBase(program, streamId), record_(record)
    {
    }
    void OnPacket(int64_t position, int64_t pts, int subStreamId) override
    {
        record_->packets.push_back({position, pts, subStreamId});
        record_->trace += 'K';
    }
    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override
    {
        record_->pictures.push_back({position, picture.picture_coding_type, picture.temporal_reference, pts,
                                     static_cast<int>(record_->gops.size())});
        record_->trace += 'P';
    }
    void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header) override
    {
        record_->sequences.emplace_back(position, header);
        record_->trace += 'S';
    }
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override
    {
        record_->gops.emplace_back(position, header);
        record_->trace += 'G';
    }
    void OnSequenceExtension(int64_t, const CSequenceExtensionSyntax&) override
    {
        ++record_->sequenceExtensions;
        record_->trace += 'E';
    }
    void OnPictureCodingExtension(int64_t, const CPictureCodingExtensionSyntax&) override
    {
        ++record_->codingExtensions;
        record_->trace += 'C';
    }
    void OnQuery() override { ++record_->queries; }
    void OnReset() override { ++record_->resets; }

private:
    StreamRecord* record_;
};

// Listeners on every stream a test stream can hold: programs 0-3, private stream 1, audio and
// video stream ids.
class CEveryStreamListeners {
public:
    explicit CEveryStreamListeners(CStreamRouter& router) : router_(router)
    {
        for (int program = 0; program <= 3; ++program) {
            Add(program, 0xBD);
            for (int id = 0xC0; id <= 0xEF; ++id)
                Add(program, id);
        }
    }
    ~CEveryStreamListeners()
    {
        for (auto& l : listeners_)
            router_.RemoveListener(l.get());
    }
    // The streams that received anything.
    std::map<StreamKey, StreamRecord> Streams() const
    {
        std::map<StreamKey, StreamRecord> out;
        for (const auto& r : records_)
            if (!r.second->trace.empty())
                out[r.first] = *r.second;
        return out;
    }

private:
    void Add(int program, int streamId)
    {
        auto record = std::make_unique<StreamRecord>();
        listeners_.push_back(std::make_unique<CRecordingListener>(program, streamId, record.get()));
        router_.AddListener(listeners_.back().get());
        records_[StreamKey{program, streamId}] = std::move(record);
    }

    CStreamRouter& router_;
    std::vector<std::unique_ptr<CRecordingListener>> listeners_;
    std::map<StreamKey, std::unique_ptr<StreamRecord>> records_;
};

// A listener of type Listener (constructed with program and stream id) for every stream the
// router has an output for; Cover after each read step adds the ones for new outputs.
template <class Listener>
class CListenersOnEveryOutput {
public:
    explicit CListenersOnEveryOutput(CStreamRouter& router) : router_(router) {}
    ~CListenersOnEveryOutput()
    {
        for (auto& l : listeners_)
            router_.RemoveListener(l.get());
    }
    void Cover()
    {
        if (router_.OutputCount() == covered_)
            return;
        for (const CSubstreamOutput& o : router_.Outputs()) {
            bool known = false;
            for (const auto& l : listeners_)
                known = known || (l->Program() == o.Program() && l->StreamId() == o.StreamId());
            if (known)
                continue;
            listeners_.push_back(std::make_unique<Listener>(o.Program(), o.StreamId()));
            router_.AddListener(listeners_.back().get());
        }
        covered_ = router_.OutputCount();
    }
    const std::vector<std::unique_ptr<Listener>>& Listeners() const { return listeners_; }

private:
    CStreamRouter& router_;
    size_t covered_ = 0;
    std::vector<std::unique_ptr<Listener>> listeners_;
};

struct DemuxRun {
    HRESULT probe = E_FAIL;
    DemuxKind kind = DEMUX_NONE;
    int steps = 0;
    int lastResult = 0;
    std::map<StreamKey, StreamRecord> streams;
};

// Probes the bytes and reads them to the end with listeners on every stream.
inline DemuxRun ReadAll(const std::vector<uint8_t>& data, ReadPattern pattern = ReadPattern::WHOLE, uint32_t seed = 1)
{
    DemuxRun run;
    CDemuxContainer container;
    run.probe = container.ProbeFormat(std::make_unique<CPatternSource>(data, pattern, seed));
    run.kind = container.GetDemuxKind();
    CEveryStreamListeners listeners(container.Router());
    container.Reset(0);
    // A step reads at least one byte or ends, so a source of n bytes takes at most n + 1 steps.
    for (size_t i = 0; i <= data.size() + 1; ++i) {
        ++run.steps;
        run.lastResult = container.ReadStep();
        if (run.lastResult != READ_STEP_MORE)
            break;
    }
    container.Router().QueryAllOutputs();
    run.streams = listeners.Streams();
    return run;
}

inline std::vector<uint8_t> Fixture(const std::string& name)
{
    return ReadFileBytes("fixtures/" + name);
}

// A test name made from a fixture's name: its letters and digits, '_' for the rest.
inline std::string FixtureTestName(std::string name)
{
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

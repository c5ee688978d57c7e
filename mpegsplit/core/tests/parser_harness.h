// Helpers of the parser tests: a source in memory, a host whose outputs record every delivery,
// a feeder that hands the parser its bytes the way the input ring does, and small writers of
// MPEG syntax for the cases ffmpeg cannot make.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mpegsplit/core/mpeg_parser.h"
#include "mpegsplit/core/stream_clock_engine.h"
#include "mpegsplit/core/tests/test_files.h"

namespace parsertest {

using Bytes = std::vector<uint8_t>;

inline Bytes LoadFile(const std::string& path) { return ReadFileBytes(path); }

class MemorySource : public IAnalysisSource {
public:
    explicit MemorySource(const Bytes& data) : data_(data) {}
    HRESULT TotalLength(int64_t* total) override
    {
        *total = static_cast<int64_t>(data_.size());
        return S_OK;
    }
    HRESULT AvailableLength(int64_t* available) override { return TotalLength(available); }
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override
    {
        const size_t n = std::min(static_cast<size_t>(count), data_.size() - position_);
        std::copy(data_.begin() + static_cast<long>(position_), data_.begin() + static_cast<long>(position_ + n), buffer);
        position_ += n;
        *read = static_cast<LONG>(n);
        return n == static_cast<size_t>(count) ? S_OK : S_FALSE;
    }
    void Wait(int) override {}

private:
    const Bytes& data_;
    size_t position_ = 0;
};

struct Delivery {
    size_t offset; // where the bytes start in the output's collected bytes
    size_t length;
    REFERENCE_TIME time;
    BOOL timeValid;
    BOOL discontinuity;
};

class RecordingOutput : public IParserOutput {
public:
    HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                    double) override
    {
        deliveries.push_back(Delivery{bytes.size(), static_cast<size_t>(length), time, timeValid, discontinuity});
        bytes.insert(bytes.end(), data, data + length);
        return S_OK;
    }
    BOOL WantsWholePes() override { return wholePes; }

    std::string name;
    int program = 0;
    BYTE streamId = 0;
    StreamDescription description{};
    BOOL wholePes = FALSE;
    Bytes bytes;
    std::vector<Delivery> deliveries;
};

class RecordingHost : public IParserHost {
public:
    HRESULT CreateOutput(const char* name, int program, BYTE streamId, const StreamDescription& description,
                         IParserOutput** output) override
    {
        outputs.push_back(std::make_unique<RecordingOutput>());
        RecordingOutput* o = outputs.back().get();
        o->name = name;
        o->program = program;
        o->streamId = streamId;
        o->description = description;
        *output = o;
        return S_OK;
    }
    void SetVideoDescription(const StreamDescription& description) override { video = description; }
    void SetSourceKind(ParserSourceKind k) override { kind = k; }
    BOOL ReadSubpictureSetting() override { return subpictures; }

    // The outputs of a stream id in creation order.
    std::vector<RecordingOutput*> Of(int streamId) const
    {
        std::vector<RecordingOutput*> found;
        for (const auto& o : outputs)
            if (o->streamId == streamId)
                found.push_back(o.get());
        return found;
    }

    std::vector<std::unique_ptr<RecordingOutput>> outputs;
    StreamDescription video{};
    ParserSourceKind kind = PARSER_SOURCE_NONE;
    BOOL subpictures = FALSE;
};

// A parser with recording outputs that has analysed the bytes.
struct ParserUnderTest {
    RecordingHost host;
    CPlainParserEngine engine;
    CMpegStreamParser parser{&host, &engine};
    HRESULT analysis = E_FAIL;

    explicit ParserUnderTest(const Bytes& bytes, BOOL subpictures = FALSE)
    {
        host.subpictures = subpictures;
        parser.SetSubpictureOutput(subpictures);
        MemorySource source(bytes);
        analysis = parser.AnalyseStream(&source);
    }
};

// What the stream clocks made of one stamp.
struct ClockedStamp {
    int program;
    BYTE streamId;
    int key;
    int64_t pts;
    REFERENCE_TIME time;
    int accepted;
};

// The clock engine, keeping every stamp it was asked to time with its answer.
class RecordingClockEngine : public CStreamClockEngine {
public:
    int UpdateStreamClock(int program, BYTE streamId, int key, int64_t pts, REFERENCE_TIME* time, double* rate,
                          int64_t position) override
    {
        const int accepted = CStreamClockEngine::UpdateStreamClock(program, streamId, key, pts, time, rate, position);
        stamps.push_back(ClockedStamp{program, streamId, key, pts, *time, accepted});
        return accepted;
    }
    std::vector<ClockedStamp> stamps;
};

// The accepted stamps of one stream, in order.
inline std::vector<ClockedStamp> AcceptedOf(const std::vector<ClockedStamp>& stamps, int program, BYTE streamId)
{
    std::vector<ClockedStamp> found;
    for (const ClockedStamp& s : stamps)
        if (s.accepted && s.program == program && s.streamId == streamId)
            found.push_back(s);
    return found;
}

// 33-bit stamps made continuous across their wrap-arounds, in 100 ns, in the order given (each
// unwrapped to the value nearest the one before it, whatever its stream).
inline std::vector<REFERENCE_TIME> UnwrappedTimes(const std::vector<ClockedStamp>& stamps)
{
    const int64_t period = int64_t(1) << 33;
    std::vector<REFERENCE_TIME> times;
    int64_t previous = -1;
    for (const ClockedStamp& s : stamps) {
        int64_t v = s.pts;
        if (previous >= 0)
            while (v < previous - period / 2)
                v += period;
        previous = v;
        times.push_back(TimeFrom90kHz(v));
    }
    return times;
}

// How far before the segment's start a stream's first packet may begin: the clocks' jump window.
constexpr REFERENCE_TIME LEAD_IN_LIMIT = 15000000;

// The streams of each program on one time line: every accepted stamp's time is the stamp
// (unwrapped across the 33-bit wrap) minus the program's anchor, none lies below the stream's
// time before it, and none is negative but a lead-in: the first packet of a stream other than
// video, which begins before the segment's start and holds what plays at it.
struct TimeLineCheck {
    std::map<int, REFERENCE_TIME> anchors;                           // by program
    std::map<std::pair<int, int>, REFERENCE_TIME> firstTimes;        // by (program << 8 | id, key)
    std::map<std::pair<int, REFERENCE_TIME>, REFERENCE_TIME> stamps; // (program, time) -> stamp
    std::vector<std::string> refused;                                // stamps the clocks refused
    std::vector<std::string> problems;
};

inline TimeLineCheck CheckTimeLines(const std::vector<ClockedStamp>& stamps)
{
    TimeLineCheck check;
    std::set<int> programs;
    for (const ClockedStamp& s : stamps)
        programs.insert(s.program);
    for (int program : programs) {
        std::vector<ClockedStamp> ofProgram;
        for (const ClockedStamp& s : stamps)
            if (s.program == program)
                ofProgram.push_back(s);
        const std::vector<REFERENCE_TIME> unwrapped = UnwrappedTimes(ofProgram);
        std::map<std::pair<int, int>, REFERENCE_TIME> last;
        for (size_t i = 0; i < ofProgram.size(); i++) {
            const ClockedStamp& s = ofProgram[i];
            char where[96];
            snprintf(where, sizeof where, "program %d stream %02X/%d stamp #%zu (%lld): ", program, s.streamId, s.key, i,
                     static_cast<long long>(s.pts));
            if (!s.accepted) {
                check.refused.push_back(where);
                continue;
            }
            if (!check.anchors.count(program))
                check.anchors[program] = unwrapped[i] - s.time;
            const std::pair<int, int> stream(program << 8 | s.streamId, s.key);
            if (unwrapped[i] - s.time != check.anchors[program])
                check.problems.push_back(std::string(where) + "off the program's time line by " +
                                         std::to_string(unwrapped[i] - s.time - check.anchors[program]));
            const bool leadIn = !last.count(stream) && !IsVideoStreamId(s.streamId);
            if (s.time < (leadIn ? -LEAD_IN_LIMIT : 0))
                check.problems.push_back(std::string(where) + "negative time " + std::to_string(s.time));
            if (last.count(stream) && s.time < last[stream])
                check.problems.push_back(std::string(where) + "time " + std::to_string(s.time) + " below " +
                                         std::to_string(last[stream]));
            if (!last.count(stream))
                check.firstTimes[stream] = s.time;
            last[stream] = s.time;
            check.stamps[{program, s.time}] = unwrapped[i];
        }
    }
    return check;
}

// Hands the bytes over in pieces of the sizes next() gives, offering what the parser left
// unconsumed again in front of the next piece, as the input ring does. Stops when everything
// is consumed or the parser makes no progress on the whole rest.
inline void Feed(CMpegStreamParser& parser, const Bytes& bytes, const std::function<size_t()>& next)
{
    size_t consumed = 0;
    size_t offered = 0;
    while (consumed < bytes.size()) {
        offered = std::min(bytes.size(), offered + std::max<size_t>(next(), 1));
        LONG used = 0;
        parser.ProcessBuffer(bytes.data() + consumed, static_cast<LONG>(offered - consumed), &used, FALSE, 0,
                             static_cast<int64_t>(consumed));
        consumed += static_cast<size_t>(used);
        if (offered == bytes.size() && used == 0)
            break;
    }
}

inline void FeedInPieces(CMpegStreamParser& parser, const Bytes& bytes, size_t piece)
{
    Feed(parser, bytes, [piece] { return piece; });
}

// Deterministic piece sizes between 1 and limit.
inline std::function<size_t()> RandomPieces(uint32_t seed, size_t limit)
{
    return [seed, limit]() mutable {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<size_t>(seed >> 8) % limit + 1;
    };
}

// ---------------------------------------------------------------------------------------------
// Writers

inline void Put(Bytes& b, std::initializer_list<int> bytes)
{
    for (int v : bytes)
        b.push_back(static_cast<uint8_t>(v));
}

inline void PutPts(Bytes& b, int prefix, int64_t pts)
{
    Put(b, {prefix << 4 | static_cast<int>((pts >> 29) & 0x0E) | 1, static_cast<int>((pts >> 22) & 0xFF),
            static_cast<int>((pts >> 14) & 0xFE) | 1, static_cast<int>((pts >> 7) & 0xFF),
            static_cast<int>((pts << 1) & 0xFE) | 1});
}

// An MPEG-2 pack header with the given stuffing.
inline void PutPack(Bytes& b, int stuffing = 0)
{
    Put(b, {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8 | stuffing});
    for (int i = 0; i < stuffing; ++i)
        b.push_back(0xFF);
}

// An MPEG-2 PES packet; pts < 0 for none.
inline void PutPes(Bytes& b, int streamId, const Bytes& payload, int64_t pts = -1)
{
    const int headerData = pts >= 0 ? 5 : 0;
    const size_t length = 3 + static_cast<size_t>(headerData) + payload.size();
    Put(b, {0, 0, 1, streamId, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF), 0x81,
            pts >= 0 ? 0x80 : 0, headerData});
    if (pts >= 0)
        PutPts(b, 2, pts);
    b.insert(b.end(), payload.begin(), payload.end());
}

// A small MPEG-2 sequence header with its extension and a GOP start: 160x120, 25 fps.
inline Bytes VideoSequence(bool mpeg2 = true)
{
    Bytes b;
    Put(b, {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x23, 0x00, 0x3E, 0xE0, 0x00}); // bit rate 250 x 400, marker set
    if (mpeg2)
        Put(b, {0, 0, 1, 0xB5, 0x14, 0x8A, 0x00, 0x01, 0x00, 0x00});
    Put(b, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00, 0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8});
    return b;
}

} // namespace parsertest

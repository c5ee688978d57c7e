// The playback path in a real filter graph: the file source feeds the splitter, the MPEG parser
// finds the streams, one output pin per stream connects to a recording sink, and every pin
// delivers its stream as zero-copy samples with the parser's times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "mpegsplit/filter/parser_media_types.h"
#include "mpegsplit/core/stream_clock_engine.h"
#include "mpegsplit/filter/tests/playback_graph.h"
#include "mpegsplit/filter/tests/unmeasured_splitter.h"

using parsertest::Bytes;

namespace {

using namespace playbacktest;

// The payloads the parser makes of the same bytes on its own, timed by the stream clocks and
// handed over as the ring does.
struct ParserReplay {
    // Analyses the bytes, restarts, and feeds them in 64 KiB pieces as a separate run over the
    // same file, which the graph's output is compared against.
    explicit ParserReplay(const Bytes& bytes)
    {
        parsertest::MemorySource source(bytes);
        EXPECT_EQ(S_OK, parser.AnalyseStream(&source));
        clocks.StopStreams();
        parser.Restart();
        parsertest::FeedInPieces(parser, bytes, 65536);
    }
    // host and clocks are declared before parser, which takes their addresses, so they are built
    // first and outlive it.
    parsertest::RecordingHost host;
    parsertest::RecordingClockEngine clocks;
    CMpegStreamParser parser{&host, &clocks};
};

// Offset of needle's bytes as the tail of haystack, or -1.
long TailOffset(const Bytes& haystack, const Bytes& needle)
{
    // A 10-byte haystack whose last 4 bytes equal a 4-byte needle gives 6. An empty needle gives
    // the haystack's size.
    if (needle.size() > haystack.size())
        return -1;
    const size_t at = haystack.size() - needle.size();
    return std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<long>(at)) ? static_cast<long>(at) : -1;
}

// Concatenates the samples in the order the sink received them.
Bytes Joined(const std::vector<RecordedSample>& samples)
{
    Bytes all;
    for (const RecordedSample& s : samples)
        all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

// (offset, time) of every timed piece.
std::vector<std::pair<size_t, REFERENCE_TIME>> TimedOffsets(const std::vector<RecordedSample>& samples)
{
    std::vector<std::pair<size_t, REFERENCE_TIME>> timed;
    // at counts the bytes of every sample, timed or not. Samples of 100 untimed bytes and then 50
    // bytes at 5000 give (100, 5000).
    size_t at = 0;
    for (const RecordedSample& s : samples) {
        if (s.timeResult == S_OK)
            timed.push_back({at, s.start});
        at += s.bytes.size();
    }
    return timed;
}

// The same of the parser's deliveries, offsets counted from the byte at from.
std::vector<std::pair<size_t, REFERENCE_TIME>> TimedOffsets(const parsertest::RecordingOutput& o, size_t from)
{
    std::vector<std::pair<size_t, REFERENCE_TIME>> timed;
    for (const parsertest::Delivery& d : o.deliveries) {
        // Deliveries ending at or before from were never sent by the pin. With from 30, a delivery
        // at 20 of 40 bytes gives offset 0, and one at 60 gives 30.
        if (!d.timeValid || d.offset + d.length <= from)
            continue;
        // A payload cut at a frame header keeps its time.
        timed.push_back({d.offset >= from ? d.offset - from : 0, d.time});
    }
    return timed;
}

// ---------------------------------------------------------------------------------------------
// What each source becomes

struct PinType {
    const GUID* major;
    const GUID* subtype;
    const GUID* format;
    // A null oracle skips the comparison with an extracted stream.
    const char* oracle; // the stream ffmpeg extracts, or null
};

struct Verdict {
    const char* file;
    int streamType; // as the filter's source information reports it
    std::vector<PinType> pins;
};

// The shared constants carry no oracle; With adds one to a copy.
const PinType MPEG2_VIDEO = {&MEDIATYPE_Video, &MEDIASUBTYPE_Mpeg2VideoStream, &FORMAT_Mpeg2VideoInfo, nullptr};
const PinType MPEG1_VIDEO = {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload, &FORMAT_MPEGVideo, nullptr};
const PinType MP2_AUDIO = {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload, &FORMAT_WaveFormatEx, nullptr};
const PinType AC3_AUDIO = {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3, &FORMAT_WaveFormatEx, nullptr};
const PinType LPCM_AUDIO = {&MEDIATYPE_Audio, &MEDIASUBTYPE_DvdLpcmAudio, &FORMAT_WaveFormatEx, nullptr};

// t is taken by value, so the constant it came from keeps its null oracle.
PinType With(PinType t, const char* oracle)
{
    t.oracle = oracle;
    return t;
}

// Pins are listed in the order the splitter numbers its outputs. streamType 4 marks bare video,
// which the test treats apart.
const Verdict VERDICTS[] = {
    {"ts/av.ts", 3, {With(MPEG2_VIDEO, "ts/av.m2v"), With(MP2_AUDIO, "ts/av.mp2"), With(AC3_AUDIO, "ts/av.ac3")}},
    {"ts/programs.ts", 3, {MPEG2_VIDEO, MPEG2_VIDEO, MP2_AUDIO, MP2_AUDIO}},
    {"ts/wrap.ts", 3, {MPEG2_VIDEO, MP2_AUDIO}},
    {"ts/programs_wrap.ts", 3, {MPEG2_VIDEO, MPEG2_VIDEO, MP2_AUDIO, MP2_AUDIO}},
    {"parser/dvd_late.vob", 2, {MPEG2_VIDEO, LPCM_AUDIO, AC3_AUDIO}},
    {"parser/dvd.vob", 2, {With(MPEG2_VIDEO, "parser/dvd.vob.video.es"), LPCM_AUDIO, With(AC3_AUDIO, "parser/dvd.vob.ac3")}},
    {"parser/mpeg1.mpg", 1, {With(MPEG1_VIDEO, "parser/mpeg1.mpg.video.es"), With(MP2_AUDIO, "parser/mpeg1.mpg.mp2")}},
    {"parser/es1.m1v", 4, {With(MPEG1_VIDEO, "parser/es1.m1v")}},
    {"parser/es2.m2v", 4, {With(MPEG2_VIDEO, "parser/es2.m2v")}},
};

// gtest calls this to print a parameter, so failures name the fixture file.
void PrintTo(const Verdict& v, std::ostream* os) { *os << v.file; }

class PlaybackGraphs : public ::testing::TestWithParam<Verdict> {
protected:
    // Built before and destroyed after the graph in the test body, so COM outlives that graph.
    ComScope com;
};

TEST_P(PlaybackGraphs, EveryStreamGetsAPinOfItsTypeAndDeliversItsBytesWithTheParsersTimes)
{
    const Verdict& verdict = GetParam();
    PlaybackGraph g(verdict.file);
    ASSERT_EQ(S_OK, g.connected);
    int streamType = -1;
    EXPECT_EQ(S_OK, g.splitter->GetStreamType(&streamType));
    EXPECT_EQ(verdict.streamType, streamType);
    // One more than the streams, for the input pin.
    ASSERT_EQ(verdict.pins.size() + 1, static_cast<size_t>(g.splitter->GetPinCount()));
    for (size_t i = 0; i < verdict.pins.size(); i++) {
        CMediaType first;
        ASSERT_EQ(S_OK, g.Pin(i)->GetMediaType(0, &first));
        EXPECT_EQ(*verdict.pins[i].major, first.majortype) << "pin " << i;
        EXPECT_EQ(*verdict.pins[i].subtype, first.subtype) << "pin " << i;
        EXPECT_EQ(*verdict.pins[i].format, first.formattype) << "pin " << i;
        // The same stream as PES packets is the second choice, where it comes in PES packets.
        CMediaType second;
        if (verdict.streamType == 4) { // a bare video stream
            // VFW_S_NO_MORE_ITEMS at index 1 means the pin offers one type only.
            EXPECT_EQ(VFW_S_NO_MORE_ITEMS, g.Pin(i)->GetMediaType(1, &second));
            continue;
        }
        ASSERT_EQ(S_OK, g.Pin(i)->GetMediaType(1, &second));
        EXPECT_EQ(MEDIATYPE_PesStream, second.majortype);
        // This gives two types in all.
        EXPECT_EQ(VFW_S_NO_MORE_ITEMS, g.Pin(i)->GetMediaType(2, &second));
    }
    g.ConnectSinks();
    g.Play();

    const Bytes file = LoadFixture(verdict.file);
    ParserReplay replay(file);
    // Outputs are matched to pins by index, so the parser must make them in the order the filter
    // numbers its pins.
    ASSERT_EQ(verdict.pins.size(), replay.host.outputs.size());
    for (size_t i = 0; i < verdict.pins.size(); i++) {
        SCOPED_TRACE("pin " + std::to_string(i));
        const std::vector<RecordedSample> samples = g.sinks[i]->Samples();
        ASSERT_FALSE(samples.empty());
        const Bytes got = Joined(samples);
        const parsertest::RecordingOutput& parsed = *replay.host.outputs[i];
        // Video goes out as the parser cuts it; audio from its first frame header on.
        const long from = TailOffset(parsed.bytes, got);
        ASSERT_GE(from, 0) << "the pin's bytes are the parser's from some point to the end";
        if (g.Pin(i)->IsVideo()) {
            // Video starts at the parser's first byte.
            EXPECT_EQ(0, from);
        }
        if (verdict.pins[i].oracle) {
            const Bytes oracle = LoadFixture(verdict.pins[i].oracle);
            EXPECT_GE(TailOffset(oracle, got), 0) << "the pin's bytes are ffmpeg's stream from a frame on";
            if (g.Pin(i)->IsVideo()) {
                // Equal sizes together with the tail match mean the whole video stream went out.
                EXPECT_EQ(oracle.size(), got.size());
            }
        }
        // Each time must sit on the same byte in the pin's output as in the parser's, counted from
        // from.
        EXPECT_EQ(TimedOffsets(parsed, static_cast<size_t>(from)), TimedOffsets(samples));

        // The first sample opens the segment: it has a time, is a sync point and a discontinuity.
        const RecordedSample* firstTimed = nullptr;
        for (const RecordedSample& s : samples) {
            if (s.timeResult == S_OK) {
                firstTimed = &s;
                break;
            }
            EXPECT_TRUE(g.Pin(i)->IsVideo()) << "only video passes untimed samples before the first timed one";
            EXPECT_FALSE(s.discontinuity);
        }
        ASSERT_NE(nullptr, firstTimed);
        EXPECT_TRUE(firstTimed->discontinuity);
        for (const RecordedSample& s : samples) {
            // Sync points mark exactly the timed samples.
            EXPECT_EQ(s.timeResult == S_OK, s.syncPoint);
            if (s.timeResult == S_OK) {
                // The stop is one unit past the start, not the payload's length in time.
                EXPECT_EQ(s.start + 1, s.stop);
            }
        }
        const std::vector<RecordedSegment> segments = g.sinks[i]->Segments();
        ASSERT_FALSE(segments.empty());
        // The first segment starts at 0 at normal rate.
        EXPECT_EQ(0, segments[0].start);
        EXPECT_EQ(1.0, segments[0].rate);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlaybackGraphs, ::testing::ValuesIn(VERDICTS),
                         [](const ::testing::TestParamInfo<Verdict>& info) {
                             std::string name = info.param.file;
                             // "ts/av.ts" becomes "ts_av_ts", since gtest names may hold only
                             // letters, digits and underscores.
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Times: every pin of a program on the program's one time line

// The longest audio frame of the fixtures (AC-3 at 48 kHz, 32 ms).
const REFERENCE_TIME AUDIO_FRAME = 320000;

class PlaybackTimes : public ::testing::TestWithParam<const char*> {
protected:
    ComScope com;
};

TEST_P(PlaybackTimes, EveryPinRunsOnItsProgramsTimeLineFromItsFirstSample)
{
    const char* file = GetParam();
    PlaybackGraph g(file);
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
    g.Play();

    // What the clocks made of every stamp: one anchor per program, all times on its line.
    const Bytes bytes = LoadFixture(file);
    ParserReplay replay(bytes);
    const parsertest::TimeLineCheck check = parsertest::CheckTimeLines(replay.clocks.stamps);
    // Problems found in the stamps themselves are each reported without stopping the test.
    for (const std::string& problem : check.problems)
        ADD_FAILURE() << problem;
    ASSERT_EQ(g.sinks.size(), replay.host.outputs.size());
    for (size_t i = 0; i < g.sinks.size(); i++) {
        SCOPED_TRACE("pin " + std::to_string(i));
        // The program of each output comes from the replay by index, matching pin i.
        const int program = replay.host.outputs[i]->program;
        ASSERT_TRUE(check.anchors.count(program));
        const REFERENCE_TIME anchor = check.anchors.at(program);
        const bool video = g.Pin(i)->IsVideo();
        // MIN_TIME as the starting value lets the first sample pass either comparison.
        REFERENCE_TIME previous = MIN_TIME;
        size_t timed = 0;
        for (const RecordedSample& s : g.sinks[i]->Samples()) {
            if (s.timeResult != S_OK)
                continue;
            timed++;
            // An audio pin's first packet may begin before the start: it holds what plays there.
            EXPECT_GE(s.start, timed == 1 && !video ? -parsertest::LEAD_IN_LIMIT : 0) << "sample " << timed;
            // Pictures come in display order here (no B-pictures); a repeated time is a fault.
            if (video) {
                EXPECT_GT(s.start, previous) << "sample " << timed;
            } else {
                EXPECT_GE(s.start, previous) << "sample " << timed;
            }
            previous = s.start;
            // The sample's time is its stamp minus the program's anchor.
            const auto stamp = check.stamps.find({program, s.start});
            ASSERT_NE(check.stamps.end(), stamp) << "sample " << timed << " at " << s.start << " has no stamp";
            // An anchor of 900000 and a stamp of 1200000 give 300000, so a sample at 300000 is off
            // by 0. Anything within 320000 passes.
            EXPECT_LE(std::llabs(stamp->second - anchor - s.start), AUDIO_FRAME) << "sample " << timed;
        }
        EXPECT_GT(timed, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlaybackTimes,
                         ::testing::Values("parser/dvd_late.vob", "ts/programs_wrap.ts", "ts/wrap.ts", "parser/dvd.vob",
                                           "ts/av.ts", "ts/programs.ts", "parser/mpeg1.mpg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

TEST(PlaybackReplay, PlayingAgainAfterAStopGivesTheSameSamplesAndTimes)
{
    ComScope com;
    PlaybackGraph g("ts/av.ts");
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
    g.Play();
    std::vector<size_t> firstRun;
    // Samples are counted per sink after the first run. The sinks keep recording across runs, so
    // afterwards each must hold twice as many.
    for (CRecordingSink* sink : g.sinks)
        firstRun.push_back(sink->Samples().size());
    // Runs the same graph again without rebuilding it.
    ASSERT_EQ(S_OK, g.control->Run());
    for (CRecordingSink* sink : g.sinks)
        ASSERT_TRUE(sink->WaitForEndOfStream(WAIT_MS, 2));
    g.control->Stop();
    for (size_t i = 0; i < g.sinks.size(); i++) {
        const std::vector<RecordedSample> all = g.sinks[i]->Samples();
        ASSERT_EQ(2 * firstRun[i], all.size()) << "pin " << i;
        // Sample k of the second run must match sample k of the first in bytes, time result and
        // start time.
        for (size_t k = 0; k < firstRun[i]; k++) {
            const RecordedSample& a = all[k];
            const RecordedSample& b = all[firstRun[i] + k];
            ASSERT_EQ(a.bytes, b.bytes) << "pin " << i << " sample " << k;
            ASSERT_EQ(a.timeResult, b.timeResult) << "pin " << i << " sample " << k;
            if (a.timeResult == S_OK) {
                ASSERT_EQ(a.start, b.start) << "pin " << i << " sample " << k;
            }
        }
    }
}

TEST(PlaybackPes, APinConnectedAsPesPacketsDeliversThemWithTheirHeaders)
{
    ComScope com;
    PlaybackGraph g("parser/mpeg1.mpg");
    ASSERT_EQ(S_OK, g.connected);
    CMediaType pes;
    // Index 1 is the PES form of the first pin, the video.
    ASSERT_EQ(S_OK, g.Pin(0)->GetMediaType(1, &pes));
    auto* sink = new CRecordingSink();
    sink->AddRef();
    g.sinks.push_back(sink);
    ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"Sink"));
    // Giving this type picks the PES form instead of the first choice.
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(g.Pin(0), sink->InputPin(), &pes));
    g.Play();
    const std::vector<RecordedSample> samples = sink->Samples();
    ASSERT_FALSE(samples.empty());
    for (const RecordedSample& s : samples) {
        ASSERT_GE(s.bytes.size(), 4u);
        // 00 00 01 is the PES start code prefix and 0xE0 is the video stream id, so every sample
        // begins a packet.
        EXPECT_EQ(Bytes({0, 0, 1, 0xE0}), Bytes(s.bytes.begin(), s.bytes.begin() + 4)) << "a whole PES packet";
    }
}

TEST(PlaybackPes, ABareVideoPinRefusesThePesFormItCannotDeliver)
{
    ComScope com;
    for (const char* file : {"parser/es1.m1v", "parser/es2.m2v"}) {
        SCOPED_TRACE(file);
        PlaybackGraph g(file);
        ASSERT_EQ(S_OK, g.connected);
        CMediaType pes;
        // Takes the video type and changes only the major type, making a PES form this pin never
        // offered.
        ASSERT_EQ(S_OK, g.Pin(0)->GetMediaType(0, &pes));
        pes.SetType(&MEDIATYPE_PesStream);
        EXPECT_NE(S_OK, g.Pin(0)->QueryAccept(&pes));
        auto* sink = new CRecordingSink();
        sink->AddRef();
        g.sinks.push_back(sink);
        ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"Sink"));
        // The same type is refused when connecting. With no type given, the pin connects as video.
        EXPECT_TRUE(FAILED(g.graph->ConnectDirect(g.Pin(0), sink->InputPin(), &pes)));
        ASSERT_EQ(S_OK, g.graph->ConnectDirect(g.Pin(0), sink->InputPin(), nullptr));
        AM_MEDIA_TYPE connected = {};
        ASSERT_EQ(S_OK, g.Pin(0)->ConnectionMediaType(&connected));
        EXPECT_EQ(MEDIATYPE_Video, connected.majortype);
        // Frees the format block that ConnectionMediaType copied out.
        FreeMediaType(connected);
    }
}

TEST(PlaybackPes, TransportStreamsDeliverWholePesPacketsToAPinConnectedAsPes)
{
    ComScope com;
    for (const char* file : {"ts/av.ts", "ts/programs.ts", "ts/wrap.ts", "ts/programs_wrap.ts"}) {
        SCOPED_TRACE(file);
        PlaybackGraph g(file);
        ASSERT_EQ(S_OK, g.connected);
        CMediaType pes;
        ASSERT_EQ(S_OK, g.Pin(0)->GetMediaType(1, &pes));
        ASSERT_EQ(MEDIATYPE_PesStream, pes.majortype);
        auto* sink = new CRecordingSink();
        sink->AddRef();
        g.sinks.push_back(sink);
        ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"Sink"));
        ASSERT_EQ(S_OK, g.graph->ConnectDirect(g.Pin(0), sink->InputPin(), &pes));
        g.Play();
        const std::vector<RecordedSample> samples = sink->Samples();
        ASSERT_FALSE(samples.empty());
        // Every sample must start with this pin's own stream id.
        const BYTE id = g.Pin(0)->StreamId();
        Bytes payload;
        size_t timed = 0;
        for (size_t k = 0; k < samples.size(); k++) {
            const Bytes& b = samples[k].bytes;
            ASSERT_GE(b.size(), 9u) << "sample " << k;
            ASSERT_EQ(Bytes({0, 0, 1, id}), Bytes(b.begin(), b.begin() + 4)) << "sample " << k << " is a whole PES packet";
            // The fixed PES header is 9 bytes, and byte 8 gives the length of the optional fields
            // after it. With 5 there, the payload starts at byte 14.
            const size_t header = 9 + static_cast<size_t>(b[8]);
            ASSERT_LE(header, b.size()) << "sample " << k;
            payload.insert(payload.end(), b.begin() + static_cast<long>(header), b.end());
            // Adds 1 for each timed sample.
            timed += samples[k].timeResult == S_OK;
        }
        EXPECT_GT(timed, 0u);
        // Only av.ts has an extracted file for its video.
        if (std::string(file) == "ts/av.ts") {
            EXPECT_EQ(LoadFixture("ts/av.m2v"), payload) << "the packets' payloads are the whole video";
        }
    }
}

// Each filter the enumerator hands out carries a reference, which is released at once; only the
// count is kept.
int FilterCount(IGraphBuilder* graph)
{
    IEnumFilters* filters = nullptr;
    graph->EnumFilters(&filters);
    int n = 0;
    IBaseFilter* f = nullptr;
    while (filters->Next(1, &f, nullptr) == S_OK) {
        f->Release();
        n++;
    }
    filters->Release();
    return n;
}

TEST(OutputPinRender, ConnectsToAFreeInputInTheGraphAndLeavesNoStrayFilters)
{
    ComScope com;
    PlaybackGraph g("ts/av.ts");
    ASSERT_EQ(S_OK, g.connected);
    CSplitterOutputPin* video = g.Pin(0);
    // Types are matched by major type, subtype and format type.
    CMediaType offered;
    ASSERT_EQ(S_OK, video->GetMediaType(0, &offered));
    EXPECT_EQ(S_OK, video->CheckMediaType(&offered));
    offered.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    // Changing only the subtype gives S_FALSE, a refusal that is not an error code.
    EXPECT_EQ(S_FALSE, video->CheckMediaType(&offered));

    auto* sink = new CRecordingSink();
    sink->AddRef();
    g.sinks.push_back(sink);
    ASSERT_EQ(S_OK, g.graph->AddFilter(sink, L"Sink"));
    // The sink's input is the one free input in the graph, so Render connects to it.
    EXPECT_EQ(S_OK, video->Render(g.graph, g.graph));
    EXPECT_TRUE(video->IsConnected());
    IPin* to = nullptr;
    ASSERT_EQ(S_OK, video->ConnectedTo(&to));
    EXPECT_EQ(sink->InputPin(), to);
    to->Release();

    // Nothing in the graph is free now; whatever the registered filters offer for AC-3, the
    // answer says whether the pin connected, and a filter that did not connect is taken out.
    CSplitterOutputPin* ac3 = g.Pin(2);
    const int before = FilterCount(g.graph);
    const HRESULT hr = ac3->Render(g.graph, g.graph);
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
    EXPECT_EQ(hr == S_OK, ac3->IsConnected() != FALSE);
    if (hr == S_FALSE) {
        // On S_FALSE, whatever Render added has been taken out again.
        EXPECT_EQ(before, FilterCount(g.graph));
    }
    // A null graph gives E_POINTER.
    EXPECT_EQ(E_POINTER, ac3->Render(nullptr, g.graph));
}

// ---------------------------------------------------------------------------------------------
// Zero copy

class ZeroCopyGraph : public ::testing::Test {
protected:
    ComScope com;
};

TEST_F(ZeroCopyGraph, SamplesHeldDownstreamKeepTheirRingBuffersUntilReleased)
{
    // Bare video, which goes out in payloads as large as the ring's buffers, repeated until it
    // is longer than the ring.
    const Bytes video = LoadFixture("parser/es2.m2v");
    ASSERT_FALSE(video.empty());
    MemorySourceConfig config;
    // Repeats the stream until there are at least 48 × 65536 bytes, which is 3 MiB.
    while (config.data.size() < 48u * 65536)
        config.data.insert(config.data.end(), video.begin(), video.end());
    PlaybackGraph g(config);
    ASSERT_EQ(S_OK, g.connected);
    // The sinks hold every sample they get instead of releasing it.
    g.ConnectSinks(true);
    ASSERT_EQ(S_OK, g.control->Run());
    // Every ring buffer ends up under a held sample: the pull stops short of the end.
    Sleep(1500);
    // A read count unchanged over the next half second shows the pull has stopped, with no end of
    // stream and fewer bytes delivered than the source has.
    const int readsWhileHeld = static_cast<CMemorySource*>(g.source)->ReadCount();
    Sleep(500);
    EXPECT_EQ(readsWhileHeld, static_cast<CMemorySource*>(g.source)->ReadCount());
    EXPECT_EQ(0, g.sinks[0]->EndOfStreamCount());
    EXPECT_LT(Joined(g.sinks[0]->Samples()).size(), config.data.size());
    // Letting go of them lets the pull go on to the end.
    for (CRecordingSink* sink : g.sinks) {
        // Stops holding new samples before releasing the held ones, so later samples are not held
        // again.
        sink->SetHoldSamples(false);
        sink->ReleaseHeld();
    }
    for (CRecordingSink* sink : g.sinks)
        EXPECT_TRUE(sink->WaitForEndOfStream(WAIT_MS));
    g.control->Stop();
}

TEST_F(ZeroCopyGraph, DownstreamGetsTheSplittersOwnReadOnlyAllocator)
{
    MemorySourceConfig config;
    config.data = LoadFixture("parser/es2.m2v");
    PlaybackGraph g(config);
    ASSERT_EQ(S_OK, g.connected);
    g.ConnectSinks();
    IMemInputPin* input = nullptr;
    ASSERT_EQ(S_OK, g.sinks[0]->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)));
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
    ALLOCATOR_PROPERTIES props = {};
    allocator->GetProperties(&props);
    // The allocator the sink's input reports is the splitter's, with its pass-through count and
    // size.
    EXPECT_EQ(PASS_THROUGH_BUFFERS, props.cBuffers);
    EXPECT_EQ(PASS_THROUGH_BUFFER_SIZE, props.cbBuffer);
    allocator->Release();
    input->Release();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The pin's rules for payloads, driven by a parser that hands over payloads of its choosing

namespace pinrules {

// A scripted delivery. pin indexes the parser's own outputs, offset and length cut the payload
// from the first buffer, and the rest goes to Deliver unchanged.
struct Step {
    int pin;
    LONG offset;
    LONG length;
    REFERENCE_TIME time;
    BOOL timeValid;
    BOOL discontinuity;
    double rate;
};

// Makes a video pin, an LPCM audio pin and a third pin nobody connects; in its first buffer it
// delivers the scripted payloads, cut from the ring bytes it is given, and records the answers.
class CScriptParser : public CStreamParser {
public:
    CScriptParser(IStreamSink* pSink, std::vector<Step> script) : m_pSink(pSink), m_script(std::move(script)) {}
    HRESULT AnalyseStream(CSourceReader*) override
    {
        // The third entry makes a second LPCM pin, the one no sink connects to.
        const GUID* subtypes[] = {&MEDIASUBTYPE_Mpeg2VideoStream, &MEDIASUBTYPE_DvdLpcmAudio, &MEDIASUBTYPE_DvdLpcmAudio};
        for (int i = 0; i < 3; i++) {
            IStreamOutput* out = nullptr;
            // Stream id 0xE0 is used for video and 0xBD for both audio pins.
            HRESULT hr = m_pSink->CreateOutputPin(i == 0 ? L"Video" : L"Audio", &out, 0, static_cast<BYTE>(i == 0 ? 0xE0 : 0xBD));
            if (FAILED(hr))
                return hr;
            CMediaType mt(i == 0 ? &MEDIATYPE_Video : &MEDIATYPE_Audio);
            mt.SetSubtype(subtypes[i]);
            out->AddMediaType(&mt);
            m_outputs.push_back(out);
        }
        return S_OK;
    }
    // Each slice must fit in the first 4096-byte buffer; the script's furthest slice ends at byte
    // 340.
    void GetBufferRequirements(LONG* size, LONG* count) override
    {
        *size = 4096;
        *count = 8;
    }
    void Restart() override {}
    // results is empty only on the first call, so the whole script is delivered then, with each
    // answer recorded in script order. Every buffer is reported fully consumed, so the pull runs
    // on to the end.
    HRESULT ProcessBuffer(const BYTE* pData, LONG length, LONG* pConsumed, BOOL, LONG, LONGLONG) override
    {
        if (results.empty()) {
            for (const Step& s : m_script)
                results.push_back(m_outputs[s.pin]->Deliver(pData + s.offset, s.length, s.time, s.timeValid,
                                                              s.discontinuity, s.rate));
        }
        *pConsumed = length;
        return S_OK;
    }
    BOOL GetSubpictureOutput() override { return FALSE; }
    void SetSubpictureOutput(BOOL) override {}

    std::vector<HRESULT> results;

private:
    IStreamSink* m_pSink;
    std::vector<Step> m_script;
    std::vector<IStreamOutput*> m_outputs;
};

class CScriptedSplitter : public CUnmeasuredSplitter {
public:
    CScriptedSplitter(std::vector<Step> script, HRESULT* phr) : CUnmeasuredSplitter(phr), m_script(std::move(script)) {}
    CStreamParser* CreateParser(IStreamSink* pSink, const CMediaType*) override
    {
        // Kept so the test can read the parser's answers after the run.
        parser = new CScriptParser(pSink, m_script);
        return parser;
    }
    CScriptParser* parser = nullptr;

private:
    std::vector<Step> m_script;
};

// Short names for the script's flag columns.
const BOOL Y = TRUE;
const BOOL N = FALSE;

TEST(OutputPinRules, PayloadsBecomeSamplesAsTheirTimesFlagsAndRatesSay)
{
    ComScope com;
    const std::vector<Step> script = {
        {0, 0, 0, 0, N, N, 1.0},        // nothing to deliver
        {0, 0, 100, 0, N, N, 1.0},      // video without time: goes out unmarked
        {1, 100, 50, 0, N, N, 1.0},     // audio without time while the segment is not open: dropped
        {0, 100, 100, 5000, Y, N, 1.0}, // opens the video segment
        {1, 150, 50, 7000, Y, N, 1.0},  // opens the audio segment
        {0, 200, 60, 9000, Y, 7, 2.0},  // a new rate starts a new segment; flags arrive as 0 or 1
        {1, 260, 40, 0, N, Y, 1.0},     // a discontinuity: audio waits for the next timed payload
        {1, 300, 40, 8000, Y, N, 1.0},
        {2, 0, 10, 0, Y, N, 1.0},       // a pin nobody connected
    };
    MemorySourceConfig config;
    // 20000 bytes, so the first 4096-byte buffer holds every scripted slice.
    config.data = PatternBytesFor(20000);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph)));
    auto* source = new CMemorySource(config);
    source->AddRef();
    HRESULT hr = S_OK;
    auto* splitter = new CScriptedSplitter(script, &hr);
    splitter->AddRef();
    // Only outputs 0 and 1 get sinks; output 2 stays unconnected.
    CRecordingSink* sinks[2] = {new CRecordingSink(), new CRecordingSink()};
    graph->AddFilter(source, L"Source");
    graph->AddFilter(splitter, L"Splitter");
    ASSERT_EQ(S_OK, graph->ConnectDirect(source->OutputPin(), splitter->GetInputPin(), nullptr));
    for (int i = 0; i < 2; i++) {
        sinks[i]->AddRef();
        graph->AddFilter(sinks[i], nullptr);
        // Graph pin 1 + i is output i, since pin 0 is the input.
        ASSERT_EQ(S_OK, graph->ConnectDirect(splitter->GetPin(1 + i), sinks[i]->InputPin(), nullptr));
    }
    IMediaControl* control = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    ASSERT_EQ(S_OK, control->Run());
    for (CRecordingSink* sink : sinks)
        ASSERT_TRUE(sink->WaitForEndOfStream(WAIT_MS));
    control->Stop();

    // Every payload is accepted, even the empty, untimed and dropped ones. Only the pin nobody
    // connected answers S_FALSE.
    const std::vector<HRESULT> answers = {S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK, S_FALSE};
    EXPECT_EQ(answers, splitter->parser->results);

    const std::vector<RecordedSample> video = sinks[0]->Samples();
    // The three video samples are the untimed 100 bytes, then 5000 and 9000. The empty first step
    // makes no sample.
    ASSERT_EQ(3u, video.size());
    EXPECT_EQ(Bytes(config.data.begin(), config.data.begin() + 100), video[0].bytes);
    EXPECT_NE(S_OK, video[0].timeResult);
    EXPECT_FALSE(video[0].discontinuity);
    EXPECT_TRUE(video[1].discontinuity);
    EXPECT_EQ(5000, video[1].start);
    EXPECT_EQ(5001, video[1].stop);
    // The rate change marks the 9000 sample as a discontinuity.
    EXPECT_TRUE(video[2].discontinuity);
    EXPECT_EQ(9000, video[2].start);
    // The segment the video opened, the new rate's, and the one the discontinuity reopened.
    const std::vector<RecordedSegment> videoSegments = sinks[0]->Segments();
    ASSERT_EQ(3u, videoSegments.size());
    EXPECT_EQ(1.0, videoSegments[0].rate);
    EXPECT_EQ(2.0, videoSegments[1].rate);
    EXPECT_EQ(2.0, videoSegments[2].rate);
    // The new-rate segment keeps the first segment's start and stop and changes only the rate.
    EXPECT_EQ(videoSegments[0].start, videoSegments[1].start);
    EXPECT_EQ(videoSegments[0].stop, videoSegments[1].stop);

    const std::vector<RecordedSample> audio = sinks[1]->Samples();
    // The untimed audio before the segment opened and the untimed audio after the discontinuity
    // are both dropped, leaving 7000 and 8000.
    ASSERT_EQ(2u, audio.size());
    EXPECT_EQ(7000, audio[0].start);
    EXPECT_TRUE(audio[0].discontinuity);
    // 8000 is earlier than 7000, and it is accepted because the discontinuity reopened the
    // segment.
    EXPECT_EQ(8000, audio[1].start);
    EXPECT_TRUE(audio[1].discontinuity) << "the discontinuity reopened the segment";
    EXPECT_EQ(Bytes(config.data.begin() + 300, config.data.begin() + 340), audio[1].bytes);
    EXPECT_EQ(2u, sinks[1]->Segments().size());

    // Releases in the reverse order of building, taking each filter out of the graph before
    // dropping the test's reference to it.
    control->Release();
    for (CRecordingSink* sink : sinks) {
        graph->RemoveFilter(sink);
        sink->Release();
    }
    graph->RemoveFilter(splitter);
    graph->RemoveFilter(source);
    splitter->Release();
    source->Release();
    graph->Release();
}

} // namespace pinrules

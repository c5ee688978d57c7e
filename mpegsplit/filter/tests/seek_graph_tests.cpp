// Seeking a real graph: the system's file source, the splitter and recording sinks, driven
// through the filter graph's own IMediaControl, IMediaSeeking and IMediaPosition, over the
// fixture streams and a ten-minute transport stream; landings checked against ffprobe's key frames.
// The ten-minute stream also comes from our memory source as a source still growing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mpegsplit/demux/tests/key_frames.h"
#include "mpegsplit/filter/guids.h"
#include "mpegsplit/filter/interfaces.h"
#include "mpegsplit/filter/tests/playback_graph.h"

using namespace playbacktest;

namespace {

const REFERENCE_TIME SECOND = 10000000;
// 25 pictures a second in every fixture.
const REFERENCE_TIME FRAME = 400000;
// The longest audio frame of the fixtures (AC-3 at 48 kHz, 32 ms).
const REFERENCE_TIME AUDIO_FRAME = 320000;
// Groups of 12 pictures.
const REFERENCE_TIME GOP = 12 * FRAME;
// A seek target: the reported end (a microsecond before it).
const double END = -1e-6;
// How far before a key frame's packet a seek starts reading, at most: a margin and an alignment.
const int64_t START_MARGIN = 2048 + 512;

class SeekGraphTest : public ::testing::Test {
protected:
    ComScope com;
};

// A graph over a fixture (or a memory source) whose sinks pass the graph's seeking on as
// renderers do, with the graph's seeking faces at hand.
struct SeekGraph {
    explicit SeekGraph(const std::string& file) : g(file) { Prepare(); }
    explicit SeekGraph(const MemorySourceConfig& config) : g(config) { Prepare(); }
    ~SeekGraph()
    {
        SafeRelease(seeking);
        SafeRelease(position);
        SafeRelease(events);
    }

    void Prepare()
    {
        if (g.connected != S_OK)
            return;
        g.ConnectSinks();
        for (CRecordingSink* sink : g.sinks)
            sink->SetSeekingPassThrough(true);
        g.graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
        g.graph->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position));
        g.splitter->QueryInterface(IID_ISplitterEvents, reinterpret_cast<void**>(&events));
    }

    HRESULT Seek(REFERENCE_TIME t)
    {
        LONGLONG start = t;
        return seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }

    // Waits until every video sink holds `pictures` samples or has ended.
    void WaitForVideo(size_t pictures)
    {
        for (size_t i = 0; i < g.sinks.size(); i++) {
            if (!g.Pin(i)->IsVideo())
                continue;
            for (int wait = 0; wait < 3000; wait++) {
                if (g.sinks[i]->Samples().size() >= pictures || g.sinks[i]->EndOfStreamCount() > 0)
                    break;
                Sleep(10);
            }
        }
    }

    // Runs from where the graph was put until the first sink ends, then stops; whether it ended.
    bool PlaysToItsEnd()
    {
        const int ended = g.sinks[0]->EndOfStreamCount();
        if (FAILED(g.control->Run()))
            return false;
        const bool over = g.sinks[0]->WaitForEndOfStream(WAIT_MS, ended + 1);
        g.control->Stop();
        return over;
    }

    // Seeks while running (the pins deliver from the key frame on, as they play) and runs on
    // until every video sink holds some pictures of the seek's segment and the other sinks some
    // samples. `after` receives what each sink got in that segment, `segments` the segment.
    HRESULT SeekAndPlay(REFERENCE_TIME t)
    {
        after.assign(g.sinks.size(), {});
        segments.assign(g.sinks.size(), {});
        std::vector<int> ended;
        for (CRecordingSink* sink : g.sinks)
            ended.push_back(sink->EndOfStreamCount());
        // Playing first, so that the seek has something to flush.
        if (FAILED(g.control->Run()))
            return E_FAIL;
        for (int wait = 0; wait < 3000 && g.sinks[0]->Samples().empty() && g.sinks[0]->EndOfStreamCount() == ended[0]; wait++)
            Sleep(10);
        for (size_t i = 0; i < g.sinks.size(); i++)
            ended[i] = g.sinks[i]->EndOfStreamCount();
        const HRESULT hr = Seek(t);
        if (FAILED(hr)) {
            g.control->Stop();
            return hr;
        }
        // The seek's segment on each sink: what came after the last flush of the seek (the
        // graph passes one seek on through several faces, each flushing; a pass cut short by
        // the seek may still deliver before its flush).
        std::vector<int> epoch(g.sinks.size(), -1);
        for (size_t i = 0; i < g.sinks.size(); i++)
            epoch[i] = g.sinks[i]->EndFlushCount();
        // Every video sink holds some pictures of the segment or has ended, and every other sink
        // a sample, or has ended, or has had a while longer.
        int videoDone = -1;
        for (int wait = 0; wait < 3000; wait++) {
            bool video = true;
            bool others = true;
            for (size_t i = 0; i < g.sinks.size(); i++) {
                const size_t got = AfterFlush(i, epoch[i]).size();
                const bool over = g.sinks[i]->EndOfStreamCount() > ended[i];
                if (g.Pin(i)->IsVideo())
                    video = video && got > 0 && (got >= 40 || over);
                else
                    others = others && (got > 0 || over);
            }
            if (video && videoDone == -1)
                videoDone = wait;
            if (video && (others || wait - videoDone >= 100))
                break;
            Sleep(10);
        }
        g.control->Stop();
        for (size_t i = 0; i < g.sinks.size(); i++) {
            after[i] = AfterFlush(i, epoch[i]);
            for (const RecordedSegment& segment : g.sinks[i]->Segments())
                if (segment.flushes == epoch[i])
                    segments[i].push_back(segment);
        }
        return hr;
    }

    std::vector<RecordedSample> AfterFlush(size_t i, int flushes)
    {
        std::vector<RecordedSample> samples;
        for (const RecordedSample& s : g.sinks[i]->Samples())
            if (s.flushes == flushes)
                samples.push_back(s);
        return samples;
    }

    std::vector<std::vector<RecordedSample>> after;
    std::vector<std::vector<RecordedSegment>> segments;

    PlaybackGraph g;
    IMediaSeeking* seeking = nullptr;
    IMediaPosition* position = nullptr;
    ISplitterEvents* events = nullptr;  // the splitter's, for listeners
};

// Where in the file the bytes first occur in [from, to), or -1.
int64_t FindIn(const Bytes& file, int64_t from, int64_t to, const BYTE* bytes, size_t n)
{
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, static_cast<int64_t>(file.size()));
    for (int64_t at = from; at + static_cast<int64_t>(n) <= to; at++)
        if (std::memcmp(file.data() + at, bytes, n) == 0)
            return at;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Durations

struct MadeLength {
    const char* file;
    double seconds; // the length the fixture was made with
    REFERENCE_TIME frame = FRAME;
};

class GraphDurations : public ::testing::TestWithParam<MadeLength> {
protected:
    ComScope com;
};

TEST_P(GraphDurations, TheGraphReportsTheMadeLengthWithinOnePicture)
{
    SeekGraph s(GetParam().file);
    ASSERT_EQ(S_OK, s.g.connected);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    EXPECT_NEAR(GetParam().seconds * SECOND, double(duration), double(GetParam().frame)) << duration / 1e7 << " s";
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, s.position->get_Duration(&seconds));
    EXPECT_NEAR(double(duration) / SECOND, seconds, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GraphDurations,
                         ::testing::Values(MadeLength{"ts/av.ts", 2}, MadeLength{"ts/programs.ts", 2},
                                           MadeLength{"ts/wrap.ts", 6}, MadeLength{"parser/dvd.vob", 3},
                                           MadeLength{"parser/mpeg1.mpg", 3}, MadeLength{"parser/es2.m2v", 2},
                                           MadeLength{"seek/long.ts", 630}, MadeLength{"seek/vcd.mpg", 4},
                                           MadeLength{"seek/dvd.vob", 4},
                                           // Groups of 100 pictures at 30 a second and of 90 at 25,
                                           // with B pictures; a clock that jumps from 5 s to 60 s.
                                           MadeLength{"seek/gop100.ts", 25, SECOND / 30}, MadeLength{"seek/gop90.ts", 20},
                                           MadeLength{"seek/gop90.vob", 20}, MadeLength{"seek/jump.ts", 65},
                                           // Bare video whose header declares a rate it does not have.
                                           MadeLength{"seek/es_maxrate.m2v", 20}, MadeLength{"seek/es_unknown.m2v", 8},
                                           MadeLength{"seek/es_23976.m2v", 96 * 1001 / 24000.0, 417083},
                                           MadeLength{"seek/es_23976_long.m2v", 1440 * 1001 / 24000.0, 417083},
                                           MadeLength{"seek/es_2997_gop100.m2v", 599 * 1001 / 30000.0, 333666},
                                           MadeLength{"seek/grow_unknown.ts", 60}),
                         [](const ::testing::TestParamInfo<MadeLength>& info) {
                             std::string name = info.param.file;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Seek targets

struct SeekTargets {
    const char* file;
    // Seconds from the start; a negative one counts back from the reported duration.
    std::vector<double> targets;
    REFERENCE_TIME frame = FRAME;
    int group = 12; // pictures
    // Pictures shown before the key frame of their group (B pictures that follow it in the
    // stream): times may go back by as many pictures.
    int leading = 0;
    // The longest audio packet: audio that began in a packet before the reading resumes with
    // the next one.
    REFERENCE_TIME audioPacket = AUDIO_FRAME;
};

// Where the pattern begins in samples[i] (npos when it does not), also when it runs on into the
// next sample.
size_t BeginsIn(const std::vector<RecordedSample>& samples, size_t i, const BYTE* pattern, size_t n)
{
    Bytes bytes = samples[i].bytes;
    if (i + 1 < samples.size()) {
        const Bytes& next = samples[i + 1].bytes;
        bytes.insert(bytes.end(), next.begin(), next.begin() + std::min(next.size(), n - 1));
    }
    const auto at = std::search(bytes.begin(), bytes.end(), pattern, pattern + n);
    const size_t offset = static_cast<size_t>(at - bytes.begin());
    return at != bytes.end() && offset < samples[i].bytes.size() ? offset : std::string::npos;
}

class GraphSeeks : public ::testing::TestWithParam<SeekTargets> {
protected:
    ComScope com;
};

// After a seek to t every video pin starts a segment at t with a sync point read at most a
// packet margin before the key frame ffprobe lists as the last at or before t (within a group
// of t); audio resumes within an audio frame of the segment's start.
// Each seek is made while running: the graph pauses the filter, seeks it and runs it again, so
// pictures go out both counted to the target and timed by their stamps.
TEST_P(GraphSeeks, EachTargetStartsAtItsKeyFrameAndTheSegmentStartsAtTheTarget)
{
    const SeekTargets& c = GetParam();
    const REFERENCE_TIME frame = c.frame;
    const REFERENCE_TIME group = c.group * frame;
    // Times within a group add whole 100 ns picture durations: where a picture lasts no whole
    // number of them (30 a second) the times drift by up to a unit a picture.
    const REFERENCE_TIME drift = SECOND % frame != 0 ? c.group : 0;
    SeekGraph s(c.file);
    ASSERT_EQ(S_OK, s.g.connected);
    const Bytes file = LoadFixture(c.file);
    const auto keys = ReadKeyFrames(std::string("fixtures/") + c.file + ".keys");
    ASSERT_FALSE(keys.empty());
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    for (double seconds : c.targets) {
        const REFERENCE_TIME t = seconds < 0 ? duration + static_cast<REFERENCE_TIME>(seconds * SECOND)
                                             : static_cast<REFERENCE_TIME>(seconds * SECOND);
        SCOPED_TRACE("seek to " + std::to_string(t / 1e7) + " s");
        ASSERT_EQ(S_OK, s.SeekAndPlay(t));
        std::map<int, REFERENCE_TIME> videoStart; // by program
        int64_t earliestKey = static_cast<int64_t>(file.size());
        for (const auto& k : keys)
            if (const KeyFrame* key = KeyFrameFor(k.second, t))
                earliestKey = std::min(earliestKey, key->position);
        for (size_t i = 0; i < s.g.sinks.size(); i++) {
            if (!s.g.Pin(i)->IsVideo())
                continue;
            const int program = s.g.Pin(i)->Program();
            SCOPED_TRACE("video of program " + std::to_string(program));
            const std::vector<RecordedSegment>& segments = s.segments[i];
            ASSERT_FALSE(segments.empty());
            EXPECT_EQ(t, segments.back().start);
            const std::vector<RecordedSample>& samples = s.after[i];
            ASSERT_FALSE(samples.empty());
            const RecordedSample& first = samples.front();
            EXPECT_TRUE(first.syncPoint);
            EXPECT_TRUE(first.discontinuity);
            ASSERT_EQ(S_OK, first.timeResult);
            // Times are stamps less the stamp of the picture shown at the target: pictures
            // read before it come with times before the segment's start.
            EXPECT_LE(first.start, drift);
            EXPECT_GT(first.start, -(group + (2 + c.leading) * frame));
            videoStart[program] = first.start;
            // Reading starts at most a packet margin before the key frame ffprobe names for t
            // (before the earliest of them where programs share the file).
            ASSERT_TRUE(keys.count(program));
            const KeyFrame* key = KeyFrameFor(keys.at(program), t);
            ASSERT_NE(nullptr, key);
            EXPECT_LT(t - key->time, group + (1 + c.leading) * frame) << "within a group of the target";
            const size_t n = std::min<size_t>(first.bytes.size(), 64);
            const int64_t found = FindIn(file, earliestKey - START_MARGIN, key->position + 2048 + 188, first.bytes.data(), n);
            EXPECT_NE(-1, found) << "the first sample's bytes lie at " << FindIn(file, 0, file.size(), first.bytes.data(), n)
                                 << ", the key frame at " << key->position;
            // The key frame's picture is shown as many pictures before the segment's start as
            // it lies before the target's picture, whether the filter was paused or running
            // when it went out. The first timed sample in which its sequence header begins (its
            // start code may run on into the next sample) carries the time of the first
            // picture that starts in it (a program stream's packet may start pictures before
            // the key frame, or none). At the end the picture shown is the last one read
            // whole, which may lie a picture before the target.
            const BYTE header[] = {0, 0, 1, 0xB3};
            const BYTE picture[] = {0, 0, 1, 0};
            size_t keyIndex = 0;
            size_t keyOffset = 0;
            for (; keyIndex < samples.size(); keyIndex++) {
                keyOffset = BeginsIn(samples, keyIndex, header, sizeof header);
                if (samples[keyIndex].timeResult == S_OK && keyOffset != std::string::npos)
                    break;
            }
            ASSERT_LT(keyIndex, samples.size());
            const auto keySample = samples.begin() + keyIndex;
            const auto keyAt = keySample->bytes.begin() + keyOffset;
            REFERENCE_TIME keyTime = -((t - key->time) / frame) * frame;
            for (auto at = keySample->bytes.begin(); (at = std::search(at, keyAt, picture, picture + 4)) != keyAt; ++at)
                keyTime -= frame;
            if (t + frame < duration) {
                EXPECT_NEAR(double(keyTime), double(keySample->start), double(drift)) << "the key frame's time";
            }
            // Times only go on within the segment, but for pictures stored after the ones shown
            // after them.
            REFERENCE_TIME last = MIN_TIME;
            for (const RecordedSample& sample : samples) {
                if (sample.timeResult != S_OK)
                    continue;
                if (last != MIN_TIME) {
                    EXPECT_GE(sample.start, last - c.leading * frame - drift) << "times go back";
                }
                last = std::max(last, sample.start);
            }
        }
        for (size_t i = 0; i < s.g.sinks.size(); i++) {
            if (s.g.Pin(i)->IsVideo() || !videoStart.count(s.g.Pin(i)->Program()))
                continue;
            SCOPED_TRACE("audio pin " + std::to_string(i));
            const std::vector<RecordedSample>& samples = s.after[i];
            if (samples.empty() && t + AUDIO_FRAME >= duration)
                continue; // nothing left of it
            ASSERT_FALSE(samples.empty());
            ASSERT_EQ(S_OK, samples.front().timeResult);
            // Audio resumes at the segment's start, where the target picture is shown.
            EXPECT_GE(samples.front().start, -2 * group);
            EXPECT_LE(samples.front().start, c.audioPacket);
        }
    }
    // Past the end is refused and leaves the graph as it was.
    EXPECT_EQ(E_INVALIDARG, s.Seek(duration + SECOND));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GraphSeeks,
                         ::testing::Values(SeekTargets{"ts/av.ts", {0, 1.0, 1.5, END}},
                                           SeekTargets{"ts/programs.ts", {0, 1.0, END}},
                                           // The stamps wrap 3.717 s in.
                                           SeekTargets{"ts/wrap.ts", {0, 3.0, 3.6, 3.8, END}},
                                           SeekTargets{"parser/dvd.vob", {0, 1.5, END}},
                                           SeekTargets{"parser/mpeg1.mpg", {0, 1.5, END}},
                                           SeekTargets{"seek/long.ts", {0, 315, -10, END}},
                                           // An I picture whose headers end the packet before its
                                           // picture header: 0.48 s and 2.88 s.
                                           SeekTargets{"seek/vcd.mpg", {0, 0.48, 0.5, END}},
                                           SeekTargets{"seek/dvd.vob", {0, 2.88, 2.9, END}, FRAME, 12, 2},
                                           // Long groups: the last two groups of gop100.ts begin
                                           // 19.9 s and 23.2 s in, those of gop90.ts 14.4 s and 18 s.
                                           SeekTargets{"seek/gop100.ts", {0, 10, 17, 21.1, 22.2, 23.4, END}, SECOND / 30, 100, 2},
                                           SeekTargets{"seek/gop90.ts", {0, 12, 17.9, 18.1, 19, END}, FRAME, 90, 2},
                                           // A DVD pack of its 32 kbit/s audio holds half a second.
                                           SeekTargets{"seek/gop90.vob", {0, 12, 17.9, 18.1, 19, END}, FRAME, 90, 2, SECOND / 2},
                                           // On both sides of its clock's jump.
                                           SeekTargets{"seek/jump.ts", {0, 4.5, 62, END}},
                                           // Bare video timed by its time codes, whatever its header
                                           // declares; the last two groups too.
                                           SeekTargets{"seek/es_maxrate.m2v", {0, 7.3, 19.2, 19.7, END}, FRAME, 12, 2},
                                           SeekTargets{"seek/es_unknown.m2v", {0, 4.1, 7.2, 7.7, END}, FRAME, 12, 2},
                                           SeekTargets{"seek/es_23976.m2v", {0, 1.0, 3.0, 3.6, END}, 417083, 12, 0},
                                           SeekTargets{"seek/es_23976_long.m2v", {0, 30, 59.1, 59.6, END}, 417083, 12, 0}),
                         [](const ::testing::TestParamInfo<SeekTargets>& info) {
                             std::string name = info.param.file;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// After each seek, made while stopped (the pins deliver as they play) or while running, the
// first video sample begins with a key frame's sequence header and opens the segment: nothing
// read before the key frame goes ahead of it. Where ffprobe lists the key frames, it is the one
// for the target, with its own time. In a DVD-style stream with B pictures at a low rate the
// packet that holds a key frame mostly begins with pictures of the group before; a transport
// stream is read from a margin before the key frame's packet, a bare video stream from a byte
// position before the key frame.
// A parameterised case's name: its file's name made of letters, digits and underscores.
template <typename Case> std::string FileName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name = info.param.file;
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
    return name;
}

struct FirstSampleCase {
    const char* file;
    bool keys; // ffprobe's key frames to check against
    int ledByEarlierPictures; // of the key frames met, at least this many begin a packet after pictures
    REFERENCE_TIME frame;
    std::vector<double> targets;
};

class SeekFirstSamples : public ::testing::TestWithParam<FirstSampleCase> {
protected:
    ComScope com;
};

TEST_P(SeekFirstSamples, TheFirstVideoSampleAfterASeekBeginsAtTheKeyFramesSequenceHeader)
{
    const FirstSampleCase& c = GetParam();
    const std::string name = c.file;
    SeekGraph s(name);
    ASSERT_EQ(S_OK, s.g.connected);
    const Bytes file = LoadFixture(name);
    size_t video = 0;
    while (video < s.g.sinks.size() && !s.g.Pin(video)->IsVideo())
        video++;
    ASSERT_LT(video, s.g.sinks.size());
    std::map<int, std::vector<KeyFrame>> keys;
    const int program = s.g.Pin(video)->Program();
    if (c.keys) {
        keys = ReadKeyFrames("fixtures/" + name + ".keys");
        ASSERT_EQ(1u, keys.count(program));
    }
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    CRecordingSink* sink = s.g.sinks[video];
    const BYTE header[] = {0, 0, 1, 0xB3};
    const BYTE picture[] = {0, 0, 1, 0};
    int ledByEarlierPictures = 0;
    for (size_t i = 0; i < c.targets.size(); i++) {
        const REFERENCE_TIME t = static_cast<REFERENCE_TIME>(c.targets[i] * SECOND);
        const bool stopped = i % 2 == 0;
        SCOPED_TRACE("seek to " + std::to_string(c.targets[i]) + " s while " + (stopped ? "stopped" : "running"));
        std::vector<RecordedSample> samples;
        if (stopped) {
            s.g.control->Stop();
            for (CRecordingSink* each : s.g.sinks)
                each->ClearRecord();
            ASSERT_EQ(S_OK, s.Seek(t));
            ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
            s.WaitForVideo(10);
            s.g.control->Stop();
            samples = s.AfterFlush(video, sink->EndFlushCount());
        } else {
            ASSERT_EQ(S_OK, s.SeekAndPlay(t));
            samples = s.after[video];
        }
        ASSERT_FALSE(samples.empty());
        const RecordedSample& first = samples.front();
        ASSERT_GE(first.bytes.size(), 4u);
        EXPECT_TRUE(std::equal(header, header + 4, first.bytes.begin())) << "the first sample begins at a sequence header";
        EXPECT_TRUE(first.syncPoint);
        EXPECT_TRUE(first.discontinuity);
        ASSERT_EQ(S_OK, first.timeResult);
        if (!c.keys)
            continue;
        const KeyFrame* key = KeyFrameFor(keys.at(program), t);
        ASSERT_NE(nullptr, key);
        // The key frame's header lies in the packet ffprobe names for it.
        const size_t n = std::min<size_t>(first.bytes.size(), 64);
        const int64_t at = FindIn(file, key->position, key->position + 2048, first.bytes.data(), n);
        EXPECT_NE(-1, at) << "the key frame's packet is at " << key->position;
        if (at != -1 && FindIn(file, key->position, at, picture, 4) != -1)
            ledByEarlierPictures++;
        // Its time: as many pictures before the segment's start as it is shown before the target.
        if (t + c.frame < duration) {
            EXPECT_NEAR(double(-((t - key->time) / c.frame) * c.frame), double(first.start), 1000) << "the key frame's time";
        }
    }
    EXPECT_GE(ledByEarlierPictures, c.ledByEarlierPictures) << "key frames whose packet begins with pictures before";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SeekFirstSamples,
    ::testing::Values(
        FirstSampleCase{"parser/bframes_low.vob", true, 5, FRAME, {1.3, 2.9, 4.5, 6.1, 7.7, 9.3, 10.9, 12.5, 14.1, 17.3}},
        FirstSampleCase{"parser/bframes_ntsc.vob", true, 5, 333667, {1.3, 2.9, 4.5, 6.1, 7.7, 9.3, 10.9, 12.5, 14.1, 17.3}},
        FirstSampleCase{"ts/av.ts", true, 0, FRAME, {0.5, 0.9, 1.3, 1.7}},
        FirstSampleCase{"seek/long.ts", true, 0, FRAME, {10.3, 100.9, 200.5, 301.7, 400.1, 555.5}},
        FirstSampleCase{"parser/es1.m1v", false, 0, FRAME, {0.5, 0.9, 1.3, 1.7}},
        FirstSampleCase{"parser/es2.m2v", false, 0, FRAME, {0.5, 0.9, 1.3, 1.7}},
        // Bare video at 23.976 pictures a second in groups of 12: no stamps, its first
        // picture's time counted back from the target.
        FirstSampleCase{"seek/es_23976.m2v", true, 0, 417083, {1.0, 2.2, 3.0, 3.6}},
        FirstSampleCase{"seek/es_23976_long.m2v", true, 0, 417083, {0.4, 7.9, 15.5, 31.2, 44.0, 59.5}},
        // With B pictures before each key frame in display order, at 25 a second.
        FirstSampleCase{"seek/es_maxrate.m2v", true, 0, FRAME, {0.5, 4.7, 9.5, 13.9, 18.3, 19.7}}),
    FileName<FirstSampleCase>);

// ---------------------------------------------------------------------------------------------
// What the seeking faces answer

TEST_F(SeekGraphTest, SeekingAndPositionAnswerThroughTheGraphAndThePins)
{
    SeekGraph s("ts/av.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    DWORD caps = 0;
    ASSERT_EQ(S_OK, s.seeking->GetCapabilities(&caps));
    const DWORD needed = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                         AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos;
    EXPECT_EQ(needed, caps & needed);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    LONGLONG stop = 0;
    ASSERT_EQ(S_OK, s.seeking->GetStopPosition(&stop));
    EXPECT_EQ(duration, stop);
    double rate = 0;
    EXPECT_EQ(S_OK, s.seeking->SetRate(1.0));
    ASSERT_EQ(S_OK, s.seeking->GetRate(&rate));
    EXPECT_EQ(1.0, rate);

    // A pin's own face: media time and pictures of the stream.
    IMediaSeeking* pin = nullptr;
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pin)));
    EXPECT_EQ(S_OK, pin->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, pin->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_NE(S_OK, pin->IsFormatSupported(&TIME_FORMAT_BYTE));
    GUID format = GUID_NULL;
    ASSERT_EQ(S_OK, pin->QueryPreferredFormat(&format));
    EXPECT_EQ(TIME_FORMAT_MEDIA_TIME, format);
    LONGLONG frames = 0;
    ASSERT_EQ(S_OK, pin->ConvertTimeFormat(&frames, &TIME_FORMAT_FRAME, SECOND, &TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(25, frames);
    ASSERT_EQ(S_OK, pin->SetTimeFormat(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_OK, pin->IsUsingTimeFormat(&TIME_FORMAT_FRAME));
    LONGLONG pictures = 0;
    ASSERT_EQ(S_OK, pin->GetDuration(&pictures));
    EXPECT_EQ(50, pictures);
    ASSERT_EQ(S_OK, pin->GetStopPosition(&pictures));
    EXPECT_EQ(50, pictures);
    ASSERT_EQ(S_OK, pin->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));

    // Seeks while stopped, paused and running each land where asked.
    const struct {
        const char* state;
        HRESULT (STDMETHODCALLTYPE IMediaControl::*enter)();
    } states[] = {{"stopped", &IMediaControl::Stop}, {"paused", &IMediaControl::Pause}, {"running", &IMediaControl::Run}};
    REFERENCE_TIME t = 5 * FRAME;
    for (const auto& state : states) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(SUCCEEDED((s.g.control->*state.enter)()));
        t += 5 * FRAME;
        const int flushes = s.g.sinks[0]->EndFlushCount();
        ASSERT_EQ(S_OK, s.Seek(t));
        LONGLONG current = -1;
        ASSERT_EQ(S_OK, s.seeking->GetCurrentPosition(&current));
        EXPECT_GE(current, t);
        EXPECT_LE(current, duration);
        if (state.enter != &IMediaControl::Run) {
            ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
        }
        for (int wait = 0; wait < 3000 && s.AfterFlush(0, s.g.sinks[0]->EndFlushCount()).empty(); wait++)
            Sleep(10);
        const std::vector<RecordedSegment> segments = s.g.sinks[0]->Segments();
        ASSERT_FALSE(segments.empty());
        EXPECT_EQ(t, segments.back().start);
        if (state.enter == &IMediaControl::Run) {
            EXPECT_GT(s.g.sinks[0]->EndFlushCount(), flushes) << "a seek while running flushes";
        }
        s.g.control->Stop();
    }

    // IMediaPosition in seconds, through the graph and on the pin.
    REFTIME seconds = 0;
    ASSERT_EQ(S_OK, s.position->put_CurrentPosition(0.5));
    ASSERT_EQ(S_OK, s.position->get_CurrentPosition(&seconds));
    EXPECT_NEAR(0.5, seconds, 1e-6);
    ASSERT_EQ(S_OK, s.position->get_StopTime(&seconds));
    EXPECT_NEAR(double(duration) / SECOND, seconds, 1e-6);
    IMediaPosition* pinPosition = nullptr;
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&pinPosition)));
    ASSERT_EQ(S_OK, pinPosition->get_Duration(&seconds));
    EXPECT_NEAR(double(duration) / SECOND, seconds, 1e-6);
    UINT typeInfos = 0;
    EXPECT_EQ(S_OK, pinPosition->GetTypeInfoCount(&typeInfos));
    EXPECT_EQ(1u, typeInfos);
    pinPosition->Release();
    pin->Release();
}

// ---------------------------------------------------------------------------------------------
// Many seeks

class ManySeeks : public ::testing::TestWithParam<const char*> {
protected:
    ComScope com;
};

// A thousand seeks to random targets in random states: every one answers, none hangs, and the
// process holds no more handles, objects or heap afterwards than after the first few. In a
// transport stream and in bare video, whose one stream is found again after every seek.
TEST_P(ManySeeks, AThousandRandomSeeksWhileRunningPausedAndStoppedLeaveNothingBehind)
{
    SeekGraph s(GetParam());
    ASSERT_EQ(S_OK, s.g.connected);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    // The graph's events are taken as an application takes them, or they pile up in its queue.
    IMediaEvent* graphEvents = nullptr;
    ASSERT_EQ(S_OK, s.g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&graphEvents)));
    std::mt19937 random(17);
    auto step = [&](int n) {
        long code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        while (graphEvents->GetEvent(&code, &p1, &p2, 0) == S_OK)
            graphEvents->FreeEventParams(code, p1, p2);
        switch (random() % 3) {
        case 0:
            s.g.control->Run();
            break;
        case 1:
            s.g.control->Pause();
            break;
        default:
            s.g.control->Stop();
            break;
        }
        const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration)(random);
        ASSERT_EQ(S_OK, s.Seek(t)) << "seek " << n << " to " << t;
        if (random() % 4 == 0)
            Sleep(random() % 5);
        if (random() % 8 == 0)
            for (CRecordingSink* sink : s.g.sinks)
                sink->ClearRecord();
    };
    for (int n = 0; n < 20 && !HasFatalFailure(); n++)
        step(n);
    s.g.control->Stop();
    for (CRecordingSink* sink : s.g.sinks)
        sink->ClearRecord();
    const ULONG_PTR handles = HandleWatermark();
    const LONG objects = CBaseObject::ObjectsActive();
    const SIZE_T memory = HeapBytesInUse();
    for (int n = 20; n < 1000 && !HasFatalFailure(); n++)
        step(n);
    s.g.control->Stop();
    for (CRecordingSink* sink : s.g.sinks)
        sink->ClearRecord();
    const ULONG_PTR handlesAfter = HandleWatermark();
    const LONG objectsAfter = CBaseObject::ObjectsActive();
    const SIZE_T memoryAfter = HeapBytesInUse();
    printf("%s, 1,000 seeks: handle mark %lu -> %lu, objects %ld -> %ld, heap bytes %lu -> %lu\n", GetParam(),
           static_cast<unsigned long>(handles), static_cast<unsigned long>(handlesAfter), objects, objectsAfter,
           static_cast<unsigned long>(memory), static_cast<unsigned long>(memoryAfter));
    EXPECT_LE(handlesAfter, handles + 16 * sizeof(HANDLE));
    EXPECT_EQ(objects, objectsAfter);
    // Sixteen bytes left behind by every seek would already make about 16 KB.
    EXPECT_LT(memoryAfter, memory + 16 * 1024);
    // The graph still plays after all of it.
    for (CRecordingSink* sink : s.g.sinks)
        sink->ClearRecord();
    ASSERT_EQ(S_OK, s.Seek(0));
    ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
    EXPECT_TRUE(s.g.sinks[0]->WaitForEndOfStream(WAIT_MS));
    s.g.control->Stop();
    graphEvents->Release();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ManySeeks, ::testing::Values("ts/av.ts", "parser/es2.m2v"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// A hundred seeks to random targets, paused or stopped: each answers S_OK, none falls back to the
// byte rate, and the duration and the seeking mode the connection chose stay as they were after
// every one of them (a fallback once switched the mode and re-rated the stream by its headers).
// Long groups; bare video whose header declares a rate it does not have, sought by its time
// codes; a stream whose video declares the "unknown" rate.
class RandomGraphSeeks : public ::testing::TestWithParam<const char*> {
protected:
    ComScope com;
};

TEST_P(RandomGraphSeeks, KeepTheDurationAndTheModeAndNoneFallsBack)
{
    SeekGraph s(GetParam());
    ASSERT_EQ(S_OK, s.g.connected);
    CSplitterEngine* engine = s.g.splitter->Engine();
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    int mode = -1;
    ASSERT_EQ(S_OK, engine->GetSeekMode(&mode));
    EXPECT_EQ(SEEK_MODE_TIME_STAMPS, mode);
    std::mt19937 random(31);
    int fallbacks = 0;
    for (int n = 0; n < 100 && !HasFatalFailure(); n++) {
        if (n % 2 == 0)
            s.g.control->Pause();
        else
            s.g.control->Stop();
        const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration)(random);
        ASSERT_EQ(S_OK, s.Seek(t)) << "seek " << n << " to " << t / 1e7 << " s";
        if (engine->LastSeekCounters().fallbacks) {
            fallbacks++;
            printf("[ fallback  ] %s: the seek to %.3f s fell back to the byte rate\n", GetParam(), t / 1e7);
        }
        LONGLONG now = 0;
        ASSERT_EQ(S_OK, s.seeking->GetDuration(&now));
        ASSERT_EQ(duration, now) << "after the seek to " << t / 1e7 << " s";
        ASSERT_EQ(S_OK, engine->GetSeekMode(&mode));
        ASSERT_EQ(SEEK_MODE_TIME_STAMPS, mode);
    }
    s.g.control->Stop();
    printf("[ seeks     ] %s: 100 random seeks, %d fell back; duration %.3f s throughout\n", GetParam(), fallbacks,
           duration / 1e7);
    EXPECT_EQ(0, fallbacks);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RandomGraphSeeks,
                         ::testing::Values("seek/gop100.ts", "seek/gop90.ts", "seek/gop90.vob", "seek/es_maxrate.m2v",
                                           "seek/es_unknown.m2v", "seek/es_23976_long.m2v", "seek/es_2997_gop100.m2v",
                                           "seek/grow_unknown.ts", "seek/gop8s.ts", "seek/gop12s.ts", "seek/gop12s.mpg",
                                           "seek/gop300_q8.ts", "seek/es_gop12s.m1v", "seek/gop120_b3.mpg"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

// A target the stamps cannot place (in the jump of the stream's clock) is sought by the byte
// rate. In time-stamp mode the engine then seeks by the byte rate for good, at the rate the stamps
// gave (not its headers'), so the duration stays and a later target past where the headers' rate
// would put the end is still taken; in the fixed mode it keeps seeking by the stamps and lands the
// later target on its key frame.
class HardTargetSeeks : public ::testing::TestWithParam<int> {
protected:
    ComScope com;
};

TEST_P(HardTargetSeeks, FallBackAndKeepTheDuration)
{
    const int chosen = GetParam();
    SeekGraph s("seek/jump.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    CSplitterEngine* engine = s.g.splitter->Engine();
    ASSERT_EQ(S_OK, engine->SetSeekMode(chosen));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    EXPECT_NEAR(65.0 * SECOND, double(duration), double(FRAME));
    ASSERT_EQ(S_OK, s.Seek(30 * SECOND));
    EXPECT_EQ(1, engine->LastSeekCounters().fallbacks) << "no picture is stamped near 30 s";
    LONGLONG now = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&now));
    EXPECT_EQ(duration, now);
    int mode = -1;
    ASSERT_EQ(S_OK, engine->GetSeekMode(&mode));
    EXPECT_EQ(chosen == SEEK_MODE_TIME_STAMPS ? SEEK_MODE_BYTE_RATE : chosen, mode);
    ASSERT_EQ(S_OK, s.Seek(62 * SECOND));
    EXPECT_EQ(0, engine->LastSeekCounters().fallbacks);
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&now));
    EXPECT_EQ(duration, now);
    LONGLONG start = -1;
    engine->Programs().GetEarliestStart(&start);
    std::ifstream file("fixtures/seek/jump.ts", std::ios::binary | std::ios::ate);
    const double total = double(file.tellg());
    ASSERT_GT(total, 0);
    if (chosen == SEEK_MODE_TIME_STAMPS) {
        // By the byte rate the stamps gave: near its share of the file.
        EXPECT_NEAR(total * 62 / 65, double(start), total / 10);
        return;
    }
    const auto keys = ReadKeyFrames("fixtures/seek/jump.ts.keys");
    ASSERT_EQ(1u, keys.size());
    const KeyFrame* key = KeyFrameFor(keys.begin()->second, 62 * SECOND);
    ASSERT_NE(nullptr, key);
    EXPECT_LE(start, key->position);
    EXPECT_GT(start, key->position - START_MARGIN);
}

INSTANTIATE_TEST_SUITE_P(Modes, HardTargetSeeks, ::testing::Values(SEEK_MODE_TIME_STAMPS, SEEK_MODE_TIME_STAMPS_FIXED),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SEEK_MODE_TIME_STAMPS ? std::string("TimeStamps")
                                                                        : std::string("TimeStampsFixed");
                         });

// ---------------------------------------------------------------------------------------------
// The stream event

struct HeardEvent {
    GUID id;
    BYTE program;
    BYTE streamId;
    // The thread the sink was called on.
    DWORD thread;
};

// How many of the events were heard on the thread.
size_t HeardOn(const std::vector<HeardEvent>& heard, DWORD thread)
{
    return static_cast<size_t>(
        std::count_if(heard.begin(), heard.end(), [thread](const HeardEvent& e) { return e.thread == thread; }));
}

// Notes what it hears and every call that began while another thread's call was under way, and
// runs the test's action inside each call.
class CListeningSink : public ISplitterEventSink {
public:
    HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID id, VARIANT data) override
    {
        {
            CAutoLock lock(&m_cs);
            const DWORD self = GetCurrentThreadId();
            if (m_depth > 0 && m_caller != self)
                overlaps++;
            if (m_depth++ == 0)
                m_caller = self;
        }
        if (onEvent)
            onEvent();
        {
            CAutoLock lock(&m_cs);
            m_depth--;
        }
        HeardEvent e = {id, 0, 0, GetCurrentThreadId()};
        if (data.vt == (VT_ARRAY | VT_VARIANT) && data.parray) {
            for (LONG i = 0; i < 2; i++) {
                VARIANT v;
                VariantInit(&v);
                if (SUCCEEDED(SafeArrayGetElement(data.parray, &i, &v)) && v.vt == VT_UI1)
                    (i == 0 ? e.program : e.streamId) = v.bVal;
                VariantClear(&v);
            }
        }
        CAutoLock lock(&m_cs);
        heard.push_back(e);
        return S_OK;
    }
    std::vector<HeardEvent> Heard()
    {
        CAutoLock lock(&m_cs);
        return heard;
    }
    std::function<void()> onEvent;
    volatile LONG overlaps = 0;

private:
    int m_depth = 0;
    DWORD m_caller = 0;
    CCritSec m_cs;
    std::vector<HeardEvent> heard;
};

// A listener hears each video stream once after every seek that moves, however many faces of
// the graph pass the seek on, and nothing for a seek to where the last one went.
TEST_F(SeekGraphTest, AListenerHearsEachVideoStreamOnceAfterASeek)
{
    SeekGraph s("ts/programs.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    CListeningSink listener;
    ASSERT_EQ(S_OK, s.events->Advise(&listener));
    std::vector<std::pair<BYTE, BYTE>> videos;
    for (size_t i = 0; i < s.g.sinks.size(); i++)
        if (s.g.Pin(i)->IsVideo())
            videos.emplace_back(static_cast<BYTE>(s.g.Pin(i)->Program()), s.g.Pin(i)->StreamId());
    ASSERT_EQ(2u, videos.size());
    // Running from a stop, the graph seeks to the start first; that is heard too.
    ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
    const size_t before = listener.Heard().size();
    EXPECT_EQ(videos.size(), before);
    ASSERT_EQ(S_OK, s.Seek(SECOND));
    std::vector<HeardEvent> heard = listener.Heard();
    ASSERT_EQ(before + videos.size(), heard.size());
    for (size_t i = before; i < heard.size(); i++) {
        EXPECT_EQ(SPLITTER_EVENT_STREAM, heard[i].id);
        EXPECT_NE(videos.end(), std::find(videos.begin(), videos.end(), std::make_pair(heard[i].program, heard[i].streamId)));
    }
    ASSERT_EQ(S_OK, s.Seek(SECOND));
    EXPECT_EQ(before + videos.size(), listener.Heard().size()) << "the same target again is no new seek";
    ASSERT_EQ(S_OK, s.Seek(SECOND / 2));
    EXPECT_EQ(before + 2 * videos.size(), listener.Heard().size());
    s.g.control->Stop();
    EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
}

// A seek through a pin's IMediaSeeking on a thread of its own, as an application that seeks
// pins itself does; once `start` is set, `count` seeks to first, first + step, ...
struct PinSeeks {
    IMediaSeeking* seeking;
    REFERENCE_TIME first;
    REFERENCE_TIME step;
    int count;
    HANDLE start;
    HRESULT hr;
};

DWORD WINAPI SeekPin(void* p)
{
    ComScope com;
    PinSeeks* seeks = static_cast<PinSeeks*>(p);
    WaitForSingleObject(seeks->start, WAIT_MS);
    seeks->hr = S_OK;
    for (int i = 0; i < seeks->count && SUCCEEDED(seeks->hr); i++) {
        LONGLONG t = seeks->first + i * seeks->step;
        seeks->hr = seeks->seeking->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    return 0;
}

// Waits for threads that may be stuck for good on each other's locks: then nothing can take the
// graph down, so the test ends the process.
void JoinOrEnd(std::vector<HANDLE> threads, const char* what)
{
    const DWORD done = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 60000);
    if (done == WAIT_TIMEOUT) {
        ADD_FAILURE() << what << ": hung";
        fprintf(stdout, "[  FAILED  ] %s: hung\n", what);
        fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    for (HANDLE h : threads)
        CloseHandle(h);
}

// Two threads seek the paused graph through its pins: the first announcement starts the second
// seek from its first call and holds that call until another call begins (or a while). A second
// announcement that went out meanwhile would enter the sink beside the first; one seek's streams
// go out as one run, after the other's.
TEST_F(SeekGraphTest, TwoThreadsThatSeekAtOnceAnnounceOneSeekAfterTheOther)
{
    SeekGraph s("ts/programs.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    ASSERT_TRUE(SUCCEEDED(s.g.control->Pause()));
    CListeningSink listener;
    HANDLE startFirst = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    HANDLE startSecond = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE secondCall = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    volatile LONG calls = 0;
    listener.onEvent = [&] {
        if (InterlockedIncrement(&calls) == 1) {
            SetEvent(startSecond);
            WaitForSingleObject(secondCall, 1500);
        } else {
            SetEvent(secondCall);
        }
    };
    ASSERT_EQ(S_OK, s.events->Advise(&listener));
    IMediaSeeking* pins[2] = {};
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[0])));
    ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[1])));
    PinSeeks seeks[2] = {{pins[0], SECOND, 0, 1, startFirst, E_PENDING},
                         {pins[1], SECOND / 2, 0, 1, startSecond, E_PENDING}};
    std::vector<HANDLE> threads = {CreateThread(nullptr, 0, SeekPin, &seeks[0], 0, nullptr),
                                   CreateThread(nullptr, 0, SeekPin, &seeks[1], 0, nullptr)};
    JoinOrEnd(threads, "two seeks at once");
    EXPECT_EQ(S_OK, seeks[0].hr);
    EXPECT_EQ(S_OK, seeks[1].hr);
    EXPECT_EQ(0, listener.overlaps) << "two announcements entered the sink at once";
    // Both video streams in each seek's run, each once.
    const std::vector<HeardEvent> heard = listener.Heard();
    ASSERT_EQ(4u, heard.size());
    for (size_t i = 0; i + 1 < heard.size(); i += 2)
        EXPECT_NE(heard[i].streamId + 256 * heard[i].program, heard[i + 1].streamId + 256 * heard[i + 1].program)
            << "run " << i / 2 << " mixes two seeks";
    s.g.control->Stop();
    EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
    for (IMediaSeeking* pin : pins)
        pin->Release();
    for (HANDLE h : {startFirst, startSecond, secondCall})
        CloseHandle(h);
}

struct GraphSeek {
    SeekGraph* graph;
    REFERENCE_TIME t;
    HRESULT hr;
};

DWORD WINAPI SeekTheGraph(void* p)
{
    ComScope com;
    GraphSeek* seek = static_cast<GraphSeek*>(p);
    seek->hr = seek->graph->Seek(seek->t);
    return 0;
}

// A sink stops the running graph from inside its callback, on the thread that announces: once
// when the graph itself seeks (the graph's lock is held around the seek), and once while two
// threads seek the pins. Nothing hangs, and the graph plays again afterwards.
TEST_F(SeekGraphTest, ASinkThatStopsTheGraphFromItsCallbackWhileSeeksAnnounceHangsNothing)
{
    SeekGraph s("ts/programs.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    CListeningSink listener;
    volatile LONG stopOnCall = 0;
    volatile LONG calls = 0;
    volatile LONG stops = 0;
    listener.onEvent = [&] {
        if (InterlockedIncrement(&calls) == stopOnCall) {
            s.g.control->Stop();
            InterlockedIncrement(&stops);
        }
    };
    ASSERT_EQ(S_OK, s.events->Advise(&listener));

    // The graph's own seek, on a thread of its own so that a hang shows.
    ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
    s.WaitForVideo(5);
    calls = 0;
    stopOnCall = 1;
    GraphSeek graphSeek = {&s, SECOND, E_PENDING};
    JoinOrEnd({CreateThread(nullptr, 0, SeekTheGraph, &graphSeek, 0, nullptr)}, "a graph seek whose sink stops the graph");
    EXPECT_EQ(S_OK, graphSeek.hr);
    EXPECT_EQ(1, stops);

    // Two threads seeking the pins, the sink stopping the graph on the third event it hears.
    ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
    s.WaitForVideo(5);
    calls = 0;
    stops = 0;
    stopOnCall = 3;
    IMediaSeeking* pins[2] = {};
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[0])));
    ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[1])));
    HANDLE start = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    PinSeeks seeks[2] = {{pins[0], SECOND / 5, SECOND / 5, 8, start, E_PENDING},
                         {pins[1], 3 * SECOND / 10, SECOND / 5, 8, start, E_PENDING}};
    std::vector<HANDLE> threads = {CreateThread(nullptr, 0, SeekPin, &seeks[0], 0, nullptr),
                                   CreateThread(nullptr, 0, SeekPin, &seeks[1], 0, nullptr)};
    SetEvent(start);
    JoinOrEnd(threads, "pin seeks whose sink stops the graph");
    EXPECT_EQ(S_OK, seeks[0].hr);
    EXPECT_EQ(S_OK, seeks[1].hr);
    EXPECT_EQ(1, stops);
    EXPECT_EQ(0, listener.overlaps);
    OAFilterState state = State_Running;
    EXPECT_EQ(S_OK, s.g.control->GetState(WAIT_MS, &state));
    EXPECT_EQ(State_Stopped, state);

    // The graph plays again from where it was put.
    const size_t before = s.g.sinks[0]->Samples().size();
    EXPECT_TRUE(s.PlaysToItsEnd());
    EXPECT_LT(before, s.g.sinks[0]->Samples().size());
    EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
    for (IMediaSeeking* pin : pins)
        pin->Release();
    CloseHandle(start);
}

// ---------------------------------------------------------------------------------------------
// Seeks, reads and state changes on several threads

// Runs f on a thread of its own with COM; the caller waits for the handle and closes it. The
// thread's id goes to *pId before it starts.
HANDLE StartThread(std::function<void()> f, DWORD* pId = nullptr)
{
    auto* body = new std::function<void()>(std::move(f));
    const auto entry = [](void* p) -> DWORD {
        ComScope com;
        auto* run = static_cast<std::function<void()>*>(p);
        (*run)();
        delete run;
        return 0;
    };
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, entry, body, CREATE_SUSPENDED, &id);
    if (pId)
        *pId = id;
    ResumeThread(thread);
    return thread;
}

// What a player's sink does with a pin when it hears of a seek.
struct PinRead {
    const char* what;
    HRESULT (*read)(IMediaSeeking* pin);
};

const PinRead PIN_READS[] = {
    {"reads the duration",
     [](IMediaSeeking* pin) {
         LONGLONG d = 0;
         return pin->GetDuration(&d);
     }},
    {"reads the position",
     [](IMediaSeeking* pin) {
         LONGLONG t = 0;
         return pin->GetCurrentPosition(&t);
     }},
    {"seeks it",
     [](IMediaSeeking* pin) {
         LONGLONG t = SECOND / 5;
         return pin->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
     }},
};

// A player's worker seeks one pin while the user presses Play (or Pause) after Stop; the player's
// sink, hearing of that seek on the worker, reads the other pin. It reads once the graph's thread
// is starting playback (the filter holds its lock from there on), whose own seek to where playback
// was put has nothing to announce: neither waits for the other.
TEST_F(SeekGraphTest, ASinkReadingTheOtherPinWhilePlaybackStartsFromAStopHangsNothing)
{
    SeekGraph s("ts/programs.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    CSplitterEngine* engine = s.g.splitter->Engine();
    IMediaSeeking* pins[2] = {};
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[0])));
    ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[1])));
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, pins[1]->GetDuration(&duration));
    CListeningSink listener;
    ASSERT_EQ(S_OK, s.events->Advise(&listener));
    HANDLE entered = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    int round = 0;
    for (const bool run : {true, false}) {
        for (const PinRead& read : PIN_READS) {
            const std::string what = std::string(run ? "Run" : "Pause") + " while the sink " + read.what;
            SCOPED_TRACE(what);
            // Played, then stopped.
            ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
            s.WaitForVideo(1);
            ASSERT_EQ(S_OK, s.g.control->Stop());
            ResetEvent(entered);
            volatile DWORD worker = 0;
            volatile LONG calls = 0;
            HRESULT readResult = E_PENDING;
            listener.onEvent = [&] {
                if (GetCurrentThreadId() != worker || InterlockedIncrement(&calls) != 1)
                    return;
                SetEvent(entered);
                // The graph's thread is inside the filter's Pause once the engine has left the
                // stopped state (under the filter lock).
                for (int wait = 0; wait < 10000 && engine->RunState() == State_Stopped; wait++)
                    Sleep(1);
                readResult = read.read(pins[1]);
            };
            round++;
            PinSeeks seek = {pins[0], duration * round / 8, 0, 1, go, E_PENDING};
            DWORD id = 0;
            HANDLE seeker = CreateThread(nullptr, 0, SeekPin, &seek, CREATE_SUSPENDED, &id);
            worker = id;
            ResumeThread(seeker);
            const bool heard = WaitForSingleObject(entered, WAIT_MS) == WAIT_OBJECT_0;
            EXPECT_TRUE(heard) << "the sink heard nothing of the worker's seek";
            HRESULT started = E_PENDING;
            HANDLE starter = StartThread([&] { started = run ? s.g.control->Run() : s.g.control->Pause(); });
            JoinOrEnd({seeker, starter}, what.c_str());
            EXPECT_EQ(S_OK, seek.hr);
            EXPECT_TRUE(SUCCEEDED(started)) << std::hex << started;
            if (heard) {
                EXPECT_EQ(S_OK, readResult);
            }
            listener.onEvent = nullptr;
            ASSERT_EQ(S_OK, s.g.control->Stop());
        }
    }
    // Still plays to its end.
    EXPECT_TRUE(s.PlaysToItsEnd());
    EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
    for (IMediaSeeking* pin : pins)
        pin->Release();
    CloseHandle(entered);
    CloseHandle(go);
}

// The first playback of a graph seeks to the start for the first time and announces its video
// streams on the thread that starts it. A sink there that has another thread read a pin and waits
// for the answer, as a player that asks its window's thread does, gets it: the streams are
// announced once the filter has left its lock. (Not a seek: that thread's own announcement would
// wait for this broadcast.)
TEST_F(SeekGraphTest, ASinkHearingTheFirstPlaybackMayWaitForAnotherThreadThatReadsAPin)
{
    for (const bool run : {true, false}) {
        for (const PinRead& read : {PIN_READS[0], PIN_READS[1]}) {
            const std::string what = std::string(run ? "Run" : "Pause") + ", another thread " + read.what;
            SCOPED_TRACE(what);
            SeekGraph s("ts/programs.ts");
            ASSERT_EQ(S_OK, s.g.connected);
            IMediaSeeking* pin = nullptr;
            ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pin)));
            CListeningSink listener;
            volatile LONG calls = 0;
            HANDLE reader = nullptr;
            DWORD answered = WAIT_FAILED;
            HRESULT readResult = E_PENDING;
            listener.onEvent = [&] {
                if (InterlockedIncrement(&calls) != 1)
                    return;
                reader = StartThread([&] { readResult = read.read(pin); });
                answered = WaitForSingleObject(reader, 5000);
            };
            ASSERT_EQ(S_OK, s.events->Advise(&listener));
            HRESULT started = E_PENDING;
            JoinOrEnd({StartThread([&] { started = run ? s.g.control->Run() : s.g.control->Pause(); })}, what.c_str());
            EXPECT_TRUE(SUCCEEDED(started));
            ASSERT_LE(1, calls) << "the first playback announced nothing";
            ASSERT_NE(nullptr, reader);
            // A reader kept waiting gets its answer once the callback has given up on it.
            JoinOrEnd({reader}, what.c_str());
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), answered) << "the read waited for the sink's callback";
            EXPECT_EQ(S_OK, readResult);
            s.g.control->Stop();
            EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
            pin->Release();
        }
    }
}

// How a thread switches the splitter between states: on the filter itself, or through the graph.
struct StateDriver {
    const char* name;
    HRESULT (*pause)(SeekGraph& s);
    HRESULT (*run)(SeekGraph& s);
    HRESULT (*stop)(SeekGraph& s);
};

const StateDriver STATE_DRIVERS[] = {
    {"the splitter", [](SeekGraph& s) { return s.g.splitter->Pause(); },
     [](SeekGraph& s) { return s.g.splitter->Run(0); }, [](SeekGraph& s) { return s.g.splitter->Stop(); }},
    {"the graph", [](SeekGraph& s) { return s.g.control->Pause(); }, [](SeekGraph& s) { return s.g.control->Run(); },
     [](SeekGraph& s) { return s.g.control->Stop(); }},
};

// Waits a while for a condition another thread brings about; whether it came.
bool WaitFor(const std::function<bool()>& done)
{
    for (DWORD waited = 0; waited < WAIT_MS; waited++) {
        if (done())
            return true;
        Sleep(1);
    }
    return done();
}

// Another thread's broadcast under way until `release` is set, as while a sink takes its time over
// an event: every other thread that announces waits for it. Returns once it is under way.
HANDLE HoldBroadcasts(CSplitterFilter* splitter, HANDLE release)
{
    HANDLE held = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = StartThread([=] {
        CEventSinkList::CBroadcastScope run(&splitter->EventSinks());
        SetEvent(held);
        WaitForSingleObject(release, WAIT_MS);
    });
    WaitForSingleObject(held, WAIT_MS);
    CloseHandle(held);
    return thread;
}

FILTER_STATE FilterState(IBaseFilter* filter)
{
    FILTER_STATE state = State_Stopped;
    filter->GetState(0, &state);
    return state;
}

// A player's worker seeks a pin again and again while the user plays and pauses the graph on
// another thread. Each seek's streams are heard on the worker, both of them every time, however
// the state changes meet the seeks: none goes to the thread that runs and pauses.
TEST_F(SeekGraphTest, APinSeeksStreamsAreHeardOnItsOwnThreadWhileAnotherRunsAndPauses)
{
    const int SEEKS = 40;
    for (const StateDriver& driver : STATE_DRIVERS) {
        SCOPED_TRACE(std::string("Run and Pause through ") + driver.name);
        SeekGraph s("ts/programs.ts");
        ASSERT_EQ(S_OK, s.g.connected);
        IMediaSeeking* pin = nullptr;
        ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pin)));
        LONGLONG duration = 0;
        ASSERT_EQ(S_OK, pin->GetDuration(&duration));
        // Paused first: no state change below starts playback from a stop, so none seeks itself.
        ASSERT_TRUE(SUCCEEDED(s.g.control->Pause()));
        CListeningSink listener;
        ASSERT_EQ(S_OK, s.events->Advise(&listener));
        HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        volatile LONG seeking = 1;
        HRESULT seekResult = E_PENDING;
        DWORD seeker = 0;
        HANDLE seekThread = StartThread(
            [&] {
                WaitForSingleObject(go, WAIT_MS);
                seekResult = S_OK;
                for (int i = 0; i < SEEKS && seekResult == S_OK; i++) {
                    LONGLONG t = duration / 8 + i * (duration / 2 / SEEKS);
                    seekResult = pin->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
                }
                InterlockedExchange(&seeking, 0);
            },
            &seeker);
        HRESULT switchResult = S_OK;
        LONG switches = 0;
        DWORD switcher = 0;
        HANDLE switchThread = StartThread(
            [&] {
                WaitForSingleObject(go, WAIT_MS);
                for (bool run = true; seeking; run = !run, switches++) {
                    const HRESULT hr = run ? driver.run(s) : driver.pause(s);
                    if (FAILED(hr))
                        switchResult = hr;
                }
            },
            &switcher);
        SetEvent(go);
        JoinOrEnd({seekThread, switchThread}, "pin seeks beside Run and Pause");
        EXPECT_EQ(S_OK, seekResult);
        EXPECT_TRUE(SUCCEEDED(switchResult)) << std::hex << switchResult;
        const std::vector<HeardEvent> heard = listener.Heard();
        EXPECT_EQ(2u * SEEKS, HeardOn(heard, seeker))
            << heard.size() << " events heard, " << HeardOn(heard, switcher) << " on the thread that made " << switches
            << " state changes";
        EXPECT_EQ(0, listener.overlaps);
        s.g.control->Stop();
        EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
        pin->Release();
        CloseHandle(go);
    }
}

// Playback's first start from a stop places the streams at the start under the filter lock and
// announces them once it has left it, here after another thread's broadcast. A pin seek meanwhile
// announces its own streams on its own thread, and the start's still go out on the starting
// thread: both streams twice, neither seek lost to the other.
TEST_F(SeekGraphTest, APinSeekBesideTheHeldBackAnnouncementOfAStartFromAStopLosesNeither)
{
    for (const StateDriver& driver : STATE_DRIVERS) {
        SCOPED_TRACE(std::string("Pause through ") + driver.name);
        SeekGraph s("ts/programs.ts");
        ASSERT_EQ(S_OK, s.g.connected);
        CSplitterEngine* engine = s.g.splitter->Engine();
        IMediaSeeking* pin = nullptr;
        ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pin)));
        CListeningSink listener;
        ASSERT_EQ(S_OK, s.events->Advise(&listener));
        HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE broadcast = HoldBroadcasts(s.g.splitter, release);
        HRESULT started = E_PENDING;
        DWORD starter = 0;
        HANDLE startThread = StartThread([&] { started = driver.pause(s); }, &starter);
        // The start has placed its streams once the filter is paused.
        EXPECT_TRUE(WaitFor([&] { return FilterState(s.g.splitter) == State_Paused; }));
        HRESULT seekResult = E_PENDING;
        DWORD seeker = 0;
        HANDLE seekThread = StartThread(
            [&] {
                LONGLONG t = SECOND;
                seekResult = pin->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            },
            &seeker);
        // The pin seek has placed its streams once the engine has taken its start.
        EXPECT_TRUE(WaitFor([&] { return engine->SeekStart() == SECOND; }));
        SetEvent(release);
        JoinOrEnd({broadcast, startThread, seekThread}, "a pin seek beside a held-back announcement");
        EXPECT_TRUE(SUCCEEDED(started)) << std::hex << started;
        EXPECT_EQ(S_OK, seekResult);
        const std::vector<HeardEvent> heard = listener.Heard();
        EXPECT_EQ(4u, heard.size());
        EXPECT_EQ(2u, HeardOn(heard, starter)) << "the start's streams on the thread that started";
        EXPECT_EQ(2u, HeardOn(heard, seeker)) << "the seek's streams on the thread that sought";
        EXPECT_EQ(0, listener.overlaps);
        EXPECT_EQ(S_OK, driver.stop(s));
        EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
        pin->Release();
        CloseHandle(release);
    }
}

// A Stop on another thread that comes in while the thread that paused the filter from a stop
// waits to announce its streams (after another thread's broadcast) stays: the filter and its
// engine are stopped afterwards and the graph plays again. The start's streams still go out, on
// the thread that paused.
TEST_F(SeekGraphTest, AStopWhileAStartFromAStopAwaitsItsAnnouncementLeavesFilterAndEngineStopped)
{
    SeekGraph s("ts/programs.ts");
    ASSERT_EQ(S_OK, s.g.connected);
    CSplitterEngine* engine = s.g.splitter->Engine();
    CListeningSink listener;
    ASSERT_EQ(S_OK, s.events->Advise(&listener));
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE broadcast = HoldBroadcasts(s.g.splitter, release);
    HRESULT paused = E_PENDING;
    DWORD starter = 0;
    HANDLE startThread = StartThread([&] { paused = s.g.splitter->Pause(); }, &starter);
    EXPECT_TRUE(WaitFor([&] { return FilterState(s.g.splitter) == State_Paused; }));
    // The Stop waits for the pausing thread to leave the filter lock, not for its announcement.
    HRESULT stopped = E_PENDING;
    JoinOrEnd({StartThread([&] { stopped = s.g.splitter->Stop(); })}, "a Stop while a start awaits its announcement");
    EXPECT_EQ(S_OK, stopped);
    SetEvent(release);
    JoinOrEnd({broadcast, startThread}, "a start awaiting its announcement");
    EXPECT_EQ(S_OK, paused);
    EXPECT_EQ(State_Stopped, FilterState(s.g.splitter));
    EXPECT_EQ(State_Stopped, engine->RunState());
    EXPECT_EQ(2u, HeardOn(listener.Heard(), starter));
    EXPECT_TRUE(s.PlaysToItsEnd());
    EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
    CloseHandle(release);
}

// How long each storm below lasts. Before the lock orders were mended a storm hung within three
// seconds (a sink reading a pin against a start from a stop within one).
const DWORD STORM_MS = 20000;

struct StormSource {
    const char* name;
    const char* file;
    // From our memory source with an eighth arrived, growing to its end during the storm: every
    // read of a pin then measures the source again under the seek lock.
    bool growing;
};

class SeekStorm : public ::testing::TestWithParam<StormSource> {
protected:
    ComScope com;
};

// What one thread's calls answered.
struct Tally {
    volatile LONG calls = 0;
    LONG failures = 0;
    HRESULT first = S_OK;
    void Count(HRESULT hr, bool ok)
    {
        InterlockedIncrement(&calls);
        if (!ok && failures++ == 0)
            first = hr;
    }
};

// Two threads seek the pins at random; one runs, pauses and stops the graph and seeks it; one
// reads the pins; a sink reads the pins whenever it hears of a seek; the pull worker reads while
// the graph plays. Nothing hangs, every call answers, and the graph plays to its end afterwards.
TEST_P(SeekStorm, PinSeeksOnTwoThreadsBesideStateChangesGraphSeeksAndReadsNeverHang)
{
    const StormSource& source = GetParam();
    MemorySourceConfig config;
    if (source.growing) {
        config.data = LoadFixture(source.file);
        config.availableLength = static_cast<LONGLONG>(config.data.size() / 8);
    }
    const std::unique_ptr<SeekGraph> graph(source.growing ? new SeekGraph(config) : new SeekGraph(source.file));
    SeekGraph& s = *graph;
    ASSERT_EQ(S_OK, s.g.connected);
    ASSERT_LE(2u, s.g.sinks.size());
    IMediaEvent* graphEvents = nullptr;
    ASSERT_EQ(S_OK, s.g.graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&graphEvents)));
    IMediaSeeking* pins[2] = {};
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[0])));
    ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[1])));
    // Targets over the whole stream; while it grows, by the time of what has arrived so far.
    LONGLONG duration = 0;
    if (source.growing) {
        LONGLONG earliest = 0;
        ASSERT_EQ(S_OK, pins[0]->GetAvailable(&earliest, &duration));
        duration *= 8;
    } else {
        ASSERT_EQ(S_OK, s.seeking->GetDuration(&duration));
    }
    ASSERT_GT(duration, 0);
    CListeningSink listener;
    volatile LONG sinkReadFailures = 0;
    listener.onEvent = [&] {
        LONGLONG value = 0;
        if (pins[1]->GetDuration(&value) != S_OK || pins[0]->GetCurrentPosition(&value) != S_OK)
            InterlockedIncrement(&sinkReadFailures);
    };
    ASSERT_EQ(S_OK, s.events->Advise(&listener));

    const DWORD began = GetTickCount();
    const auto storming = [began] { return GetTickCount() - began < STORM_MS; };
    Tally pinSeeks[2];
    Tally changes;
    Tally graphSeeks;
    Tally reads;
    std::vector<HANDLE> threads;
    for (int t = 0; t < 2; t++) {
        threads.push_back(StartThread([&, t] {
            std::mt19937 random(101 + t);
            while (storming()) {
                IMediaSeeking* pin = pins[random() % 2];
                LONGLONG start = std::uniform_int_distribution<LONGLONG>(0, duration)(random);
                const DWORD startFlags = AM_SEEKING_AbsolutePositioning | (random() % 2 ? AM_SEEKING_SeekToKeyFrame : 0);
                LONGLONG stop = std::uniform_int_distribution<LONGLONG>(start, duration)(random);
                const DWORD stopFlags = random() % 4 == 0 ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning;
                const HRESULT hr = pin->SetPositions(&start, startFlags, &stop, stopFlags);
                pinSeeks[t].Count(hr, hr == S_OK);
                if (random() % 4 == 0)
                    Sleep(random() % 3);
            }
        }));
    }
    threads.push_back(StartThread([&] {
        std::mt19937 random(7);
        while (storming()) {
            long code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            while (graphEvents->GetEvent(&code, &p1, &p2, 0) == S_OK)
                graphEvents->FreeEventParams(code, p1, p2);
            HRESULT hr = S_OK;
            switch (random() % 4) {
            case 0:
                hr = s.g.control->Run();
                changes.Count(hr, SUCCEEDED(hr));
                break;
            case 1:
                hr = s.g.control->Pause();
                changes.Count(hr, SUCCEEDED(hr));
                break;
            case 2:
                hr = s.g.control->Stop();
                changes.Count(hr, SUCCEEDED(hr));
                break;
            default:
                hr = s.Seek(std::uniform_int_distribution<REFERENCE_TIME>(0, duration)(random));
                graphSeeks.Count(hr, hr == S_OK);
                break;
            }
            if (random() % 4 == 0)
                Sleep(random() % 5);
        }
    }));
    threads.push_back(StartThread([&] {
        while (storming()) {
            for (IMediaSeeking* pin : pins) {
                LONGLONG value = 0;
                LONGLONG other = 0;
                HRESULT hr = pin->GetDuration(&value);
                reads.Count(hr, hr == S_OK);
                hr = pin->GetCurrentPosition(&value);
                reads.Count(hr, hr == S_OK);
                hr = pin->GetAvailable(&value, &other);
                reads.Count(hr, hr == S_OK);
            }
            Sleep(1);
        }
    }));
    if (source.growing) {
        // The rest arrives in steps over the first half of the storm.
        CMemorySource* memory = static_cast<CMemorySource*>(s.g.source);
        const LONGLONG total = static_cast<LONGLONG>(config.data.size());
        threads.push_back(StartThread([&, memory, total] {
            for (int step = 2; step <= 16; step++) {
                Sleep(STORM_MS / 32);
                memory->SetAvailableLength(total * step / 16);
            }
        }));
    }
    // A storm that outlasts its end by a minute has hung: nothing can take the graph down then.
    // When the last call of any thread returned tells how far into the storm it hung.
    LONG lastCalls = 0;
    DWORD lastProgress = began;
    for (;;) {
        const DWORD done = WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 1000);
        if (done != WAIT_TIMEOUT)
            break;
        const LONG calls = pinSeeks[0].calls + pinSeeks[1].calls + changes.calls + graphSeeks.calls + reads.calls;
        if (calls != lastCalls) {
            lastCalls = calls;
            lastProgress = GetTickCount();
        }
        if (GetTickCount() - began > STORM_MS + 60000) {
            ADD_FAILURE() << "the storm of seeks hung";
            fprintf(stdout,
                    "[  FAILED  ] %s: the storm of seeks hung %lu ms into it, after %ld pin seeks, %ld state changes and "
                    "%ld graph seeks\n",
                    source.name, static_cast<unsigned long>(lastProgress - began), pinSeeks[0].calls + pinSeeks[1].calls,
                    changes.calls, graphSeeks.calls);
            fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
    for (HANDLE h : threads)
        CloseHandle(h);
    printf("[ storm     ] %s: %ld and %ld pin seeks, %ld state changes, %ld graph seeks, %ld reads, %lu events heard\n",
           source.name, pinSeeks[0].calls, pinSeeks[1].calls, changes.calls, graphSeeks.calls, reads.calls,
           static_cast<unsigned long>(listener.Heard().size()));
    const struct {
        const char* what;
        const Tally& tally;
    } tallies[] = {{"pin seeks on the first thread", pinSeeks[0]},
                   {"pin seeks on the second thread", pinSeeks[1]},
                   {"state changes", changes},
                   {"graph seeks", graphSeeks},
                   {"reads", reads}};
    for (const auto& t : tallies)
        EXPECT_EQ(0, t.tally.failures) << t.what << ": the first failed with " << std::hex << t.tally.first;
    EXPECT_EQ(0, sinkReadFailures);
    EXPECT_EQ(0, listener.overlaps);

    // The graph plays to its end from the start.
    ASSERT_EQ(S_OK, s.g.control->Stop());
    ASSERT_EQ(S_OK, s.Seek(0));
    EXPECT_TRUE(s.PlaysToItsEnd());
    EXPECT_EQ(S_OK, s.events->Unadvise(&listener));
    for (IMediaSeeking* pin : pins)
        pin->Release();
    graphEvents->Release();
}

INSTANTIATE_TEST_SUITE_P(Sources, SeekStorm,
                         ::testing::Values(StormSource{"TwoPrograms", "ts/programs.ts", false},
                                           StormSource{"GrowingTenMinutes", "seek/long.ts", true}),
                         [](const ::testing::TestParamInfo<StormSource>& info) { return std::string(info.param.name); });

// Every pin answers with one seeking object, so calls on several threads store their positions
// in one place: a seek is made with what its own call asked. While one thread asks the pins for
// starts past the end again and again (as the graph does when it stops after its clock ran past
// the end), which each answer E_INVALIDARG, another thread's seeks inside the stream each succeed.
// The stopped graph and the paused one alike.
TEST_F(SeekGraphTest, APinSeekIsMadeWithItsOwnPositionsWhileAnotherThreadSeeksPastTheEnd)
{
    const DWORD ROUND_MS = 2000;
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "stopped");
        SeekGraph s("ts/programs.ts");
        ASSERT_EQ(S_OK, s.g.connected);
        if (paused) {
            ASSERT_TRUE(SUCCEEDED(s.g.control->Pause()));
        }
        IMediaSeeking* pins[2] = {};
        ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[0])));
        ASSERT_EQ(S_OK, s.g.Pin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pins[1])));
        LONGLONG duration = 0;
        ASSERT_EQ(S_OK, pins[0]->GetDuration(&duration));
        const DWORD began = GetTickCount();
        const auto seeking = [began, ROUND_MS] { return GetTickCount() - began < ROUND_MS; };
        Tally inside;
        Tally past;
        HANDLE threads[2] = {
            StartThread([&] {
                std::mt19937 random(11);
                while (seeking()) {
                    LONGLONG start = std::uniform_int_distribution<LONGLONG>(0, duration)(random);
                    LONGLONG stop = duration;
                    const HRESULT hr = pins[0]->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                             AM_SEEKING_AbsolutePositioning);
                    inside.Count(hr, hr == S_OK);
                }
            }),
            StartThread([&] {
                std::mt19937 random(12);
                while (seeking()) {
                    LONGLONG start = duration + 1 + std::uniform_int_distribution<LONGLONG>(0, FRAME)(random);
                    const HRESULT hr =
                        pins[1]->SetPositions(&start, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                                              AM_SEEKING_NoPositioning);
                    past.Count(hr, hr == E_INVALIDARG);
                }
            }),
        };
        JoinOrEnd({threads[0], threads[1]}, "seeks inside and past the end at once");
        printf("[ seeks     ] %s: %ld inside, %ld past the end\n", paused ? "paused" : "stopped", inside.calls,
               past.calls);
        EXPECT_EQ(0, inside.failures) << "seeks inside the stream: the first failed with " << std::hex << inside.first;
        EXPECT_EQ(0, past.failures) << "seeks past the end: the first answered " << std::hex << past.first
                                    << " where E_INVALIDARG was due";
        EXPECT_EQ(S_OK, s.g.control->Stop());
        for (IMediaSeeking* pin : pins)
            pin->Release();
    }
}

// ---------------------------------------------------------------------------------------------
// A growing source

// A stream (the ten-minute one unless named) in our memory source with only part of it arrived,
// and the seeking of the splitter's first pin as a renderer asks it (the graph's own
// GetAvailable answers nothing).
struct GrowingGraph : SeekGraph {
    explicit GrowingGraph(LONGLONG available, const char* file = "seek/long.ts")
        : SeekGraph(Source(available, file)), file(file)
    {
        if (g.connected != S_OK)
            return;
        source = static_cast<CMemorySource*>(g.source);
        g.Pin(0)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pin));
    }
    ~GrowingGraph() { SafeRelease(pin); }

    static MemorySourceConfig Source(LONGLONG available, const char* file)
    {
        MemorySourceConfig config;
        config.data = LoadFixture(file);
        config.availableLength = available;
        return config;
    }
    LONGLONG Total() const { return static_cast<LONGLONG>(LoadFixture(file).size()); }

    // While the source grows the splitter places times by the bit rate it measured over what
    // had arrived when it last looked (GetAvailable and a seek look again).
    LONGLONG ByteRate() const { return g.splitter->Engine()->BitRate() / 8; }
    REFERENCE_TIME TimeOf(LONGLONG bytes) const { return bytes * SECOND / ByteRate(); }
    LONGLONG BytesOf(REFERENCE_TIME t) const { return t * ByteRate() / SECOND; }
    // Where a seek to t lands: as asked inside what has arrived, else a second before its end.
    REFERENCE_TIME Landing(REFERENCE_TIME t, LONGLONG available) const
    {
        if (BytesOf(t) <= available)
            return t;
        const REFERENCE_TIME end = TimeOf(available);
        return end <= SECOND ? 0 : end - SECOND;
    }
    REFERENCE_TIME Latest()
    {
        LONGLONG earliest = -1;
        LONGLONG latest = -1;
        EXPECT_EQ(S_OK, pin->GetAvailable(&earliest, &latest));
        EXPECT_EQ(0, earliest);
        return latest;
    }
    // Runs (from the state the caller entered) until the first video sink has pictures after
    // the last flush, five seconds at most; the pull's aligned reads from `reads` on are handed back.
    std::vector<LONGLONG> RunUntilPictures(size_t reads)
    {
        if (FAILED(g.control->Run()))
            return {};
        for (int wait = 0; wait < 500 && AfterFlush(0, g.sinks[0]->EndFlushCount()).empty(); wait++)
            Sleep(10);
        const std::vector<LONGLONG> offsets = source->ReadOffsets();
        return std::vector<LONGLONG>(offsets.begin() + static_cast<std::ptrdiff_t>(std::min(reads, offsets.size())),
                                     offsets.end());
    }

    const char* file;
    CMemorySource* source = nullptr;
    IMediaSeeking* pin = nullptr;
};

// Seeks to t with `available` bytes arrived (the graph in the state the caller entered), runs
// until pictures come and stops: the seek lands where Landing says, the pull starts at the
// landing's group (at most two seconds of bytes before it; the first group follows the tables)
// and reads nothing past what has arrived, and no end of stream is sent.
void ExpectSeekInsideWhatHasArrived(GrowingGraph& s, REFERENCE_TIME t, LONGLONG available)
{
    const size_t reads = s.source->ReadOffsets().size();
    const REFERENCE_TIME landing = s.Landing(t, available);
    ASSERT_EQ(S_OK, s.Seek(t));
    LONGLONG current = -1;
    LONGLONG stop = -1;
    ASSERT_EQ(S_OK, s.pin->GetPositions(&current, &stop));
    EXPECT_EQ(landing, current);
    const std::vector<LONGLONG> offsets = s.RunUntilPictures(reads);
    const std::vector<RecordedSegment> segments = s.g.sinks[0]->Segments();
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(landing, segments.back().start);
    const LONGLONG at = s.BytesOf(landing);
    EXPECT_TRUE(std::any_of(offsets.begin(), offsets.end(),
                            [&](LONGLONG o) { return o >= at - 2 * s.ByteRate() && o <= at + s.ByteRate(); }))
        << "no read at the landing, byte " << at;
    for (LONGLONG o : offsets)
        EXPECT_LT(o, available) << "a read past what has arrived";
    s.g.control->Stop();
    // The position is a time at the rate, of a byte read since the landing.
    LONGLONG position = -1;
    ASSERT_EQ(S_OK, s.pin->GetCurrentPosition(&position));
    EXPECT_GE(position, landing - 2 * SECOND);
    EXPECT_LE(position, s.TimeOf(available));
    for (CRecordingSink* sink : s.g.sinks)
        EXPECT_EQ(0, sink->EndOfStreamCount()) << "a source still growing has no end";
}

// Seeks while stopped, paused and running as the source grows under the running graph: the
// available time follows what has arrived, seeks inside it land as asked and seeks past it a
// second before its end, the duration stays open and no end of stream is sent; once the whole
// source is there, the duration is its length at the bit rate and it plays to its end.
TEST_F(SeekGraphTest, AGrowingSourceSeeksInsideWhatHasArrived)
{
    GrowingGraph s(2 << 20);
    ASSERT_EQ(S_OK, s.g.connected);
    ASSERT_GT(s.ByteRate(), 0);
    int mode = -1;
    ASSERT_EQ(S_OK, s.g.splitter->Engine()->GetSeekMode(&mode));
    EXPECT_EQ(SEEK_MODE_BYTE_RATE, mode) << "a source without its end seeks by the byte rate";
    EXPECT_EQ(S_FALSE, s.g.splitter->Engine()->IsSeekModeSupported(SEEK_MODE_TIME_STAMPS));
    const struct {
        const char* state;
        HRESULT (STDMETHODCALLTYPE IMediaControl::*enter)();
        LONGLONG available;
        LONGLONG target;
    } steps[] = {
        {"stopped, inside", &IMediaControl::Stop, 2 << 20, 1 << 20},
        {"paused, past the end", &IMediaControl::Pause, 6 << 20, 12 << 20},
        {"running, inside what came since", &IMediaControl::Run, 10 << 20, 8 << 20},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        for (CRecordingSink* sink : s.g.sinks)
            sink->ClearRecord();
        s.source->SetAvailableLength(step.available);
        const REFERENCE_TIME arrived = s.Latest();
        EXPECT_EQ(s.TimeOf(step.available), arrived);
        LONGLONG duration = 0;
        ASSERT_EQ(S_OK, s.pin->GetDuration(&duration));
        EXPECT_EQ(MAX_TIME, duration);
        ASSERT_TRUE(SUCCEEDED((s.g.control->*step.enter)()));
        ExpectSeekInsideWhatHasArrived(s, s.TimeOf(step.target), step.available);
        if (HasFatalFailure())
            return;
    }

    // Complete: the length at the bit rate, everything available, the stop following.
    const LONGLONG total = s.Total();
    s.source->SetAvailableLength(total);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, s.pin->GetDuration(&duration));
    EXPECT_EQ(s.TimeOf(total), duration);
    EXPECT_EQ(duration, s.Latest());
    LONGLONG stop = 0;
    ASSERT_EQ(S_OK, s.pin->GetStopPosition(&stop));
    EXPECT_EQ(duration, stop);
    LONGLONG graphDuration = 0;
    ASSERT_EQ(S_OK, s.seeking->GetDuration(&graphDuration));
    EXPECT_EQ(duration, graphDuration);
    const REFERENCE_TIME target = duration - 10 * SECOND;
    ASSERT_EQ(S_OK, s.Seek(target));
    ASSERT_TRUE(SUCCEEDED(s.g.control->Run()));
    for (CRecordingSink* sink : s.g.sinks)
        EXPECT_TRUE(sink->WaitForEndOfStream(WAIT_MS));
    s.g.control->Stop();
    ASSERT_FALSE(s.g.sinks[0]->Segments().empty());
    EXPECT_EQ(target, s.g.sinks[0]->Segments().back().start);
}

// Only the head has arrived, what connecting needed: seeks inside it land as asked, seeks past
// it (to the end of the whole source too) a second before its end, and nothing past it is read;
// the same through IMediaPosition, and what has arrived in pictures.
TEST_F(SeekGraphTest, WithOnlyTheHeadArrivedSeeksStayInsideIt)
{
    const LONGLONG head = 70000;
    GrowingGraph s(head);
    ASSERT_EQ(S_OK, s.g.connected);
    ASSERT_GT(s.ByteRate(), 0);
    const REFERENCE_TIME arrived = s.Latest();
    EXPECT_EQ(s.TimeOf(head), arrived);
    const struct {
        const char* what;
        LONGLONG target;
    } cases[] = {{"the start", 0}, {"inside", head / 2}, {"past it", 1 << 20}, {"the whole source's end", s.Total()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (CRecordingSink* sink : s.g.sinks)
            sink->ClearRecord();
        ExpectSeekInsideWhatHasArrived(s, s.TimeOf(c.target), head);
        if (HasFatalFailure())
            return;
    }

    // IMediaPosition in seconds while paused: a start past the head is moved the same way.
    IMediaPosition* position = nullptr;
    ASSERT_EQ(S_OK, s.g.Pin(0)->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)));
    ASSERT_TRUE(SUCCEEDED(s.g.control->Pause()));
    EXPECT_EQ(S_OK, position->put_CurrentPosition(600.0));
    REFTIME seconds = 0;
    EXPECT_EQ(S_OK, position->get_CurrentPosition(&seconds));
    EXPECT_NEAR(double(s.Landing(600 * SECOND, head)) / SECOND, seconds, 1e-6);
    s.g.control->Stop();
    position->Release();
    // What has arrived in pictures of the stream.
    ASSERT_EQ(S_OK, s.pin->SetTimeFormat(&TIME_FORMAT_FRAME));
    LONGLONG earliest = -1;
    LONGLONG latest = -1;
    EXPECT_EQ(S_OK, s.pin->GetAvailable(&earliest, &latest));
    EXPECT_EQ(0, earliest);
    EXPECT_EQ(s.TimeOf(head) / FRAME, latest);
    ASSERT_EQ(S_OK, s.pin->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
}

// The time of byte `at` of a stream by its key frames (and its end at its made length), as a
// straight line between the two that bracket it.
REFERENCE_TIME TimeAtByte(const std::vector<KeyFrame>& keys, int64_t size, double seconds, int64_t at)
{
    std::vector<std::pair<int64_t, REFERENCE_TIME>> points;
    for (const KeyFrame& k : keys)
        points.emplace_back(k.position, k.time);
    points.emplace_back(size, static_cast<REFERENCE_TIME>(seconds * SECOND));
    for (size_t i = 1; i < points.size(); i++) {
        if (at <= points[i].first) {
            const auto& a = points[i - 1];
            const auto& b = points[i];
            return a.second + (b.second - a.second) * (at - a.first) / std::max<int64_t>(b.first - a.first, 1);
        }
    }
    return points.back().second;
}

struct Arrivals {
    const char* file;
    double seconds;              // the length the stream was made with
    std::vector<double> arrived; // parts of the stream arrived, in turn; the last is all of it
};

class GrowingArrivals : public ::testing::TestWithParam<Arrivals> {
protected:
    ComScope com;
};

// A stream that arrives while the graph uses it: the one whose video declares 100 kbit/s over
// about 214 kbit/s in all, and one whose video declares the "unknown" rate. At each arrival
// point the latest time GetAvailable gives is the time of what has arrived, as the stream's own
// key frames put it (within a second), and a seek halfway into it decodes from the key frame of
// its target's group; once all of it is there, the duration is the made length.
TEST_P(GrowingArrivals, AvailableTimeAndSeeksFollowTheRateOfWhatHasArrived)
{
    const Arrivals& c = GetParam();
    const Bytes file = LoadFixture(c.file);
    const int64_t size = static_cast<int64_t>(file.size());
    GrowingGraph s(static_cast<LONGLONG>(c.arrived.front() * size), c.file);
    ASSERT_EQ(S_OK, s.g.connected);
    const auto keys = ReadKeyFrames(std::string("fixtures/") + c.file + ".keys");
    ASSERT_EQ(1u, keys.size());
    const std::vector<KeyFrame>& video = keys.begin()->second;
    ASSERT_TRUE(s.g.Pin(0)->IsVideo());
    for (double part : c.arrived) {
        const LONGLONG available = static_cast<LONGLONG>(part * size);
        SCOPED_TRACE(std::to_string(available) + " bytes arrived");
        s.source->SetAvailableLength(available);
        const REFERENCE_TIME latest = s.Latest();
        const REFERENCE_TIME arrived = TimeAtByte(video, size, c.seconds, available);
        printf("[ arrived ] %s: %lld bytes, %.2f s; GetAvailable %.2f s at %lld bits/s\n", c.file,
               static_cast<long long>(available), arrived / 1e7, latest / 1e7,
               static_cast<long long>(s.ByteRate() * 8));
        EXPECT_NEAR(double(arrived), double(latest), double(SECOND));
        if (available == size) {
            LONGLONG duration = 0;
            ASSERT_EQ(S_OK, s.pin->GetDuration(&duration));
            EXPECT_NEAR(c.seconds * SECOND, double(duration), double(FRAME));
        }
        const REFERENCE_TIME t = latest / 2;
        SCOPED_TRACE("seek to " + std::to_string(t / 1e7) + " s");
        ASSERT_EQ(S_OK, s.SeekAndPlay(t));
        ASSERT_FALSE(s.segments[0].empty());
        EXPECT_EQ(t, s.segments[0].back().start);
        ASSERT_FALSE(s.after[0].empty());
        const RecordedSample& first = s.after[0].front();
        EXPECT_TRUE(first.syncPoint);
        // By the byte rate a seek finds the group that holds the target's byte: the target's, or,
        // where the stream's start weighs on the rate, the one before, whose B pictures shown
        // before its key frame may need the group before that. Never a later one.
        const KeyFrame* key = KeyFrameFor(video, t);
        ASSERT_NE(nullptr, key);
        const KeyFrame* earliest = key;
        for (int groups = 0; groups < 2 && earliest->time > 0; groups++)
            earliest = KeyFrameFor(video, earliest->time - 1);
        const size_t n = std::min<size_t>(first.bytes.size(), 64);
        const int64_t found = FindIn(file, earliest->position - START_MARGIN, key->position + 2048 + 188, first.bytes.data(), n);
        EXPECT_NE(-1, found) << "decoding starts at "
                             << FindIn(file, key->position - 8 * s.ByteRate(), key->position + 2048 + 188, first.bytes.data(), n)
                             << ", the key frame of the target's group at " << key->position << " (" << key->time / 1e7
                             << " s), two groups before at " << earliest->position;
        int mode = -1;
        ASSERT_EQ(S_OK, s.g.splitter->Engine()->GetSeekMode(&mode));
        EXPECT_EQ(SEEK_MODE_BYTE_RATE, mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GrowingArrivals,
                         ::testing::Values(Arrivals{"seek/long.ts", 630, {0.06, 0.25, 0.5, 0.8, 1.0}},
                                           Arrivals{"seek/grow_unknown.ts", 60, {0.17, 0.4, 0.7, 1.0}}),
                         [](const ::testing::TestParamInfo<Arrivals>& info) {
                             std::string name = info.param.file;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }, '_');
                             return name;
                         });

} // namespace

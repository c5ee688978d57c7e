// The parser timed by the stream clocks: real streams start at 0, run on without a jump across
// a wrap of the 33-bit stamps, keep their streams together, and start at 0 again after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "mpegsplit/core/stream_clock_engine.h"
#include "mpegsplit/core/tests/parser_harness.h"
#include "mpegsplit/demux/tests/key_frames.h"
#include "mpegsplit/demux/tests/oracle.h"

using namespace parsertest;

namespace {

struct ClockedParser {
    RecordingHost host;
    RecordingClockEngine engine;
    CMpegStreamParser parser{&host, &engine};

    explicit ClockedParser(const Bytes& bytes)
    {
        MemorySource source(bytes);
        EXPECT_EQ(S_OK, parser.AnalyseStream(&source));
        engine.StopStreams();
    }
    void Play(const Bytes& bytes)
    {
        parser.Restart();
        FeedInPieces(parser, bytes, 65536);
    }
    // Seeks, forgetting what was delivered and stamped before, and plays the bytes read from there.
    void SeekAndPlay(const Bytes& bytes)
    {
        for (const auto& o : host.outputs) {
            o->deliveries.clear();
            o->bytes.clear();
        }
        engine.stamps.clear();
        engine.StopStreams();
        parser.SeekReset();
        Play(bytes);
    }
};

std::vector<REFERENCE_TIME> Times(const RecordingOutput& o)
{
    std::vector<REFERENCE_TIME> times;
    for (const Delivery& d : o.deliveries)
        if (d.timeValid)
            times.push_back(d.time);
    return times;
}

const REFERENCE_TIME SECOND = 10000000;

TEST(ClockedParser, TimesStartAtZeroAndRunOnAcrossAStampWrap)
{
    for (const char* file : {"fixtures/ts/av.ts", "fixtures/ts/wrap.ts", "fixtures/parser/dvd.vob"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        ASSERT_FALSE(bytes.empty());
        ClockedParser p(bytes);
        p.Play(bytes);
        REFERENCE_TIME firstPicture = MAX_TIME;
        for (const auto& o : p.host.outputs) {
            const std::vector<REFERENCE_TIME> times = Times(*o);
            if (times.empty())
                continue; // a stream whose payloads carry no stamps
            // The clips last a few seconds: every time lies within them (an audio stream's first
            // packet may begin before the start), and no time goes back by more than the
            // reordering of pictures explains.
            const bool video = IsVideoStreamId(o->streamId);
            for (size_t i = 0; i < times.size(); i++) {
                EXPECT_GE(times[i], i == 0 && !video ? -LEAD_IN_LIMIT : 0) << o->name << " #" << i;
                EXPECT_LT(times[i], 7 * SECOND) << o->name << " #" << i;
                if (i > 0) {
                    EXPECT_GT(times[i], times[i - 1] - SECOND / 2) << o->name << " #" << i;
                }
            }
            // The streams of a program start together.
            EXPECT_LT(times.front(), SECOND) << o->name;
            if (video)
                firstPicture = std::min(firstPicture, times.front());
        }
        EXPECT_EQ(0, firstPicture);

        // After a restart the same bytes give the same times.
        std::vector<std::vector<REFERENCE_TIME>> before;
        for (const auto& o : p.host.outputs) {
            before.push_back(Times(*o));
            o->deliveries.clear();
            o->bytes.clear();
        }
        p.engine.StopStreams();
        p.Play(bytes);
        for (size_t i = 0; i < p.host.outputs.size(); i++)
            EXPECT_EQ(before[i], Times(*p.host.outputs[i])) << p.host.outputs[i]->name;
    }
}

TEST(ClockedParser, TheStreamsOfAProgramShareOneTimeLineFromTheirFirstStampOn)
{
    for (const char* file : {"fixtures/parser/dvd_late.vob", "fixtures/parser/dvd.vob", "fixtures/parser/mpeg1.mpg",
                             "fixtures/ts/av.ts", "fixtures/ts/programs.ts", "fixtures/ts/wrap.ts",
                             "fixtures/ts/programs_wrap.ts"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        ASSERT_FALSE(bytes.empty());
        RecordingHost host;
        RecordingClockEngine engine;
        CMpegStreamParser parser(&host, &engine);
        MemorySource source(bytes);
        ASSERT_EQ(S_OK, parser.AnalyseStream(&source));
        for (int run = 0; run < 2; run++) {
            SCOPED_TRACE(run ? "after a restart" : "first run");
            engine.stamps.clear();
            engine.StopStreams();
            parser.Restart();
            FeedInPieces(parser, bytes, 65536);
            const TimeLineCheck check = CheckTimeLines(engine.stamps);
            for (const std::string& problem : check.problems)
                ADD_FAILURE() << problem;
            // Every stamp is taken, the first audio packet's too, which in each of these files
            // begins a few milliseconds before its program's first picture.
            for (const std::string& refused : check.refused)
                ADD_FAILURE() << refused << "refused";
            const auto& first = check.firstTimes;
            if (std::string(file).find("dvd_late") != std::string::npos) {
                // LPCM starts about 20 ms after the video and AC-3 about 90 ms after it: each starts
                // at that distance, not at 0.
                ASSERT_EQ(3u, first.size());
                for (const auto& f : first) {
                    if (f.first.first == 0xE0)
                        EXPECT_EQ(0, f.second);
                    else
                        EXPECT_GT(f.second, 10 * 10000) << "sub-stream " << f.first.second << " of private stream 1";
                }
            }
        }
    }
}

// The longest audio frame of the fixtures (AC-3 at 48 kHz, 32 ms).
const REFERENCE_TIME AUDIO_FRAME = 320000;

// A program stream's audio packets hold a sixth to a quarter of a second each, and each comes
// out as one payload with its packet's stamp on the program's time line (0 at the first
// picture's stamp), from the first packet on: checked against the packets ffprobe lists.
TEST(ClockedParser, EveryAudioPacketOfAProgramStreamComesOutAtItsStamp)
{
    for (const char* file : {"fixtures/parser/dvd.vob", "fixtures/parser/dvd_late.vob", "fixtures/parser/mpeg1.mpg"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        const std::vector<OracleStream> oracle = ReadOracle(std::string(file) + ".oracle");
        ASSERT_FALSE(oracle.empty());
        // The first picture's stamp lays down the time line.
        int64_t origin = -1;
        for (const OracleStream& o : oracle)
            if (o.streamId == 0xE0)
                for (const auto& packet : o.packets)
                    if (origin == -1 && packet.second >= 0)
                        origin = packet.second;
        ASSERT_NE(-1, origin);
        ClockedParser p(bytes);
        p.Play(bytes);
        size_t audioStreams = 0;
        for (const OracleStream& o : oracle) {
            if (o.streamId == 0xE0)
                continue;
            const int id = o.streamId == 0xBD ? o.subStreamId : o.streamId;
            char name[32];
            snprintf(name, sizeof name, "Program 0 Stream %02X", id);
            SCOPED_TRACE(name);
            const RecordingOutput* out = nullptr;
            for (const auto& candidate : p.host.outputs)
                if (candidate->name == name)
                    out = candidate.get();
            ASSERT_NE(nullptr, out);
            audioStreams++;
            std::vector<REFERENCE_TIME> expected;
            for (const auto& packet : o.packets)
                if (packet.second >= 0)
                    expected.push_back(TimeFrom90kHz(packet.second - origin));
            const std::vector<REFERENCE_TIME> times = Times(*out);
            EXPECT_EQ(expected.size(), times.size()) << "first packet at " << expected.front() << ", first payload at "
                                                     << (times.empty() ? MAX_TIME : times.front());
            for (size_t i = 0; i < std::min(times.size(), expected.size()); i++)
                EXPECT_LE(std::llabs(times[i] - expected[i]), AUDIO_FRAME) << "packet " << i;
        }
        EXPECT_GT(audioStreams, 0u);
    }
}

// The first picture stamp the clocks took.
int64_t FirstPictureStamp(const RecordingClockEngine& engine)
{
    for (const ClockedStamp& s : engine.stamps)
        if (s.accepted && IsVideoStreamId(s.streamId))
            return s.pts;
    return -1;
}

// A seek reads a program stream from a packet before the key frame's packet. Video resumes at
// the key frame, from its sequence header and with its own stamp, not with the rest of a picture
// begun before (B pictures at a high rate put video packets just before the key frame's) nor
// with the pictures of the group before that begin the key frame's packet (B pictures at a low
// rate; at 29.97 pictures a second one key frame's picture begins in the packet after its
// header's; in the seek tests' VCD- and DVD-style streams a key frame's start code runs on into
// the next packet), and the audio that sounds with the key frame lies in a packet just before or just
// after the pictures read first: whichever it is, audio resumes within an audio frame of the key
// frame.
TEST(ClockedParser, AfterASeekVideoAndAudioResumeWithTheKeyFrame)
{
    const uint8_t header[] = {0, 0, 1, 0xB3};
    for (const char* file : {"fixtures/parser/dvd.vob", "fixtures/parser/mpeg1.mpg", "fixtures/parser/bframes.vob",
                             "fixtures/parser/bframes_low.vob", "fixtures/parser/bframes_ntsc.vob",
                             "fixtures/seek/vcd.mpg", "fixtures/seek/dvd.vob"}) {
        const Bytes bytes = LoadFile(file);
        const std::map<int, std::vector<KeyFrame>> keys = ReadKeyFrames(std::string(file) + ".keys");
        ASSERT_EQ(1u, keys.count(0)) << file;
        ClockedParser p(bytes);
        p.Play(bytes);
        const int64_t origin = FirstPictureStamp(p.engine); // the first key frame's
        for (const KeyFrame& key : keys.at(0)) {
            // A packet's margin before the key frame, on a 512-byte boundary, as a seek reads.
            const int64_t start = std::max<int64_t>(key.position - 2048, 0) / 512 * 512;
            SCOPED_TRACE(std::string(file) + " from " + std::to_string(start));
            p.SeekAndPlay(Bytes(bytes.begin() + start, bytes.end()));
            // The first picture read is at 0; the key frame where it lies after it.
            const int64_t first = FirstPictureStamp(p.engine);
            ASSERT_NE(-1, first);
            const REFERENCE_TIME keyTime = key.time - TimeFrom90kHz(first - origin);
            EXPECT_EQ(0, keyTime) << "the key frame's stamp";
            size_t audio = 0;
            for (const auto& o : p.host.outputs) {
                if (IsVideoStreamId(o->streamId)) {
                    ASSERT_FALSE(o->deliveries.empty());
                    EXPECT_TRUE(o->deliveries.front().timeValid) << o->name << ": the rest of a picture begun before";
                    ASSERT_GE(o->bytes.size(), 4u);
                    EXPECT_TRUE(std::equal(header, header + 4, o->bytes.begin()))
                        << o->name << ": the key frame's header first";
                }
                const std::vector<REFERENCE_TIME> times = Times(*o);
                if (IsVideoStreamId(o->streamId) || times.empty())
                    continue;
                audio++;
                EXPECT_LE(times.front(), keyTime + AUDIO_FRAME) << o->name;
                EXPECT_GE(times.front(), -LEAD_IN_LIMIT) << o->name;
            }
            EXPECT_GT(audio, 0u);
        }
    }
}

// A seek reads a transport stream from a margin before the key frame's packet, which may hold the
// last pictures of the group before: video resumes at the key frame, with its stamp.
TEST(ClockedParser, AfterASeekTransportStreamVideoResumesAtTheKeyFrame)
{
    const uint8_t header[] = {0, 0, 1, 0xB3};
    for (const char* file : {"fixtures/ts/av.ts", "fixtures/seek/long.ts"}) {
        const Bytes bytes = LoadFile(file);
        const std::map<int, std::vector<KeyFrame>> keys = ReadKeyFrames(std::string(file) + ".keys");
        ASSERT_EQ(1u, keys.size()) << file;
        ClockedParser p(bytes);
        p.Play(Bytes(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 1 << 20)));
        const int64_t origin = FirstPictureStamp(p.engine); // the first key frame's
        size_t led = 0;
        const std::vector<KeyFrame>& list = keys.begin()->second;
        for (size_t k = 0; k < list.size(); k += std::max<size_t>(1, list.size() / 40)) {
            const KeyFrame& key = list[k];
            // Twenty packets before the key frame's, where the pictures before it lie.
            const int64_t start = std::max<int64_t>(key.position - 20 * 188, 0) / 188 * 188;
            SCOPED_TRACE(std::string(file) + " from " + std::to_string(start));
            const int64_t end = std::min<int64_t>(key.position + (1 << 16), bytes.size());
            p.SeekAndPlay(Bytes(bytes.begin() + start, bytes.begin() + end));
            const int64_t first = FirstPictureStamp(p.engine);
            ASSERT_NE(-1, first);
            EXPECT_EQ(key.time, TimeFrom90kHz(first - origin)) << "the key frame's stamp";
            for (const auto& o : p.host.outputs)
                if (IsVideoStreamId(o->streamId)) {
                    ASSERT_FALSE(o->deliveries.empty());
                    EXPECT_TRUE(o->deliveries.front().timeValid);
                    ASSERT_GE(o->bytes.size(), 4u);
                    EXPECT_TRUE(std::equal(header, header + 4, o->bytes.begin())) << "the key frame's header first";
                }
            const uint8_t pes[] = {0, 0, 1, 0xE0};
            const auto keyPacket = bytes.begin() + key.position;
            if (std::search(bytes.begin() + start, keyPacket, pes, pes + 4) != keyPacket)
                led++; // a picture before it was read
        }
        EXPECT_GT(led, 0u) << "no seek read a picture before its key frame";
    }
}

// The worker may read on at the old position after a seek until the input moves and is flushed:
// a picture begun there does not end the wait, the restart after the flush waits again.
TEST(ClockedParser, AfterASeekTheRestartOfTheMovedInputWaitsForAPictureAgain)
{
    const char* file = "fixtures/parser/bframes.vob";
    const Bytes bytes = LoadFile(file);
    const std::map<int, std::vector<KeyFrame>> keys = ReadKeyFrames(std::string(file) + ".keys");
    ASSERT_EQ(1u, keys.count(0));
    ClockedParser p(bytes);
    p.Play(bytes);
    for (const KeyFrame& key : keys.at(0)) {
        const int64_t start = std::max<int64_t>(key.position - 2048, 0) / 512 * 512;
        SCOPED_TRACE(start);
        p.engine.StopStreams();
        p.parser.SeekReset();
        p.Play(Bytes(bytes.begin(), bytes.begin() + 65536)); // read on where the input was
        for (const auto& o : p.host.outputs)
            o->deliveries.clear();
        p.engine.StopStreams();
        p.parser.Restart();
        p.Play(Bytes(bytes.begin() + start, bytes.end()));
        for (const auto& o : p.host.outputs)
            if (IsVideoStreamId(o->streamId)) {
                ASSERT_FALSE(o->deliveries.empty());
                EXPECT_TRUE(o->deliveries.front().timeValid) << "the rest of a picture begun before";
            }
    }
}

// One program's video (0xE0) and audio (0xC0) registered with a clock engine.
struct VideoAndAudio {
    VideoAndAudio()
    {
        video.streamId = 0xE0;
        audio.streamId = 0xC0;
        engine.RegisterStream(&video);
        engine.RegisterStream(&audio);
    }
    CStreamClockEngine engine;
    StreamNode video;
    StreamNode audio;
};

TEST(ClockedParser, AStampWrapIsNoJump)
{
    // Video and audio of one program stepping across the wrap of the 33-bit stamps, and a program
    // clock value that wraps too: times run on exactly, and the streams stay in step.
    VideoAndAudio streams;
    CStreamClockEngine& engine = streams.engine;
    engine.StopStreams();
    const int64_t wrap = int64_t(1) << 33;
    int64_t pts = wrap - 10 * 3600;
    engine.NotifyProgramClock(0, TimeFrom90kHz(pts));
    REFERENCE_TIME previous = -1;
    for (int frame = 0; frame < 20; frame++, pts = (pts + 3600) % wrap) {
        SCOPED_TRACE(frame);
        engine.NotifyProgramClock(0, TimeFrom90kHz(pts));
        REFERENCE_TIME v = 0;
        REFERENCE_TIME a = 0;
        ASSERT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, pts, &v, nullptr, 0));
        ASSERT_EQ(1, engine.UpdateStreamClock(0, 0xC0, 0, (pts + 1800) % wrap, &a, nullptr, 0));
        EXPECT_EQ(TimeFrom90kHz(int64_t(frame) * 3600), v);
        EXPECT_EQ(TimeFrom90kHz(int64_t(frame) * 3600 + 1800), a);
        EXPECT_GT(v, previous);
        previous = v;
    }
}

TEST(ClockedParser, ASeekPastTheWrapTimesFromTheStampItLandedOn)
{
    // The seek counts stamps on across the wrap; the clocks, restarted with nothing read yet,
    // take the raw stamps after the wrap as the same count, program clock values too. The
    // picture a seek landed on shows at 0 and its video handler needs no second mapping.
    VideoAndAudio streams;
    CStreamClockEngine& engine = streams.engine;
    const int64_t wrap = int64_t(1) << 33;
    const int64_t landed = wrap + 2 * 3600; // the third picture after the wrap
    ClockRestartRecord seek;
    seek.gateMode = 0;
    seek.startValue = TimeFrom90kHz(landed);
    for (CStreamClock& c : engine.Clocks())
        c.Restart(&seek);
    engine.NotifyProgramClock(0, 0);
    REFERENCE_TIME a = 0;
    EXPECT_EQ(0, engine.UpdateStreamClock(0, 0xC0, 0, 3600, &a, nullptr, 0)) << "audio before the target waits";
    for (int frame = 0; frame < 6; frame++) {
        SCOPED_TRACE(frame);
        REFERENCE_TIME v = 0;
        ASSERT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, 3600 * frame, &v, nullptr, 0));
        EXPECT_EQ(TimeFrom90kHz(3600 * (frame - 2)), v);
    }
    ASSERT_EQ(1, engine.UpdateStreamClock(0, 0xC0, 0, 3 * 3600, &a, nullptr, 0));
    EXPECT_EQ(TimeFrom90kHz(3600), a);
    EXPECT_EQ(1, engine.MapStreamTime(0, 0xE0, 0));
    REFERENCE_TIME v = 0;
    ASSERT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, 6 * 3600, &v, nullptr, 0));
    EXPECT_EQ(TimeFrom90kHz(4 * 3600), v);
}

TEST(ClockedParser, AStreamWithoutAClockGetsNoTimeAndMappingNeedsAClock)
{
    CStreamClockEngine engine;
    REFERENCE_TIME t = 5;
    EXPECT_EQ(0, engine.UpdateStreamClock(0, 0xE0, 0, 90000, &t, nullptr, 0));
    EXPECT_EQ(0, t);
    EXPECT_FALSE(engine.TakeStreamDiscontinuity(0xE0, 0));
    EXPECT_EQ(0, engine.MapStreamTime(0, 0xE0, 100));

    StreamNode node;
    node.streamId = 0xE0;
    engine.RegisterStream(&node);
    engine.RegisterStream(&node);
    EXPECT_EQ(1u, engine.Clocks().size()) << "one clock per stream";
    engine.StopStreams();
    // No program clock yet: the stamp is refused.
    EXPECT_EQ(0, engine.UpdateStreamClock(0, 0xE0, 0, 90000, &t, nullptr, 0));
    engine.NotifyProgramClock(0, SECOND);
    double rate = 0;
    EXPECT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, 90000, &t, &rate, 0));
    EXPECT_EQ(0, t);
    EXPECT_EQ(1.0, rate);
    EXPECT_TRUE(engine.TakeStreamDiscontinuity(0xE0, 0)) << "the restart was consumed";
    EXPECT_FALSE(engine.TakeStreamDiscontinuity(0xE0, 0));
    EXPECT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, 90000 + 9000, &t, nullptr, 0));
    EXPECT_EQ(SECOND / 10, t);
}

} // namespace

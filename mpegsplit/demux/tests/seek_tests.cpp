// Seeking by time stamps and by byte rate over ffmpeg's fixture streams, checked against ffprobe's
// key frames; what a connection and a seek read of a 10 MB and a 1 GB stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "mpegsplit/demux/tests/key_frames.h"
#include "mpegsplit/demux/tests/landing.h"
#include "mpegsplit/demux/tests/oracle.h"
#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

const REFERENCE_TIME SECOND = 10000000;

struct SeekFixture {
    const char* file;
    std::vector<double> targets; // seconds from the program's start
};

class FixtureSeeks : public ::testing::TestWithParam<SeekFixture> {};

// Every video stream's seek state after a seek to t: decoding starts at most a packet margin
// before the key frame of t's group, the target is the picture shown at t.
void CheckLanding(const ScannedSource& s, const std::map<int, std::vector<KeyFrame>>& keys, REFERENCE_TIME t,
                  REFERENCE_TIME picture)
{
    s.table.ForEachVideoStream([&](CStreamEntry& e) {
        EXPECT_EQ("", LandingFault(e, keys, t, picture))
            << "program " << e.program->number << " at " << t / 1e7 << " s";
    });
}

// A seek by the index to t from fresh seek states, which must not fall back to the byte rate,
// and its landing checked.
void SeekAndCheckLanding(ScannedSource& s, const std::map<int, std::vector<KeyFrame>>& keys, REFERENCE_TIME t,
                         REFERENCE_TIME picture)
{
    s.table.ResetSeekStates();
    CSeekOperation op(&s.container, &s.table, s.Engine());
    int fellBack = -1;
    ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false));
    EXPECT_EQ(0, fellBack);
    CheckLanding(s, keys, t, picture);
}

TEST_P(FixtureSeeks, EachTargetLandsOnTheKeyFrameOfItsGroup)
{
    const SeekFixture& f = GetParam();
    ScannedSource s(Fixture(f.file));
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + std::string(f.file) + ".keys");
    ASSERT_FALSE(keys.empty());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    for (double seconds : f.targets) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        ASSERT_NO_FATAL_FAILURE(SeekAndCheckLanding(s, keys, static_cast<REFERENCE_TIME>(seconds * SECOND), picture));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureSeeks,
                         ::testing::Values(SeekFixture{"ts/av.ts", {0, 0.5, 1.0, 1.7}},
                                           SeekFixture{"ts/programs.ts", {0, 1.0, 1.9}},
                                           SeekFixture{"ts/wrap.ts", {0, 3.0, 3.6, 3.8, 5.9}},
                                           SeekFixture{"parser/dvd.vob", {0, 1.5, 2.9}},
                                           SeekFixture{"parser/mpeg1.mpg", {0, 1.5, 2.9}},
                                           SeekFixture{"seek/long.ts", {0, 315, 620, 629.9}},
                                           // Groups of 3.3 s (the last two from 19.9 s and 23.2 s on)
                                           // and of 3.6 s (from 14.4 s and 18.0 s on).
                                           SeekFixture{"seek/gop100.ts", {0, 1.7, 3.4, 10, 17, 19.9, 21.1, 22.2, 23.0, 23.2, 24.9}},
                                           SeekFixture{"seek/gop90.ts", {0, 5, 12, 14.5, 17.9, 18.1, 19, 19.9}},
                                           SeekFixture{"seek/gop90.vob", {0, 5, 12, 14.5, 17.9, 18.1, 19, 19.9}},
                                           // Bare video timed by its time codes, B pictures in the first
                                           // two; targets in the last two groups too.
                                           SeekFixture{"seek/es_maxrate.m2v", {0, 0.5, 7.3, 13.0, 19.2, 19.7}},
                                           SeekFixture{"seek/es_unknown.m2v", {0, 4.1, 7.2, 7.7}},
                                           SeekFixture{"seek/es_23976.m2v", {0, 1.0, 3.0, 3.6, 3.9}},
                                           SeekFixture{"seek/es_23976_long.m2v", {0, 30, 59.1, 59.6, 60.0}},
                                           // Bare video in groups of 3.3 s: the last two from 16.5 s
                                           // and 19.85 s on.
                                           SeekFixture{"seek/es_2997_gop100.m2v",
                                                       {0, 2, 3.4, 9.9, 13.3, 16.0, 16.6, 19.0, 19.86, 19.95}},
                                           SeekFixture{"seek/grow_unknown.ts", {0, 30, 59.1, 59.6}},
                                           // Groups of 120 with three B pictures: targets inside the
                                           // first group, its key frame far behind them.
                                           SeekFixture{"seek/gop120_b3.mpg", {0, 3.70, 4.6, 4.7, 9.5, 19.9}},
                                           // Groups of 12 s: targets just before the next key frame.
                                           SeekFixture{"seek/gop12s.ts", {0, 11.9, 23.9, 35.5, 59.9}},
                                           SeekFixture{"seek/gop12s.mpg", {0, 9.5, 11.9, 23.9, 35.9}}),
                         [](const ::testing::TestParamInfo<SeekFixture>& info) { return FixtureTestName(info.param.file); });

class RandomSeeks : public ::testing::TestWithParam<const char*> {};

// A hundred seeks to random targets: each lands on the key frame of its target's group, found by
// the index (the fallbacks to the byte rate are counted and printed, and so is the most a seek
// read), and the duration the connection measured stays.
TEST_P(RandomSeeks, EachLandsOnItsKeyFrameWithoutFallingBack)
{
    ScannedSource s(Fixture(GetParam()));
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + std::string(GetParam()) + ".keys");
    ASSERT_FALSE(keys.empty());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    const REFERENCE_TIME duration = s.Duration();
    std::mt19937 random(27);
    int fallbacks = 0;
    uint64_t most = 0;
    const int seeks = 100;
    for (int n = 0; n < seeks && !HasFatalFailure(); n++) {
        // Up to the start of the last picture.
        const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration - picture)(random);
        s.table.ResetSeekStates();
        const uint64_t before = s.BytesRead();
        CSeekOperation op(&s.container, &s.table, s.Engine());
        int fellBack = -1;
        ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false)) << t;
        if (fellBack) {
            fallbacks++;
            printf("[ fallback  ] %s: the seek to %.3f s fell back to the byte rate\n", GetParam(), t / 1e7);
        }
        most = std::max(most, s.BytesRead() - before);
        CheckLanding(s, keys, t, picture);
    }
    printf("[ seeks     ] %s: %d random seeks, %d fell back; %llu bytes read at most\n", GetParam(), seeks, fallbacks,
           static_cast<unsigned long long>(most));
    EXPECT_EQ(0, fallbacks);
    EXPECT_EQ(duration, s.Duration());
}

// Groups that last seconds; bare video whose header declares a rate it does not have; a stream
// that declares the unknown rate; program streams with sound whose intra pictures often take no
// stamp of their own, one with two sound tracks, one across the wrap.
INSTANTIATE_TEST_SUITE_P(Fixtures, RandomSeeks,
                         ::testing::Values("seek/gop100.ts", "seek/gop90.ts", "seek/gop90.vob", "seek/es_maxrate.m2v",
                                           "seek/es_unknown.m2v", "seek/es_23976.m2v", "seek/es_23976_long.m2v",
                                           "seek/es_2997_gop100.m2v", "seek/grow_unknown.ts", "seek/gop8s.ts", "seek/gop12s.ts",
                                           "seek/gop300_q8.ts", "seek/gop12s.mpg", "seek/gop120_b3.mpg", "seek/cbr.ts", "seek/avg50.vob",
                                           "seek/es_gop12s.m1v", "seek/ps_audio.vob", "seek/ps_wrap.vob"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return FixtureTestName(info.param); });

// Groups of 3,000 pictures (120 s): a key frame up to 1,024 pictures before the target is read
// back to; one further back is out of reach of the reading, and the seek by the stamps falls back
// to the byte rate and says so. The byte rate does not reach it either: no stream is placed.
TEST(UnplacedSeeks, AKeyFrameOutOfReachFallsBackToTheByteRate)
{
    const char* file = "seek/gop3000.ts";
    ScannedSource s(Fixture(file));
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + std::string(file) + ".keys");
    ASSERT_EQ(2u, keys.begin()->second.size());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    struct Case {
        double seconds;
        bool reached;
    };
    for (const Case& c : {Case{0, true}, Case{10, true}, Case{40, true}, Case{45, false}, Case{80, false},
                          Case{100, false}, Case{121, true}, Case{150, true}}) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s");
        const REFERENCE_TIME t = static_cast<REFERENCE_TIME>(c.seconds * SECOND);
        s.table.ResetSeekStates();
        CSeekOperation op(&s.container, &s.table, s.Engine());
        int fellBack = -1;
        ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false));
        EXPECT_EQ(c.reached ? 0 : 1, fellBack);
        EXPECT_EQ(c.reached ? 0 : 1, op.Counters().fallbacks);
        if (c.reached) {
            CheckLanding(s, keys, t, picture);
        } else {
            int64_t position = 0;
            s.table.GetEarliestStart(&position);
            EXPECT_EQ(-1, position) << "no stream placed";
        }
    }
}

// Where each video packet's payload of an MPEG-2 program stream of 2,048-byte packs lies, and
// whether the packet after it is one of sound.
struct VideoPayload {
    size_t begin, end;
    bool soundNext;
};

std::vector<VideoPayload> VideoPayloads(const std::vector<uint8_t>& d)
{
    std::vector<VideoPayload> payloads;
    for (size_t pack = 0; pack + 2048 <= d.size(); pack += 2048) {
        const size_t packet = pack + 14 + (d[pack + 13] & 7);
        const uint8_t id = d[packet + 3];
        if (!payloads.empty() && payloads.back().end <= pack)
            payloads.back().soundNext = payloads.back().soundNext || (id >= 0xC0 && id <= 0xDF) || id == 0xBD;
        if (id >= 0xE0 && id <= 0xEF) {
            const size_t end = packet + 6 + (d[packet + 4] << 8 | d[packet + 5]);
            payloads.push_back(VideoPayload{packet + 9 + d[packet + 8], std::min(end, pack + 2048), false});
        }
    }
    return payloads;
}

// A sequence header whose first bytes end a video packet and whose rest follows a sound packet:
// a seek whose reading begins inside the first packet reads the header's rest, its extension and
// its group's header, but the picture's access unit began in that first packet, and decoding
// starts there, two packs before where the reading first met the stream.
TEST(SplitHeaderSeeks, ASeekStartsAtThePacketWhereTheSequenceHeaderBegins)
{
    const char* file = "seek/ps_split.vob";
    const std::vector<uint8_t> data = Fixture(file);
    bool split = false;
    for (const VideoPayload& v : VideoPayloads(data)) {
        static const uint8_t SEQUENCE_HEADER[] = {0, 0, 1, 0xB3};
        const auto at = std::search(data.begin() + v.begin, data.begin() + v.end, std::begin(SEQUENCE_HEADER),
                                    std::end(SEQUENCE_HEADER));
        split = split || (v.soundNext && data.begin() + v.end - at > 0 && data.begin() + v.end - at < 12);
    }
    ASSERT_TRUE(split) << "the fixture has no sequence header split around a sound packet";
    ScannedSource s(data);
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + std::string(file) + ".keys");
    ASSERT_FALSE(keys.empty());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    // Every 20 ms: the readings begin all over the stream, some inside the packet of the split.
    for (REFERENCE_TIME t = 0; t < s.Duration() - picture; t += SECOND / 50) {
        SCOPED_TRACE(std::to_string(t / 1e7) + " s");
        ASSERT_NO_FATAL_FAILURE(SeekAndCheckLanding(s, keys, t, picture));
    }
}

// Bare video cut right behind a GOP header: a reading that begins inside the group before it (its
// pictures untimed until the next GOP header) and ends there has met the random-access point but
// none of its pictures, and reads the group it began inside from its start rather than giving it
// up to the byte rate. The same happens where the reading's limit falls between a GOP header and
// its first picture.
TEST(CutSeeks, AReadingThatEndsBehindAGopHeaderReadsTheGroupItBeganInside)
{
    const char* file = "seek/es_gop12s.m1v"; // groups of 12 s
    std::vector<uint8_t> data = Fixture(file);
    static const uint8_t GOP_HEADER[] = {0, 0, 1, 0xB8};
    auto gop = data.begin();
    for (int n = 0; n < 3; n++) {
        gop = std::search(n == 0 ? gop : gop + 1, data.end(), std::begin(GOP_HEADER), std::end(GOP_HEADER));
        ASSERT_NE(data.end(), gop);
    }
    data.erase(gop + 8, data.end()); // the third group's header, none of its pictures
    ScannedSource s(data);
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + std::string(file) + ".keys");
    ASSERT_FALSE(keys.empty());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    for (double seconds : {12.5, 15.0, 18.0, 21.0, 23.5}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        ASSERT_NO_FATAL_FAILURE(SeekAndCheckLanding(s, keys, static_cast<REFERENCE_TIME>(seconds * SECOND), picture));
    }
}

struct KeyFrameFixture {
    const char* file;
    // Every intra picture starts its access unit in a packet with a PTS (in the others an intra
    // picture may share its packet with pictures before it, which take the packet's PTS).
    bool intraStamped;
};

void PrintTo(const KeyFrameFixture& f, std::ostream* os)
{
    *os << f.file;
}

class KeyFrameSeeks : public ::testing::TestWithParam<KeyFrameFixture> {};

// A seek to each of ffprobe's key frames starts decoding at most a packet margin before it and
// names it as the target picture. In the fixtures whose every intra picture is stamped, each has
// its stamp in the stream's index, at the packet where its access unit (its sequence header)
// begins.
TEST_P(KeyFrameSeeks, EveryKeyFrameIsInTheIndexAndASeekToItLandsOnIt)
{
    const std::string file = GetParam().file;
    ScannedSource s(Fixture(file));
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + file + ".keys");
    ASSERT_FALSE(keys.empty());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    for (const auto& program : keys) {
        for (const KeyFrame& key : program.second) {
            SCOPED_TRACE("key frame at " + std::to_string(key.time / 1e7) + " s");
            s.table.ResetSeekStates();
            CSeekOperation op(&s.container, &s.table, s.Engine());
            int fellBack = -1;
            ASSERT_EQ(S_OK, op.SeekByIndex(key.time, key.time / picture, &fellBack, false));
            EXPECT_EQ(0, fellBack);
            s.table.ForEachVideoStream([&](CStreamEntry& e) {
                if (e.program->number != program.first)
                    return;
                EXPECT_EQ(key.time, e.seek.targetTime);
                EXPECT_EQ(key.position, e.seek.stopPosition) << "the target picture's packet";
                EXPECT_LE(e.seek.startPosition, key.position);
                EXPECT_GT(e.seek.startPosition, key.position - 2048 - 512);
            });
        }
    }
    if (!GetParam().intraStamped)
        return;

    // The scans and seeks index what they read; a read of the whole source indexes every stamp.
    std::vector<std::unique_ptr<CStreamScanProbe>> probes;
    ASSERT_EQ(S_OK, MakeProbes(s.table, &s.container.Router(), &probes,
                               [](CStreamEntry* e) { return new (std::nothrow) CStreamScanProbe(e); }));
    ASSERT_EQ(S_OK, s.container.Reset(0));
    while (s.container.ReadStep() == READ_STEP_MORE) {
    }
    for (const OracleStream& o : ReadOracle("fixtures/" + file + ".oracle")) {
        const CStreamEntry* e = s.table.FindStream(o.program, o.streamId);
        if (!e || !keys.count(o.program))
            continue;
        const std::vector<KeyFrame>& programKeys = keys.at(o.program);
        size_t k = 0;
        for (size_t i = 0; i < o.pictureTypes.size(); ++i) {
            if (o.pictureTypes[i] != 'I')
                continue;
            SCOPED_TRACE("intra picture " + std::to_string(k) + " at PTS " + std::to_string(o.picturePts[i]));
            ASSERT_LT(k, programKeys.size());
            TimeIndexPoint point;
            ASSERT_EQ(0, e->ptsIndex.FindNearest(e->StampTime(o.picturePts[i]), &point));
            EXPECT_EQ(e->StampTime(o.picturePts[i]), point.time);
            EXPECT_EQ(programKeys[k].position, point.position);
            ++k;
        }
        EXPECT_EQ(programKeys.size(), k);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, KeyFrameSeeks,
                         ::testing::Values(KeyFrameFixture{"ts/av.ts", true}, KeyFrameFixture{"parser/dvd.vob", false},
                                           KeyFrameFixture{"parser/mpeg1.mpg", false},
                                           KeyFrameFixture{"seek/vcd.mpg", true}, KeyFrameFixture{"seek/dvd.vob", true}),
                         [](const ::testing::TestParamInfo<KeyFrameFixture>& info) {
                             return FixtureTestName(info.param.file);
                         });

TEST(SeekToTheEnd, ATargetPastTheLastPictureShowsTheLastWholePictureAndNamesItsStamp)
{
    // The reading ends before any picture passes the target: the state still names the picture
    // shown there (the last one read whole) with its stamp, and counts from its own group.
    struct Case {
        const char* file;
        double seconds; // the made length
    };
    for (const Case& c : {Case{"ts/av.ts", 2}, Case{"ts/wrap.ts", 6}, Case{"parser/mpeg1.mpg", 3}, Case{"seek/long.ts", 630},
                          Case{"seek/gop100.ts", 25}, Case{"seek/gop90.ts", 20}, Case{"seek/es_maxrate.m2v", 20},
                          Case{"seek/es_23976.m2v", 96 * 1001 / 24000.0}}) {
        SCOPED_TRACE(c.file);
        ScannedSource s(Fixture(c.file));
        ASSERT_EQ(0, s.Connect());
        const auto keys = ReadKeyFrames("fixtures/" + std::string(c.file) + ".keys");
        const REFERENCE_TIME picture = s.Engine().frameTime;
        const REFERENCE_TIME t = static_cast<REFERENCE_TIME>(c.seconds * SECOND) - 10;
        s.table.ResetSeekStates();
        CSeekOperation op(&s.container, &s.table, s.Engine());
        int fellBack = -1;
        ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false));
        s.table.ForEachVideoStream([&](CStreamEntry& e) {
            ASSERT_EQ(0, e.seek.referenceIsPosition);
            EXPECT_LE(e.seek.targetTime, t);
            // (Times within a group add whole 100 ns picture durations: at 30 a second a group's
            // last pictures come out some 100 ns early.)
            EXPECT_GE(e.seek.targetTime, t - 3 * picture - picture / 100) << "one of the last pictures";
            EXPECT_EQ(e.seek.referenceValue, SaturatingAdd(e.program->firstTime, e.seek.targetTime));
            const KeyFrame* key = KeyFrameFor(keys.at(e.program->number), e.seek.targetTime);
            ASSERT_NE(nullptr, key);
            EXPECT_LE(e.seek.startPosition, key->position);
            EXPECT_GT(e.seek.startPosition, key->position - 2048 - 512);
            EXPECT_EQ((e.seek.targetTime - key->groupTime + picture / 2) / picture, e.seek.picturesToSkip);
        });
    }
}

struct CostCase {
    const char* file;
    int64_t smallSize; // the short copy; the long one is 1 GiB
    CLoopedStream::Format format = CLoopedStream::TRANSPORT;
    // The groups a seek may read: the target's and the one before.
    int seekGroups = 2;
};

class SeekCost : public ::testing::TestWithParam<CostCase> {};

// A connection and a seek read what the stream shows (its groups, its stamps), whatever its
// length and whatever rate its headers declare: a short and a 1 GiB copy of the stream (looped,
// its clocks moved on) cost about the same.
TEST_P(SeekCost, AConnectionAndASeekReadAsMuchForAShortAndALongCopy)
{
    const CostCase& c = GetParam();
    const std::vector<uint8_t> base = Fixture(c.file);
    ASSERT_FALSE(base.empty());
    // The stream's largest group in bytes, from ffprobe's key frames.
    int64_t group = 0;
    for (const auto& k : ReadKeyFrames("fixtures/" + std::string(c.file) + ".keys"))
        for (size_t i = 1; i < k.second.size(); i++)
            group = std::max(group, k.second[i].position - k.second[i - 1].position);
    ASSERT_GT(group, 0);
    const int64_t sizes[] = {c.smallSize, 1LL << 30};
    uint64_t connectBytes[2] = {};
    uint64_t tailBytes[2] = {};
    uint64_t seekBytes[2] = {};
    int64_t second[2] = {};
    for (int i = 0; i < 2; i++) {
        const CLoopedStream stream(base, sizes[i], c.format);
        ScannedSource s(base, &stream);
        ASSERT_EQ(0, s.Connect());
        connectBytes[i] = s.BytesRead();
        second[i] = s.Engine().bitRate / 8;
        // The copies' length in time, in proportion for the last, cut copy.
        const REFERENCE_TIME duration = s.Duration();
        const double expected = double(stream.Length()) / double(base.size()) * double(stream.LoopTicks()) * 1000 / 9;
        EXPECT_NEAR(expected, double(duration), expected / 100);
        // Measured again from the end, as a source still growing is once more has arrived.
        const uint64_t beforeTail = s.BytesRead();
        ASSERT_EQ(0, CDurationScanner(&s.container, &s.table, s.length).ScanFromEnd(false));
        tailBytes[i] = s.BytesRead() - beforeTail;
        std::mt19937 random(5);
        int most = 0;
        int total = 0;
        const int seeks = 50;
        for (int n = 0; n < seeks; n++) {
            const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration - SECOND)(random);
            s.table.ResetSeekStates();
            const uint64_t before = s.BytesRead();
            CSeekOperation op(&s.container, &s.table, s.Engine());
            int fellBack = -1;
            ASSERT_EQ(S_OK, op.SeekByIndex(t, t / s.Engine().frameTime, &fellBack, false));
            EXPECT_EQ(0, fellBack);
            most = std::max(most, op.Counters().repositions);
            total += op.Counters().repositions;
            seekBytes[i] = std::max<uint64_t>(seekBytes[i], s.BytesRead() - before);
        }
        printf("[ seek cost ] %s, %lld bytes: connect read %llu bytes, the end measured again %llu; %d seeks: %.1f "
               "repositions on average, %d at most, %llu bytes at most (groups of %lld bytes)\n",
               c.file, static_cast<long long>(stream.Length()), static_cast<unsigned long long>(connectBytes[i]),
               static_cast<unsigned long long>(tailBytes[i]), seeks, double(total) / seeks, most,
               static_cast<unsigned long long>(seekBytes[i]), static_cast<long long>(group));
        // A seek interpolates in the index the scans left: its reads grow with the logarithm of
        // the length, not with the length.
        EXPECT_LE(most, 2 * std::log2(double(stream.Length()) / CDemuxContainer::READ_STEP_SIZE));
    }
    // What the scans read is bounded by the stream's groups: the format probe's head, the start
    // scan, a window at each of the tenths (eight or nine) and the windows from the end, each
    // reading to the next GOP header (or back to the last one) in read steps; the windows from
    // the end alone, doubling, read up to twice as far back as the last GOP header. A seek reads
    // at most the group before its target and the target's own: the readings back for the key
    // frame go a second of data further each, so the last may begin up to a second before it;
    // and the interpolation's read steps.
    const int64_t window = group + 2 * CDemuxContainer::READ_STEP_SIZE;
    for (int i = 0; i < 2; i++) {
        EXPECT_LE(connectBytes[i], 0xFFFFF + 12 * window) << sizes[i];
        EXPECT_LE(tailBytes[i], 2 * window) << sizes[i];
        EXPECT_LE(seekBytes[i], c.seekGroups * group + second[i] + 4 * CDemuxContainer::READ_STEP_SIZE) << sizes[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SeekCost,
                         ::testing::Values(CostCase{"seek/long.ts", 10LL << 20}, CostCase{"seek/gop100.ts", 10LL << 20},
                                           CostCase{"seek/gop90.ts", 10LL << 20},
                                           // Groups of 8 s and 12 s, about 0.7 and 1.1 MB.
                                           CostCase{"seek/gop8s.ts", 10LL << 20}, CostCase{"seek/gop12s.ts", 10LL << 20},
                                           // The unknown rate, 105 Mbit/s declared over 0.27.
                                           CostCase{"seek/grow_unknown.ts", 10LL << 20},
                                           CostCase{"seek/gop90.vob", 10LL << 20, CLoopedStream::PROGRAM},
                                           // Bare video declaring 5 Mbit/s over 1.9, its time codes
                                           // moved on in every copy; its groups are so small that
                                           // the interpolation's read steps weigh more than they do.
                                           CostCase{"seek/es_maxrate.m2v", 1LL << 20, CLoopedStream::ELEMENTARY, 4},
                                           // Bare video in groups of 12 s: a reading that begins
                                           // inside a group times none of its pictures, and each
                                           // guess of the interpolation reads on to a GOP header.
                                           CostCase{"seek/es_gop12s.m1v", 10LL << 20, CLoopedStream::ELEMENTARY, 3}),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return FixtureTestName(info.param.file); });

class ShortFileSeeks : public ::testing::TestWithParam<const char*> {};

// A seek that reads back for a key frame takes what it read before from memory: in a file of a
// few groups no seek reads a byte of the source twice, nor more than the file.
TEST_P(ShortFileSeeks, ASeekReadsNoByteTwice)
{
    ScannedSource s(Fixture(GetParam()));
    ASSERT_EQ(0, s.Connect());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    const REFERENCE_TIME duration = s.Duration();
    std::mt19937 random(11);
    uint64_t most = 0;
    for (int n = 0; n < 50; n++) {
        const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration - picture)(random);
        SCOPED_TRACE(std::to_string(t / 1e7) + " s");
        s.table.ResetSeekStates();
        s.memory->ForgetRanges();
        const uint64_t before = s.BytesRead();
        {
            CSeekOperation op(&s.container, &s.table, s.Engine());
            int fellBack = -1;
            ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false));
            EXPECT_EQ(0, fellBack);
        }
        EXPECT_EQ(0u, s.memory->BytesReadAgain());
        EXPECT_LE(s.BytesRead() - before, static_cast<uint64_t>(s.length));
        most = std::max(most, s.BytesRead() - before);
    }
    printf("[ seek cost ] %s, %lld bytes: 50 seeks, %llu bytes at most\n", GetParam(), static_cast<long long>(s.length),
           static_cast<unsigned long long>(most));
}

// Two groups of a transport stream, three of an MPEG-1 system stream, and the short program
// streams with sound.
INSTANTIATE_TEST_SUITE_P(Fixtures, ShortFileSeeks,
                         ::testing::Values("seek/short2.ts", "seek/short3.mpg", "seek/ps_audio.vob", "seek/ps_wrap.vob"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return FixtureTestName(info.param); });

} // namespace

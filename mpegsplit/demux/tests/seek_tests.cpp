// Seeking by time stamps and by byte rate over ffmpeg's fixture streams, checked against ffprobe's
// key frames; what a connection and a seek read of a 10 MB and a 1 GB stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "mpegsplit/demux/tests/key_frames.h"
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
        SCOPED_TRACE("program " + std::to_string(e.program->number) + " at " + std::to_string(t / 1e7) + " s");
        const auto k = keys.find(e.program->number);
        ASSERT_NE(keys.end(), k);
        const KeyFrame* key = KeyFrameFor(k->second, t);
        ASSERT_NE(nullptr, key);
        EXPECT_LE(e.seek.startPosition, key->position);
        EXPECT_GT(e.seek.startPosition, key->position - 2048 - 512);
        EXPECT_EQ(0, e.seek.startPosition % 512);
        EXPECT_LE(e.seek.targetTime, t);
        EXPECT_GT(e.seek.targetTime, t - picture);
        EXPECT_EQ((e.seek.targetTime - key->groupTime + picture / 2) / picture, e.seek.picturesToSkip)
            << "the pictures from the group's first shown to the target";
        EXPECT_EQ(0, e.seek.referenceIsPosition);
    });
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
        const REFERENCE_TIME t = static_cast<REFERENCE_TIME>(seconds * SECOND);
        s.table.ResetSeekStates();
        CSeekOperation op(&s.container, &s.table, s.Engine());
        int fellBack = -1;
        ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false)) << seconds;
        EXPECT_EQ(0, fellBack) << seconds;
        CheckLanding(s, keys, t, picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureSeeks,
                         ::testing::Values(SeekFixture{"ts/av.ts", {0, 0.5, 1.0, 1.7}},
                                           SeekFixture{"ts/programs.ts", {0, 1.0, 1.9}},
                                           SeekFixture{"ts/wrap.ts", {0, 3.0, 3.6, 3.8, 5.9}},
                                           SeekFixture{"parser/dvd.vob", {0, 1.5, 2.9}},
                                           SeekFixture{"parser/mpeg1.mpg", {0, 1.5, 2.9}},
                                           SeekFixture{"seek/long.ts", {0, 315, 620, 629.9}},
                                           // Bare video timed by its time codes, B pictures in the first
                                           // two; targets in the last two groups too.
                                           SeekFixture{"seek/es_maxrate.m2v", {0, 0.5, 7.3, 13.0, 19.2, 19.7}},
                                           SeekFixture{"seek/es_unknown.m2v", {0, 4.1, 7.2, 7.7}},
                                           SeekFixture{"seek/es_23976.m2v", {0, 1.0, 3.0, 3.6, 3.9}},
                                           SeekFixture{"seek/es_23976_long.m2v", {0, 30, 59.1, 59.6, 60.0}},
                                           SeekFixture{"seek/grow_unknown.ts", {0, 30, 59.1, 59.6}}),
                         [](const ::testing::TestParamInfo<SeekFixture>& info) {
                             std::string name = info.param.file;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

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

// A hundred seeks to random targets of a stream whose header declares a rate it does not have:
// each lands on the key frame of its target's group, found by the index (the fallbacks to the
// byte rate are counted and printed), and the duration the connection measured stays.
TEST(RandomSeeks, EachLandsOnItsKeyFrameWithoutFallingBack)
{
    for (const char* file : {"seek/es_maxrate.m2v", "seek/es_unknown.m2v", "seek/es_23976.m2v",
                             "seek/es_23976_long.m2v", "seek/grow_unknown.ts"}) {
        SCOPED_TRACE(file);
        ScannedSource s(Fixture(file));
        ASSERT_EQ(0, s.Connect());
        const auto keys = ReadKeyFrames("fixtures/" + std::string(file) + ".keys");
        const REFERENCE_TIME picture = s.Engine().frameTime;
        const REFERENCE_TIME duration = s.Duration();
        std::mt19937 random(27);
        int fallbacks = 0;
        for (int n = 0; n < 100 && !::testing::Test::HasFatalFailure(); n++) {
            // Up to the start of the last picture.
            const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration - picture)(random);
            s.table.ResetSeekStates();
            CSeekOperation op(&s.container, &s.table, s.Engine());
            int fellBack = -1;
            ASSERT_EQ(S_OK, op.SeekByIndex(t, t / picture, &fellBack, false));
            if (fellBack) {
                fallbacks++;
                printf("[ fallback ] %s: a seek to %.3f s fell back to the byte rate\n", file, t / 1e7);
            }
            CheckLanding(s, keys, t, picture);
        }
        printf("[ random seeks ] %s: 100 seeks, %d fell back\n", file, fallbacks);
        EXPECT_EQ(0, fallbacks);
        EXPECT_EQ(duration, s.Duration());
    }
}

TEST(SeekToTheEnd, ATargetPastTheLastPictureShowsTheLastWholePictureAndNamesItsStamp)
{
    // The reading ends before any picture passes the target: the state still names the picture
    // shown there (the last one read whole) with its stamp, and counts from its own group.
    struct Case {
        const char* file;
        double seconds; // the made length
    };
    for (const Case& c : {Case{"ts/av.ts", 2}, Case{"ts/wrap.ts", 6}, Case{"parser/mpeg1.mpg", 3}, Case{"seek/long.ts", 630}}) {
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
            EXPECT_GE(e.seek.targetTime, t - 3 * picture) << "one of the last pictures";
            EXPECT_EQ(e.seek.referenceValue, SaturatingAdd(e.program->firstTime, e.seek.targetTime));
            const KeyFrame* key = KeyFrameFor(keys.at(e.program->number), e.seek.targetTime);
            ASSERT_NE(nullptr, key);
            EXPECT_LE(e.seek.startPosition, key->position);
            EXPECT_GT(e.seek.startPosition, key->position - 2048 - 512);
            EXPECT_EQ((e.seek.targetTime - key->time + picture / 2) / picture, e.seek.picturesToSkip);
        });
    }
}

TEST(SeekCost, AConnectionReadsTheHeadAndTheTailAndASeekAFewProbes)
{
    const std::vector<uint8_t> base = Fixture("seek/long.ts");
    ASSERT_FALSE(base.empty());
    const int64_t sizes[] = {10LL << 20, 1LL << 30};
    uint64_t connectBytes[2] = {};
    int64_t windowBound = 0;
    for (int i = 0; i < 2; i++) {
        const CLoopedTransportStream stream(base, sizes[i]);
        ScannedSource s(base, &stream);
        ASSERT_EQ(0, s.Connect());
        connectBytes[i] = s.BytesRead();
        // The copies' length in time, in proportion for the last, cut copy.
        const REFERENCE_TIME duration = s.Duration();
        const double expected = double(stream.Length()) / double(base.size()) * double(stream.LoopTicks()) * 1000 / 9;
        EXPECT_NEAR(expected, double(duration), expected / 100);
        std::mt19937 random(5);
        int most = 0;
        int total = 0;
        const int seeks = 50;
        for (int n = 0; n < seeks; n++) {
            const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, duration - SECOND)(random);
            s.table.ResetSeekStates();
            CSeekOperation op(&s.container, &s.table, s.Engine());
            int fellBack = -1;
            ASSERT_EQ(S_OK, op.SeekByIndex(t, t / s.Engine().frameTime, &fellBack, false));
            EXPECT_EQ(0, fellBack);
            most = std::max(most, op.Counters().repositions);
            total += op.Counters().repositions;
        }
        printf("[ seek cost ] %lld bytes: connect read %llu bytes; %d seeks: %.1f repositions on average, %d at most\n",
               static_cast<long long>(stream.Length()), static_cast<unsigned long long>(connectBytes[i]), seeks,
               double(total) / seeks, most);
        // A seek interpolates in the index the scans left: its reads grow with the logarithm of
        // the length, not with the length.
        EXPECT_LE(most, 2 * std::log2(double(stream.Length()) / CDemuxContainer::READ_STEP_SIZE));
        windowBound = 3 * int64_t(s.table.summary.headerBitRateSum) + CDemuxContainer::READ_STEP_SIZE;
    }
    // What the scans read is fixed: the probe's head, the start scan, a window at each of the
    // tenths (eight or nine) and the tail. Only the count of windows may differ, by one.
    EXPECT_LE(static_cast<int64_t>(connectBytes[1]) - static_cast<int64_t>(connectBytes[0]), windowBound);
    EXPECT_LE(static_cast<int64_t>(connectBytes[0]) - static_cast<int64_t>(connectBytes[1]), windowBound);
}

} // namespace

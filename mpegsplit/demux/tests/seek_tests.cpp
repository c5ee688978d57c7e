// Seeking by time stamps and by byte rate over ffmpeg's fixture streams, checked against ffprobe's
// key frames; what a connection and a seek read of a 10 MB and a 1 GB stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "mpegsplit/demux/tests/key_frames.h"
#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

const REFERENCE_TIME SECOND = 10000000;

struct SeekFixture {
    const char* file;
    std::vector<double> targets; // seconds from the program's start
    // Pictures every group but a program's first shows before its key frame (B pictures that
    // follow the key frame in the stream): a group's pictures are counted from the first shown.
    int leading = 0;
};

class FixtureSeeks : public ::testing::TestWithParam<SeekFixture> {};

// Every video stream's seek state after a seek to t: decoding starts at most a packet margin
// before the key frame of t's group, the target is the picture shown at t.
void CheckLanding(const ScannedSource& s, const std::map<int, std::vector<KeyFrame>>& keys, REFERENCE_TIME t,
                  REFERENCE_TIME picture, int leading)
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
        const int shownBefore = key == &k->second.front() ? 0 : leading;
        EXPECT_EQ((e.seek.targetTime - key->time + picture / 2) / picture + shownBefore, e.seek.picturesToSkip)
            << "the pictures from the first one of the key frame's group to the target";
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
        CheckLanding(s, keys, t, picture, f.leading);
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
                                           SeekFixture{"seek/gop100.ts", {0, 1.7, 3.4, 10, 17, 19.9, 21.1, 22.2, 23.0, 23.2, 24.9}, 2},
                                           SeekFixture{"seek/gop90.ts", {0, 5, 12, 14.5, 17.9, 18.1, 19, 19.9}, 2},
                                           SeekFixture{"seek/gop90.vob", {0, 5, 12, 14.5, 17.9, 18.1, 19, 19.9}, 2}),
                         [](const ::testing::TestParamInfo<SeekFixture>& info) { return FixtureTestName(info.param.file); });

class LongGroupSeeks : public ::testing::TestWithParam<const char*> {};

// Random targets over streams whose groups last seconds: each lands on its key frame by the time
// stamps, none falls back to the byte rate.
TEST_P(LongGroupSeeks, RandomTargetsLandOnTheirKeyFramesWithoutFallingBack)
{
    ScannedSource s(Fixture(GetParam()));
    ASSERT_EQ(0, s.Connect());
    const auto keys = ReadKeyFrames("fixtures/" + std::string(GetParam()) + ".keys");
    ASSERT_FALSE(keys.empty());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    std::mt19937 random(27);
    int fallbacks = 0;
    uint64_t most = 0;
    const int seeks = 100;
    for (int n = 0; n < seeks && !HasFatalFailure(); n++) {
        const REFERENCE_TIME t = std::uniform_int_distribution<REFERENCE_TIME>(0, s.Duration() - picture)(random);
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
        CheckLanding(s, keys, t, picture, 2);
    }
    printf("[ seeks     ] %s: %d random seeks, %d fell back; %llu bytes read at most\n", GetParam(), seeks, fallbacks,
           static_cast<unsigned long long>(most));
    EXPECT_EQ(0, fallbacks);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LongGroupSeeks, ::testing::Values("seek/gop100.ts", "seek/gop90.ts", "seek/gop90.vob"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return FixtureTestName(info.param); });

TEST(SeekToTheEnd, ATargetPastTheLastPictureShowsTheLastWholePictureAndNamesItsStamp)
{
    // The reading ends before any picture passes the target: the state still names the picture
    // shown there (the last one read whole) with its stamp, and counts from its own group.
    struct Case {
        const char* file;
        double seconds; // the made length
        int leading = 0; // as in SeekFixture
    };
    for (const Case& c : {Case{"ts/av.ts", 2}, Case{"ts/wrap.ts", 6}, Case{"parser/mpeg1.mpg", 3}, Case{"seek/long.ts", 630},
                          Case{"seek/gop100.ts", 25, 2}, Case{"seek/gop90.ts", 20, 2}}) {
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
            const int shownBefore = key == &keys.at(e.program->number).front() ? 0 : c.leading;
            EXPECT_EQ((e.seek.targetTime - key->time + picture / 2) / picture + shownBefore, e.seek.picturesToSkip);
        });
    }
}

struct CostCase {
    const char* file;
    int64_t smallSize; // the short copy; the long one is 1 GiB
    CLoopedStream::Format format = CLoopedStream::TRANSPORT;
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
    uint64_t seekBytes[2] = {};
    for (int i = 0; i < 2; i++) {
        const CLoopedStream stream(base, sizes[i], c.format);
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
            const uint64_t before = s.BytesRead();
            CSeekOperation op(&s.container, &s.table, s.Engine());
            int fellBack = -1;
            ASSERT_EQ(S_OK, op.SeekByIndex(t, t / s.Engine().frameTime, &fellBack, false));
            EXPECT_EQ(0, fellBack);
            most = std::max(most, op.Counters().repositions);
            total += op.Counters().repositions;
            seekBytes[i] = std::max<uint64_t>(seekBytes[i], s.BytesRead() - before);
        }
        printf("[ seek cost ] %s, %lld bytes: connect read %llu bytes; %d seeks: %.1f repositions on average, %d at "
               "most, %llu bytes at most (groups of %lld bytes)\n",
               c.file, static_cast<long long>(stream.Length()), static_cast<unsigned long long>(connectBytes[i]), seeks,
               double(total) / seeks, most, static_cast<unsigned long long>(seekBytes[i]), static_cast<long long>(group));
        // A seek interpolates in the index the scans left: its reads grow with the logarithm of
        // the length, not with the length.
        EXPECT_LE(most, 2 * std::log2(double(stream.Length()) / CDemuxContainer::READ_STEP_SIZE));
    }
    // What the scans read is bounded by the stream's groups: the format probe's head, the start
    // scan, a window at each of the tenths (eight or nine) and the windows from the end, each
    // reading to the next GOP header (or back to the last one) in read steps. A seek reads the
    // groups around its target, and the interpolation's read steps.
    const int64_t window = group + 2 * CDemuxContainer::READ_STEP_SIZE;
    for (int i = 0; i < 2; i++) {
        EXPECT_LE(connectBytes[i], 0xFFFFF + 12 * window) << sizes[i];
        EXPECT_LE(seekBytes[i], 4 * window) << sizes[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SeekCost,
                         ::testing::Values(CostCase{"seek/long.ts", 10LL << 20}, CostCase{"seek/gop100.ts", 10LL << 20},
                                           CostCase{"seek/gop90.ts", 10LL << 20},
                                           CostCase{"seek/gop90.vob", 10LL << 20, CLoopedStream::PROGRAM}),
                         [](const ::testing::TestParamInfo<CostCase>& info) { return FixtureTestName(info.param.file); });

} // namespace

// The start and end scans and the duration they give, over ffmpeg's fixture streams, and the
// scanners' rules on made-up cases.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "mpegsplit/demux/tests/oracle.h"
#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

const REFERENCE_TIME SECOND = 10000000;
// What the scans of a connection may read past the format probe's head, whatever the stream's
// length and groups.
const uint64_t MOST_SCAN_BYTES = 4 * 1048576;

struct DurationCase {
    const char* fixture;
    double seconds; // the length the fixture was made with; -1: only ffprobe's stamps tell
    REFERENCE_TIME picture = 400000; // 25 pictures a second
};

// ffprobe's span of the first video stream's pictures, from its first picture shown to the end of
// its last (stamps read on across a wrap): its pictures come in the order shown, and one without a
// stamp of its own is shown a picture after the one before it, so the pictures after the last
// stamp count. -1 without an oracle or where pictures without stamps are not all after stamped
// ones (bare video, PVA).
REFERENCE_TIME OracleSpan(const std::string& fixture, REFERENCE_TIME picture)
{
    for (const OracleStream& o : ReadOracle("fixtures/" + fixture + ".oracle")) {
        if (o.width <= 0)
            continue;
        const int64_t period = int64_t(1) << 33;
        const int64_t ticks = picture * 9 / 1000;
        int64_t first = -1, low = 0, high = 0, shown = 0;
        for (int64_t pts : o.picturePts) {
            if (pts == -1 && first == -1)
                return -1;
            if (first == -1)
                first = pts;
            int64_t d = shown + ticks;
            if (pts != -1) {
                d = ((pts - first) % period + period) % period;
                if (d > period / 2)
                    d -= period;
            }
            shown = d;
            low = std::min(low, d);
            high = std::max(high, d);
        }
        return first == -1 ? -1 : (high - low) * 1000 / 9 + picture;
    }
    return -1;
}

class FixtureDurations : public ::testing::TestWithParam<DurationCase> {};

// The duration is the stream's: its made length and, where ffprobe reads stamps, their span, each
// within a picture. A connection reads at most a few MB past the head the format probe reads, and
// no more than the source: the scans that go over the head again take it from memory.
TEST_P(FixtureDurations, TheDurationIsTheMadeLengthWithinOnePicture)
{
    const DurationCase& c = GetParam();
    ScannedSource s(Fixture(c.fixture));
    ASSERT_FALSE(s.data.empty()) << c.fixture;
    ASSERT_EQ(S_OK, s.probe);
    const uint64_t head = s.BytesRead();
    ASSERT_EQ(0, s.Connect());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    EXPECT_EQ(c.picture, picture);
    if (c.seconds >= 0) {
        EXPECT_NEAR(c.seconds * 1e7, double(s.Duration()), double(picture))
            << c.fixture << ": " << s.Duration() / 1e7 << " s at " << s.bitRate << " bits/s";
    }
    const REFERENCE_TIME span = OracleSpan(c.fixture, picture);
    EXPECT_TRUE(span != -1 || c.seconds >= 0) << c.fixture << " has no oracle";
    if (span != -1) {
        EXPECT_NEAR(double(span), double(s.Duration()), double(picture)) << "ffprobe's stamps span " << span / 1e7 << " s";
    }
    EXPECT_FALSE(s.estimate.unreliable);
    const uint64_t scans = s.BytesRead() - head;
    EXPECT_LE(scans, MOST_SCAN_BYTES) << c.fixture;
    EXPECT_LE(s.BytesRead(), uint64_t(s.length)) << c.fixture << ": the probe read " << head << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDurations,
                         ::testing::Values(DurationCase{"ts/av.ts", 2}, DurationCase{"ts/programs.ts", 2},
                                           DurationCase{"ts/wrap.ts", 6}, DurationCase{"parser/dvd.vob", 3},
                                           DurationCase{"parser/mpeg1.mpg", 3}, DurationCase{"parser/es1.m1v", 2},
                                           DurationCase{"parser/es2.m2v", 2}, DurationCase{"pva/pva.pva", 3},
                                           DurationCase{"pva/pva_tail.pva", 3}, DurationCase{"seek/long.ts", 630},
                                           DurationCase{"seek/vcd.mpg", 4}, DurationCase{"seek/dvd.vob", 4},
                                           // Groups of 100 and 90 pictures: the last one is counted whole.
                                           DurationCase{"seek/gop100.ts", 25, 333333}, DurationCase{"seek/gop90.ts", 20},
                                           DurationCase{"seek/gop90.vob", 20},
                                           // Its clock jumps from 5 s to 60 s: the stamps span 65 s.
                                           DurationCase{"seek/jump.ts", 65},
                                           // Bare video whose header declares a rate it does not have: its
                                           // time codes give its length.
                                           DurationCase{"seek/es_maxrate.m2v", 20}, DurationCase{"seek/es_unknown.m2v", 8},
                                           DurationCase{"seek/es_23976.m2v", 96 * 1001 / 24000.0, 417083},
                                           DurationCase{"seek/es_23976_long.m2v", 1440 * 1001 / 24000.0, 417083},
                                           // Groups of 100, drop-frame time codes over a minute's drop.
                                           DurationCase{"seek/es_2997_gop100.m2v", 599 * 1001 / 30000.0, 333666},
                                           DurationCase{"seek/grow_unknown.ts", 60},
                                           // A constant rate whose first pictures are 12-40 times it; an
                                           // average rate behind the unknown one at 50 pictures a second.
                                           DurationCase{"seek/cbr.ts", 20}, DurationCase{"seek/avg50.vob", 20, 200000},
                                           // Groups of 8 s and 12 s, groups of 300 at a constant quantiser
                                           // (no rate declared), in each container; three B pictures.
                                           DurationCase{"seek/gop8s.ts", 60}, DurationCase{"seek/gop12s.ts", 60},
                                           DurationCase{"seek/gop300_q8.ts", 36}, DurationCase{"seek/gop12s.mpg", 36},
                                           DurationCase{"seek/es_gop12s.m1v", 36}, DurationCase{"seek/gop120_b3.mpg", 20},
                                           // Soft 3:2 pull-down: 478 pictures show 1,195 fields; 527 pictures
                                           // declaring less than half their rate show 1,318.
                                           DurationCase{"seek/es_pulldown.m2v", 1195 * 1001 / 60000.0, 333666},
                                           DurationCase{"seek/es_pulldown_low.m2v", 1318 * 1001 / 60000.0, 333666},
                                           // Bare video of one group: its pictures are its length.
                                           DurationCase{"seek/es_group_short.m2v", 0.4},
                                           DurationCase{"seek/es_group300.m1v", 8},
                                           // A header declaring 20 times the rate, no peak seen: stamps and time codes agree.
                                           DurationCase{"seek/maxrate_12m.ts", 20},
                                           // Cut where the B pictures shown before the last picture read
                                           // would begin: it ends with that picture.
                                           DurationCase{"seek/cut.ts", -1}, DurationCase{"seek/cut_b3.ts", -1},
                                           // Program streams whose last pictures shown carry no stamp:
                                           // stamps and time codes that agree, and stamps that time it.
                                           DurationCase{"seek/ps_tail.vob", 270 * 1001 / 30000.0, 333666},
                                           DurationCase{"seek/ps_tail_short.vob", 129 * 1001 / 60000.0, 166833},
                                           // Time codes rewritten from the middle on, the stamps left: a few
                                           // pictures or seconds on or back, numbers and drop flag that do
                                           // not match, a restart at zero. The stamps time the stream.
                                           DurationCase{"seek/tc_plus5.vob", 20}, DurationCase{"seek/tc_plus15.vob", 60},
                                           DurationCase{"seek/tc_minus12.vob", 60}, DurationCase{"seek/tc_plus1s.ts", 90},
                                           DurationCase{"seek/tc_plus10s.ts", 600},
                                           DurationCase{"seek/tc_drop_unflagged.vob", 19780 * 1001 / 30000.0, 333666},
                                           DurationCase{"seek/tc_drop_flagged.vob", 19780 * 1001 / 30000.0, 333666},
                                           DurationCase{"seek/tc_restart.vob", 40}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) { return FixtureTestName(info.param.fixture); });

// Bare video of 40 s whose time codes jump an hour on halfway (a recording break): over the hour
// its time codes span, its own last group runs a hundred times faster than the whole. That span is
// not its time: the duration is marked unreliable and comes from the rate its header declares.
TEST(TimeCodeJumps, BareVideoWhosePicturesRunFarFasterThanItsTimeCodesIsUnreliable)
{
    ScannedSource s(Fixture("seek/tc_es_hour.m2v"));
    ASSERT_FALSE(s.data.empty());
    ASSERT_EQ(S_OK, s.probe);
    ASSERT_EQ(0, s.Connect());
    EXPECT_TRUE(s.estimate.unreliable);
    EXPECT_EQ(3000000u, s.bitRate);
    EXPECT_NEAR(double(s.length) * 8 / 3e6 * 1e7, double(s.Duration()), 400000.0);
}

struct LongCopyCase {
    const char* fixture;
    CLoopedStream::Format format;
};

class LongCopyConnections : public ::testing::TestWithParam<LongCopyCase> {};

// A gigabyte made of a stream with long groups (looped, its clocks moved on): the connection's
// scans read a few MB past the head, not a group at each tenth, and time it in proportion.
TEST_P(LongCopyConnections, TheScansOfAGigabyteReadAFewMegabytes)
{
    const LongCopyCase& c = GetParam();
    const std::vector<uint8_t> base = Fixture(c.fixture);
    ASSERT_FALSE(base.empty());
    const CLoopedStream stream(base, 1LL << 30, c.format);
    ScannedSource s(base, &stream);
    ASSERT_EQ(S_OK, s.probe);
    const uint64_t head = s.BytesRead();
    ASSERT_EQ(0, s.Connect());
    const uint64_t scans = s.BytesRead() - head;
    printf("[ connect   ] %s, 1 GiB: the scans read %llu bytes past the head\n", c.fixture,
           static_cast<unsigned long long>(scans));
    EXPECT_LE(scans, MOST_SCAN_BYTES);
    const double expected = double(stream.Length()) / double(base.size()) * double(stream.LoopTicks()) * 1000 / 9;
    EXPECT_NEAR(expected, double(s.Duration()), expected / 100);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LongCopyConnections,
                         ::testing::Values(LongCopyCase{"seek/gop12s.ts", CLoopedStream::TRANSPORT},
                                           LongCopyCase{"seek/gop300_q8.ts", CLoopedStream::TRANSPORT},
                                           LongCopyCase{"seek/cbr.ts", CLoopedStream::TRANSPORT},
                                           LongCopyCase{"seek/avg50.vob", CLoopedStream::PROGRAM},
                                           LongCopyCase{"seek/es_gop12s.m1v", CLoopedStream::ELEMENTARY}),
                         [](const ::testing::TestParamInfo<LongCopyCase>& info) {
                             return FixtureTestName(info.param.fixture);
                         });

struct ShortCopyCase {
    const char* fixture;
    CLoopedStream::Format format;
    int64_t length;
};

class ShortCopyConnections : public ::testing::TestWithParam<ShortCopyCase> {};

// Copies of streams in long groups cut at the head the probe reads and a little past it: the
// connection reads each byte of the source once, though its scans go over the head again.
TEST_P(ShortCopyConnections, AConnectionReadsNoMoreThanTheSource)
{
    const ShortCopyCase& c = GetParam();
    const std::vector<uint8_t> base = Fixture(c.fixture);
    ASSERT_FALSE(base.empty());
    const CLoopedStream stream(base, c.length, c.format);
    ScannedSource s(base, &stream);
    ASSERT_EQ(S_OK, s.probe);
    ASSERT_EQ(0, s.Connect());
    printf("[ connect   ] %s, %lld bytes: the connection read %llu bytes, %.3f s\n", c.fixture,
           static_cast<long long>(s.length), static_cast<unsigned long long>(s.BytesRead()), s.Duration() / 1e7);
    EXPECT_LE(s.BytesRead(), uint64_t(s.length));
    EXPECT_FALSE(s.estimate.unreliable);
}

const int64_t HEAD = CDemuxContainer::PROBE_SIZE;

INSTANTIATE_TEST_SUITE_P(Fixtures, ShortCopyConnections,
                         ::testing::Values(ShortCopyCase{"seek/gop100.ts", CLoopedStream::TRANSPORT, HEAD},
                                           ShortCopyCase{"seek/gop90.ts", CLoopedStream::TRANSPORT, HEAD},
                                           ShortCopyCase{"seek/gop90.vob", CLoopedStream::PROGRAM, HEAD},
                                           ShortCopyCase{"seek/es_maxrate.m2v", CLoopedStream::ELEMENTARY, HEAD},
                                           ShortCopyCase{"seek/gop12s.ts", CLoopedStream::TRANSPORT, HEAD + HEAD / 8},
                                           ShortCopyCase{"seek/gop90.vob", CLoopedStream::PROGRAM, 3 * HEAD / 2},
                                           ShortCopyCase{"seek/es_maxrate.m2v", CLoopedStream::ELEMENTARY, 2 * HEAD}),
                         [](const ::testing::TestParamInfo<ShortCopyCase>& info) {
                             return FixtureTestName(info.param.fixture) + "_" + std::to_string(info.param.length);
                         });

} // namespace

namespace {

// Where the last stamp lies among the pictures shown after it, from what the scan from the end
// read: windows in the order of the file, read from the last back; in each, "G" a GOP header and
// a picture as its type and place in its group, ":F" the fields it shows where not two (a field
// picture one, a repeated field three), "@T" its stamp.
TEST(StampedTails, ThePicturesShownAfterTheLastStampCount)
{
    struct Case {
        const char* what;
        std::vector<std::string> windows;
        REFERENCE_TIME stamp;
        uint32_t fields; // from the stamped picture on, its own included
    };
    const Case cases[] = {
        {"every picture stamped", {"G I0@10 P1@11 P2@12"}, 12, 2},
        {"an open group's last two pictures shown without stamps (I and P after its B pictures)",
         {"G I3@13 B0@10 B1@11 B2@12 P7 B4@14 B5@15 B6@16 G I3 B0@17 B1@18 B2@19 P4"}, 19, 6},
        {"a reference picture read before the stamped B pictures is shown after them",
         {"G I0@10 P3 B1@11 B2@12"}, 12, 4},
        {"a last group without a stamp counts whole", {"G I0@10 P2 B1@11 G I0 P1"}, 11, 8},
        {"its group begins in the window before", {"G I0@10 P1@11", "P2 P3"}, 11, 6},
        {"the last group's B pictures in the window after its reference picture",
         {"G I0@10 P1@11 G I2@12 P5", "B0 B1 B3 B4"}, 12, 8},
        {"field pictures: the second field of the stamped one", {"G I0:1@10 I0:1 P1:1 P1:1"}, 10, 4},
        {"a repeated field", {"G I0@10 P1:3 P2:3"}, 10, 8},
        {"a cut lost the B pictures shown before the last picture read", {"G I0@10 P3@13 B1@11 B2@12 P6"}, 13, 8},
        {"a cut after the last stamped picture", {"G I0@10 P3@13"}, 13, 2},
    };
    for (const Case& c : cases) {
        CStampedTail tail;
        for (auto w = c.windows.rbegin(); w != c.windows.rend(); ++w) {
            tail.BeginWindow();
            std::istringstream words(*w);
            for (std::string word; words >> word;) {
                if (word == "G") {
                    tail.OnGopHeader();
                    continue;
                }
                const size_t colon = word.find(':'), at = word.find('@');
                const int place = std::stoi(word.substr(1));
                const REFERENCE_TIME stamp = at == std::string::npos ? -1 : std::stoll(word.substr(at + 1));
                tail.OnPicture(true, place, stamp);
                CPictureCodingExtensionSyntax e;
                e.valid = true;
                const int fields = colon == std::string::npos ? 2 : std::stoi(word.substr(colon + 1));
                e.picture_structure = fields == 1 ? 1 : 3;
                e.repeat_first_field = fields == 3;
                tail.OnPictureCodingExtension(e, false);
            }
            tail.FinishWindow();
        }
        REFERENCE_TIME stamp = -1;
        uint32_t fields = 0;
        ASSERT_TRUE(tail.FieldsFromLastStamp(&stamp, &fields)) << c.what;
        EXPECT_EQ(c.stamp, stamp) << c.what;
        EXPECT_EQ(c.fields, fields) << c.what;
    }
}

// A time code counts pictures at the rate rounded to whole pictures a second; at the NTSC rates
// its second lasts 1.001 s, and a drop-frame code skips numbers to keep to the clock.
TEST(GopTimes, ATimeCodeIsThePicturesItCountsAtThePictureTime)
{
    struct Case {
        int hours, minutes, seconds, pictures;
        bool dropFrame;
        uint32_t frameTime;
        REFERENCE_TIME expected;
    };
    const Case cases[] = {
        {0, 0, 1, 5, false, 400000, 12000000},           // 25 a second
        {0, 1, 0, 0, false, 417083, 600600000},          // 24000/1001: picture 1,440
        {1, 0, 0, 0, false, 417083, 36036000000},        // an hour of time code is 3,603.6 s
        {0, 1, 0, 0, false, 333666, 600600000},          // 30000/1001 without drop frames
        {0, 1, 0, 2, true, 333666, 600600000},           // ... with: ;00 and ;01 are skipped
        {0, 10, 0, 0, true, 333666, 5999994000},         // ... but not in the tenth minute
        {0, 1, 0, 4, true, 166833, 600600000},           // 60000/1001 skips four
        {0, 1, 0, 0, true, 333333, 600000000},           // 30 a second has no drop frames
        {0, 0, 2, 10, false, 0, 20000000},               // no picture time yet
    };
    for (const Case& c : cases) {
        CGopHeaderSyntax gop;
        gop.hours = c.hours;
        gop.minutes = c.minutes;
        gop.seconds = c.seconds;
        gop.pictures = c.pictures;
        gop.drop_frame_flag = c.dropFrame;
        gop.valid = true;
        EXPECT_EQ(c.expected, GopTime(gop, c.frameTime))
            << c.hours << ":" << c.minutes << ":" << c.seconds << (c.dropFrame ? ";" : ":") << c.pictures << " at "
            << c.frameTime;
    }
}

} // namespace

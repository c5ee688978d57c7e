// The start and end scans and the duration they give, over ffmpeg's fixture streams, and the
// scanners' rules on made-up cases.
#include <gtest/gtest.h>

#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

struct DurationCase {
    const char* fixture;
    double seconds; // the length the fixture was made with
    REFERENCE_TIME picture = 400000; // 25 pictures a second
};

class FixtureDurations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(FixtureDurations, TheDurationIsTheMadeLengthWithinOnePicture)
{
    const DurationCase& c = GetParam();
    ScannedSource s(Fixture(c.fixture));
    ASSERT_FALSE(s.data.empty()) << c.fixture;
    ASSERT_EQ(S_OK, s.probe);
    ASSERT_EQ(0, s.Connect());
    const REFERENCE_TIME picture = s.Engine().frameTime;
    EXPECT_EQ(c.picture, picture);
    EXPECT_NEAR(c.seconds * 1e7, double(s.Duration()), double(picture))
        << c.fixture << ": " << s.Duration() / 1e7 << " s at " << s.bitRate << " bits/s";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDurations,
                         ::testing::Values(DurationCase{"ts/av.ts", 2}, DurationCase{"ts/programs.ts", 2},
                                           DurationCase{"ts/wrap.ts", 6}, DurationCase{"parser/dvd.vob", 3},
                                           DurationCase{"parser/mpeg1.mpg", 3}, DurationCase{"parser/es1.m1v", 2},
                                           DurationCase{"parser/es2.m2v", 2}, DurationCase{"pva/pva.pva", 3},
                                           DurationCase{"pva/pva_tail.pva", 3}, DurationCase{"seek/long.ts", 630},
                                           DurationCase{"seek/vcd.mpg", 4}, DurationCase{"seek/dvd.vob", 4},
                                           // Bare video whose header declares a rate it does not have: its
                                           // time codes give its length.
                                           DurationCase{"seek/es_maxrate.m2v", 20}, DurationCase{"seek/es_unknown.m2v", 8},
                                           DurationCase{"seek/es_23976.m2v", 96 * 1001 / 24000.0, 417083},
                                           DurationCase{"seek/es_23976_long.m2v", 1440 * 1001 / 24000.0, 417083},
                                           DurationCase{"seek/grow_unknown.ts", 60}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) {
                             std::string name = info.param.fixture;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace

namespace {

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

// The start and end scans and the duration they give, over ffmpeg's fixture streams, and the
// scanners' rules on made-up cases.
#include <gtest/gtest.h>

#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

struct DurationCase {
    const char* fixture;
    double seconds; // the length the fixture was made with
    int rate = 25;  // pictures a second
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
    EXPECT_EQ(10000000 / c.rate, picture) << c.rate << " pictures a second";
    EXPECT_NEAR(c.seconds * 1e7, double(s.Duration()), double(picture))
        << c.fixture << ": " << s.Duration() / 1e7 << " s at " << s.bitRate << " bits/s";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDurations,
                         ::testing::Values(DurationCase{"ts/av.ts", 2}, DurationCase{"ts/programs.ts", 2},
                                           DurationCase{"ts/wrap.ts", 6}, DurationCase{"parser/dvd.vob", 3},
                                           DurationCase{"parser/mpeg1.mpg", 3}, DurationCase{"parser/es1.m1v", 2},
                                           DurationCase{"parser/es2.m2v", 2}, DurationCase{"pva/pva.pva", 3}, DurationCase{"seek/long.ts", 630},
                                           // Groups of 100 and 90 pictures: the last one is counted whole.
                                           DurationCase{"seek/gop100.ts", 25, 30}, DurationCase{"seek/gop90.ts", 20},
                                           DurationCase{"seek/gop90.vob", 20},
                                           // Its clock jumps from 5 s to 60 s: the stamps span 65 s.
                                           DurationCase{"seek/jump.ts", 65}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) { return FixtureTestName(info.param.fixture); });

} // namespace

// The start and end scans and the duration they give, over ffmpeg's fixture streams, and the
// scanners' rules on made-up cases.
#include <gtest/gtest.h>

#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

struct DurationCase {
    const char* fixture;
    double seconds; // the length the fixture was made with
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
    EXPECT_EQ(400000, picture) << "25 pictures a second";
    EXPECT_NEAR(c.seconds * 1e7, double(s.Duration()), double(picture))
        << c.fixture << ": " << s.Duration() / 1e7 << " s at " << s.bitRate << " bits/s";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDurations,
                         ::testing::Values(DurationCase{"ts/av.ts", 2}, DurationCase{"ts/programs.ts", 2},
                                           DurationCase{"ts/wrap.ts", 6}, DurationCase{"parser/dvd.vob", 3},
                                           DurationCase{"parser/mpeg1.mpg", 3}, DurationCase{"parser/es1.m1v", 2},
                                           DurationCase{"parser/es2.m2v", 2}, DurationCase{"pva/pva.pva", 3},
                                           DurationCase{"pva/pva_tail.pva", 3}, DurationCase{"seek/long.ts", 630},
                                           DurationCase{"seek/vcd.mpg", 4}, DurationCase{"seek/dvd.vob", 4}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) {
                             std::string name = info.param.fixture;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

} // namespace

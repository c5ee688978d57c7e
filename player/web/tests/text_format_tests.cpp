// Path extensions and clock texts.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

struct ExtensionCase {
    TextValue path;
    TextValue expected;
};

class PathExtension : public testing::TestWithParam<ExtensionCase> {};

TEST_P(PathExtension, TakesLastComponentsDotOn) {
    EXPECT_EQ(path_extension(GetParam().path), GetParam().expected) << GetParam().path;
}

// Shared with the Windows check against the platform's own finder.
const ExtensionCase EXTENSION_CASES[] = {
    {"C:\\list.txt", ".txt"},
    {"C:\\a.b\\file", ""},
    {"archive.tar.gz", ".gz"},
    {"noext", ""},
    {"", ""},
    {"C:\\dir\\.hidden", ".hidden"},
    {"trailing.", "."},
    {"C:\\dir.d\\", ""},
    {"name.with space", ""},
    {"C:\\\xC5\xE4\xD6\xC3.ini", ".ini"},  // 配置
    {"C:\\\x95\x5C" "a.b", ".b"},
    {"C:\\x.\x95\x5C" "b", ".\x95\x5C" "b"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PathExtension, testing::ValuesIn(EXTENSION_CASES));

struct ClockCase {
    int32_t milliseconds;
    int32_t style;
    TextValue expected;
};

class FormatMilliseconds : public testing::TestWithParam<ClockCase> {};

TEST_P(FormatMilliseconds, WritesClockText) {
    const ClockCase& c = GetParam();
    EXPECT_EQ(format_milliseconds(c.milliseconds, c.style), c.expected) << c.milliseconds;
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatMilliseconds, testing::Values(
    ClockCase{3723000, 0, "01:02:03"},
    ClockCase{3723000, 1, "01\xCA\xB1" "02\xB7\xD6" "03\xC3\xEB"},  // 时 分 秒
    ClockCase{0, 0, "00:00:00"},
    ClockCase{9000, 0, "00:00:09"},
    ClockCase{59999, 0, "00:00:59"},
    ClockCase{360000000, 1, "100\xCA\xB1" "00\xB7\xD6" "00\xC3\xEB"},  // 时 分 秒
    ClockCase{86399999, 0, "23:59:59"},
    ClockCase{INT32_MAX, 0, "596:31:23"},
    ClockCase{-3723000, 0, "-01:02:03"},
    ClockCase{-999, 0, "00:00:00"},
    ClockCase{INT32_MIN, 1, "-596\xCA\xB1" "31\xB7\xD6" "23\xC3\xEB"},  // 时 分 秒
    ClockCase{1000, 2, ""},
    ClockCase{1000, -1, ""}));

}  // namespace

// Path extensions, code page characters and clock texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/web/tests/extension_cases.h"
#include "player/web/text.h"

namespace {

TEST(PathExtension, TakesLastComponentsDotOn) {
    for (const ExtensionCase& c : EXTENSION_CASES) {
        EXPECT_EQ(path_extension(c.path), c.expected) << c.path;
    }
}

// A lead byte pairs even with a second byte that reads as ASCII, such as 0x5C or the lowest
// allowed value, 0x40.
TEST(CodePageCharacters, PairOnlyALeadByteWithASecondByte) {
    using testing::ElementsAre;
    EXPECT_THAT(code_page_characters("a\xC5\xE4\x95\x5C\x81\x40\xFE\xFE"),
                ElementsAre("a", "\xC5\xE4", "\x95\x5C", "\x81\x40", "\xFE\xFE"));
    // 0x80 and 0xFF lead nothing; a lead byte before a byte outside 0x40 to 0xFE, before 0x7F or
    // at the end stands alone.
    EXPECT_THAT(code_page_characters("\x80" "a\xFF.\x81 \x81\x7F\x81\x3F\xB1"),
                ElementsAre("\x80", "a", "\xFF", ".", "\x81", " ", "\x81", "\x7F", "\x81", "?", "\xB1"));
    // Empty input gives no characters at all, not one empty character.
    EXPECT_TRUE(code_page_characters("").empty());
}

// Style 0 writes colons and style 1 writes unit characters; any other style gives empty text.
struct ClockCase {
    int32_t milliseconds;
    int32_t style;
    TextValue expected;
};

// Hours do not wrap at 24: 360000000 ms is 100 hours. INT32_MAX is 2147483 whole seconds, which is
// 596:31:23.
TEST(FormatMilliseconds, WritesClockText) {
    const ClockCase cases[] = {{3723000, 0, "01:02:03"},
                               {3723000, 1,
                                "01\xCA\xB1"
                                "02\xB7\xD6"
                                "03\xC3\xEB"},  // 时 分 秒
                               {0, 0, "00:00:00"},
                               {9000, 0, "00:00:09"},
                               {59999, 0, "00:00:59"},
                               {360000000, 1,
                                "100\xCA\xB1"
                                "00\xB7\xD6"
                                "00\xC3\xEB"},  // 时 分 秒
                               {86399999, 0, "23:59:59"},
                               {INT32_MAX, 0, "596:31:23"},
                               {-3723000, 0, "-01:02:03"},
                               {-999, 0, "00:00:00"},
                               {INT32_MIN, 1,
                                "-596\xCA\xB1"
                                "31\xB7\xD6"
                                "23\xC3\xEB"},  // 时 分 秒
                               {1000, 2, ""},
                               {1000, -1, ""}};
    // Negative values keep their sign and drop the leftover milliseconds. -999 therefore shows
    // zero with no sign, and INT32_MIN prints like INT32_MAX with a minus sign.
    for (const ClockCase& c : cases) {
        EXPECT_EQ(format_milliseconds(c.milliseconds, c.style), c.expected) << c.milliseconds;
    }
}

}  // namespace

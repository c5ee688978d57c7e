// Splitting a text at a separator and reading the integer it begins with.
#include <gtest/gtest.h>

#include <vector>

#include "player/web/text.h"

namespace {

using Parts = std::vector<TextValue>;

TEST(SplitText, KeepsInnerEmptyPartsAndDropsOneAfterATrailingSeparator) {
    struct Case {
        TextValue text;
        TextValue separator;
        Parts parts;
    };
    const Case cases[] = {
        {"", ";", {}},
        {"a", ";", {"a"}},
        {"a;;b;", ";", {"a", "", "b"}},
        {";", ";", {""}},
        {";;", ";", {"", ""}},
        {";a", ";", {"", "a"}},
        {"a,b,,", ",", {"a", "b", ""}},
        {"l1\r\nl2\r\n", "\r\n", {"l1", "l2"}},
        {"l1\nl2\r\r\n", "\r\n", {"l1\nl2\r"}},
        {"a,,,b,,,c", ",,,", {"a", "b", "c"}},
        {"abc", "", {"abc"}},
        // The second byte of a character is never a separator's first byte.
        {"\xB1\x7C|x", "|", {"\xB1\x7C", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_text(c.text, c.separator), c.parts) << testing::PrintToString(c.text);
}

TEST(DecimalNumber, ReadsLeadingBlanksSignAndAsciiOrFullWidthDigits) {
    const TextValue FULL_1 = "\xA3\xB1";  // １
    const TextValue FULL_0 = "\xA3\xB0";  // ０
    const TextValue FULL_SPACE = "\xA1\xA1";
    struct Case {
        TextValue text;
        int32_t value;
    };
    const Case cases[] = {
        {"", 0},
        {"50", 50},
        {"  -12x", -12},
        {"+7", 7},
        {"\t8", 8},
        {"x9", 0},
        {FULL_1 + FULL_0 + FULL_0, 100},
        {FULL_SPACE + "1" + FULL_0 + "5", 105},
        {"3" + FULL_SPACE + "4", 3},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {"\xA3", 0},
        {"\xA3\xBA", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(decimal_number(c.text), c.value) << testing::PrintToString(c.text);
}

}  // namespace

// Splitting a text at a separator, a path at its separators, and reading the integer a text
// begins with.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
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

TEST(PathParts, SplitAtSeparatorCharactersOnly) {
    // 錦 is E5 5C and 昞 95 5C: their second byte is no separator. 0x80 stands alone.
    const TextValue JIN = "\xE5\x5C";
    const TextValue BING = "\x95\x5C";
    struct Case {
        TextValue path;
        TextValue folder;
        TextValue name;
        TextValue with_separator;
    };
    const Case cases[] = {
        {"C:\\a\\" + JIN, "C:\\a", JIN, "C:\\a\\" + JIN + "\\"},
        {"C:\\" + JIN + "\\" + BING, "C:\\" + JIN, BING, "C:\\" + JIN + "\\" + BING + "\\"},
        {"C:\\" + JIN + "\\", "C:\\" + JIN, "", "C:\\" + JIN + "\\"},
        {JIN + "a", "", JIN + "a", JIN + "a\\"},
        {"C:\\\x80\\b", "C:\\\x80", "b", "C:\\\x80\\b\\"},
        {"C:\\x\\\x80\\", "C:\\x\\\x80", "", "C:\\x\\\x80\\"},
        {"\\\\server\\share", "\\\\server", "share", "\\\\server\\share\\"},
        {"a", "", "a", "a\\"},
        {"\\", "", "", "\\"},
        {"", "", "", "\\"},
    };
    for (const Case& c : cases) {
        const std::string shown = testing::PrintToString(c.path);
        EXPECT_EQ(path_folder(c.path), c.folder) << shown;
        EXPECT_EQ(path_name(c.path), c.name) << shown;
        EXPECT_EQ(folder_with_separator(c.path), c.with_separator) << shown;
    }
    EXPECT_EQ(path_separators("C:\\" + JIN + "\\a\\" + BING), (std::vector<size_t>{2, 5, 7}));
}

TEST(DecimalInteger, ReadsTheLeadingDecimalNumberCutToAnInteger) {
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    const TextValue FULL_1 = "\xA3\xB1";  // １
    const TextValue FULL_0 = "\xA3\xB0";  // ０
    const TextValue FULL_SPACE = "\xA1\xA1";
    const struct {
        TextValue text;
        int64_t expected;
    } cases[] = {
        {"521000", 521000},  {" 42abc", 42},      {"-7", -7},        {"+8", 8},
        {"\t8", 8},          {"  -12x", -12},     {"x9", 0},
        {"1.9", 1},          {"-1.9", -1},        {"1.5e3", 1500},   {".5e1", 5},
        {"00012", 12},       {"1e", 1},           {"1e-5", 0},       {"0.0", 0},
        {"", 0},             {"abc", 0},          {"\"2000\"", 0},   {"0x10", 0},
        {"-", 0},            {".", 0},            {"9223372036854775807", MAX},
        {"99999999999999999999999", MAX},         {"-1e30", MIN},    {"1e999999999999", MAX},
        {"4294967296", 4294967296},
        // Full-width digits and spaces, as a settings file typed with a Chinese input method has.
        {FULL_1 + FULL_0 + FULL_0, 100},
        {FULL_SPACE + "1" + FULL_0 + "5", 105},
        {"3" + FULL_SPACE + "4", 3},
        {FULL_1 + "." + FULL_1 + "e" + FULL_1, 11},
        {"\xA3", 0},
        {"\xA3\xBA", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_integer(c.text), c.expected) << testing::PrintToString(c.text);
}

TEST(DecimalInteger, TheThirtyTwoBitFormHoldsToItsRange) {
    const struct {
        TextValue text;
        int32_t expected;
    } cases[] = {
        {"50", 50},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
        {"1e12", 2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_int32(c.text), c.expected) << c.text;
}

}  // namespace

// UTF-8, UTF-16 and named charsets to and from code page 936 texts.
#include <gtest/gtest.h>

#include "charset.h"

using namespace std::literals;

namespace {

// The helper takes its size from the string_view, so embedded zero bytes are kept; the literals
// need "sv" or an explicit length for that.
ByteArray bytes(std::string_view chars) {
    return ByteArray(chars.begin(), chars.end());
}

TEST(Utf8ToAnsi, ConvertsToCodePage936) {
    const struct {
        std::string utf8;
        TextValue expected;
    } cases[] = {
        {"", ""},
        {"abc", "abc"},
        {u8"你好，世界", "你好，世界"},
        {u8"乗\\u4f60", "乗\\u4f60"},
        {std::string(u8"前\0后", 7), "前"},  // a text ends at its first zero
        {u8"한", "?"},                       // missing in code page 936
    };
    // The UTF-8 input is printed with a failing case so that the case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(utf8_to_ansi(c.utf8), c.expected) << c.utf8;
}

TEST(Utf8ToWide, GivesUtf16WithTerminatingZero) {
    // The result is UTF-16 little-endian bytes followed by a zero unit: U+4F60 gives 60 4F, "A"
    // gives 41 00, and then 00 00.
    EXPECT_EQ(utf8_to_wide(u8"你A"), bytes(std::string_view("\x60\x4F\x41\x00\x00\x00", 6)));
    // The second argument names the input's code page; here the narrow literal is code page 936
    // bytes, so the units are the same as from UTF-8.
    EXPECT_EQ(utf8_to_wide("你A", CODE_PAGE_GBK),
              bytes(std::string_view("\x60\x4F\x41\x00\x00\x00", 6)));
    EXPECT_EQ(utf8_to_wide(""), bytes(std::string_view("\0\0", 2)));
}

TEST(WideToCodepage, StopsAtTheZeroUnit) {
    const ByteArray wide = bytes(std::string_view("\x60\x4F\x41\x00\x00\x00\x42\x00", 8));
    EXPECT_EQ(wide_to_codepage(wide, CODE_PAGE_GBK), "你A");
    // With no code page given, the ANSI code page is used.
    EXPECT_EQ(wide_to_codepage(wide), "你A");  // the ANSI code page is 936 here
    EXPECT_EQ(wide_to_codepage(wide, CODE_PAGE_UTF8), u8"你A");
    EXPECT_EQ(wide_to_codepage({}), "");
}

TEST(UnicodeBytesToText, ReadsUtf16LittleEndian) {
    const struct {
        std::string_view utf16;
        TextValue expected;
    } cases[] = {
        {"\x60\x4F\x7D\x59", "你好"},
        {"\xFF\xFE\x60\x4F", "你"},  // byte-order mark dropped
        {"\x41\x00\x42"sv, "A"},     // an odd last byte is no unit
        {"\x41\x00\x00\x00\x42\x00"sv, "A"},
        {"\x5C\xD5", "?"},  // U+D55C is missing in code page 936
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_bytes_to_text(bytes(c.utf16)), c.expected);
}

// Each case gives a name to print on failure, the input bytes, the source and target charset
// names, an optional count of leading output bytes to drop, and the expected bytes.
struct ConvertCase {
    const char* name;
    std::string input;
    TextValue source;
    TextValue target;
    // From the cases: 3 drops the UTF-8 byte-order mark and 2 drops the UTF-16 one, while a skip
    // at or past the end gives empty output.
    Optional<size_t> skip;
    std::string expected;
};

// Empty names default to UTF-8 as the source and GBK as the target, and a name that is not known
// gives empty output.
const ConvertCase CONVERT_CASES[] = {
    {"utf-8 to gbk", u8"你好 abc", "UTF-8", "GBK", {}, "你好 abc"},
    {"defaults are utf-8 to gbk", u8"你好", "", "", {}, "你好"},
    {"names ignore case", u8"你好", "utf-8", "gb2312", {}, "你好"},
    {"utf-8 source mark dropped", "\xEF\xBB\xBF" + std::string(u8"你"), "UTF-8", "GBK", {}, "你"},
    {"gbk to utf-8 writes a mark",
     "你好",
     "GBK",
     "UTF-8",
     {},
     "\xEF\xBB\xBF" + std::string(u8"你好")},
    {"skip 3 drops the mark", "你好", "GBK", "UTF-8", 3, u8"你好"},
    {"second byte backslash", "乗\\u", "GBK", "UTF-8", 3, u8"乗\\u"},
    {"gbk to unicode writes a mark", "你", "GBK", "unicode", {}, "\xFF\xFE\x60\x4F"},
    {"skip 2 drops the unicode mark", "你", "GBK", "unicode", 2, "\x60\x4F"},
    {"unicode to gbk", "\xFF\xFE\x60\x4F\x41\x00"s, "unicode", "GBK", {}, "你A"},
    {"utf-16 is unicode", "\x60\x4F", "utf-16", "gbk", {}, "你"},
    {"latin-1", "caf\xE9", "iso-8859-1", "UTF-8", 3, u8"café"},
    {"ascii", "plain", "us-ascii", "GBK", {}, "plain"},
    {"windows-1252", "\x80 caf\xE9", "windows-1252", "UTF-8", 3, u8"€ café"},
    {"text lost outside 936", u8"a한b", "UTF-8", "UTF-8", 3, "a?b"},
    {"text ends at a zero", std::string("ab\0cd", 5), "GBK", "GBK", {}, "ab"},
    {"empty input keeps the mark", "", "GBK", "UTF-8", {}, "\xEF\xBB\xBF"},
    {"skip to the end", "ab", "GBK", "GBK", 2, ""},
    {"skip past the end", "ab", "GBK", "GBK", 3, ""},
    {"unknown source", "abc", "klingon", "GBK", {}, ""},
    {"unknown target", "abc", "GBK", "utf-7", {}, ""},
};

TEST(ConvertCharset, ReencodesBetweenNamedCharsets) {
    for (const auto& c : CONVERT_CASES) {
        // Both sides go through bytes(), so the byte arrays are compared with any embedded zeros
        // and marks in place.
        EXPECT_EQ(convert_charset(bytes(c.input), c.source, c.target, c.skip), bytes(c.expected))
            << c.name;
    }
}

}  // namespace

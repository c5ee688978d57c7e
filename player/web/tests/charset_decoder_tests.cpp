// UTF-8 detection, percent escapes, script escapes and Base64.
#include <gtest/gtest.h>

#include "charset.h"

using namespace std::literals;

namespace {

ByteArray bytes(std::string_view chars) {
    return ByteArray(chars.begin(), chars.end());
}

TEST(IsUtf8Text, DecidesOnTheFirstLongSequence) {
    const struct {
        std::string_view input;
        bool expected;
    } cases[] = {
        {"", false},
        {"abc", false},                  // plain ASCII decides nothing
        {"\xEF\xBB\xBF", true},          // byte-order mark alone
        {"\xE4\xBD\xA0", true},          // three-byte sequence
        {"a\xF0\x9F\x98\x80", true},     // four-byte sequence
        {"\xC3\xA9\xE4\xBD\xA0", true},  // two-byte sequence passed over
        {"\xC3\xA9", false},             // two-byte sequences alone decide nothing
        {"\xC4\xE3", false},             // code page 936 "你"
        {"abc\xE4\xBD", false},          // cut off by the end
        {"\xF0\x9F\x98", false},
        {"\xE4\xBD\xA0\xFF", true},  // decided before the bad byte
        {"\xFF\xE4\xBD\xA0", false},
        {"\x80", false},  // a continuation byte cannot lead
        {"\xC3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_utf8_text(bytes(c.input)), c.expected) << testing::PrintToString(c.input);
    }
}

TEST(PercentDecode, DecodesOnlyWellFormedEscapes) {
    const struct {
        TextValue input;
        bool from_utf8;
        TextValue expected;
    } cases[] = {
        {"%41%62", false, "Ab"},
        {"%6a%6A", false, "jj"},
        {"%E4%BD%A0", true, "你"},
        {"%e4%bd%a0%20ok", true, "你 ok"},
        {"a+b", false, "a+b"},
        {"100%", false, "100%"},  // nothing after the sign
        {"%4", false, "%4"},      // one digit at the end
        {"%zz%41", false, "%zzA"},
        {"%%41", false, "%A"},
        {"%G1", false, "%G1"},
        {"乗%41", false, "乗A"},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percent_decode(c.input, c.from_utf8), c.expected) << c.input;
}

TEST(JsUnescape, DecodesScriptEscapes) {
    const struct {
        TextValue input;
        TextValue expected;
    } cases[] = {
        {"", ""},
        {"plain 中文", "plain 中文"},
        {"\\u4f60\\u597D", "你好"},
        {"%u4F60%41", "你A"},
        {"%41", "A"},
        {"a\\/b", "a/b"},
        {"\\\"q\\\" \\\\ \\'", "\"q\" \\ '"},
        {"it's", "it's"},
        {"a\r\nb\r\n", "a\r\nb\r\n"},
        {"\r\nfirst", "\r\nfirst"},
        {"\rfirst", "first"},  // a lone CR at the start is dropped
        {"\\x41\\101\\t|\\n|\\b\\f\\v\\r", "AA\t|\n|\b\f\v\r"},
        {"\\400\\8\\x4g", " 08x4g"},  // octal stays at most 255; no hex digits
        {"a\\0b", "a"},               // the text ends at a zero character
        {"\\u00e9", "é"},
        {"\\ud55c", "?"},  // missing in code page 936
        {"100%", "100%"},
        {"%u12", "%u12"},
        {"’ {$}", "' \r\n"},     // the protection marks come out as they stand for
        {"乗u4f60", "乗u4f60"},  // second byte 5C is no backslash
        {"乗", "乗"},
        {"亄$}", "亄$}"},  // second byte 7B starts no mark
        {"圓A乽", "圓A乽"},
    };
    for (const auto& c : cases) EXPECT_EQ(js_unescape(c.input), c.expected) << c.input;
}

TEST(JsUnescape, TextThatIsNoStringBodyComesBackPrepared) {
    const struct {
        TextValue input;
        TextValue expected;
    } cases[] = {
        {"a\nb", "a\nb"},                                   // line feed without CR
        {"a\rb", "a\rb"},     {"\\u4f60 \\", "%u4f60 \\"},  // backslash at the very end
        {"it's\\", "it's\\"}, {"\\0abc", "\\0abc"},         // decodes to nothing
    };
    for (const auto& c : cases) EXPECT_EQ(js_unescape(c.input), c.expected) << c.input;
}

TEST(Base64Encode, EncodesRfc4648Vectors) {
    const struct {
        std::string_view input;
        TextValue expected;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE\xFD\x00"sv, "//79AA=="},
        {"user:pass", "dXNlcjpwYXNz"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_encode(bytes(c.input)), c.expected) << c.expected;
}

}  // namespace

// The code-page seam: code page 936 and UTF-8 against UTF-16, the same on Windows and natively.
#include <gtest/gtest.h>

#include "codepage.h"

namespace {

struct CodePageCase {
    const char* name;
    std::string bytes;  // narrow literals are code page 936 bytes
    std::u16string units;
    unsigned code_page;
};

// Code page 936 characters whose second byte looks like ASCII: "乗" 81 5C (a backslash),
// "乽" 81 75 ("u"), "圓" 88 41 ("A"), "亄" 81 7B ("{").
const CodePageCase CASES[] = {
    {"ascii", "plain text", u"plain text", CODE_PAGE_GBK},
    {"chinese", "中文标题", u"中文标题", CODE_PAGE_GBK},
    {"second byte backslash", "乗\\u", u"乗\\u", CODE_PAGE_GBK},
    {"second byte letters", "乽圓A亄{", u"乽圓A亄{", CODE_PAGE_GBK},
    {"punctuation", "“’”…—·（）", u"“’”…—·（）", CODE_PAGE_GBK},
    {"euro single byte", "\x80", u"€", CODE_PAGE_GBK},
    {"zero bytes kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), CODE_PAGE_GBK},
    {"utf-8", u8"中文 é", u"中文 é", CODE_PAGE_UTF8},
    {"utf-8 four bytes", u8"\U0001F600", u"\U0001F600", CODE_PAGE_UTF8},
    {"ansi is 936", "你好", u"你好", CODE_PAGE_ANSI},
};

// Digest of code page 936 as both builds decode it (see WholeCodePage936AgreesAcrossBuilds).
constexpr uint32_t DIGEST_936 = 4028478957u;

TEST(CodePage, ConvertsBothWays) {
    for (const auto& c : CASES) {
        EXPECT_EQ(to_utf16(c.bytes, c.code_page), c.units) << c.name;
        EXPECT_EQ(from_utf16(c.units, c.code_page), c.bytes) << c.name;
    }
}

TEST(CodePage, RecodesBetweenCodePages) {
    EXPECT_EQ(recode_text(u8"乗\\u 你好", CODE_PAGE_UTF8, CODE_PAGE_GBK), "乗\\u 你好");
    EXPECT_EQ(recode_text("乗\\u 你好", CODE_PAGE_GBK, CODE_PAGE_UTF8), u8"乗\\u 你好");
}

TEST(CodePage, EmptyInputAndUnknownCodePageGiveEmpty) {
    EXPECT_EQ(to_utf16("", CODE_PAGE_GBK), u"");
    EXPECT_EQ(from_utf16(u"", CODE_PAGE_GBK), "");
    EXPECT_EQ(to_utf16("abc", 4242), u"");
    EXPECT_EQ(from_utf16(u"abc", 4242), "");
}

TEST(CodePage, CharacterMissingInTargetBecomesQuestionMark) {
    EXPECT_EQ(from_utf16(u"a\uD55Cb", CODE_PAGE_GBK), "a?b");
    // No look-alike stands in for a missing character: not "a" for "â", "à" for "À", "-" for
    // the soft hyphen, "A" for "Ā" in code page 1252.
    EXPECT_EQ(from_utf16(u"\u00E2\u00C0\u0131\u00AD", CODE_PAGE_GBK), "????");
    EXPECT_EQ(from_utf16(u"\u00E2\u4E2D", 1252), "\xE2?");
    EXPECT_EQ(from_utf16(u"\u0100", 1252), "?");
}

// Every two-byte character of code page 936 (private-use mappings of the user-defined areas
// aside) decodes to the same character on Windows and natively, and encodes back to its bytes.
TEST(CodePage, WholeCodePage936AgreesAcrossBuilds) {
    uint32_t digest = 2166136261u;  // FNV-1a over each code and its character
    const auto mix = [&digest](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) {
            digest = (digest ^ ((value >> shift) & 0xFF)) * 16777619u;
        }
    };
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F) continue;  // no second byte
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            const std::u16string units = to_utf16(bytes, CODE_PAGE_GBK);
            if (units.size() != 1 || units[0] == u'\xFFFD' ||
                (units[0] >= 0xE000 && units[0] <= 0xF8FF)) {
                continue;
            }
            EXPECT_EQ(from_utf16(units, CODE_PAGE_GBK), bytes) << lead << " " << trail;
            mix(static_cast<uint32_t>(lead << 8 | trail) << 16 | units[0]);
        }
    }
    EXPECT_EQ(digest, DIGEST_936);
}

}  // namespace

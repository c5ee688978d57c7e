// Cutting texts between, before and after markers.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

struct BetweenCase {
    const char* what;
    TextValue text;
    TextValue start_marker;
    TextValue end_marker;
    int32_t start;
    bool ignore_case;
    TextValue expected;
};

class TextBetween : public testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetween, CutsBetweenMarkers) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(text_between(c.text, c.start_marker, c.end_marker, c.start, c.ignore_case),
              c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextBetween, testing::Values(
    BetweenCase{"plain", "a[b]c", "[", "]", 1, false, "b"},
    BetweenCase{"first start marker wins", "[x][y]", "[", "]", 1, false, "x"},
    BetweenCase{"start position past the first marker", "[x][y]", "[", "]", 2, false, "y"},
    BetweenCase{"adjacent markers", "a[]c", "[", "]", 1, false, ""},
    BetweenCase{"no end marker after the start", "]a[b", "[", "]", 1, false, ""},
    BetweenCase{"missing start marker", "a]b", "[", "]", 1, false, ""},
    BetweenCase{"same marker on both sides", "x|mid|y", "|", "|", 1, false, "mid"},
    BetweenCase{"quote marker on both sides", "k=\"word\";", "#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", 1, false, "word"},  // 引号 引号
    BetweenCase{"quote marker inside a longer marker", "{\"id\":42,", "\"id#\xD2\xFD\xBA\xC5:", ",", 1, false,  // 引号
                "42"},
    BetweenCase{"case ignored", "<TITLE>t</Title>", "<title>", "</title>", 1, true, "t"},
    BetweenCase{"case kept", "<TITLE>t</title>", "<title>", "</title>", 1, false, ""},
    BetweenCase{"Chinese markers", "\xB7\xBF\xBC\xE4\xA1\xBE\xD6\xB1\xB2\xA5\xA1\xBF\xB1\xEA\xCC\xE2", "\xA1\xBE", "\xA1\xBF", 1, false, "\xD6\xB1\xB2\xA5"},  // 房间【直播】标题 【 】 直播
    BetweenCase{"end marker only inside a character", "[\x95\x5C]", "[", "\\", 1, false, ""},
    BetweenCase{"cut keeps a backslash-looking character", "<\x95\x5C>\\", "<", "\\", 1, false,
                "\x95\x5C>"}));

struct BeforeCase {
    const char* what;
    TextValue text;
    TextValue marker;
    int32_t start;
    bool ignore_case;
    TextValue expected;
};

class TextBefore : public testing::TestWithParam<BeforeCase> {};

TEST_P(TextBefore, CutsFromFirstByteToMarker) {
    const BeforeCase& c = GetParam();
    EXPECT_EQ(text_before(c.text, c.marker, c.start, c.ignore_case), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextBefore, testing::Values(
    BeforeCase{"plain", "title,address", ",", 1, false, "title"},
    BeforeCase{"missing marker gives nothing", "title", ",", 1, false, ""},
    BeforeCase{"start of zero counts as one", ",x", ",", 0, false, ""},
    BeforeCase{"negative start counts as one", "a,b", ",", -3, false, "a"},
    BeforeCase{"later start still cuts from the first byte", "a,b,c", ",", 3, false, "a,b"},
    BeforeCase{"case ignored", "nameXvalue", "x", 1, true, "name"},
    BeforeCase{"Chinese text", "\xB1\xEA\xCC\xE2\xA3\xAC\xB5\xD8\xD6\xB7", "\xA3\xAC", 1, false, "\xB1\xEA\xCC\xE2"},  // 标题，地址 ， 标题
    BeforeCase{"comma-looking second byte skipped", "\x81\x2C" "a,b", ",", 1, false,
               "\x81\x2C" "a"}));

struct AfterLastCase {
    const char* what;
    TextValue text;
    TextValue marker;
    Optional<int32_t> limit;
    TextValue expected;
};

class TextAfterLast : public testing::TestWithParam<AfterLastCase> {};

TEST_P(TextAfterLast, CutsAfterLastMarker) {
    const AfterLastCase& c = GetParam();
    EXPECT_EQ(text_after_last(c.text, c.marker, c.limit), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, TextAfterLast, testing::Values(
    AfterLastCase{"last path component", "C:\\\xC3\xBD\xCC\xE5\\\xC6\xAC\xB6\xCE.mp4", "\\", {}, "\xC6\xAC\xB6\xCE.mp4"},  // 媒体 片段 片段
    AfterLastCase{"limit ignores later markers", "a\\b\\c", "\\", 4, "b\\c"},
    AfterLastCase{"missing marker", "abc", "\\", {}, ""},
    AfterLastCase{"marker at the end", "abc\\", "\\", {}, ""},
    AfterLastCase{"folder whose name ends in a backslash byte", "D:\\\x95\x5C", "\\", {},
                  "\x95\x5C"},
    AfterLastCase{"multi-byte marker", "a--b--c", "--", {}, "c"}));

TEST(TextAfterLastCase, FoldsAsciiWhenAsked) {
    EXPECT_EQ(text_after_last("x.MP4.mp4", ".mp4", {}, true), "");
    EXPECT_EQ(text_after_last("x.MP4.tail", ".mp4", {}, true), ".tail");
    EXPECT_EQ(text_after_last("x.MP4.tail", ".mp4", {}, false), "");
}

}  // namespace

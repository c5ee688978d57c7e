// Cutting texts between, before and after markers.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

const TextValue QUOTE_MARKER = "#\xD2\xFD\xBA\xC5";  // #引号
const TextValue OPEN = "\xA1\xBE";                   // 【
const TextValue CLOSE = "\xA1\xBF";                  // 】
const TextValue ROOM = "\xB7\xBF\xBC\xE4";           // 房间
const TextValue LIVE = "\xD6\xB1\xB2\xA5";           // 直播
const TextValue TITLE = "\xB1\xEA\xCC\xE2";          // 标题
const TextValue ADDRESS = "\xB5\xD8\xD6\xB7";        // 地址
const TextValue FULL_COMMA = "\xA3\xAC";             // ，
const TextValue MEDIA = "\xC3\xBD\xCC\xE5";          // 媒体
const TextValue CLIP = "\xC6\xAC\xB6\xCE";           // 片段

struct BetweenCase {
    const char* what;
    TextValue text;
    TextValue start_marker;
    TextValue end_marker;
    int32_t start;
    bool ignore_case;
    TextValue expected;
};

TEST(TextBetween, CutsBetweenMarkers) {
    const BetweenCase cases[] = {
        {"plain", "a[b]c", "[", "]", 1, false, "b"},
        {"first start marker wins", "[x][y]", "[", "]", 1, false, "x"},
        {"start position past the first marker", "[x][y]", "[", "]", 2, false, "y"},
        {"adjacent markers", "a[]c", "[", "]", 1, false, ""},
        {"no end marker after the start", "]a[b", "[", "]", 1, false, ""},
        {"missing start marker", "a]b", "[", "]", 1, false, ""},
        {"same marker on both sides", "x|mid|y", "|", "|", 1, false, "mid"},
        {"quote marker on both sides", "k=\"word\";", QUOTE_MARKER, QUOTE_MARKER, 1, false, "word"},
        {"quote marker inside a longer marker", "{\"id\":42,", "\"id" + QUOTE_MARKER + ":", ",", 1,
         false, "42"},
        {"case ignored", "<TITLE>t</Title>", "<title>", "</title>", 1, true, "t"},
        {"case kept", "<TITLE>t</title>", "<title>", "</title>", 1, false, ""},
        {"Chinese markers", ROOM + OPEN + LIVE + CLOSE + TITLE, OPEN, CLOSE, 1, false, LIVE},
        {"end marker only inside a character", "[\x95\x5C]", "[", "\\", 1, false, ""},
        {"cut keeps a backslash-looking character", "<\x95\x5C>\\", "<", "\\", 1, false,
         "\x95\x5C>"}};
    for (const BetweenCase& c : cases) {
        EXPECT_EQ(text_between(c.text, c.start_marker, c.end_marker, c.start, c.ignore_case),
                  c.expected)
            << c.what;
    }
}

struct BeforeCase {
    const char* what;
    TextValue text;
    TextValue marker;
    int32_t start;
    bool ignore_case;
    TextValue expected;
};

TEST(TextBefore, CutsFromFirstByteToMarker) {
    const BeforeCase cases[] = {
        {"plain", "title,address", ",", 1, false, "title"},
        {"missing marker gives nothing", "title", ",", 1, false, ""},
        {"start of zero counts as one", ",x", ",", 0, false, ""},
        {"negative start counts as one", "a,b", ",", -3, false, "a"},
        {"later start still cuts from the first byte", "a,b,c", ",", 3, false, "a,b"},
        {"case ignored", "nameXvalue", "x", 1, true, "name"},
        {"Chinese text", TITLE + FULL_COMMA + ADDRESS, FULL_COMMA, 1, false, TITLE},
        {"comma-looking second byte skipped",
         "\x81\x2C"
         "a,b",
         ",", 1, false,
         "\x81\x2C"
         "a"}};
    for (const BeforeCase& c : cases) {
        EXPECT_EQ(text_before(c.text, c.marker, c.start, c.ignore_case), c.expected) << c.what;
    }
}

struct AfterLastCase {
    const char* what;
    TextValue text;
    TextValue marker;
    Optional<int32_t> limit;
    TextValue expected;
};

TEST(TextAfterLast, CutsAfterLastMarker) {
    const AfterLastCase cases[] = {
        {"last path component", "C:\\" + MEDIA + "\\" + CLIP + ".mp4", "\\", {}, CLIP + ".mp4"},
        {"limit ignores later markers", "a\\b\\c", "\\", 4, "b\\c"},
        {"missing marker", "abc", "\\", {}, ""},
        {"marker at the end", "abc\\", "\\", {}, ""},
        {"folder whose name ends in a backslash byte", "D:\\\x95\x5C", "\\", {}, "\x95\x5C"},
        {"multi-byte marker", "a--b--c", "--", {}, "c"}};
    for (const AfterLastCase& c : cases) {
        EXPECT_EQ(text_after_last(c.text, c.marker, c.limit), c.expected) << c.what;
    }
}

TEST(TextAfterLastCase, FoldsAsciiWhenAsked) {
    EXPECT_EQ(text_after_last("x.MP4.mp4", ".mp4", {}, true), "");
    EXPECT_EQ(text_after_last("x.MP4.tail", ".mp4", {}, true), ".tail");
    EXPECT_EQ(text_after_last("x.MP4.tail", ".mp4", {}, false), "");
}

}  // namespace

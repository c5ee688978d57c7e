// Cutting texts between, before and after markers.
#include <gtest/gtest.h>

#include <vector>

#include "player/web/text.h"

namespace {

// In markers this stands for a double quote: the quote-marker cases below cut at the real quote
// characters.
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

// start is the 1-based byte at which the search for the start marker begins. In "[x][y]", starting
// at 2 passes the first "[" and cuts "y".
struct BetweenCase {
    const char* what;
    TextValue text;
    TextValue start_marker;
    TextValue end_marker;
    int32_t start;
    bool ignore_case;
    TextValue expected;
};

// Markers are matched only at character starts. A 0x5C that is a character's second byte is never
// an end marker, so the cut runs on to the real backslash.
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

// A max_length of 0 sets no limit. With 3, "abc" of length 3 is dropped while "ab" and "a" are
// kept.
struct BetweenAllCase {
    const char* what;
    TextValue text;
    TextValue start_marker;
    TextValue end_marker;
    bool ignore_case;
    int32_t max_length;
    TextValue prefix;
    TextValue suffix;
    bool keep_start;
    bool keep_end;
    int32_t start;
    std::vector<TextValue> expected;
};

// In "[x[y]" the second start is searched after the first start, not after its end. The inner "["
// therefore begins a second item inside the first.
TEST(TextsBetweenAll, CollectsEveryItemInOrder) {
    const BetweenAllCase cases[] = {
        {"each pair", "<a>1</a><a>2</a>", "<a>", "</a>", false, 0, "", "", false, false, 1, {"1", "2"}},
        {"items overlap: the next start is searched after the last start", "[x[y]", "[", "]", false,
         0, "", "", false, false, 1, {"x[y", "y"}},
        {"a start without an end after it ends the search", "[a][b", "[", "]", false, 0, "", "",
         false, false, 1, {"a"}},
        {"adjacent markers give an empty item", "[]", "[", "]", false, 0, "", "", false, false, 1, {""}},
        {"prefix and suffix", "[a][b]", "[", "]", false, 0, "<", ">", false, false, 1, {"<a>", "<b>"}},
        {"kept markers go around prefix and suffix", "[a]", "[", "]", false, 0, "p", "s", true, true,
         1, {"[pas]"}},
        {"max length keeps only shorter items", "[ab][abc][a]", "[", "]", false, 3, "", "", false,
         false, 1, {"ab", "a"}},
        {"case ignored", "<A>1</a><a>2</A>", "<a>", "</a>", true, 0, "", "", false, false, 1, {"1", "2"}},
        {"case kept", "<A>1</a><a>2</A>", "<a>", "</a>", false, 0, "", "", false, false, 1, {}},
        {"start position", "[a][b]", "[", "]", false, 0, "", "", false, false, 3, {"b"}},
        {"start position below 1 counts as 1", "[a]", "[", "]", false, 0, "", "", false, false, -5,
         {"a"}},
        {"no marker inside a character", "[\x95\x5B]" + OPEN + LIVE + CLOSE, OPEN, CLOSE, false, 0, "",
         "", false, false, 1, {LIVE}},
        {"end marker only inside a character", "[\x95\x5D]", "[", "]", false, 0, "", "", false, false,
         1, {"\x95\x5D"}},
        {"empty start marker finds nothing", "abc", "", "c", false, 0, "", "", false, false, 1, {}},
    };
    // The vector is pre-filled so the expected lists show that old contents are cleared. The
    // returned count must equal the number of items.
    for (const BetweenAllCase& c : cases) {
        std::vector<TextValue> out = {"left over"};
        const int32_t count = texts_between_all(c.text, c.start_marker, c.end_marker, out, c.ignore_case,
                                                c.max_length, c.prefix, c.suffix, c.keep_start,
                                                c.keep_end, c.start);
        EXPECT_EQ(out, c.expected) << c.what;
        EXPECT_EQ(count, static_cast<int32_t>(c.expected.size())) << c.what;
    }
}

// Many start markers before one far end marker: each item reaches that end, so the items would
// grow with the square of the text; they stop at the limit, quickly.
TEST(TextsBetweenAll, OverlappingItemsStopAtTheLimit) {
    // Item i holds the starts after it plus the 1000 x's. Without the cap the items would total
    // about 2×10^10 bytes.
    const size_t starts = 200000;
    TextValue text(starts, '[');
    text += TextValue(1000, 'x') + "]";
    std::vector<TextValue> out;
    texts_between_all(text, "[", "]", out);
    size_t total = 0;
    for (const TextValue& item : out) total += item.size();
    EXPECT_LE(total, TEXTS_BETWEEN_ALL_LIMIT);
    EXPECT_GT(out.size(), 0u);
    EXPECT_LT(out.size(), starts);
    // Neighbouring items differ by one leading "[": the second begins one byte later and ends at
    // the same end marker.
    EXPECT_EQ(out[1], out[0].substr(1));
}

// The cut always begins at the first byte; start moves only where the marker search begins, and
// values below 1 count as 1.
struct BeforeCase {
    const char* what;
    TextValue text;
    TextValue marker;
    int32_t start;
    bool ignore_case;
    TextValue expected;
};

// "\x81\x2C" is one character whose second byte looks like a comma. The comma that counts is the
// real one at byte 4, giving "\x81\x2Ca".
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

// An empty limit searches the whole text.
struct AfterLastCase {
    const char* what;
    TextValue text;
    TextValue marker;
    Optional<int32_t> limit;
    TextValue expected;
};

// With a limit of 4 in "a\b\c", the backslash at byte 4 is not taken, only the one at byte 2, so
// the cut is "b\c". In the folder case the last 0x5C is a second byte, so the cut follows the real
// backslash.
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

// Folding finds ".mp4" at the very end and leaves nothing after it. Without folding "x.MP4.tail"
// holds no lower-case marker, so the result is empty as for a missing marker.
TEST(TextAfterLastCase, FoldsAsciiWhenAsked) {
    EXPECT_EQ(text_after_last("x.MP4.mp4", ".mp4", {}, true), "");
    EXPECT_EQ(text_after_last("x.MP4.tail", ".mp4", {}, true), ".tail");
    EXPECT_EQ(text_after_last("x.MP4.tail", ".mp4", {}, false), "");
}

}  // namespace

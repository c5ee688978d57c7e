// Code page 936 aware searching: matches never begin on the second byte of a two-byte
// character, and case folding touches single-byte ASCII letters only.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

// Two-byte characters whose second byte looks like ASCII: "\x95\x5C" ends in a backslash,
// "\x81\x41" in "A", "\x81\x61" in "a", "\xB0\x40" in "@".
struct FindCase {
    const char* what;
    TextValue text;
    TextValue needle;
    int32_t start;
    bool ignore_case;
    int32_t expected;
};

class FindText : public testing::TestWithParam<FindCase> {};

TEST_P(FindText, ReportsFirstMatchOnCharacterStart) {
    const FindCase& c = GetParam();
    EXPECT_EQ(find_text(c.text, c.needle, c.start, c.ignore_case), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FindText, testing::Values(
    FindCase{"plain", "abcabc", "c", 1, false, 3},
    FindCase{"from a later start", "abcabc", "c", 4, false, 6},
    FindCase{"start on the match", "abcabc", "c", 3, false, 3},
    FindCase{"start below one counts as one", "abc", "a", -5, false, 1},
    FindCase{"start beyond the end", "abc", "a", 9, false, -1},
    FindCase{"missing", "abc", "x", 1, false, -1},
    FindCase{"empty needle", "abc", "", 1, false, -1},
    FindCase{"empty text", "", "a", 1, false, -1},
    FindCase{"needle longer than text", "ab", "abc", 1, false, -1},
    FindCase{"backslash inside a character skipped", "a\x95\x5C" "b\\c", "\\", 1, false, 5},
    FindCase{"only a character's second byte", "\x95\x5C", "\\", 1, false, -1},
    FindCase{"start on a second byte", "\x95\x5C\\", "\\", 2, false, 3},
    FindCase{"letter inside a character skipped", "\x81\x41" "A", "A", 1, false, 3},
    FindCase{"case folds single-byte letters", "xYz", "y", 1, true, 2},
    FindCase{"case kept when asked", "xYz", "y", 1, false, -1},
    FindCase{"second byte never folded", "\x81\x61", "\x81\x41", 1, true, -1},
    FindCase{"second byte matched exactly", "a\x81\x61", "\x81\x61", 1, true, 2},
    FindCase{"Chinese needle", "\xD6\xD0\xCE\xC4\xBA\xCD\xD6\xD0\xCE\xC4", "\xBA\xCD", 1, false, 5},  // 中文和中文 和
    FindCase{"Chinese needle from a later start", "\xD6\xD0\xCE\xC4\xBA\xCD\xD6\xD0\xCE\xC4", "\xD6\xD0", 2, false, 7},  // 中文和中文 中
    FindCase{"at sign inside a character", "\xB0\x40@", "@", 1, false, 3},
    FindCase{"lead byte at the very end", "ab\x95", "\x95", 1, false, 3}));

struct FindLastCase {
    const char* what;
    TextValue text;
    TextValue needle;
    Optional<int32_t> limit;
    bool ignore_case;
    int32_t expected;
};

class FindLastText : public testing::TestWithParam<FindLastCase> {};

TEST_P(FindLastText, ReportsLastMatchWhollyBeforeLimit) {
    const FindLastCase& c = GetParam();
    EXPECT_EQ(find_last_text(c.text, c.needle, c.limit, c.ignore_case), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FindLastText, testing::Values(
    FindLastCase{"whole text", "a\\b\\c", "\\", {}, false, 4},
    FindLastCase{"limit excludes a match at the limit", "a\\b\\c", "\\", 4, false, 2},
    FindLastCase{"limit just after a match", "a\\b\\c", "\\", 5, false, 4},
    FindLastCase{"marker straddling the limit", "abXYc", "XY", 4, false, -1},
    FindLastCase{"marker ending right before the limit", "abXYc", "XY", 5, false, 3},
    FindLastCase{"limit of one", "\\a", "\\", 1, false, -1},
    FindLastCase{"limit beyond the end", "a\\b", "\\", 100, false, 2},
    FindLastCase{"second byte backslash skipped", "\\a\x95\x5C", "\\", {}, false, 1},
    FindLastCase{"case folded", "aXbx", "X", {}, true, 4},
    FindLastCase{"empty needle", "abc", "", {}, false, -1}));

}  // namespace

// Code page 936 aware searching: matches never begin on the second byte of a two-byte
// character, and case folding touches single-byte ASCII letters only.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

const TextValue ZHONG = "\xD6\xD0";  // 中
const TextValue WEN = "\xCE\xC4";    // 文
const TextValue HE = "\xBA\xCD";     // 和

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

TEST(FindText, ReportsFirstMatchOnCharacterStart) {
    const FindCase cases[] = {
        {"plain", "abcabc", "c", 1, false, 3},
        {"from a later start", "abcabc", "c", 4, false, 6},
        {"start on the match", "abcabc", "c", 3, false, 3},
        {"start below one counts as one", "abc", "a", -5, false, 1},
        {"start beyond the end", "abc", "a", 9, false, -1},
        {"missing", "abc", "x", 1, false, -1},
        {"empty needle", "abc", "", 1, false, -1},
        {"empty text", "", "a", 1, false, -1},
        {"needle longer than text", "ab", "abc", 1, false, -1},
        {"backslash inside a character skipped",
         "a\x95\x5C"
         "b\\c",
         "\\", 1, false, 5},
        {"only a character's second byte", "\x95\x5C", "\\", 1, false, -1},
        {"start on a second byte", "\x95\x5C\\", "\\", 2, false, 3},
        {"letter inside a character skipped", "\x81\x41\x41", "A", 1, false, 3},
        {"case folds single-byte letters", "xYz", "y", 1, true, 2},
        {"case kept when asked", "xYz", "y", 1, false, -1},
        {"second byte never folded", "\x81\x61", "\x81\x41", 1, true, -1},
        {"second byte matched exactly", "a\x81\x61", "\x81\x61", 1, true, 2},
        {"Chinese needle", ZHONG + WEN + HE + ZHONG + WEN, HE, 1, false, 5},
        {"Chinese needle from a later start", ZHONG + WEN + HE + ZHONG + WEN, ZHONG, 2, false, 7},
        {"at sign inside a character", "\xB0\x40@", "@", 1, false, 3},
        {"lead byte at the very end", "ab\x95", "\x95", 1, false, 3}};
    for (const FindCase& c : cases) {
        EXPECT_EQ(find_text(c.text, c.needle, c.start, c.ignore_case), c.expected) << c.what;
    }
}

struct FindLastCase {
    const char* what;
    TextValue text;
    TextValue needle;
    Optional<int32_t> limit;
    bool ignore_case;
    int32_t expected;
};

TEST(FindLastText, ReportsLastMatchWhollyBeforeLimit) {
    const FindLastCase cases[] = {
        {"whole text", "a\\b\\c", "\\", {}, false, 4},
        {"limit excludes a match at the limit", "a\\b\\c", "\\", 4, false, 2},
        {"limit just after a match", "a\\b\\c", "\\", 5, false, 4},
        {"marker straddling the limit", "abXYc", "XY", 4, false, -1},
        {"marker ending right before the limit", "abXYc", "XY", 5, false, 3},
        {"limit of one", "\\a", "\\", 1, false, -1},
        {"limit beyond the end", "a\\b", "\\", 100, false, 2},
        {"second byte backslash skipped", "\\a\x95\x5C", "\\", {}, false, 1},
        {"case folded", "aXbx", "X", {}, true, 4},
        {"empty needle", "abc", "", {}, false, -1}};
    for (const FindLastCase& c : cases) {
        EXPECT_EQ(find_last_text(c.text, c.needle, c.limit, c.ignore_case), c.expected) << c.what;
    }
}

}  // namespace

// Several find-and-replace pairs in one call.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

const TextValue A_CHAR = "\x81\x61";         // second byte "a"
const TextValue LIVE = "\xD6\xB1\xB2\xA5";   // 直播
const TextValue COLON = "\xA3\xBA";          // ：
const TextValue TIGER = "\xBB\xA2\xD1\xC0";  // 虎牙

struct ReplaceCase {
    const char* what;
    TextValue text;
    Optional<int32_t> count;
    int32_t start;
    bool case_sensitive;
    TextValue find1, replacement1, find2, replacement2;
    TextValue expected;
};

TEST(ReplaceTextPairs, AppliesPairsInOrder) {
    const ReplaceCase cases[] = {
        {"every occurrence", "a-b-c", {}, 1, false, "-", "+", "", "", "a+b+c"},
        {"case ignored by default", "aXbx", {}, 1, false, "x", "_", "", "", "a_b_"},
        {"case kept when asked", "aXbx", {}, 1, true, "x", "_", "", "", "aXb_"},
        {"count of one per pair", "a-b-c a_b_c", 1, 1, false, "-", "+", "_", "=", "a+b-c a=b_c"},
        {"count of zero", "a-b", 0, 1, false, "-", "+", "", "", "a-b"},
        {"bytes before the start stay", "-a-b-", {}, 3, false, "-", "+", "", "", "-a+b+"},
        {"start of zero counts as one", "-a", {}, 0, false, "-", "+", "", "", "+a"},
        {"start beyond the end", "-a", {}, 9, false, "-", "+", "", "", "-a"},
        {"second pair sees the first's result", "ab", {}, 1, false, "a", "b", "b", "c", "cc"},
        {"replaced text is not rescanned", "aa", {}, 1, false, "a", "aa", "", "", "aaaa"},
        {"matches do not overlap", "aaa", {}, 1, false, "aa", "b", "", "", "ba"},
        {"empty find changes nothing", "abc", {}, 1, false, "", "x", "", "", "abc"},
        {"omitted replacement removes", "a\r\nb\r\n", {}, 1, false, "\r\n", "", "", "", "ab"},
        {"second byte backslash kept", "\x95\x5C\\", {}, 1, false, "\\", "/", "", "", "\x95\x5C/"},
        {"second byte letter kept while folding",
         A_CHAR + "A",
         {},
         1,
         false,
         "a",
         "b",
         "",
         "",
         A_CHAR + "b"},
        {"Chinese pairs",
         LIVE + COLON + TIGER,
         {},
         1,
         false,
         LIVE,
         "live",
         COLON,
         ":",
         "live:" + TIGER}};
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(replace_text_pairs(c.text, c.count, c.start, c.case_sensitive, c.find1,
                                     c.replacement1, c.find2, c.replacement2),
                  c.expected)
            << c.what;
    }
}

TEST(ReplaceTextPairsFive, AllFivePairsApply) {
    EXPECT_EQ(
        replace_text_pairs("12345", {}, 1, false, "1", "a", "2", "b", "3", "c", "4", "d", "5", "e"),
        "abcde");
}

}  // namespace

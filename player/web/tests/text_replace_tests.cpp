// Several find-and-replace pairs in one call.
#include <gtest/gtest.h>

#include "player/web/text.h"

namespace {

struct ReplaceCase {
    const char* what;
    TextValue text;
    Optional<int32_t> count;
    int32_t start;
    bool case_sensitive;
    TextValue find1, replacement1, find2, replacement2;
    TextValue expected;
};

class ReplaceTextPairs : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTextPairs, AppliesPairsInOrder) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(replace_text_pairs(c.text, c.count, c.start, c.case_sensitive, c.find1,
                                 c.replacement1, c.find2, c.replacement2),
              c.expected)
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceTextPairs, testing::Values(
    ReplaceCase{"every occurrence", "a-b-c", {}, 1, false, "-", "+", "", "", "a+b+c"},
    ReplaceCase{"case ignored by default", "aXbx", {}, 1, false, "x", "_", "", "", "a_b_"},
    ReplaceCase{"case kept when asked", "aXbx", {}, 1, true, "x", "_", "", "", "aXb_"},
    ReplaceCase{"count of one per pair", "a-b-c a_b_c", 1, 1, false, "-", "+", "_", "=",
                "a+b-c a=b_c"},
    ReplaceCase{"count of zero", "a-b", 0, 1, false, "-", "+", "", "", "a-b"},
    ReplaceCase{"bytes before the start stay", "-a-b-", {}, 3, false, "-", "+", "", "", "-a+b+"},
    ReplaceCase{"start of zero counts as one", "-a", {}, 0, false, "-", "+", "", "", "+a"},
    ReplaceCase{"start beyond the end", "-a", {}, 9, false, "-", "+", "", "", "-a"},
    ReplaceCase{"second pair sees the first's result", "ab", {}, 1, false, "a", "b", "b", "c",
                "cc"},
    ReplaceCase{"replaced text is not rescanned", "aa", {}, 1, false, "a", "aa", "", "", "aaaa"},
    ReplaceCase{"matches do not overlap", "aaa", {}, 1, false, "aa", "b", "", "", "ba"},
    ReplaceCase{"empty find changes nothing", "abc", {}, 1, false, "", "x", "", "", "abc"},
    ReplaceCase{"omitted replacement removes", "a\r\nb\r\n", {}, 1, false, "\r\n", "", "", "",
                "ab"},
    ReplaceCase{"second byte backslash kept", "\x95\x5C\\", {}, 1, false, "\\", "/", "", "",
                "\x95\x5C/"},
    ReplaceCase{"second byte letter kept while folding", "\x81\x61" "A", {}, 1, false, "a", "b",
                "", "", "\x81\x61" "b"},
    ReplaceCase{"Chinese pairs", "\xD6\xB1\xB2\xA5\xA3\xBA\xBB\xA2\xD1\xC0", {}, 1, false, "\xD6\xB1\xB2\xA5", "live", "\xA3\xBA", ":",  // 直播：虎牙 直播 ：
                "live:\xBB\xA2\xD1\xC0"}));  // 虎牙

TEST(ReplaceTextPairsFive, AllFivePairsApply) {
    EXPECT_EQ(replace_text_pairs("12345", {}, 1, false, "1", "a", "2", "b", "3", "c", "4", "d",
                                 "5", "e"),
              "abcde");
}

}  // namespace

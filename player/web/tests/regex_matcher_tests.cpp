// Regular-expression matching through the platform's script object: options, match texts and
// byte positions in code page 936 subjects, capture groups, replacement forms, bad patterns.
#include <gtest/gtest.h>

#include <vector>

#include "player/web/regex_matcher.h"

namespace {

// Four bytes making two double-byte characters. Put in front of "a1", it moves that match to byte
// offset 4 while only two characters come before it.
const TextValue CHINESE = "\xD6\xD0\xCE\xC4";  // 中文
// Each record is a 6-byte label followed by a 4-byte name, and the first record ends in a 2-byte
// comma. The second record therefore starts at byte 12 and its name at byte 18.
const TextValue NAMES =
    "\xC3\xFB\xD7\xD6\xA3\xBA\xD5\xC5\xC8\xFD\xA3\xAC"          // 名字：张三，
    "\xC3\xFB\xD7\xD6\xA3\xBA\xC0\xEE\xCB\xC4";                 // 名字：李四
const TextValue NAME_PATTERN = "\xC3\xFB\xD7\xD6\xA3\xBA(..)";  // 名字：(..)
const TextValue SECOND_NAME = "\xC0\xEE\xCB\xC4";               // 李四

// Match numbers are 1-based, so the loop runs from 1 through match_count inclusive.
std::vector<TextValue> all_matches(const RegexMatcher& matcher) {
    std::vector<TextValue> texts;
    for (int32_t i = 1; i <= matcher.match_count(); ++i) texts.push_back(matcher.match_text(i));
    return texts;
}

TEST(RegexMatcher, CollectsEveryDigit) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("[0-9]", "a1b22"));
    EXPECT_EQ(all_matches(matcher), (std::vector<TextValue>{"1", "2", "2"}));
    // The position starts at a value the matcher never writes, so the test can see that it was
    // set. Positions are 0-based byte offsets: in "a1b22" the second match is the first "2", at
    // offset 3.
    int32_t position = -5;
    EXPECT_EQ(matcher.match_text(2, &position), "2");
    EXPECT_EQ(position, 3);
}

// Offsets count code page bytes, not characters. "a1" follows the 4 bytes of CHINESE, so its
// offset is 4 and not 2.
TEST(RegexMatcher, PositionsCountCodePageBytes) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("[a-z]\\d", CHINESE + "a1"));
    int32_t position = -1;
    EXPECT_EQ(matcher.match_text(1, &position), "a1");
    EXPECT_EQ(position, 4);

    // The second match starts after the 12 bytes of the first record. Its group starts after the
    // 6-byte label, at 12 + 6 = 18.
    ASSERT_TRUE(matcher.create(NAME_PATTERN, NAMES));
    ASSERT_EQ(matcher.match_count(), 2);
    EXPECT_EQ(matcher.match_text(2, &position), NAME_PATTERN.substr(0, 6) + SECOND_NAME);
    EXPECT_EQ(position, 12);
    EXPECT_EQ(matcher.submatch_text(2, 1, &position), SECOND_NAME);
    EXPECT_EQ(position, 18);
}

// A byte-wise search would find the 0x5C at offset 1, which belongs to the first character. The
// group must report offset 2.
TEST(RegexMatcher, GroupPositionNeverStartsInsideACharacter) {
    // The first character's second byte is a backslash; the group is the real one after it.
    RegexMatcher matcher;
    // In C++ source this is the pattern (.)(\\): any one character, then a literal backslash.
    ASSERT_TRUE(matcher.create("(.)(\\\\)", "\x95\x5C\\"));
    int32_t position = -1;
    EXPECT_EQ(matcher.submatch_text(1, 2, &position), "\\");
    EXPECT_EQ(position, 2);
}

// Both calls give the same text, so replace with no argument works like an empty replacement.
TEST(RegexMatcher, RemovesLineBreaksOfEmptyLines) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("(?:^\r|\n$)", "a\r\n\r\nb\r\nc"));
    EXPECT_EQ(matcher.replace(""), "a\r\nb\r\nc");
    EXPECT_EQ(matcher.replace(), "a\r\nb\r\nc");
}

// The fields follow the order of create's arguments after the subject: case_sensitive, multiline,
// global.
struct OptionCase {
    const char* what;
    TextValue pattern;
    TextValue subject;
    bool case_sensitive;
    bool multiline;
    bool global;
    std::vector<TextValue> matches;
};

// In the dot case "cd" gives nothing because it does not start with "a". The dot stops at both LF
// and CR, so only two "ab" matches remain.
TEST(RegexOptions, FindTheExpectedMatches) {
    const OptionCase cases[] = {
        {"case ignored by default", "a", "Aa", false, true, true, {"A", "a"}},
        {"case kept when asked", "a", "Aa", true, true, true, {"a"}},
        {"line starts after LF", "^\\w", "a\nb", false, true, true, {"a", "b"}},
        {"line starts after CR", "^\\w", "a\rb", false, true, true, {"a", "b"}},
        {"line ends before CR LF", "\\w$", "a\r\nb", false, true, true, {"a", "b"}},
        {"one line when multi-line is off", "^\\w", "a\nb", false, false, true, {"a"}},
        {"first match only when not global", "\\d", "1 2 3", false, true, false, {"1"}},
        {"dot stops at line ends", "a.+", "ab\ncd\rab", false, true, true, {"ab", "ab"}},
        {"dot takes a whole Chinese character",
         "a.b",
         "a\xD6\xD0"
         "b",
         false,
         true,
         true,
         {"a\xD6\xD0"
          "b"}},
        {"non-capturing group and alternation",
         "(?:ab|cd)+",
         "xabcdy",
         false,
         true,
         true,
         {"abcd"}}};
    // Each case gets a fresh matcher, so nothing carries over from the case before it.
    for (const OptionCase& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.create(c.pattern, c.subject, c.case_sensitive, c.multiline, c.global))
            << c.what;
        EXPECT_EQ(all_matches(matcher), c.matches) << c.what;
    }
}

// The replacement text may hold forms: $n for a group, $& for the whole match, $` and $' for the
// text before and after the match, and $$ for a dollar sign.
struct ReplaceCase {
    TextValue pattern;
    TextValue subject;
    bool global;
    TextValue replacement;
    TextValue expected;
};

// "$10$1" reads a two-digit group number: group 10 is "j" and group 1 is "a", giving "ja". With
// global off only the first digit is replaced.
TEST(RegexReplace, ExpandsReplacementForms) {
    const ReplaceCase cases[] = {
        {"(\\w+)@(\\w+)", "me@host", true, "$2 at $1", "host at me"},
        {"(\\w+)@(\\w+)", "me@host", true, "[$&]", "[me@host]"},
        {"@", "me@host", true, "<$`|$'>", "me<me|host>host"},
        {"@", "me@host", true, "$$", "me$host"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", true, "$10$1", "ja"},
        {"\\d", "1 2 3", false, "#", "# 2 3"},
        {"\\d", "1 2 3", true, "#", "# # #"},
        {"\xD5\xC5\xC8\xFD", NAMES, true, "\xC0\xEE\xCB\xC4",  // 张三 -> 李四
         "\xC3\xFB\xD7\xD6\xA3\xBA\xC0\xEE\xCB\xC4\xA3\xAC"
         "\xC3\xFB\xD7\xD6\xA3\xBA\xC0\xEE\xCB\xC4"}};
    // Every case runs with case ignored and multi-line on; only global varies.
    for (const ReplaceCase& c : cases) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.create(c.pattern, c.subject, false, true, c.global));
        EXPECT_EQ(matcher.replace(c.replacement), c.expected) << c.replacement;
    }
}

// The optional third group takes part only in "you@web!". That match starts at offset 8, so "web"
// is at 12.
TEST(RegexMatcher, ReadsCaptureGroups) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("(\\w+)@(\\w+)(!)?", "me@host you@web!"));
    ASSERT_EQ(matcher.match_count(), 2);
    // The count is the number of groups in the pattern, not the number that took part in a match.
    EXPECT_EQ(matcher.submatch_count(), 3);
    int32_t position = -1;
    EXPECT_EQ(matcher.submatch_text(2, 2, &position), "web");
    EXPECT_EQ(position, 12);
    EXPECT_EQ(matcher.submatch_text(2, 3), "!");
    EXPECT_EQ(matcher.submatch_text(1, 3, &position), "");  // took part in no match
    EXPECT_EQ(position, -1);
    // Group 4 is past the group count and group 0 is not a capture group, so both give empty text.
    EXPECT_EQ(matcher.submatch_text(1, 4), "");
    EXPECT_EQ(matcher.submatch_text(1, 0), "");
    // There are only two matches, so match 3 gives empty text and offset -1.
    EXPECT_EQ(matcher.submatch_text(3, 1, &position), "");
    EXPECT_EQ(position, -1);
}

// With no match, positions are reset to -1 and replace returns the subject unchanged.
TEST(RegexMatcher, OutOfRangeMatchesAreEmpty) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create("z", "abc"));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.submatch_count(), 0);
    int32_t position = 7;
    EXPECT_EQ(matcher.match_text(1, &position), "");
    EXPECT_EQ(position, -1);
    EXPECT_EQ(matcher.match_text(0), "");
    EXPECT_EQ(matcher.replace("x"), "abc");
}

// A create that succeeds comes first. This shows that a failing create also drops the matches made
// earlier, not only that it finds none.
TEST(RegexMatcher, InvalidPatternLeavesNoMatches) {
    for (const TextValue pattern : {"(a", "a)", "[b", "*a", "a{2,1}"}) {
        RegexMatcher matcher;
        ASSERT_TRUE(matcher.create("a", "a"));
        EXPECT_FALSE(matcher.create(pattern, "aaa")) << pattern;
        EXPECT_EQ(matcher.match_count(), 0) << pattern;
        EXPECT_EQ(matcher.match_text(1), "") << pattern;
        EXPECT_EQ(matcher.submatch_count(), 0) << pattern;
    }
}

// With the sixth argument true, each quote marker in the pattern becomes a double quote before
// matching, and pattern() reports the rewritten text.
TEST(RegexMatcher, QuoteMarkerBecomesADoubleQuote) {
    const TextValue marked =
        "#\xD2\xFD\xBA\xC5"
        "a#\xD2\xFD\xBA\xC5";  // #引号a#引号
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.create(marked, "x\"a\"y", false, true, true, true));
    EXPECT_EQ(all_matches(matcher), (std::vector<TextValue>{"\"a\""}));
    EXPECT_EQ(matcher.pattern(), "\"a\"");

    // Without that flag the marker is matched as it stands and finds nothing in the subject.
    ASSERT_TRUE(matcher.create(marked, "x\"a\"y"));
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.pattern(), marked);
}

// The subject is empty before any create, so replace has nothing to return.
TEST(RegexMatcher, EmptyBeforeTheFirstCreate) {
    const RegexMatcher matcher;
    EXPECT_EQ(matcher.pattern(), "");
    EXPECT_EQ(matcher.match_count(), 0);
    EXPECT_EQ(matcher.match_text(1), "");
    EXPECT_EQ(matcher.replace("x"), "");
}

// The copy is taken before the second create. It still lists the digits of "a1b2" and replaces in
// that subject, while the original now holds the three letters of "xyz".
TEST(RegexMatcher, CopySharesMatchesAndKeepsThemAfterTheOriginalMovesOn) {
    RegexMatcher original;
    ASSERT_TRUE(original.create("\\d", "a1b2"));
    const RegexMatcher copy = original;
    ASSERT_TRUE(original.create("[a-z]", "xyz"));
    EXPECT_EQ(all_matches(copy), (std::vector<TextValue>{"1", "2"}));
    EXPECT_EQ(copy.replace("#"), "a#b#");
    EXPECT_EQ(original.match_count(), 3);
}

}  // namespace

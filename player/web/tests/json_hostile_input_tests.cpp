// Input a server may send to hurt the parser: deep nesting, truncation, huge numbers and texts,
// zero bytes, broken code page 936.
#include "player/web/json.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds depth openings, a 1, then depth closings. For example, nested(2, "[", "]") gives "[[1]]".
std::string nested(int depth, const char* open, const char* close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// Nesting up to JSON_MAX_DEPTH parses, and one level more fails, both for arrays and for objects
// with an unquoted or empty quoted name. A failed parse leaves a document that writes "null".
TEST(JsonHostileInput, NestingIsBounded) {
    struct Case {
        int depth;
        const char* open;
        const char* close;
        bool parsed;
    };
    const Case cases[] = {
        {JSON_MAX_DEPTH, "[", "]", true},   {JSON_MAX_DEPTH + 1, "[", "]", false},
        {JSON_MAX_DEPTH, "{a:", "}", true}, {JSON_MAX_DEPTH + 1, "{a:", "}", false},
        {1000000, "[", "]", false},         {1000000, "{'':", "}", false},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        EXPECT_EQ(doc.parse(nested(c.depth, c.open, c.close)), c.parsed) << c.depth << c.open;
        if (!c.parsed) {
            EXPECT_EQ(doc.to_text(), "null");
        }
    }
    JsonDocument unclosed;
    // A million openings with no closings must end in failure as well.
    EXPECT_FALSE(unclosed.parse(std::string(1000000, '[')));
}

// Any write that would push the tree past JSON_MAX_DEPTH leaves it as it was. Setting a[0] keeps
// the old shallower value, and pushing the deepest array under "b" leaves b absent, which reads as
// JSON_NULL.
TEST(JsonHostileInput, WritesCannotDeepenPastTheBound) {
    JsonDocument doc;
    const std::string deepest = nested(JSON_MAX_DEPTH - 1, "[", "]");
    doc.set_value("a", deepest);
    EXPECT_EQ(doc.type_of("a"), JSON_ARRAY);
    doc.set_value("a[0]", deepest);
    EXPECT_EQ(doc.type_of("a[0][0]"), JSON_ARRAY);
    EXPECT_EQ(doc.get_json("a[0]"), nested(JSON_MAX_DEPTH - 2, "[", "]"));
    doc.array_push(deepest, "b", true);
    EXPECT_EQ(doc.type_of("b"), JSON_NULL);
    // The whole tree still writes and reads back.
    JsonDocument again;
    EXPECT_TRUE(again.parse(doc.to_text()));
}

TEST(JsonHostileInput, EveryTruncationFails) {
    const std::string text =
        R"({"data":{"list":[{"id":12,"name":"\u4e2d\u6587",'t':1.5e3,"ok":true},null]}})";
    for (std::size_t length = 0; length < text.size(); ++length) {
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(text.substr(0, length))) << length;
        EXPECT_EQ(doc.get_text("data.list[0].id"), "");
    }
    JsonDocument doc;
    EXPECT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.get_text("data.list[0].name"), "中文");
}

// Numbers too large give Infinity, numbers too small give 0 or -0, and a fraction with many nines
// rounds to 1.
TEST(JsonHostileInput, HugeNumbers) {
    const std::string digits(100000, '9');
    const std::string cases[] = {digits,
                                 "-" + digits,
                                 "0." + digits,
                                 digits + "e-100000",
                                 "1e99999999999999999999",
                                 "1e-99999999999999999999",
                                 "-1e-99999999999999999999",
                                 "0e999999"};
    const char* texts[] = {"Infinity", "-Infinity", "1", "1", "Infinity", "0", "-0", "0"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        JsonDocument doc;
        doc.set_value("n", cases[i]);
        EXPECT_EQ(doc.get_text("n"), texts[i]) << i;
    }
}

TEST(JsonHostileInput, LongTextsAndArrays) {
    std::string text = "['";
    text.append(4 << 20, 'x');
    text += "',";
    for (int i = 0; i < 200000; ++i) text += "0,";
    text += "\"\\u4e2d\"]";
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    // 200002 counts the long text, the 200000 zeros and the final escaped text.
    EXPECT_EQ(doc.member_count(), 200002);
    EXPECT_EQ(doc.get_text("[0]").size(), std::size_t{4} << 20);
    EXPECT_EQ(doc.get_text("[200001]"), "中");
}

// Each repeated name replaces the last stored value, so the object ends with one a, holding the
// last value, and b.
TEST(JsonHostileInput, RepeatedNamesCollapse) {
    std::string text = "{";
    for (int i = 0; i < 100000; ++i) text += "a:" + std::to_string(i) + ",";
    text += "b:1}";
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.member_count(), 2);
    EXPECT_EQ(doc.get_text("a"), "99999");
}

TEST(JsonHostileInput, ZeroBytesEndTheText) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool parsed;
        const char* json;
    };
    const Case cases[] = {
        {"[1]\0garbage"s, true, "[1]"},
        {"\0[1]"s, false, ""},
        {"['a\0b']"s, false, "null"},
        {"['a\\u0000b']"s, true, R"(["a\u0000b"])"},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        EXPECT_EQ(doc.parse(c.text), c.parsed) << c.json;
        EXPECT_EQ(doc.to_text(), c.json);
    }
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("['a\\u0000b']"));
    EXPECT_EQ(doc.get_text("[0]"), "a");
    JsonDocument paths;
    // The zero in both the path and the value cuts each text short.
    paths.set_text("t\0x"s, "v\0w"s);
    EXPECT_EQ(paths.to_text(), R"({"t":"v"})");
}

// Whatever the parse makes of broken bytes, writing it and parsing that text again must give the
// same text.
TEST(JsonHostileInput, BrokenCodePageBytesDoNotBreakTheParse) {
    const std::string cases[] = {"['\x81']", "['\xFF\xFE']", "{\x81\x5C:1}", "['\xD6']"};
    for (const std::string& text : cases) {
        JsonDocument doc;
        doc.parse(text);
        JsonDocument again;
        again.parse(doc.to_text());
        EXPECT_EQ(again.to_text(), doc.to_text());
    }
}

// Indexes far beyond the array size are ignored rather than growing the array. An index of 1000
// grows the array to 1001 members.
TEST(JsonHostileInput, ArrayWritesCannotAllocateWithoutBound) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("{l:[]}"));
    doc.set_text("l[4000000000]", "x");
    doc.set_text("l[99999999999999999999]", "x");
    EXPECT_EQ(doc.member_count("l"), 0);
    doc.set_text("l[1000]", "x");
    EXPECT_EQ(doc.member_count("l"), 1001);
    doc.reset(JSON_ARRAY);
    doc.set_element(2000000000, "x");
    EXPECT_EQ(doc.member_count(), 0);
}

}  // namespace

namespace {

// Documents live and die on worker threads too (the site-list loader), and in static storage.
JsonDocument g_static_document;

// Three threads each parse the same text five times while it is only read. The static document is
// checked after all threads have joined.
TEST(JsonThreads, DocumentsOnWorkerThreads)
{
    g_static_document.parse("{a:[1,2,3]}");
    std::string big = "[";
    for (int i = 0; i < 20000; ++i)
        big += "{name:'room " + std::to_string(i) + "'},";
    big += "0]";
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&big] {
            for (int i = 0; i < 5; ++i) {
                JsonDocument doc;
                ASSERT_TRUE(doc.parse(big));
                EXPECT_EQ(doc.get_text("[19999].name"), "room 19999");
            }
        });
    }
    // The threads are joined before the test ends, because they read big by reference.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(g_static_document.member_count("a"), 3);
}

}  // namespace

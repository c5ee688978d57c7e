// Reading a document by path: the path syntax, the three ways a path joins the root, and what
// absent values and paths that cannot be followed read as.
#include "player/web/json.h"

#include <gtest/gtest.h>

namespace {

// Each value here is a target for the tables below: bare, quoted and Chinese names, a null, a
// text, a boolean, a number with more than 13 digits, and a chain of objects and arrays for long
// paths. The name 'p q' has to be quoted because of its space.
const char* const SAMPLE = R"({
    a: {b: [10, 20, {c: 'x'}], 'p q': 's', 中文: '值'},
    '0': 'zero',
    n: null,
    t: 'txt',
    f: false,
    big: 12345678901234,
    roomInitRes: {data: {play_url: {durl: [{url: 'u0'}, {url: 'u1'}]}}}
})";

// Parses SAMPLE into a new document and returns it. It uses EXPECT_TRUE because gtest's ASSERT
// macros work only in void functions, so a failed parse is recorded and the calling test still
// runs on whatever was read.
JsonDocument sample() {
    JsonDocument doc;
    EXPECT_TRUE(doc.parse(SAMPLE));
    return doc;
}

struct TextCase {
    const char* path;
    const char* text;
};

// get_text: a path beginning with "[" follows the root directly, any other follows a ".".
const TextCase TEXT_CASES[] = {
    {"a.b[0]", "10"},
    {"a.b[2].c", "x"},
    {"a['b'][1]", "20"},
    {"a[\"p q\"]", "s"},
    {"a.中文", "值"},
    {"a['中文']", "值"},
    {"roomInitRes.data['play_url'].durl[1].url", "u1"},
    {"a.b['1']", "20"},  // a quoted canonical index names the element
    {"a.b[01]", "20"},
    {"a.b['01']", ""},   // not canonical: a plain name, absent on an array
    {"a.b.length", ""},  // names other than indices give nothing on an array
    {"[0]", "zero"},     // an index on an object names the member of that text
    {"[\"t\"]", "txt"},
    {"a.b[9]", ""},
    {"big", "1.234567890123e+013"},
    {"f", "false"},
    {"n", ""},
    {"zz", ""},
    {"t.x", ""},  // a step on a text gives nothing
    {"n.x", ""},  // a step on null cannot be followed
    {"zz.y", ""},
    {"", ""},
    {".", ""},
    {"a.", ""},
    {"a..b", ""},
    {"a[", ""},
    {"a[x]", ""},
    {"a[1", ""},
    {"a[-1]", ""},
    {"a['b'", ""},
    {"a b", ""},
    {"a.b[0]x", ""},
};

// Every path goes through get_text. A number reads in its 13-digit text form, and a null, an
// absent value or a path that cannot be followed all read as "".
TEST(JsonPath, GetTextFollowsPaths) {
    const JsonDocument doc = sample();
    for (const TextCase& c : TEXT_CASES) EXPECT_EQ(doc.get_text(c.path), c.text) << c.path;
}

struct TypeCase {
    const char* path;
    JsonType type;
};

// type_of: "" is the root; any other path follows a "." (so "[0]" cannot be followed).
const TypeCase TYPE_CASES[] = {
    {"", JSON_OBJECT},       {"[0]", JSON_OTHER},       {"a.b", JSON_ARRAY},
    {"a.b[2]", JSON_OBJECT}, {"a.b[2].c", JSON_STRING}, {"a.b[0]", JSON_NUMBER},
    {"f", JSON_BOOLEAN},     {"n", JSON_NULL},          {"zz", JSON_NULL},
    {"t.x", JSON_NULL},      {"zz.y", JSON_OTHER},      {"n.y", JSON_OTHER},
    {"t.x.y", JSON_OTHER},   {"a..b", JSON_OTHER},      {"a.b[2].d", JSON_NULL},
};

// A missing last step reads as JSON_NULL, as with zz, t.x and a.b[2].d. A step that cannot be
// followed before the last reads as JSON_OTHER, as with zz.y, n.y and t.x.y. So "t.x" is null, but
// "t.x.y" is other.
TEST(JsonPath, TypeOfTellsAbsentFromUnfollowable) {
    const JsonDocument doc = sample();
    for (const TypeCase& c : TYPE_CASES) EXPECT_EQ(doc.type_of(c.path), c.type) << c.path;

    JsonDocument array;
    // With no path, type_of reads the root, which here is an array, not the default object.
    ASSERT_TRUE(array.parse("[1]"));
    EXPECT_EQ(array.type_of(), JSON_ARRAY);
}

TEST(JsonPath, JoinRulesDifferOnEmptyAndBracketPaths) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("[[1,2],'x',3]"));
    // Bracket rule.
    EXPECT_EQ(doc.get_text("[1]"), "x");
    // With true, get_text gives a container as JSON text. Under this rule "" names no value at
    // all, not the root.
    EXPECT_EQ(doc.get_text("[0]", true), "[1,2]");
    EXPECT_EQ(doc.get_text("", true), "");
    EXPECT_EQ(doc.get_object("[0]").to_text(), "[1,2]");
    // Dot rule: a path beginning with "[" never follows.
    EXPECT_EQ(doc.get_json("[0]"), "");
    EXPECT_EQ(doc.get_json(""), "");
    // Under the dot rule "[2]" is not followed, so get_number reads 0 and not the stored 3.
    EXPECT_EQ(doc.get_number("[2]"), 0);
    EXPECT_FALSE(doc.has_property("[0]"));
    // Empty rule: "" is the root, "[0]" cannot be followed.
    EXPECT_EQ(doc.get_element_text(1), "x");
    EXPECT_EQ(doc.get_element_text(0, "[0]"), "");
    // Empty then bracket rule.
    EXPECT_EQ(doc.member_count(), 3);
    // Here "[0]" follows the bracket rule, so the count is taken on the inner array [1,2].
    EXPECT_EQ(doc.member_count("[0]"), 2);
    std::vector<TextValue> names;
    EXPECT_EQ(doc.member_names(names, "[0]"), 2);
    // The member names of an array are its indices written as text.
    EXPECT_EQ(names, (std::vector<TextValue>{"0", "1"}));
}

// get_json writes compact JSON. A stored null gives "null" but an absent member gives "", so the
// two cases can be told apart here even though get_text reads both as "".
TEST(JsonPath, DotRuleReads) {
    const JsonDocument doc = sample();
    EXPECT_EQ(doc.get_json("a.b"), R"([10,20,{"c":"x"}])");
    EXPECT_EQ(doc.get_json("t"), R"("txt")");
    EXPECT_EQ(doc.get_json("n"), "null");
    EXPECT_EQ(doc.get_json("zz"), "");
    EXPECT_EQ(doc.get_number("a.b[1]"), 20);
    // get_number reads the full value, not the 13 digits that get_text shows for the same member.
    EXPECT_EQ(doc.get_number("big"), 12345678901234.0);
    EXPECT_EQ(doc.get_number("t"), 0);
    EXPECT_EQ(doc.get_number("zz.y"), 0);
    EXPECT_TRUE(doc.has_property("f"));
    EXPECT_TRUE(doc.has_property("a.b[0]"));
    // A member that holds null counts as having no property, just like an absent one.
    EXPECT_FALSE(doc.has_property("n"));
    EXPECT_FALSE(doc.has_property("zz"));
    EXPECT_FALSE(doc.has_property("zz.y"));
}

struct CountCase {
    const char* literal;
    const char* path;
    std::int32_t count;
};

// A text, an absent member and a path that cannot be followed all count 0.
const CountCase COUNT_CASES[] = {
    {"{}", "", 0},
    {"[1,2]", "", 2},
    {"{a:1,b:2}", "", 2},
    {"{a:'xyz'}", "a", 0},
    {"{a:[1]}", "zz", 0},
    {"{a:[1]}", "zz.y", 0},
    {"{a:{b:[1,2,3]}}", "a.b", 3},
};

TEST(JsonPath, MemberCount) {
    for (const CountCase& c : COUNT_CASES) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(c.literal));
        EXPECT_EQ(doc.member_count(c.path), c.count) << c.literal << " " << c.path;
    }
}

TEST(JsonPath, MemberNamesInInsertionOrder) {
    JsonDocument doc;
    doc.set_value("b", "1");
    doc.set_value("a", "2");
    doc.set_value("b", "3");
    // Names are stored in the order each member was first added: the second "b" changes its value
    // but not its place. The vector starts with a stale entry to show that member_names replaces
    // the contents instead of appending.
    std::vector<TextValue> names{"stale"};
    EXPECT_EQ(doc.member_names(names), 2);
    EXPECT_EQ(names, (std::vector<TextValue>{"b", "a"}));
    // "a" holds a number, so there are no names. The call returns 0 and empties the vector.
    EXPECT_EQ(doc.member_names(names, "a"), 0);
    EXPECT_TRUE(names.empty());
}

TEST(JsonPath, ElementsByIndex) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("{list:[{t:'a'},'b',3], obj:{'2':'two'}}"));
    EXPECT_EQ(doc.get_element_text(1, "list"), "b");
    EXPECT_EQ(doc.get_element_text(2, "list"), "3");
    // With true, an element that is an object comes back as JSON text.
    EXPECT_EQ(doc.get_element_text(0, "list", true), R"({"t":"a"})");
    EXPECT_EQ(doc.get_element_text(3, "list"), "");
    // Index 3 is past the end and -1 is not counted from the end here, so both read "".
    EXPECT_EQ(doc.get_element_text(-1, "list"), "");
    // On an object, index 2 names the member "2".
    EXPECT_EQ(doc.get_element_text(2, "obj"), "two");
    EXPECT_EQ(doc.get_element(0, "list").get_text("t"), "a");
    // An index past the end gives a document with no value, whose to_text is "".
    EXPECT_EQ(doc.get_element(5, "list").to_text(), "");
}

TEST(JsonPath, GetObjectOfAbsentOrScalarValues) {
    const JsonDocument doc = sample();
    // A document got from an absent path has no value: it writes "", reads nothing, and its root
    // types as JSON_NULL while any path in it types as JSON_OTHER.
    const JsonDocument absent = doc.get_object("zz");
    EXPECT_EQ(absent.to_text(), "");
    EXPECT_EQ(absent.get_text("a"), "");
    EXPECT_EQ(absent.member_count(), 0);
    EXPECT_EQ(absent.type_of(), JSON_NULL);
    EXPECT_EQ(absent.type_of("a"), JSON_OTHER);

    // A scalar becomes the root of the document that is handed out.
    const JsonDocument text = doc.get_object("t");
    EXPECT_EQ(text.to_text(), R"("txt")");
    EXPECT_EQ(text.type_of(), JSON_STRING);
    EXPECT_EQ(doc.get_object("n").to_text(), "null");
    // Numbers as the site clients read them: get_object then to_text.
    EXPECT_EQ(doc.get_object("big").to_text(), "12345678901234");
}

TEST(JsonPath, HandedOutDocumentsAreIndependentAndCopiesShare) {
    JsonDocument doc = sample();
    // Documents from get_object and get_element are detached. Writes to them do not reach doc, and
    // the later write into doc does not reach element.
    JsonDocument member = doc.get_object("a");
    JsonDocument element = doc.get_element(2, "a.b");
    member.set_text("c", "changed");
    element.set_text("c", "changed");
    EXPECT_EQ(doc.get_text("a.c"), "");
    EXPECT_EQ(doc.get_text("a.b[2].c"), "x");
    doc.set_text("a.b[2].c", "again");
    EXPECT_EQ(element.get_text("c"), "changed");

    // A copy made by assignment shares the root. A write through copy shows in doc.
    JsonDocument copy = doc;
    copy.set_text("t", "shared");
    EXPECT_EQ(doc.get_text("t"), "shared");
    {
        JsonDocument inner = doc;
        // Clearing any copy empties the shared root for all of them, and destroying inner does not
        // drop the root that the others still use.
        inner.clear();
    }
    EXPECT_EQ(copy.to_text(), "{}");
    // A parse on one copy replaces the root that every copy sees.
    copy.parse("[1]");
    EXPECT_EQ(doc.to_text(), "[1]");
}

TEST(JsonPath, ManyMembersStayAddressable) {
    JsonDocument doc;
    std::string text = "{";
    for (int i = 0; i < 5000; ++i) text += "k" + std::to_string(i) + ":" + std::to_string(i) + ",";
    // 5000 distinct names and then a repeat of k17. The count stays 5000, k17 keeps its 18th
    // place, and it takes the last value.
    text += "k17:'again'}";
    ASSERT_TRUE(doc.parse(text));
    EXPECT_EQ(doc.member_count(), 5000);
    EXPECT_EQ(doc.get_text("k4999"), "4999");
    EXPECT_EQ(doc.get_text("k17"), "again");
    EXPECT_EQ(doc.get_text("k5000"), "");
    std::vector<TextValue> names;
    doc.member_names(names);
    EXPECT_EQ(names[17], "k17");
    // Deleting k3 leaves k4 reachable. Adding "new" brings the count back to 5000 (4999 + 1).
    doc.delete_property("k3");
    EXPECT_EQ(doc.get_text("k3"), "");
    EXPECT_EQ(doc.get_text("k4"), "4");
    doc.set_value("new", "1");
    EXPECT_EQ(doc.get_text("new"), "1");
    EXPECT_EQ(doc.member_count(), 5000);
}

}  // namespace

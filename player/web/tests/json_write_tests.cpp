// Writing into a document by path, and the operations that replace or reshape the root.
#include "player/web/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each case holds a label for failure messages, a literal to parse, a write to apply and the
// to_text expected afterwards.
struct WriteCase {
    const char* name;
    const char* before;
    std::function<void(JsonDocument&)> write;
    const char* after;
};

const WriteCase WRITE_CASES[] = {
    {"set_text adds a member", "{a:{}}", [](JsonDocument& d) { d.set_text("a.x", "v"); },
     R"({"a":{"x":"v"}})"},
    {"set_text replaces in place", "{a:1,b:2}", [](JsonDocument& d) { d.set_text("a", "v"); },
     R"({"a":"v","b":2})"},
    {"set_text bracket path on the root", "[0]", [](JsonDocument& d) { d.set_text("[1]", "v"); },
     R"([0,"v"])"},
    {"set_text past the end leaves nulls", "[0]", [](JsonDocument& d) { d.set_text("[3]", "v"); },
     R"([0,null,null,"v"])"},
    {"set_text quoted index", "{l:[0]}", [](JsonDocument& d) { d.set_text("l['0']", "v"); },
     R"({"l":["v"]})"},
    {"set_text index on an object", "{}",
     [](JsonDocument& d) {
         // The first set_text leaves a member in place, so the bracket write below adds a second
         // member instead of being the only one.
         d.set_text("a", "1");
         // On an object, an index names a member by the written form of its number: 07 reads as 7,
         // so the new member is "7".
         d.set_text("[07]", "v");
     },
     R"({"a":"1","7":"v"})"},
    {"set_text as JSON", "{}", [](JsonDocument& d) { d.set_text("a", "[1,{b:2}]", true); },
     R"({"a":[1,{"b":2}]})"},
    {"set_text empty JSON is an object", "{}", [](JsonDocument& d) { d.set_text("a", "", true); },
     R"({"a":{}})"},
    {"set_text JSON that does not parse", "{a:1}",
     [](JsonDocument& d) { d.set_text("a", "{b:", true); }, R"({"a":1})"},
    {"set_value parses", "{}",
     [](JsonDocument& d) {
         // set_value parses its value as a literal: 'x' becomes a text and true a boolean.
         d.set_value("a", "'x'");
         d.set_value("b", "true");
     },
     R"({"a":"x","b":true})"},
    {"set_value empty leaves a member without value", "{a:1}",
     [](JsonDocument& d) { d.set_value("a", ""); }, "{}"},
    {"set_value that does not parse", "{a:1}", [](JsonDocument& d) { d.set_value("a", "x y"); },
     R"({"a":1})"},
    {"set_value never follows a bracket path", "[0]",
     [](JsonDocument& d) { d.set_value("[0]", "1"); }, "[0]"},
    {"write below an absent member", "{}", [](JsonDocument& d) { d.set_value("zz.y", "1"); }, "{}"},
    {"write below a text", "{t:'x'}", [](JsonDocument& d) { d.set_value("t.y", "1"); },
     R"({"t":"x"})"},
    {"write below null", "{n:null}", [](JsonDocument& d) { d.set_value("n.y", "1"); },
     R"({"n":null})"},
    {"write by a broken path", "{a:{}}",
     [](JsonDocument& d) {
         // An empty step and an unclosed bracket both leave the document unchanged.
         d.set_value("a..b", "1");
         d.set_value("a.b[", "1");
     },
     R"({"a":{}})"},
    {"named write on an array", "{l:[]}", [](JsonDocument& d) { d.set_value("l.x", "1"); },
     R"({"l":[]})"},
    {"set_number rounds to 13 digits", "{}", [](JsonDocument& d) { d.set_number("x", 1.0 / 3); },
     R"({"x":0.3333333333333})"},
    {"set_number refuses non-finite", "{x:1}",
     [](JsonDocument& d) { d.set_number("x", 1.0 / 0.0); }, R"({"x":1})"},
    {"array_push creates the array", "{}", [](JsonDocument& d) { d.array_push("v", "list"); },
     R"({"list":["v"]})"},
    {"array_push replaces a non-array", "{list:5}",
     [](JsonDocument& d) { d.array_push("v", "list"); }, R"({"list":["v"]})"},
    {"array_push raw", "{list:[1]}", [](JsonDocument& d) { d.array_push("{x:1}", "list", true); },
     R"({"list":[1,{"x":1}]})"},
    {"array_push raw that does not parse", "{list:5}",
     [](JsonDocument& d) { d.array_push("{x:", "list", true); }, R"({"list":5})"},
    {"array_push raw empty still makes the array", "{list:5}",
     [](JsonDocument& d) { d.array_push("", "list", true); }, R"({"list":[]})"},
    {"array_push on the root", "{a:1}", [](JsonDocument& d) { d.array_push("v"); }, R"(["v"])"},
    {"set_element extends", "[1]", [](JsonDocument& d) { d.set_element(2, "x"); },
     R"([1,null,"x"])"},
    {"set_element on an object", "{}", [](JsonDocument& d) { d.set_element(0, "[2]", true); },
     R"({"0":[2]})"},
    {"set_element raw that does not parse", "[1]",
     [](JsonDocument& d) { d.set_element(0, "{", true); }, "[1]"},
    {"set_element on a text root", "'s'", [](JsonDocument& d) { d.set_element(0, "x"); }, R"("s")"},
    {"remove_element", "[1,2,3]", [](JsonDocument& d) { d.remove_element(1); }, "[1,3]"},
    {"remove_element from the end", "[1,2,3]", [](JsonDocument& d) { d.remove_element(-1); },
     "[1,2]"},
    {"remove_element past the end", "[1,2,3]",
     [](JsonDocument& d) {
         // There are three elements, so 3 is past the end, and -4 reaches back further than -3,
         // the first element. Neither call removes anything.
         d.remove_element(3);
         d.remove_element(-4);
     },
     "[1,2,3]"},
    {"remove_element on an object", "{a:1}", [](JsonDocument& d) { d.remove_element(0); },
     R"({"a":1})"},
    {"remove_path_element", "{list:[1,2,3]}",
     [](JsonDocument& d) { d.remove_path_element("list[1]"); }, R"({"list":[1,3]})"},
    {"remove_path_element nested name", "{a:{l:[1,2]}}",
     [](JsonDocument& d) { d.remove_path_element("a.l[-1]"); }, R"({"a":{"l":[1]}})"},
    {"remove_path_element without brackets", "{list:[1,2]}",
     [](JsonDocument& d) {
         // The first path has no bracket, the second has a bracket that is not a number, and the
         // third names an absent member. None of the three changes anything.
         d.remove_path_element("list");
         d.remove_path_element("list[x]");
         d.remove_path_element("zz[0]");
     },
     R"({"list":[1,2]})"},
    {"delete_property", "{a:1,b:2}", [](JsonDocument& d) { d.delete_property("a"); }, R"({"b":2})"},
    {"delete_property of an element nulls it", "{l:[1,2]}",
     [](JsonDocument& d) { d.delete_property("l[0]"); }, R"({"l":[null,2]})"},
    {"delete_property bracket path", "[1,2]", [](JsonDocument& d) { d.delete_property("[1]"); },
     "[1,null]"},
    {"delete_property absent", "{a:1}",
     [](JsonDocument& d) {
         // Deleting an absent member, or a path below one, is a no-op.
         d.delete_property("b");
         d.delete_property("b.c");
     },
     R"({"a":1})"},
    {"reset to an array", "{a:1}", [](JsonDocument& d) { d.reset(JSON_ARRAY); }, "[]"},
    {"reset null gives an object", "[1]", [](JsonDocument& d) { d.reset(JSON_NULL); }, "{}"},
    {"reset to a text does nothing", "[1]",
     [](JsonDocument& d) {
         // Neither call replaces the array root.
         d.reset(JSON_STRING);
         d.reset(3);
     },
     "[1]"},
    {"clear", "[1]", [](JsonDocument& d) { d.clear(); }, "{}"},
    {"set_root text", "[1]", [](JsonDocument& d) { d.set_root("a\\b"); }, R"("a\\b")"},
    {"set_root raw", "[1]", [](JsonDocument& d) { d.set_root("{x:1}", true); }, R"({"x":1})"},
    {"set_root raw that does not parse", "[1]", [](JsonDocument& d) { d.set_root("{x:", true); },
     "[1]"},
};

// Each case gets a new document, so no write carries into the next case. The parse replaces the
// default empty object with the case's starting literal.
TEST(JsonWrite, WritesByPath) {
    for (const WriteCase& c : WRITE_CASES) {
        JsonDocument doc;
        doc.parse(c.before);
        c.write(doc);
        EXPECT_EQ(doc.to_text(), c.after) << c.name;
    }
}

TEST(JsonWrite, NewDocumentIsAnEmptyObject) {
    // A new document starts as an empty object, while a failed parse leaves null.
    JsonDocument doc;
    EXPECT_EQ(doc.to_text(), "{}");
    EXPECT_EQ(doc.type_of(), JSON_OBJECT);
    EXPECT_EQ(doc.member_count(), 0);
}

TEST(JsonWrite, MemberWithoutValueIsListedButNotWritten) {
    JsonDocument doc;
    // An empty value makes a member with no value. It is counted, but to_text leaves it out, it
    // types as null, has_property is false and get_json gives "".
    doc.set_value("a", "");
    EXPECT_EQ(doc.to_text(), "{}");
    EXPECT_EQ(doc.member_count(), 1);
    EXPECT_EQ(doc.type_of("a"), JSON_NULL);
    EXPECT_EQ(doc.type_of("a.b"), JSON_OTHER);
    EXPECT_FALSE(doc.has_property("a"));
    EXPECT_EQ(doc.get_json("a"), "");
    // array_push on the root replaces the object with an array holding the parsed []. The
    // set_element call after it stores "" as a text, because raw is false, so it is written as "".
    doc.array_push("[]", "", true);
    doc.set_element(1, "", false);
    EXPECT_EQ(doc.to_text(), R"([[],""])");
}

TEST(JsonWrite, SetRootReadsAsLogical) {
    struct Case {
        const char* value;
        bool raw;
        bool result;
    };
    // set_root returns the new root read as a logical value. true and a nonzero number give true.
    // false, 0, a text, an empty value and a failed parse give false, and so does "true" stored as
    // a text when raw is false.
    const Case cases[] = {{"true", true, true}, {"false", true, false}, {"2", true, true},
                          {"0", true, false},   {"'x'", true, false},   {"true", false, false},
                          {"", true, false},    {"{", true, false}};
    for (const Case& c : cases) {
        JsonDocument doc;
        EXPECT_EQ(doc.set_root(c.value, c.raw), c.result) << c.value;
    }
}

TEST(JsonWrite, BackslashMarker) {
    JsonDocument doc;
    // set_text stores this backslash as the marker U+2400, as get_json shows below, and to_text
    // writes the marker back as a bare backslash.
    doc.set_text("p", "a\\b");
    EXPECT_EQ(doc.to_text(), R"({"p":"a\b"})");
    // No other output turns the marker back: it stays the character U+2400.
    EXPECT_EQ(doc.get_json("p"), R"("a\u2400b")");
    EXPECT_EQ(doc.get_text("p").find('\\'), TextValue::npos);

    // Without the marker the stored character is written as it is.
    JsonDocument plain(false);
    plain.set_text("p", "a\\b");
    EXPECT_EQ(plain.to_text(), "{\"p\":" + plain.get_json("p") + "}");
    // Handed-out documents keep their source's choice.
    EXPECT_EQ(plain.get_object("p").to_text(), plain.get_json("p"));
    EXPECT_EQ(doc.get_object("p").to_text(), R"("a\b")");
    // The marked backslash is written unescaped, so it reads back as an escape.
    JsonDocument whole;
    // to_text gives {"p":"a\b"}. Parsed as a literal, \b is a backspace escape, so the inner text
    // is a, backspace, b.
    whole.set_value("inner", doc.to_text());
    EXPECT_EQ(whole.get_text("inner.p"), "a\b");
}

// Characters code page 936 lacks leave every JSON output as \u escapes, surrogate pairs as
// pairs, so what is written reads back to the same tree; the code page's own characters stay.
TEST(JsonWrite, CharactersCodePage936LacksAreWrittenAsEscapes) {
    struct Case {
        const char* json;
        const char* written;
    };
    // The first case has two distinct keys whose characters the code page lacks. The count check
    // below confirms they are still two members after the round trip. The second case shows that é
    // and € are written as they are while â and the Hangul syllable stay escaped.
    const Case cases[] = {
        {R"({"\ud83d\ude00":1,"\ud83d\ude01":2})", R"({"\ud83d\ude00":1,"\ud83d\ude01":2})"},
        {R"(["\u00e2中\ud55c","\u00e9","\u20ac"])", R"(["\u00e2中\ud55c","é","€"])"},
        {R"(["\udc00x","\ud83dy"])", R"(["\udc00x","\ud83dy"])"},  // lone surrogates
        {R"(["\u2400"])", R"(["\u2400"])"},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(c.json)) << c.json;
        EXPECT_EQ(doc.to_text(), c.written) << c.json;
        JsonDocument again;
        // The written text is parsed again and written again, and must be unchanged, so the
        // escapes hold the same tree.
        ASSERT_TRUE(again.parse(doc.to_text())) << c.json;
        EXPECT_EQ(again.to_text(), c.written) << c.json;
        EXPECT_EQ(again.member_count(), doc.member_count()) << c.json;
    }
    // Every JSON output does the same; reading a text, not JSON, still gives the code page's
    // default character.
    JsonDocument text;
    ASSERT_TRUE(text.parse(R"({"t":"\u00e2"})"));
    // get_json keeps the escape, while get_text converts to the code page and gives its default
    // character.
    EXPECT_EQ(text.get_json("t"), R"("\u00e2")");
    EXPECT_EQ(text.get_text("t"), "?");
}

// Only what set_text stored holds backslash markers: a U+2400 that came from parsed input is a
// character like any other, so a crafted text cannot close its quotes and add members.
TEST(JsonWrite, AParsedMarkerCharacterStaysInsideItsText) {
    JsonDocument doc;
    // The text of "k" holds U+2400 followed by an escaped quote, and everything up to the last
    // quote stays inside that one text.
    ASSERT_TRUE(doc.parse(R"({"k":"A\u2400\",injected:1}\/\/"})"));
    ASSERT_EQ(doc.member_count(), 1);
    const TextValue written = doc.to_text();
    // The U+2400 read from input is written as an escape, the quote stays escaped and each \/
    // becomes a plain slash, so the reparse below still finds one member.
    EXPECT_EQ(written, R"({"k":"A\u2400\",injected:1}//"})");
    JsonDocument again;
    ASSERT_TRUE(again.parse(written));
    EXPECT_EQ(again.member_count(), 1);
    EXPECT_FALSE(again.has_property("injected"));
    // A set_text value next to it still writes its backslash as it is.
    doc.set_text("m", "\\n");
    EXPECT_EQ(doc.to_text(), R"({"k":"A\u2400\",injected:1}//","m":"\n"})");
}

TEST(JsonWrite, ChineseTextsRoundTrip) {
    JsonDocument doc;
    // A Chinese name and a value with corner brackets go through set_text, get_text, unescaped
    // to_text and a reparse, and read back by a quoted bracket path.
    doc.set_text("名字", "主播「小明」");
    EXPECT_EQ(doc.get_text("名字"), "主播「小明」");
    EXPECT_EQ(doc.to_text(), R"({"名字":"主播「小明」"})");
    JsonDocument again;
    ASSERT_TRUE(again.parse(doc.to_text()));
    EXPECT_EQ(again.get_text("['名字']"), "主播「小明」");
}

}  // namespace

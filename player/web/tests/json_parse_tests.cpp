// Parsing JSON texts and JavaScript data literals, and writing them back as compact JSON.
#include "player/web/json.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* text;
    bool parsed;
    const char* json;  // to_text afterwards
};

const ParseCase PARSE_CASES[] = {
    // JavaScript literals: bare and single-quoted names, single-quoted texts.
    {"{a:1,'b':'x',c:[1,2,{d:null}]}", true, R"({"a":1,"b":"x","c":[1,2,{"d":null}]})"},
    {R"({"a" : [ ] , "b":{}})", true, R"({"a":[],"b":{}})"},
    {"{$x_1:true, 12:false, 'k y':0}", true, R"({"$x_1":true,"12":false,"k y":0})"},
    {"{true:1,null:2}", true, R"({"true":1,"null":2})"},
    {"{中文:'值'}", true, R"({"中文":"值"})"},
    // Comments and white space around tokens.
    {"  [1, 2] // done\n", true, "[1,2]"},
    {"/* a */{\"a\"/**/:/*b*/'y'}\t\v\f\r\n", true, R"({"a":"y"})"},
    {"[1 // one\r,2]", true, "[1,2]"},
    // A repeated name keeps its first place and takes the last value.
    {"{a:1,b:2,a:3}", true, R"({"a":3,"b":2})"},
    // Any single value is a root.
    {"'abc'", true, R"("abc")"},
    {"\"it's\"", true, R"("it's")"},
    {"'say \"hi\"'", true, R"("say \"hi\"")"},
    {"true", true, "true"},
    {"false", true, "false"},
    {"0", true, "0"},
    {"-.5", true, "-0.5"},
    {"+1", true, "1"},
    {"1.", true, "1"},
    {"1E3", true, "1000"},
    // Failures leave null, an empty text leaves no value.
    {"null", false, "null"},
    {"", false, ""},
    {"   ", false, "null"},
    {"// only a comment", false, "null"},
    {"{a:1} x", false, "null"},
    {"{a:1,}", false, "null"},
    {"[1,]", false, "null"},
    {"[1,,2]", false, "null"},
    {"[,1]", false, "null"},
    {"{a:b}", false, "null"},
    {"{a:1+2}", false, "null"},
    {"[-1-2]", false, "null"},
    {"alert(1)", false, "null"},
    {"(1)", false, "null"},
    {"{a:1};{b:2}", false, "null"},
    {"undefined", false, "null"},
    {"Infinity", false, "null"},
    {"NaN", false, "null"},
    {"trueish", false, "null"},
    {"0x10", false, "null"},
    {"1e", false, "null"},
    {"-", false, "null"},
    {"[1]]", false, "null"},
    {"{-1:2}", false, "null"},
    {"{1a:2}", false, "null"},
    {"{'a' 1}", false, "null"},
    {"/* open", false, "null"},
    {"[1] /", false, "null"},
    {"'abc", false, "null"},
    {"'a\nb'", false, "null"},
    {"'a\\\nb'", false, "null"},
    {"`a`", false, "null"},
};

TEST(JsonParse, AcceptsDataLiteralsAndRejectsEverythingElse) {
    for (const ParseCase& c : PARSE_CASES) {
        JsonDocument doc;
        EXPECT_EQ(doc.parse(c.text), c.parsed) << c.text;
        EXPECT_EQ(doc.to_text(), c.json) << c.text;
    }
}

TEST(JsonParse, FailedParseDropsThePreviousRoot) {
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("{a:1}"));
    EXPECT_FALSE(doc.parse("{a:"));
    EXPECT_EQ(doc.to_text(), "null");
    EXPECT_EQ(doc.get_text("a"), "");
    EXPECT_EQ(doc.member_count(), 0);
    EXPECT_EQ(doc.type_of(), JSON_NULL);
    EXPECT_EQ(doc.type_of("a"), JSON_OTHER);
}

struct EscapeCase {
    const char* literal;
    const char* text;  // get_text of the parsed root
};

const EscapeCase ESCAPE_CASES[] = {
    {R"('a\bb\fc')", "a\bb\fc"},
    {R"('\n\r\t\v')", "\n\r\t\v"},
    {R"('\x41\u0042\u4e2D')", "AB中"},
    {R"('\q\0\'\"\\\/')", "q0'\"\\/"},
    {R"("\'")", "'"},
    {R"('\中')", "中"},
    {R"('\u4F60\u597D')", "你好"},
    // Characters outside code page 936 come out as its default character.
    {R"('\u0e01')", "?"},
    {R"('\ud800x')", "?x"},
    {"'tab\there'", "tab\there"},
};

TEST(JsonParse, DecodesEscapes) {
    for (const EscapeCase& c : ESCAPE_CASES) {
        JsonDocument doc;
        doc.set_value("v", c.literal);
        EXPECT_EQ(doc.get_text("v"), c.text) << c.literal;
    }
    // A pair of surrogates is one character; the code page's default stands for it (once or
    // once per unit, as the platform converts).
    JsonDocument pair;
    pair.set_value("v", R"('\ud83d\ude00')");
    const TextValue text = pair.get_text("v");
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of('?'), TextValue::npos);
    // Its JSON text keeps it whole, as the pair of escapes.
    EXPECT_EQ(pair.get_json("v"), R"("\ud83d\ude00")");
}

const char* const BAD_ESCAPES[] = {
    R"('\u12')", R"('\uXYZW')", R"('\u{41}')", R"('\x4')", R"('\xG0')", "'\\", "'abc\\'",
};

TEST(JsonParse, RejectsBrokenEscapes) {
    for (const char* text : BAD_ESCAPES) {
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(text)) << text;
        EXPECT_EQ(doc.to_text(), "null") << text;
    }
}

struct WriteCase {
    const char* literal;
    const char* json;
};

// Texts are written with the escapes of JSON.stringify; the slash and Chinese stay as they are.
const WriteCase WRITE_CASES[] = {
    {R"('"\\/')", R"("\"\\/")"},
    {R"('\b\t\n\f\r')", R"("\b\t\n\f\r")"},
    {R"('\x00\x01\x1f\x7f\x9f\xad\v')", R"("\u0000\u0001\u001f\u007f\u009f\u00ad\u000b")"},
    {R"('\u200c\u2028\u202f\u2060\ufeff\ufff0\uffff')",
     R"("\u200c\u2028\u202f\u2060\ufeff\ufff0\uffff")"},
    {R"('\u0600\u0604\u070f\u17b4\u17b5')", R"("\u0600\u0604\u070f\u17b4\u17b5")"},
    {R"('\u2029\u00e9')", R"("\u2029é")"},
    {"'中文 text'", R"("中文 text")"},
    {"{'a\"b':1}", R"({"a\"b":1})"},
};

TEST(JsonWrite, EscapesTextsLikeJavaScript) {
    for (const WriteCase& c : WRITE_CASES) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(c.literal)) << c.literal;
        EXPECT_EQ(doc.to_text(), c.json) << c.literal;
    }
}

}  // namespace

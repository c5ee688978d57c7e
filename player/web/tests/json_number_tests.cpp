// Numbers: the 13-digit text form of reads, and the shortest form of written JSON.
#include "player/web/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

struct TextCase {
    double number;
    const char* text;
};

// "%.13g" with a signed exponent of at least three digits.
const TextCase TEXT_CASES[] = {
    {2000, "2000"},
    {0.5, "0.5"},
    {0, "0"},
    {-2.5, "-2.5"},
    {1.0 / 3, "0.3333333333333"},
    {123456.7, "123456.7"},
    {9999999999999, "9999999999999"},
    {12345678901234, "1.234567890123e+013"},
    {99999999999999, "1e+014"},
    {1e13, "1e+013"},
    {-1.5e300, "-1.5e+300"},
    {0.0001, "0.0001"},
    {0.00001, "1e-005"},
    {1.25e-7, "1.25e-007"},
    {1e-300, "1e-300"},
    {0.1 + 0.2, "0.3"},
    {std::numeric_limits<double>::infinity(), "Infinity"},
};

TEST(JsonNumber, ThirteenDigitText) {
    for (const TextCase& c : TEXT_CASES) EXPECT_EQ(number_to_text(c.number), c.text) << c.text;
}

TEST(JsonNumber, ThirteenDigitTextIgnoresTheCLocale) {
    // A locale with a decimal comma, where there is one; the text keeps its point either way.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    for (const char* name : {"de_DE.UTF-8", "de_DE", "German_Germany.1252", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name)) break;
    }
    EXPECT_EQ(number_to_text(0.5), "0.5");
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("[1.5]"));
    EXPECT_EQ(doc.to_text(), "[1.5]");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(JsonNumber, ReadsThroughGetText) {
    JsonDocument doc;
    ASSERT_TRUE(
        doc.parse("{a:2000, b:0.5, c:12345678901234, d:-0.00001, e:1e400, f:-1e400, g:1e-400}"));
    const TextCase cases[] = {{0, "2000"},    {0, "0.5"},      {0, "1.234567890123e+013"},
                              {0, "-1e-005"}, {0, "Infinity"}, {0, "-Infinity"},
                              {0, "0"}};
    const char* paths[] = {"a", "b", "c", "d", "e", "f", "g"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(doc.get_text(paths[i]), cases[i].text) << paths[i];
    EXPECT_EQ(doc.get_text("[\"c\"]"), "1.234567890123e+013");
}

struct JsonCase {
    const char* literal;
    const char* json;
};

// Written JSON uses the shortest digits that read back, laid out as JavaScript does.
const JsonCase JSON_CASES[] = {
    {"1e21", "1e+21"},
    {"1e20", "100000000000000000000"},
    {"123e-20", "1.23e-18"},
    {"1e-7", "1e-7"},
    {"0.000001", "0.000001"},
    {"0.1e0", "0.1"},
    {"-0", "0"},
    {"123.456", "123.456"},
    {"12345678901234567890", "12345678901234567000"},
    {"1.7976931348623157e308", "1.7976931348623157e+308"},
    {"5e-324", "5e-324"},
    {"1e400", "null"},
    {"0.30000000000000004", "0.30000000000000004"},
    {"00012", "12"},
};

TEST(JsonNumber, ShortestFormInJson) {
    for (const JsonCase& c : JSON_CASES) {
        JsonDocument doc;
        doc.set_value("n", c.literal);
        EXPECT_EQ(doc.get_json("n"), c.json) << c.literal;
    }
}

}  // namespace

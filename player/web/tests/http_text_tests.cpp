// Header, URL and cookie text routines of the request routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/web/http_text.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Holds one input text and the text a single-argument routine is expected to return for it;
// several tests below share it.
struct TextCase {
    TextValue input;
    TextValue expected;
};

// The expected outputs show the rules: lines without a colon and empty lines are dropped, and kept
// lines are joined by CR LF with none at the end. Only the name before the first colon changes,
// where each part between hyphens gets its first letter raised and its other letters kept. For
// example, "content-TYPE" becomes "Content-TYPE". Values, and any colon in them, stay as they are.
// A part that starts with a digit or a non-ASCII character keeps that start and is otherwise
// untouched, and an empty part between two hyphens stays empty.
TEST(HttpText, NormaliseHeaderNamesCapitalisesNamePartsAndDropsOtherLines) {
    const TextCase cases[] = {
        {"x-requested-with:1\r\nbad line", "X-Requested-With:1"},
        {"content-TYPE: a/b\r\n", "Content-TYPE: a/b"},
        {"accept:  spaced  \r\n\r\nuser-agent:x:y-z", "Accept:  spaced  \r\nUser-Agent:x:y-z"},
        {"a--b: c\r\n-x:1", "A--B: c\r\n-X:1"},
        {"1st-x: v", "1st-X: v"},
        {"中-a: 值", "中-A: 值"},
        {"no colon here", ""},
        {"", ""},
        {"\r\n\r\n", ""},
    };
    // The input is streamed into each failure message because several expected texts are empty and
    // would not identify the case.
    for (const TextCase& c : cases)
        EXPECT_EQ(normalise_header_names(c.input), c.expected) << c.input;
}

// capitalise_first_letter changes only a leading lower-case letter, so "1a" comes back unchanged.
// header_value takes everything after the first colon and trims the spaces at both ends. With no
// colon, or nothing after the colon, it gives an empty text.
TEST(HttpText, CapitaliseAndHeaderValue) {
    const TextCase capitalised[] = {{"abc", "Abc"}, {"Abc", "Abc"}, {"1a", "1a"}, {"", ""}};
    for (const TextCase& c : capitalised) EXPECT_EQ(capitalise_first_letter(c.input), c.expected);

    const TextCase values[] = {
        {"Name:  value  ", "value"}, {"a:b:c", "b:c"}, {"no colon", ""}, {":", ""}, {"x:", ""}};
    for (const TextCase& c : values) EXPECT_EQ(header_value(c.input), c.expected) << c.input;
}

TEST(HttpText, UrlHost) {
    // last_two and keep_port are passed as the second and third arguments of url_host.
    struct Case {
        TextValue url;
        bool last_two;
        bool keep_port;
        TextValue host;
    };
    const Case cases[] = {
        {"http://Www.Example.COM/Path", false, false, "www.example.com"},
        {"http://Www.Example.COM", false, false, "www.example.com"},
        {"https://a.b.example.com:8443/x", true, false, "example.com"},
        {"https://a.b.example.com:8443/x", true, true, "example.com:8443"},
        {"https://h:8443", false, true, "h:8443"},
        {"https://h:8443", false, false, "h"},
        {"example.com/x", false, false, "example.com"},
        {"127.0.0.1:8080", false, true, "127.0.0.1:8080"},
        {"localhost", true, false, "localhost"},
        {"", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_host(c.url, c.last_two, c.keep_port), c.host) << c.url;
    }
}

// url_port uses an explicit port after the host. Without one, it gives 443 when the scheme is
// https in any case and 80 otherwise, which also covers a text with no scheme. An empty port
// ("x:/") gives 0 rather than the default. The case with eight nines expects 999999, so only the
// first six digits are read. url_path starts at the first "/" after the host and keeps the query,
// including any slashes inside it. When there is no path it gives "/".
TEST(HttpText, UrlPortAndPath) {
    struct Case {
        TextValue url;
        int32_t port;
        TextValue path;
    };
    const Case cases[] = {
        {"http://x:8080/a", 8080, "/a"},
        {"https://x/", 443, "/"},
        {"HTTPS://x", 443, "/"},
        {"http://x", 80, "/"},
        {"x:81/p?q", 81, "/p?q"},
        {"http://x:/", 0, "/"},
        {"http://x:8080/a/b?c=/d", 8080, "/a/b?c=/d"},
        {"HTTP://Host.Example/P/Q", 80, "/P/Q"},
        {"http://t/p", 80, "/p"},
        {"https://s/", 443, "/"},
        {"http://x:99999999/", 999999, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_port(c.url), c.port) << c.url;
        EXPECT_EQ(url_path(c.url), c.path) << c.url;
    }
}

// merge_cookies puts the new items first. It then adds each old item whose name, trimmed, appears
// in no new item, and joins everything with "; ". Items whose value is "deleted" and repeated
// items are left out. For example, "a=1; c=3" merged with "a=2" drops the old a=1 and gives "a=2;
// c=3". Old items are split only at "; ", so "a=1;b=2" stays one item.
TEST(HttpText, MergeCookies) {
    struct Case {
        CookieList old_list;
        CookieList new_list;
        CookieList merged;
        // The new list is also changed by the call, so its expected state after the call is
        // checked as well.
        CookieList new_after;
    };
    const Case cases[] = {
        {"a=1", "b=2; a=deleted", "b=2", "b=2; a=deleted"},
        {"a=1; c=3", "a=2", "a=2; c=3", "a=2"},
        {"  a=1;  ", "b=2;", "b=2; a=1", "b=2; "},
        {"a=1; b=2", "b=deleted", "a=1", "b=deleted"},
        {"a=1; a=1", "", "a=1", ""},
        {"x; y=1", "x=2", "x=2; y=1", "x=2"},
        {" a = 1", "a=2", "a=2", "a=2"},
        {"a=deleted", "", "", ""},
        {"", "", "", ""},
        {"a=1;b=2", "b=3", "b=3; a=1;b=2", "b=3"},
    };
    for (const Case& c : cases) {
        CookieList old_list = c.old_list;
        CookieList new_list = c.new_list;
        EXPECT_EQ(merge_cookies(old_list, new_list), c.merged) << c.old_list << " + " << c.new_list;
        // The merged text is written back into old_list as well as returned, so the two must
        // match.
        EXPECT_EQ(old_list, c.merged);
        // "deleted" items stay in the new list even though the merge drops them, and a trailing
        // ";" gains a space, as in "b=2; ".
        EXPECT_EQ(new_list, c.new_after);
    }
}

// The com variant splits at a bare ";" and removes every space from both lists, including spaces
// inside values: "b = x y;" becomes "b=xy;". A pair A1 A1 that forms a character of its own is
// removed too, and empty items from ";;" disappear. Otherwise it orders, replaces and drops items
// as merge_cookies does, and it also joins them with "; ".
TEST(HttpText, MergeCookiesOfTheComRoutineDropEverySpace) {
    struct Case {
        CookieList old_list;
        CookieList new_list;
        CookieList merged;
        CookieList new_after;
    };
    const Case cases[] = {
        {"a=1;c=3", "a=2", "a=2; c=3", "a=2"},
        {" a = 1 ; b=2", "b = x y;", "b=xy; a=1", "b=xy;"},
        {"a=1\xA1\xA1", "\xA1\xA1" "b=2", "b=2; a=1", "b=2"},
        // The bytes A1 A1 inside two characters are no full-width space and stay.
        {"v=\xB0\xA1\xA1\xB0", "", "v=\xB0\xA1\xA1\xB0", ""},
        // A byte that leads no character keeps no space after it.
        {"a=\x81 1", "b=\xFF 2", "b=\xFF" "2; a=\x81" "1", "b=\xFF" "2"},
        {"a=1", "a=deleted", "", "a=deleted"},
        {"a=1;;a=1", "", "a=1", ""},
    };
    for (const Case& c : cases) {
        CookieList old_list = c.old_list;
        CookieList new_list = c.new_list;
        EXPECT_EQ(merge_cookies_com(old_list, new_list), c.merged) << c.old_list << " + " << c.new_list;
        EXPECT_EQ(old_list, c.merged);
        EXPECT_EQ(new_list, c.new_after);
    }
}

// cookie_name trims the text before the first "=", or the whole text when there is no "=". When
// "=" comes first, the name is empty.
TEST(HttpText, CookieNames) {
    const TextCase names[] = {{" a =1", "a"}, {"b", "b"}, {"=x", ""}, {"c=d=e", "c"}};
    for (const TextCase& c : names) EXPECT_EQ(cookie_name(c.input), c.expected) << c.input;

    // find_cookie compares the given name only with item names. A whole item such as "a=1"
    // therefore finds nothing, while a "deleted" item still counts as present. An empty list finds
    // nothing.
    const std::vector<TextValue> items = {"a=1", " b ", "c=deleted"};
    EXPECT_TRUE(find_cookie(items, "a"));
    EXPECT_TRUE(find_cookie(items, "b"));
    EXPECT_TRUE(find_cookie(items, "c"));
    EXPECT_FALSE(find_cookie(items, "a=1"));
    EXPECT_FALSE(find_cookie({}, ""));
}

// With the flag set, distinct_items splits at the separator, keeps the first of each equal item,
// and rejoins the items with the same separator. With the flag cleared, it splits into characters,
// as split_characters does, and joins them with the separator. A CR LF pair counts as one
// character here.
TEST(HttpText, DistinctItemsAndCharacters) {
    EXPECT_EQ(distinct_items("a,b,a,c", ",", true), "a,b,c");
    EXPECT_EQ(distinct_items("a; a; b", "; ", true), "a; b");
    EXPECT_EQ(distinct_items("aabca", "", false), "abc");
    EXPECT_EQ(distinct_items("中中a\r\n\r\n", "|", false), "中|a|\r\n");
    EXPECT_EQ(distinct_items("", ",", true), "");

    // Each two-byte character and each CR LF pair is one item, and a lone CR is one item of its
    // own.
    EXPECT_THAT(split_characters("a中\r\nb\r"), ElementsAre("a", "中", "\r\n", "b", "\r"));
    // Each high byte here comes out alone: the first because the "a" after it is not joined to it,
    // the last because the text ends after it.
    EXPECT_THAT(split_characters("\x80"
                                 "a\x81"),
                ElementsAre("\x80", "a", "\x81"));
    EXPECT_THAT(split_characters(""), IsEmpty());

    // find_in_text_array gives the 1-based position of the first exact, case-sensitive match, or
    // -1 when there is none.
    const std::vector<TextValue> items = {"a", "b", "a"};
    EXPECT_EQ(find_in_text_array(items, "a"), 1);
    EXPECT_EQ(find_in_text_array(items, "b"), 2);
    EXPECT_EQ(find_in_text_array(items, "A"), -1);
    EXPECT_EQ(find_in_text_array({}, ""), -1);
}

// Values 0 to 7 name the methods. Any other value, including negatives and INT32_MIN, falls back
// to "GET".
TEST(HttpText, MethodNames) {
    const std::pair<HttpMethod, TextValue> cases[] = {
        {0, "GET"},   {1, "POST"},    {2, "HEAD"}, {3, "PUT"}, {4, "OPTIONS"}, {5, "DELETE"},
        {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"},  {9, "GET"}, {-1, "GET"},    {INT32_MIN, "GET"}};
    for (const auto& [method, name] : cases) EXPECT_EQ(method_name(method), name) << method;
}

// When no User-Agent line is found, DEFAULT_USER_AGENT is returned. A found value is trimmed at
// both ends.
TEST(HttpText, UserAgentOfTheHeaderText) {
    const TextCase cases[] = {
        {"", DEFAULT_USER_AGENT},
        {"Accept: */*", DEFAULT_USER_AGENT},
        {"User-Agent: X", "X"},
        {"Accept: */*\r\nUser-Agent:  Y 1.0 \r\nReferer: r", "Y 1.0"},
        // The line is found ignoring case but cut out with its exact name; otherwise the
        // value of the whole text's first line stands in.
        {"user-agent: lower", "lower"},
        {"User-Agent:\r\nAccept: a", "\r\nAccept: a"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(request_user_agent(c.input), c.expected) << c.input;
}

// Accept, Referer (set to the URL) and Accept-Language are appended only when no line has that
// name in any case. Content-Type is added only for method 1, and only when it is absent. Each
// added line is preceded by CR LF, except when the headers start empty. For example, "X: 1" with
// method 3 gets the three lines but no Content-Type.
TEST(HttpText, DefaultHeaderLinesFillOnlyWhatIsMissing) {
    const TextValue url = "http://h/p";
    struct Case {
        TextValue headers;
        HttpMethod method;
        TextValue completed;
    };
    const Case cases[] = {
        {"", 0, "Accept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn"},
        {"accept: text/html\r\nREFERER: r\r\naccept-language: en", 0,
         "accept: text/html\r\nREFERER: r\r\naccept-language: en"},
        {"X: 1", 1,
         "X: 1\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded"},
        {"content-type: text/plain", 1,
         "content-type: text/plain\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: "
         "zh-cn"},
        {"X: 1", 3, "X: 1\r\nAccept: */*\r\nReferer: http://h/p\r\nAccept-Language: zh-cn"},
    };
    for (const Case& c : cases) {
        TextValue headers = c.headers;
        add_missing_default_headers(headers, url, c.method);
        EXPECT_EQ(headers, c.completed) << c.headers;
    }
}

// Unlike the plain routine, this one also adds a User-Agent line, and it starts with CR LF even
// when the headers are empty. It compares names as whole trimmed header names in any case, so
// "accept : a" counts as Accept. Content-Type for method 1 comes after the User-Agent line.
TEST(HttpText, ComDefaultLinesLookAtWholeHeaderNames) {
    const TextValue url = "https://h/p?q=1";
    const TextValue agent = TextValue("User-Agent: ") + DEFAULT_USER_AGENT;
    struct Case {
        TextValue headers;
        HttpMethod method;
        TextValue completed;
    };
    const Case cases[] = {
        {"", 0, "\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + agent},
        {"", 1,
         "\r\nAccept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn\r\n" + agent +
             "\r\nContent-Type: application/x-www-form-urlencoded"},
        // A name inside another name or a value is not the header itself.
        {"X-Accept: 1\r\nY: Referer: z", 0,
         "X-Accept: 1\r\nY: Referer: z\r\nAccept: */*\r\nReferer: " + url +
             "\r\nAccept-Language: zh-cn\r\n" + agent},
        {"accept : a\r\nreferer:r\r\nACCEPT-LANGUAGE: en\r\nuser-agent: me", 0,
         "accept : a\r\nreferer:r\r\nACCEPT-LANGUAGE: en\r\nuser-agent: me"},
    };
    for (const Case& c : cases) {
        TextValue headers = c.headers;
        add_missing_com_default_headers(headers, url, c.method);
        EXPECT_EQ(headers, c.completed) << c.headers;
    }
    // header_name trims the text before the first colon, and gives an empty text when there is no
    // colon or the colon comes first.
    const TextCase names[] = {{" Name : v", "Name"}, {"a:b:c", "a"}, {"no colon", ""}, {":v", ""}};
    for (const TextCase& c : names) EXPECT_EQ(header_name(c.input), c.expected) << c.input;
}

// Lines are merged by name in any case, under the spelling of the first line with that name. Plain
// values are joined with ", ", Cookie values with "; ", and for Connection only the last value is
// kept. An empty value adds nothing. Empty lines, lines with no colon and lines with an empty name
// are dropped.
TEST(HttpText, RequestHeaderFieldsKeepEveryLineOnce) {
    struct Case {
        TextValue headers;
        std::vector<std::pair<TextValue, TextValue>> fields;
    };
    const Case cases[] = {
        {"A: 1\r\n\r\nB:2", {{"A", "1"}, {"B", "2"}}},
        {"Single: line", {{"Single", "line"}}},
        {"X-A: one\r\nx-a: two\r\nX-A:", {{"X-A", "one, two"}}},
        {"Cookie: a=1\r\ncookie: b=2", {{"Cookie", "a=1; b=2"}}},
        {"Connection: keep-alive\r\nConnection: close", {{"Connection", "close"}}},
        {"connection: Keep-Alive", {{"connection", "Keep-Alive"}}},
        {"no colon\r\n: empty name\r\nV: a:b", {{"V", "a:b"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<TextValue, TextValue>> got;
        for (const HeaderField& field : request_header_fields(c.headers)) got.emplace_back(field.name, field.value);
        EXPECT_EQ(got, c.fields) << c.headers;
    }
}

// A "\r\nCookie: " line is appended unless the cookies are empty. A leading "Cookie: " spelled
// exactly so is not doubled, but a lower-case "cookie: " is kept as part of the value.
TEST(HttpText, CookieHeaderLine) {
    struct Case {
        TextValue headers;
        CookieList cookies;
        TextValue result;
    };
    const Case cases[] = {
        {"A: 1", "a=1; b=2", "A: 1\r\nCookie: a=1; b=2"},
        {"A: 1", "Cookie: a=1", "A: 1\r\nCookie: a=1"},
        {"A: 1", "cookie: a=1", "A: 1\r\nCookie: cookie: a=1"},
        {"", "a=1", "\r\nCookie: a=1"},
        {"A: 1", "", "A: 1"},
    };
    for (const Case& c : cases) {
        TextValue headers = c.headers;
        append_cookie_header(headers, c.cookies);
        EXPECT_EQ(headers, c.result) << c.cookies;
    }
}

// Only lines named exactly Set-Cookie in any case count, so "X-Set-Cookie", "Set-Cookie2" and
// "Set-Cookie " with a space before the colon are skipped. Each value is cut at its first ";" and
// trimmed at the ends, keeping inner spaces. Values are joined with "; ", and "deleted" values are
// kept.
TEST(HttpText, ResponseCookiesFromSetCookieLines) {
    // A long header line placed before the cookie checks that a Set-Cookie line far into the text
    // is still found.
    const TextValue filler = "X-Pad: " + TextValue(6000, 'p') + "\r\n";
    const TextCase cases[] = {
        {"HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n\r\n", "a=1; b=2"},
        {"HTTP/1.1 200 OK\r\nset-cookie: lower=1; Path=/\r\nSET-COOKIE:upper=2;\r\n",
         "lower=1; upper=2"},
        {"Set-Cookie: gone=deleted; Max-Age=0\r\n", "gone=deleted"},
        {"Set-Cookie:   spaced = v  ; x\r\n", "spaced = v"},
        {"X-Set-Cookie: no=1\r\nSet-Cookie2: no=2\r\nSet-Cookie : no=3\r\n", ""},
        {"HTTP/1.1 200 OK\r\n" + filler + "Set-Cookie: late=1; Path=/\r\n\r\n", "late=1"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(collect_response_cookies(c.input), c.expected) << c.input.substr(0, 80);
    }
}

// A name must fill the whole name part of a line, in any case, from the start of the line.
// "X-Content-Length", a name inside another value, the prefix "Content", an empty name and the
// status line all match nothing. Found values are trimmed.
TEST(HttpText, ResponseHeaderValuesByNameAtTheStartOfALine) {
    const TextValue raw =
        "HTTP/1.1 200 OK\r\ncontent-length: 10\r\nX-Content-Length: 99\r\nLocation:/a\r\n"
        "Via: Content-Length: 7\r\nSet-Cookie: a=1\r\nSET-COOKIE:  b=2 \r\n\r\n";
    EXPECT_THAT(response_header_values(raw, "Content-Length"), ElementsAre("10"));
    EXPECT_THAT(response_header_values(raw, "location"), ElementsAre("/a"));
    EXPECT_THAT(response_header_values(raw, "Set-Cookie"), ElementsAre("a=1", "b=2"));
    EXPECT_THAT(response_header_values(raw, "Content"), IsEmpty());
    EXPECT_THAT(response_header_values(raw, ""), IsEmpty());
    EXPECT_THAT(response_header_values(raw, "HTTP/1.1 200 OK"), IsEmpty());
}

// The status is read only from a code of exactly three digits after the first space of the first
// line, and a line end is not required. A code of two or four digits, or a code on a later line,
// gives 0.
TEST(HttpText, ResponseStatusFromTheStatusLine) {
    const struct {
        TextValue raw;
        int32_t status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nA: 1\r\n", 200},
        {"HTTP/1.0 404 Not Found\r\n", 404},
        {"HTTP/1.1 204\r\n", 204},
        {"HTTP/1.1 200", 200},
        {"HTTP/1.1 2000 OK\r\n", 0},
        {"HTTP/1.1 20 OK\r\n", 0},
        {"HTTP/1.1\r\nX: 200 OK\r\n", 0},
        {"A: HTTP/1.1 200 OK\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(response_status(c.raw), c.status) << c.raw;
}

// The result is true when any Content-Length line, in any case and at the start of a line, holds
// plain digits above the limit. A value equal to the limit is not beyond it, leading zeros are
// allowed, and numbers past 64 bits count as beyond. A sign, trailing junk, a name inside another
// line or a response with no length gives false.
TEST(HttpText, LengthsAnnouncedBeyondALimit) {
    constexpr uint64_t LIMIT = 4194304;
    const struct {
        TextValue headers;
        bool beyond;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 4194305\r\n", true},
        {"HTTP/1.1 200 OK\r\ncontent-length:4294967296\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 00000004194304\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 5000000\r\n", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5000000\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5000000x\r\n", false},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 5000000\r\nVia: Content-Length: 5000000\r\n", false},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(announces_length_beyond(c.headers, LIMIT), c.beyond) << c.headers;
}

// decimal_length accepts digits only, with no sign or spaces. It gives -1 for an empty text, for
// any other character, and for a value past the int64_t range, as with nineteen nines.
TEST(HttpText, DecimalLengthsAndHeaderNames) {
    const struct {
        TextValue text;
        int64_t length;
    } lengths[] = {{"0", 0}, {"1000", 1000}, {"31457280", 31457280}, {"999999999999999999", 999999999999999999},
                   {"9999999999999999999", -1}, {"", -1}, {"-1", -1}, {" 1", -1}, {"1x", -1}, {"+1", -1}};
    for (const auto& c : lengths) EXPECT_EQ(decimal_length(c.text), c.length) << c.text;

    // Header names are tokens of letters, digits and the listed punctuation. The second loop shows
    // that "=", "/", spaces, tabs, colons, parentheses, high bytes and an embedded zero are
    // rejected.
    for (const TextValue name : {"token", "User-Agent", "X_a.b~c!#$%&'*+^`|"}) EXPECT_TRUE(is_header_name(name)) << name;
    for (const TextValue& name : std::vector<TextValue>{"", "Referer=/", "token=wbqf", "a b", "a:b", "a\tb", "(x)", "\xB0\xA1",
                                                         TextValue("a\0b", 3)}) {
        EXPECT_FALSE(is_header_name(name)) << name;
    }
}

}  // namespace

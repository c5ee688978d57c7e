// http_request against the local fixture server: what is sent, what comes back, cookies,
// redirects and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "http_fixture.h"
#include "late_listener.h"
#include "player/web/charset.h"
#include "player/web/http.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Byte i is (i * 7) % 251, so byte 0 is 0, byte 1 is 7 and byte 36 is 252 % 251 = 1. The tests
// compare bodies with this pattern byte for byte, so a body that is cut, padded or shifted shows
// up as a mismatch.
ByteArray pattern_bytes(size_t count) {
    ByteArray bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((i * 7) % 251);
    return bytes;
}

// With no options the request carries Accept, a Referer equal to the requested URL itself,
// Accept-Language and exactly one User-Agent line with the default agent. No Cookie line and no
// Accept-Encoding line may appear.
TEST(HttpRequest, RequestWithoutOptionsSendsTheDefaultLines) {
    const TextValue url = origin_url("/plain");
    const Echo echo(http_request(url));
    EXPECT_EQ(echo.request_line, "GET /plain");
    EXPECT_THAT(echo.headers, Contains("Accept: */*"));
    EXPECT_THAT(echo.headers, Contains("Referer: " + url));
    EXPECT_THAT(echo.headers, Contains("Accept-Language: zh-cn"));
    EXPECT_THAT(echo.lines_named("User-Agent"),
                ElementsAre(TextValue("User-Agent: ") + DEFAULT_USER_AGENT));
    EXPECT_THAT(echo.lines_named("Cookie"), IsEmpty());
    EXPECT_THAT(echo.lines_named("Accept-Encoding"), IsEmpty());
}

// Each case passes request_headers in. It then checks what that text was rewritten to (sent) and
// which lines the server saw (received).
TEST(HttpRequest, CallerHeadersComeBackAsSent) {
    const TextValue url = origin_url("/headers");
    struct Case {
        TextValue given;
        bool normalise;
        bool add_defaults;
        TextValue sent;
        std::vector<TextValue> received;
    };
    // In the second case, lower-case names are capitalised word by word and the line without a
    // colon is dropped. The given Accept takes the place of the default one, and Referer and
    // Accept-Language are appended. The server still sees "X-Requested-With: 1" with a space,
    // although the rewritten text has none. With both flags off, the third case passes through
    // unchanged.
    const Case cases[] = {
        {"",
         true,
         true,
         "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn",
         {"Accept: */*", "Referer: " + url, "Accept-Language: zh-cn"}},
        {"x-requested-with:1\r\nbad line\r\naccept: text/html",
         true,
         true,
         "X-Requested-With:1\r\nAccept: text/html\r\nReferer: " + url +
             "\r\nAccept-Language: zh-cn",
         {"X-Requested-With: 1", "Accept: text/html", "Accept-Language: zh-cn"}},
        {"x-lower-name: kept", false, false, "x-lower-name: kept", {"x-lower-name: kept"}},
    };
    for (const Case& c : cases) {
        // This is a copy, because http_request writes the rewritten text back through the pointer
        // and c.given is const.
        TextValue headers = c.given;
        HttpRequestOptions options;
        options.request_headers = &headers;
        options.normalise_header_names = c.normalise;
        options.add_default_headers = c.add_defaults;
        const Echo echo(http_request(url, options));
        EXPECT_EQ(headers, c.sent) << c.given;
        for (const TextValue& line : c.received) {
            EXPECT_THAT(echo.headers, Contains(line)) << c.given;
        }
    }
}

// The agent sent is the value of a User-Agent line in request_headers, trimmed of the spaces
// around it. A lower-case name counts even with normalising off. Without such a line,
// DEFAULT_USER_AGENT is used.
TEST(HttpRequest, AgentComesFromTheUserAgentLine) {
    struct Case {
        TextValue headers;
        bool normalise;
        TextValue agent;
    };
    const Case cases[] = {
        {"user-agent: X", true, "X"},
        {"Accept: */*\r\nUser-Agent:   Custom Agent 1.0  ", true, "Custom Agent 1.0"},
        {"Accept: */*", true, DEFAULT_USER_AGENT},
        {"user-agent: lower only", false, "lower only"},
    };
    for (const Case& c : cases) {
        TextValue headers = c.headers;
        HttpRequestOptions options;
        options.request_headers = &headers;
        options.normalise_header_names = c.normalise;
        const Echo echo(http_request(origin_url("/agent"), options));
        // ElementsAre with one value also proves the agent reaches the server only once, never as
        // both the caller's line and the default.
        EXPECT_THAT(echo.values_named("User-Agent"), ElementsAre(c.agent)) << c.headers;
    }
}

// The cases map numbers to methods: 0 GET, 1 POST, 3 PUT, 4 OPTIONS and 5 DELETE. The out-of-range
// numbers 9 and -1 fall back to GET and drop the body. Only POST gets the form Content-Type; PUT
// sends its body without one. Non-empty post_bytes win over post_text, as the "text loses" case
// shows.
TEST(HttpRequest, MethodDecidesWhetherABodyIsSent) {
    struct Case {
        HttpMethod method;
        TextValue post_text;
        ByteArray post_bytes;
        TextValue request_line;
        TextValue body;
        bool form_type;
    };
    const Case cases[] = {
        {0, "ignored=1", {}, "GET /m", "", false},
        {9, "ignored=1", {}, "GET /m", "", false},
        {-1, "", {}, "GET /m", "", false},
        {1, "a=1&b=2", {}, "POST /m", "a=1&b=2", true},
        {1, "text loses", {'b', 'y', 't', 'e', 's'}, "POST /m", "bytes", true},
        {3, "put body", {}, "PUT /m", "put body", false},
        {4, "", {}, "OPTIONS /m", "", false},
        {5, "", {}, "DELETE /m", "", false},
    };
    for (const Case& c : cases) {
        // This is a copy, because the call may fill post_bytes from post_text; the check at the
        // end of the loop reads it back.
        ByteArray post_bytes = c.post_bytes;
        HttpRequestOptions options;
        options.method = c.method;
        options.post_text = c.post_text;
        options.post_bytes = &post_bytes;
        const Echo echo(http_request(origin_url("/m"), options));
        EXPECT_EQ(echo.request_line, c.request_line) << c.method;
        EXPECT_EQ(echo.body, c.body) << c.method;
        const auto types = echo.lines_named("Content-Type");
        if (c.form_type) {
            EXPECT_THAT(types, ElementsAre("Content-Type: application/x-www-form-urlencoded"));
        } else {
            EXPECT_THAT(types, IsEmpty()) << c.method;
        }
        // A body that was sent came from post_bytes, filled from post_text when empty.
        if (!c.body.empty()) {
            EXPECT_EQ(as_text(post_bytes), c.body);
        }
    }
}

// Method 2 is HEAD. The body comes back empty, yet the response headers still carry the
// Content-Length the server announced for the hidden body: 6, the length of "hidden".
TEST(HttpRequest, HeadGivesHeadersAndNoBody) {
    TextValue response_headers;
    HttpRequestOptions options;
    options.method = 2;
    options.response_headers = &response_headers;
    EXPECT_THAT(http_request(origin_url("/head?body=hidden"), options), IsEmpty());
    EXPECT_THAT(response_headers, StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(response_headers, HasSubstr("Content-Length: 6\r\n"));
}

// The sizes run from zero and one, through both sides of 1024, to 70000, plus chunked bodies of
// 5000 and of a single byte. Each must equal pattern_bytes of its size exactly.
TEST(HttpRequest, BodiesOfEveryFramingArriveWhole) {
    struct Case {
        TextValue query;
        size_t size;
    };
    const Case cases[] = {
        {"size=0", 0},
        {"size=1", 1},
        {"size=1024", 1024},
        {"size=1025", 1025},
        {"size=70000", 70000},
        {"size=5000&mode=chunked", 5000},
        {"size=1&mode=chunked", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(http_request(origin_url("/body?" + c.query)), pattern_bytes(c.size)) << c.query;
    }
}

// A body beyond the limit is a failure and gives nothing, whether it comes in chunks or with its
// length announced (then nothing of it is read).
TEST(HttpRequest, BodiesBeyondTheLimitGiveNothing) {
    // This is one byte past HTTP_BODY_LIMIT. It is sent once chunked and once with its length
    // announced, and both give an empty result.
    const TextValue beyond = "size=" + std::to_string(HTTP_BODY_LIMIT + 1);
    EXPECT_THAT(http_request(origin_url("/body?" + beyond + "&mode=chunked")), IsEmpty());
    EXPECT_THAT(http_request(origin_url("/body?" + beyond)), IsEmpty());
}

// A server that announces a body beyond the limit and then sends a few bytes and holds the
// connection is refused as soon as its header is in, however long the number it writes; the
// call would otherwise wait for its whole time-out. One within the limit is waited for as ever.
TEST(HttpRequest, ALengthAnnouncedBeyondTheLimitIsRefusedAtOnce) {
    // The lengths include values at and just past 2^32 and 2^64 + 1. If cut to 32 bits, 4294967297
    // would read as 1 and 4294967296 as 0, both within the limit. Each must still be refused well
    // before the 60 s time-out.
    constexpr int32_t BOUND_SECONDS = 60;
    const TextValue lengths[] = {
        std::to_string(HTTP_BODY_LIMIT + 1),
        "4294967295",
        "4294967296",
        "4294967297",
        "4294967296000",
        "18446744073709551617",
    };
    for (const TextValue& length : lengths) {
        HttpRequestOptions options;
        options.timeout_seconds = BOUND_SECONDS;
        // The DWORD subtraction on the next line stays correct even if the tick count wraps
        // between the two reads, because unsigned arithmetic is modulo 2^32.
        const DWORD started = GetTickCount();
        EXPECT_THAT(http_request(origin_url("/announced?body=abc&length=" + length), options), IsEmpty()) << length;
        const DWORD took = GetTickCount() - started;
        // 60 * 1000u / 2 is 30000 ms, so a refusal that only came with the time-out would fail
        // here.
        EXPECT_LT(took, BOUND_SECONDS * 1000u / 2) << length;
        std::printf("Content-Length %s: refused after %lu ms\n", length.c_str(), static_cast<unsigned long>(took));
    }
    // This is the control case. A length of 4 is within the limit, but the server sends only
    // "abc", so the call waits for the missing byte until the 1 s time-out and reports it through
    // timed_out.
    HttpRequestOptions options;
    options.timeout_seconds = 1;
    bool timed_out = false;
    options.timed_out = &timed_out;
    EXPECT_THAT(http_request(origin_url("/announced?body=abc&length=4"), options), IsEmpty());
    EXPECT_TRUE(timed_out);
}

// The platform does not decode gzip bodies: callers decompress them.
TEST(HttpRequest, GzipBodyIsHandedBackAsSent) {
    TextValue response_headers;
    HttpRequestOptions options;
    options.response_headers = &response_headers;
    const ByteArray body = http_request(origin_url("/gz?size=9000&mode=gzip"), options);
    // 0x1F 0x8B are the gzip magic bytes. Finding them proves the body was handed back still
    // compressed, and gzip_decompress must then give back the 9000-byte pattern.
    ASSERT_GE(body.size(), 2u);
    EXPECT_EQ(body[0], 0x1F);
    EXPECT_EQ(body[1], 0x8B);
    EXPECT_THAT(response_headers, HasSubstr("Content-Encoding: gzip\r\n"));
    EXPECT_EQ(gzip_decompress(body), pattern_bytes(9000));
}

TEST(HttpRequest, SetCookieLinesBecomeTheResponseCookies) {
    // It starts as "stale" to show the output is replaced, not appended to.
    CookieList response_cookies = "stale";
    TextValue response_headers;
    HttpRequestOptions options;
    options.response_cookies = &response_cookies;
    options.response_headers = &response_headers;
    // Set-Cookie is matched whatever its case, only name=value of each is kept, and X-Set-Cookie
    // is not matched. sc=deleted with Max-Age=0 is still listed, and the header text keeps the
    // server's own case.
    http_request(origin_url("/set?h=Set-Cookie:sa=1;+Path=/;+HttpOnly"
                            "&h=set-cookie:sb=2;+Path=/"
                            "&h=SET-COOKIE:sc=deleted;+Path=/;+Max-Age=0"
                            "&h=X-Set-Cookie:no=1"),
                 options);
    EXPECT_EQ(response_cookies, "sa=1; sb=2; sc=deleted");
    EXPECT_THAT(response_headers, HasSubstr("set-cookie: sb=2; Path=/\r\n"));
}

// With merge_cookies unset, the first case drops ma, which the server set to deleted, and adds mb;
// both outputs become "mb=2". With merge true, ma is replaced in place and mk stays. With merge
// false, the given list is left alone. A list that already begins with "Cookie: " is sent as it
// is. An empty list sends no Cookie line.
TEST(HttpRequest, GivenCookiesAreSentAndMerged) {
    struct Case {
        CookieList given;
        Optional<bool> merge;
        TextValue query;
        TextValue cookie_line;
        CookieList response_cookies;
        CookieList given_after;
    };
    const Case cases[] = {
        {"ma=1",
         {},
         "h=Set-Cookie:mb=2;+Path=/&h=Set-Cookie:ma=deleted;+Path=/",
         "Cookie: ma=1",
         "mb=2",
         "mb=2"},
        {"ma=1; mk=3", true, "h=Set-Cookie:ma=9;+Path=/", "Cookie: ma=1; mk=3", "ma=9; mk=3",
         "ma=9; mk=3"},
        {"ma=1", false, "h=Set-Cookie:mb=2;+Path=/", "Cookie: ma=1", "mb=2", "ma=1"},
        {"Cookie: mz=26", {}, "", "Cookie: mz=26", "Cookie: mz=26", "Cookie: mz=26"},
        {"", {}, "h=Set-Cookie:mb=2;+Path=/", "", "mb=2", "mb=2"},
    };
    for (const Case& c : cases) {
        // This is a copy, because the call writes the merged list back through request_cookies.
        CookieList given = c.given;
        CookieList response_cookies;
        HttpRequestOptions options;
        options.request_cookies = &given;
        options.response_cookies = &response_cookies;
        options.merge_cookies = c.merge;
        const Echo echo(http_request(origin_url("/cookies?" + c.query), options));
        if (c.cookie_line.empty()) {
            EXPECT_THAT(echo.lines_named("Cookie"), IsEmpty()) << c.given;
        } else {
            EXPECT_THAT(echo.lines_named("Cookie"), ElementsAre(c.cookie_line)) << c.given;
        }
        EXPECT_EQ(response_cookies, c.response_cookies) << c.given;
        EXPECT_EQ(given, c.given_after) << c.given;
    }
}

// Without request_cookies, the call uses the platform's cookie store, so the second call sends the
// cookie the first one set. Passing even an empty list bypasses the store and no Cookie line goes
// out.
TEST(HttpRequest, PlatformCookieStoreServesCallsWithoutGivenCookies) {
    http_request(origin_url("/store?h=Set-Cookie:kept=1;+Path=/"));
    const Echo later(http_request(origin_url("/store")));
    EXPECT_THAT(later.lines_named("Cookie"), ElementsAre("Cookie: kept=1"));

    CookieList none;
    HttpRequestOptions options;
    options.request_cookies = &none;
    const Echo without_store(http_request(origin_url("/store"), options));
    EXPECT_THAT(without_store.lines_named("Cookie"), IsEmpty());
}

TEST(HttpRequest, RemovedCookieLeavesThePlatformStore) {
    // The second call sets the same cookie with an expiry date in the past. That must remove it
    // from the store, so the third call sends no Cookie line.
    http_request(origin_url("/gone?h=Set-Cookie:gone=1;+Path=/"));
    http_request(
        origin_url("/gone?h=Set-Cookie:gone=deleted;+Path=/;"
                   "+Expires=Thu,+01+Jan+1970+00:00:01+GMT"));
    const Echo later(http_request(origin_url("/gone")));
    EXPECT_THAT(later.lines_named("Cookie"), IsEmpty());
}

TEST(HttpRequest, LargeResponseHeadersAreReadWhole) {
    CookieList response_cookies;
    TextValue response_headers;
    HttpRequestOptions options;
    options.response_cookies = &response_cookies;
    options.response_headers = &response_headers;
    // pad=12000 makes the header block longer than 12000 bytes. The padded headers, the
    // Content-Length after them and the Set-Cookie among them must all come back intact, along
    // with the two-byte body.
    const ByteArray body =
        http_request(origin_url("/big?pad=12000&h=Set-Cookie:big=1;+Path=/&body=ok"), options);
    EXPECT_EQ(as_text(body), "ok");
    EXPECT_GT(response_headers.size(), 12000u);
    EXPECT_THAT(response_headers, StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(response_headers, HasSubstr("X-Pad-120: " + TextValue(100, 'p') + "\r\n"));
    EXPECT_THAT(response_headers, HasSubstr("Content-Length: 2\r\n"));
    EXPECT_EQ(response_cookies, "big=1");
}

TEST(HttpRequest, RedirectsAreFollowedUnlessForbidden) {
    const TextValue query = "/hop?status=302&h=Location:/landed&h=Set-Cookie:hop=1;+Path=/";
    TextValue followed_headers;
    CookieList followed_cookies;
    HttpRequestOptions follow;
    follow.response_headers = &followed_headers;
    follow.response_cookies = &followed_cookies;
    // When the redirect is followed, response_headers hold the final 200 response, not the 302.
    const Echo landed(http_request(origin_url(query), follow));
    EXPECT_EQ(landed.request_line, "GET /landed");
    // The cookie the redirect set came back from the platform's store on the next hop.
    EXPECT_THAT(landed.lines_named("Cookie"), ElementsAre("Cookie: hop=1"));
    EXPECT_THAT(followed_headers, StartsWith("HTTP/1.1 200"));

    TextValue stopped_headers;
    CookieList stopped_cookies;
    HttpRequestOptions forbid;
    // With redirects forbidden, the 302 itself is handed back: its status, its Location and its
    // cookie. Its body is the server's echo of the first request.
    forbid.forbid_redirect = true;
    forbid.response_headers = &stopped_headers;
    forbid.response_cookies = &stopped_cookies;
    const Echo stopped(http_request(origin_url(query), forbid));
    EXPECT_EQ(stopped.request_line, "GET " + query);
    EXPECT_THAT(stopped_headers, StartsWith("HTTP/1.1 302"));
    EXPECT_THAT(stopped_headers, HasSubstr("Location: /landed\r\n"));
    EXPECT_EQ(stopped_cookies, "hop=1");
}

// Given cookies are sent again on the followed hop. The rh cookie the redirect set does not join
// them: the landed request carries only rg=1.
TEST(HttpRequest, GivenCookiesFollowARedirect) {
    CookieList given = "rg=1";
    CookieList response_cookies;
    HttpRequestOptions options;
    options.request_cookies = &given;
    options.response_cookies = &response_cookies;
    const Echo landed(http_request(
        origin_url("/rhop?status=302&h=Location:/rlanded&h=Set-Cookie:rh=1;+Path=/"), options));
    EXPECT_EQ(landed.request_line, "GET /rlanded");
    EXPECT_THAT(landed.lines_named("Cookie"), ElementsAre("Cookie: rg=1"));
}

TEST(HttpRequest, SecureRequestsNeedATrustedCertificate) {
    // The fixture certificate must be trusted first. The untrusted listener's certificate is not,
    // so that call fails and no status line ever reaches response_headers.
    ASSERT_TRUE(trust_certificate(HTTP_FIXTURE_STATE_DIR "/secure.der"));
    const FixturePorts ports = fixture_ports();
    const TextValue trusted = "https://127.0.0.1:" + std::to_string(ports.secure) + "/tls";
    EXPECT_EQ(Echo(http_request(trusted)).request_line, "GET /tls");

    TextValue response_headers;
    HttpRequestOptions options;
    options.response_headers = &response_headers;
    const TextValue untrusted = "https://127.0.0.1:" + std::to_string(ports.untrusted) + "/tls";
    EXPECT_THAT(http_request(untrusted, options), IsEmpty());
    EXPECT_THAT(response_headers, Not(HasSubstr("HTTP/")));
}

// A refused port still writes the outputs, empty apart from line ends. Ports 70000 and 0 are
// outside 1 to 65535, so those calls fail without writing either output, leaving the "untouched"
// text in place.
TEST(HttpRequest, FailuresGiveAnEmptyBody) {
    const FixturePorts ports = fixture_ports();
    struct Case {
        TextValue url;
        bool outputs_written;
    };
    const Case cases[] = {
        {local_url(ports.refused, "/nobody"), true},
        {"http://127.0.0.1:70000/", false},
        {"http://127.0.0.1:0/", false},
    };
    for (const Case& c : cases) {
        TextValue response_headers = "untouched";
        CookieList response_cookies = "untouched";
        HttpRequestOptions options;
        options.response_headers = &response_headers;
        options.response_cookies = &response_cookies;
        EXPECT_THAT(http_request(c.url, options), IsEmpty()) << c.url;
        if (c.outputs_written) {
            // No header line came back: nothing but line ends, no status line, no filler.
            EXPECT_EQ(response_headers.find_first_not_of("\r\n"), TextValue::npos) << c.url;
            EXPECT_EQ(response_cookies, "") << c.url;
        } else {
            EXPECT_EQ(response_headers, "untouched") << c.url;
            EXPECT_EQ(response_cookies, "untouched") << c.url;
        }
    }
}

// A connection that finds nobody listening is tried again within the time-out: a service that is
// still starting is reached once it listens, a body and all (nothing of the request had gone
// out), and asked once. A port where nobody listens still fails within about two seconds.
TEST(HttpRequest, AConnectionIsTriedAgainUntilTheServerListens) {
    // Each method is tried against a listener that starts listening only after
    // LATE_LISTENER_DELAY_MS. answered() must be 1, so a POST body reaches the server once and the
    // request is not repeated.
    for (const HttpMethod method : {HTTP_METHOD_GET, HTTP_METHOD_POST}) {
        LateListener late(LATE_LISTENER_DELAY_MS, "late");
        HttpRequestOptions options;
        options.method = method;
        options.post_text = "body";
        EXPECT_EQ(as_text(http_request(late.url("/late"), options)), "late") << method_name(method);
        EXPECT_EQ(late.answered(), 1) << method_name(method);
    }
    const LateListener never(NEVER_LISTENS_MS, "");
    // GetTickCount64 is used here, so the measured time cannot wrap.
    const ULONGLONG started = GetTickCount64();
    EXPECT_THAT(http_request(never.url("/nobody")), IsEmpty());
    const ULONGLONG took = GetTickCount64() - started;
    std::printf("refused: empty after %llu ms\n", took);
    // A port that never listens must give up within REFUSAL_ALLOWED_MS instead of retrying until
    // the full time-out.
    EXPECT_LE(took, REFUSAL_ALLOWED_MS);
}

}  // namespace

// A server that accepts and never answers, or answers slower than the time-out allows, ends the
// call after the time-out with an empty body: plain and secure, before and after the secure
// handshake, and with the time-out the call sets when it is omitted.
TEST(HttpRequest, ServersThatDoNotAnswerInTimeGiveAnEmptyBody) {
    // The silent listener accepts and never answers, so the https case to it never finishes its
    // handshake. Hold mode sends nothing after the request, and trickle mode sends its 40 bytes
    // slower than the 1 s bound. The first case leaves the time-out unset to cover the default.
    ASSERT_TRUE(trust_certificate(HTTP_FIXTURE_STATE_DIR "/secure.der"));
    const FixturePorts ports = fixture_ports();
    const TextValue silent = "127.0.0.1:" + std::to_string(ports.silent);
    const TextValue secure = "https://127.0.0.1:" + std::to_string(ports.secure);
    struct Case {
        TextValue url;
        Optional<int32_t> seconds;
    };
    const Case cases[] = {
        {"http://" + silent + "/never", {}},
        {"http://" + silent + "/never", 1},
        {"https://" + silent + "/never", 1},
        {origin_url("/held?mode=hold"), 1},
        {secure + "/held?mode=hold", 1},
        {origin_url("/slow?size=40&mode=trickle"), 1},
        {secure + "/slow?size=40&mode=trickle", 1},
    };
    for (const Case& c : cases) {
        HttpRequestOptions options;
        // An empty Optional leaves the time-out to the call's own default.
        options.timeout_seconds = c.seconds;
        const DWORD started = GetTickCount();
        EXPECT_THAT(http_request(c.url, options), IsEmpty()) << c.url;
        std::printf("%s, time-out %d s: empty after %lu ms\n", c.url.c_str(),
                    c.seconds.value_or(HTTP_REQUEST_TIMEOUT_SECONDS),
                    static_cast<unsigned long>(GetTickCount() - started));
    }
    // A bound the answer keeps to changes nothing.
    HttpRequestOptions options;
    options.timeout_seconds = 30;
    // A five-byte trickle under a 30 s bound comes back whole. This shows that the empty results
    // above come from the time-out and not from the trickled framing itself.
    EXPECT_EQ(http_request(origin_url("/slow?size=5&mode=trickle"), options), pattern_bytes(5));
}

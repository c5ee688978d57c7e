// http_request through a named proxy. A program of its own: the platform reuses a kept-alive
// connection to an origin for a later proxied request to it within one process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http_fixture.h"
#include "player/web/http.h"

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

TEST(HttpProxy, RequestsGoToTheNamedProxy) {
    const FixturePorts ports = fixture_ports();
    const TextValue url = local_url(ports.origin, "/through?x=1");
    struct Case {
        HttpMethod method;
        TextValue request_line;
        TextValue body;
    };
    const Case cases[] = {
        {0, "GET " + url, ""},
        {1, "POST " + url, "p=1"},
    };
    for (const Case& c : cases) {
        CookieList cookies = "px=1";
        HttpRequestOptions options;
        options.method = c.method;
        options.post_text = c.body;
        options.request_cookies = &cookies;
        options.proxy = "127.0.0.1:" + std::to_string(ports.proxy);
        const Echo echo(http_request(url, options));
        // Only a proxy receives the absolute form of the target.
        EXPECT_EQ(echo.request_line, c.request_line);
        EXPECT_EQ(echo.body, c.body);
        EXPECT_THAT(echo.headers, Contains("Cookie: px=1"));
    }
}

TEST(HttpProxy, SecureRequestsTunnelThroughTheProxy) {
    ASSERT_TRUE(trust_certificate(HTTP_FIXTURE_STATE_DIR "/secure.der"));
    const FixturePorts ports = fixture_ports();
    const TextValue target = "127.0.0.1:" + std::to_string(ports.secure);
    HttpRequestOptions options;
    options.proxy = "127.0.0.1:" + std::to_string(ports.proxy);
    EXPECT_EQ(Echo(http_request("https://" + target + "/tunnelled", options)).request_line,
              "GET /tunnelled");
    const ByteArray tunnels = http_request(local_url(ports.proxy, "/?report=tunnels"));
    EXPECT_THAT(as_text(tunnels), HasSubstr(target));
}

TEST(HttpProxy, UnreachableProxyGivesAnEmptyBody) {
    const FixturePorts ports = fixture_ports();
    HttpRequestOptions options;
    options.proxy = "127.0.0.1:" + std::to_string(ports.refused);
    EXPECT_THAT(http_request(local_url(ports.origin, "/never"), options), IsEmpty());
}

}  // namespace

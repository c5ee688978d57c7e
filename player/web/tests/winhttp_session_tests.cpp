// The WinHTTP download object against the local update and download service: headers out,
// bodies in memory and into files, progress reports, credentials, a proxy and a body sent in
// pieces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "player/web/tests/late_listener.h"
#include "player/web/tests/update_service_fixture.h"
#include "player/web/winhttp_session.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

struct Report {
    int32_t tag;
    int64_t total;
    int64_t done;
    int64_t elapsed;
};

std::mutex g_reports_lock;
std::vector<Report> g_reports;

void record_progress(int32_t tag, int64_t total, int64_t done, int64_t elapsed) {
    std::lock_guard<std::mutex> lock(g_reports_lock);
    g_reports.push_back({tag, total, done, elapsed});
}

std::vector<Report> take_reports() {
    std::lock_guard<std::mutex> lock(g_reports_lock);
    std::vector<Report> reports;
    reports.swap(g_reports);
    return reports;
}

std::vector<int64_t> percentages(const std::vector<Report>& reports) {
    std::vector<int64_t> result;
    for (const Report& report : reports) {
        const int64_t percent = report.done * 100 / report.total;
        if (result.empty() || result.back() != percent) result.push_back(percent);
    }
    return result;
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WinHttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(update_service::trust());
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        scenario = update_service::unique_name(test);
        char temp[MAX_PATH];
        GetTempPathA(sizeof(temp), temp);
        // The folder's name ends in 錦, whose second byte is 0x5C: no separator of its own.
        folder = std::string(temp) + scenario + "\xE5\x5C";
        CreateDirectoryA(folder.c_str(), nullptr);
        take_reports();
    }

    std::string url(const std::string& id) const { return update_service::base(scenario) + "/files/" + id; }

    std::string scenario;
    std::string folder;
};

TEST_F(WinHttpSessionTest, HeadersGoOutOneByOneAndTheBodyIsReadOnce) {
    update_service::write_scenario(scenario, R"({"files":{"a":{"text":"hello","token":"wbqf",
        "headers":[["Set-Cookie","a=1; Path=/"],["set-cookie","b=2"],["LOCATION","/next"]]}}})");
    WinHttpSession session;
    ASSERT_EQ(session.open("get", url("a") + "?x=1&y=2"), 1);
    session.add_header_lines("X-One: 1\r\ntoken: wbqf\r\n: no name\r\n\r\nX-Case: x-case: kept");
    EXPECT_TRUE(session.add_header("X-Two", "2"));
    EXPECT_TRUE(session.add_header("X-One", "3"));  // replaces the first value
    ASSERT_EQ(session.send(), 1);

    EXPECT_EQ(session.response_header("content-length"), "5");
    EXPECT_EQ(session.response_header("Length"), "");
    EXPECT_EQ(session.response_header(""), "");
    EXPECT_EQ(session.redirect_location(), "/next");
    EXPECT_EQ(session.response_cookies(), "a=1; b=2; ");
    EXPECT_EQ(session.response_cookies("b"), "b=2; ");
    EXPECT_EQ(session.response_cookies("a", true), "1");
    EXPECT_EQ(session.response_cookies({}, false, 2), "a=1; b=2");
    EXPECT_EQ(session.read_text(), "hello");
    const ByteArray body = session.read_bytes();  // the same bytes again, from the cache
    EXPECT_EQ(std::string(body.begin(), body.end()), "hello");

    const auto requests = update_service::requests(scenario);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/" + scenario + "/files/a?x=1&y=2");
    EXPECT_EQ(requests[0].header("X-One"), "3");
    EXPECT_EQ(requests[0].header("X-Two"), "2");
    EXPECT_EQ(requests[0].header("token"), "wbqf");
    EXPECT_EQ(requests[0].header("X-Case"), "kept");
    EXPECT_EQ(requests[0].header("User-Agent"), "");  // the object announces no agent of its own
}

TEST_F(WinHttpSessionTest, AFileArrivesWithItsProgressAndNoReportAfterwards) {
    // 5120 of 8000 bytes, a pause, then the rest: one report of 64 % comes before the last.
    std::string body(8000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    update_service::write_served_file(scenario + ".bin", body);
    update_service::write_scenario(scenario, R"({"files":{"p":{"file":")" + scenario + R"(.bin","pause":[5120,400]}}})");
    WinHttpSession session;
    ASSERT_EQ(session.open("GET", url("p")), 1);
    ASSERT_EQ(session.send(), 1);
    TextValue directory = folder;  // without the final "\"
    ASSERT_TRUE(session.receive_to_file(directory, "p.bin", record_progress, 999));
    EXPECT_EQ(directory, folder + "\\");
    EXPECT_TRUE(read_whole_file(folder + "\\p.bin") == body);

    const std::vector<Report> reports = take_reports();
    EXPECT_THAT(percentages(reports), ElementsAre(64, 100));
    for (const Report& report : reports) {
        EXPECT_EQ(report.tag, 999);
        EXPECT_EQ(report.total, 8000);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().done, 8000);
    EXPECT_GE(reports.back().elapsed, 50);  // the last progress report's time and 50 ms
    Sleep(100);
    EXPECT_THAT(take_reports(), IsEmpty());
}

TEST_F(WinHttpSessionTest, OnlyABodyWithAPositiveLengthMakesAFile) {
    update_service::write_scenario(scenario, R"({"files":{"none":{"text":"no length","length":null},
        "zero":{"text":""},"cut":{"text":"0123456789","cut":4},"missing":{"status":404,"text":"gone"}}})");
    struct Case {
        const char* id;
        bool created;
        const char* content;
    };
    const Case cases[] = {{"none", false, ""}, {"zero", false, ""}, {"cut", true, "0123"}, {"missing", true, "gone"}};
    for (const Case& c : cases) {
        WinHttpSession session;
        ASSERT_EQ(session.open("GET", url(c.id)), 1);
        ASSERT_EQ(session.send(), 1);
        TextValue directory = folder;
        EXPECT_EQ(session.receive_to_file(directory, c.id, record_progress), c.created) << c.id;
        EXPECT_EQ(GetFileAttributesA((folder + "\\" + c.id).c_str()) != INVALID_FILE_ATTRIBUTES, c.created) << c.id;
        if (c.created) {
            EXPECT_EQ(read_whole_file(folder + "\\" + c.id), c.content) << c.id;
        }
    }
    // No monitor ran for the bodies without a length.
    const std::vector<Report> reports = take_reports();
    for (const Report& report : reports) EXPECT_GT(report.total, 0);

    WinHttpSession session;
    TextValue missing = folder + "\\no such folder";
    EXPECT_FALSE(session.receive_to_file(missing, "x"));
    EXPECT_EQ(missing, folder + "\\no such folder");
}

TEST_F(WinHttpSessionTest, ServerCredentialsAreSentWhenAsked) {
    update_service::write_scenario(scenario, R"({"files":{"a":{"text":"secret body","auth":"user:pa:ss"}}})");
    WinHttpSession without;
    ASSERT_EQ(without.open("GET", url("a")), 1);
    ASSERT_EQ(without.send(), 1);
    EXPECT_THAT(without.raw_headers(), StartsWith("HTTP/1.1 401"));

    WinHttpSession with;
    EXPECT_EQ(with.set_credentials("user", "pa:ss"), 1);
    ASSERT_EQ(with.open("GET", url("a")), 1);
    ASSERT_EQ(with.send(), 1);
    EXPECT_THAT(with.raw_headers(), StartsWith("HTTP/1.1 200"));
    EXPECT_EQ(with.read_text(), "secret body");
}

TEST_F(WinHttpSessionTest, AProxyTakesTheRequestWithItsCredentialsAndCloseForgetsIt) {
    // Plain HTTP: the platform's stack here sends an https request to a proxy without a tunnel.
    update_service::write_scenario(scenario, R"({"files":{"a":{"text":"straight"}}})");
    const std::string proxy = "127.0.0.1:" + std::to_string(update_service::port("proxy"));
    const std::string target = update_service::base(scenario, "plain") + "/files/a";
    const size_t before = update_service::requests("proxy").size();

    WinHttpSession session;
    EXPECT_EQ(session.set_proxy(proxy, "fixture", "proxy"), 1);
    ASSERT_EQ(session.open("GET", target), 1);
    ASSERT_EQ(session.send(), 1);
    // The request reached the proxy, not the server (this stack names the target by its path
    // alone; others give the whole address).
    EXPECT_THAT(session.read_text(), AllOf(StartsWith("proxied "), EndsWith("/" + scenario + "/files/a")));
    const auto proxied = update_service::requests("proxy");
    ASSERT_GT(proxied.size(), before);
    EXPECT_EQ(proxied.back().header("Proxy-Authorization"), "Basic Zml4dHVyZTpwcm94eQ==");

    // After close the next session goes straight to the server.
    session.close();
    ASSERT_EQ(session.open("GET", target), 1);
    ASSERT_EQ(session.send(), 1);
    EXPECT_EQ(session.read_text(), "straight");
    EXPECT_EQ(update_service::requests("proxy").size(), proxied.size());

    WinHttpSession refused;
    refused.set_proxy(proxy);
    ASSERT_EQ(refused.open("GET", target), 1);
    ASSERT_EQ(refused.send(), 1);
    EXPECT_THAT(refused.raw_headers(), StartsWith("HTTP/1.1 407"));
}

TEST_F(WinHttpSessionTest, ABodyGoesInPiecesWithItsProgress) {
    update_service::write_scenario(scenario, R"({"files":{"post":{"text":"taken"}}})");
    ByteArray body(5000);  // printable, so that the service's log keeps it as it is
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(' ' + i * 13 % 95);
    WinHttpSession session;
    ASSERT_EQ(session.open("POST", url("post")), 1);
    ASSERT_EQ(session.send(body, record_progress, 7), 1);
    EXPECT_EQ(session.read_text(), "taken");
    const auto requests = update_service::requests(scenario);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Length"), "5000");
    EXPECT_TRUE(requests[0].body == std::string(body.begin(), body.end()));

    // 904 bytes go with the request, then two pieces of 2048: reports can only see 904 and
    // 2952 before the final 5000 of 5000.
    const std::vector<Report> reports = take_reports();
    ASSERT_FALSE(reports.empty());
    for (size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_TRUE(reports[i].done == 904 || reports[i].done == 2952) << reports[i].done;
    }
    EXPECT_EQ(reports.back().done, 5000);
    EXPECT_EQ(reports.back().total, 5000);
    EXPECT_EQ(reports.back().tag, 7);

    // An empty body with a routine gives exactly the final report, all zeros.
    ASSERT_EQ(session.open("POST", url("post")), 1);
    ASSERT_EQ(session.send({}, record_progress, 1), 1);
    const std::vector<Report> empty = take_reports();
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].total, 0);
    EXPECT_EQ(empty[0].done, 0);
    EXPECT_EQ(empty[0].elapsed, 0);
}

TEST_F(WinHttpSessionTest, ACopyHasNoHandlesOfItsOwnToClose) {
    update_service::write_scenario(scenario, R"({"files":{"a":{"text":"kept"}}})");
    WinHttpSession session;
    session.set_credentials("user", "password");
    ASSERT_EQ(session.open("GET", url("a")), 1);
    {
        WinHttpSession copy(session);
        EXPECT_EQ(copy.send(), 0);  // no request of its own
    }
    ASSERT_EQ(session.send(), 1);  // the original's handles survived the copy's end
    EXPECT_EQ(session.read_text(), "kept");
    WinHttpSession assigned;
    assigned = session;
    EXPECT_EQ(assigned.read_text(), "kept");  // the settings and the read body came along
}

// A connection that finds nobody listening is tried again: a service that is still starting is
// reached once it listens, a body sent in pieces and all (nothing of it had gone out), and asked
// once. A port where nobody listens still fails within about two seconds.
TEST_F(WinHttpSessionTest, AConnectionIsTriedAgainUntilTheServerListens) {
    const ByteArray body(5000, 'b');
    for (const char* method : {"GET", "POST"}) {
        const bool post = std::string(method) == "POST";
        LateListener late(LATE_LISTENER_DELAY_MS, "late");
        WinHttpSession session;
        ASSERT_EQ(session.open(method, late.url("/late")), 1);
        ASSERT_EQ(session.send(post ? body : ByteArray()), 1) << method;
        EXPECT_EQ(session.read_text(), "late") << method;
        EXPECT_EQ(late.answered(), 1) << method;
        if (post) {
            EXPECT_THAT(late.last_request(), EndsWith("\r\n\r\n" + std::string(5000, 'b')));
        }
    }
    const LateListener never(NEVER_LISTENS_MS, "");
    WinHttpSession session;
    ASSERT_EQ(session.open("GET", never.url("/nobody"), 15000), 1);
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(session.send(), 0);
    const ULONGLONG took = GetTickCount64() - started;
    std::printf("refused: no answer after %llu ms\n", took);
    EXPECT_LE(took, REFUSAL_ALLOWED_MS);
}

TEST_F(WinHttpSessionTest, OpenFailsWithoutAHostOrOnAPortOutOfRange) {
    WinHttpSession session;
    EXPECT_EQ(session.open("GET", "https://127.0.0.1:99999/x"), 0);
    EXPECT_EQ(session.send(), 0);
    EXPECT_EQ(session.open("GET", "https:///x"), 0);
    update_service::write_scenario(scenario, R"({"files":{"a":{"text":"again"}}})");
    ASSERT_EQ(session.open("GET", url("a")), 1);  // a new session after the failures
    ASSERT_EQ(session.send(), 1);
    EXPECT_EQ(session.read_text(), "again");
}

}  // namespace

// The update-service client against the local update service: the four requests as the service
// expects them, replies read over the wire, failed and hostile replies on every kind of calling
// thread, and the rules for the base address and the key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "player/web/tests/update_service_fixture.h"
#include "platform/gui/gui.h"
#include "player/app/log.h"
#include "player/app/update/update_client.h"
#include "player/web/http_text.h"
#include "player/web/tests/busy_ui_thread.h"

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::IsEmpty;

namespace {

constexpr char KEY[] = "3b0c9a51f7e2d846c05ab19e7d3f6a28";

class UpdateClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(update_service::trust());
        scenario = update_service::unique_name(::testing::UnitTest::GetInstance()->current_test_info()->name());
        client.set_key(KEY);
        client.service_base_address = update_service::base(scenario);
    }

    TextValue scenario;
    UpdateClient client;
};

TEST_F(UpdateClientTest, FourRequestsGoOutAsTheServiceExpects) {
    update_service::write_scenario(scenario, u8R"({"check":{"json":{"state":0,"msg":"无须更新"}}})");
    EXPECT_EQ(client.check({}, {}), 0);
    EXPECT_EQ(client.check(TextValue("[{\"a\":1}]"), {}), 0);
    TextValue log, error, name, version;
    client.get_log(log, error);
    client.get_version("m1", name, version, error);
    std::vector<UpdateFileRecord> source, destination;
    client.get_source_lists("s1", "d1", source, destination, error);

    const auto requests = update_service::requests(scenario);
    ASSERT_EQ(requests.size(), 5u);
    const TextValue base = client.service_base_address;
    struct Expected {
        TextValue method;
        TextValue path;
        TextValue body;
    };
    const Expected expected[] = {
        {"POST", "/" + scenario + "/check", "key=" + TextValue(KEY) + "&list=[{}]"},
        {"POST", "/" + scenario + "/check", "key=" + TextValue(KEY) + "&list=[{\"a\":1}]"},
        {"GET", "/" + scenario + "/log?key=" + KEY, ""},
        {"GET", "/" + scenario + "/version?key=" + TextValue(KEY) + "&mark=m1", ""},
        {"GET", "/" + scenario + "/source?key=" + TextValue(KEY) + "&srcmark=s1&dstmark=d1", ""},
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        EXPECT_EQ(request.method, expected[i].method) << i;
        EXPECT_EQ(request.path, expected[i].path) << i;
        EXPECT_EQ(request.body, expected[i].body) << i;
        const TextValue url = "https://127.0.0.1:" + std::to_string(update_service::port("update")) + request.path;
        EXPECT_EQ(request.header("Referer"), url) << i;
        EXPECT_EQ(request.header("Accept"), "*/*") << i;
        EXPECT_EQ(request.header("Accept-Language"), "zh-cn") << i;
        EXPECT_EQ(request.header("User-Agent"), DEFAULT_USER_AGENT) << i;
        EXPECT_EQ(request.header("Content-Type"),
                  i < 2 ? TextValue("application/x-www-form-urlencoded") : TextValue())
            << i;
    }
}

TEST_F(UpdateClientTest, RepliesAreReadOverTheWire) {
    update_service::write_scenario(scenario, u8R"({
        "check":{"json":{"state":1,"flush":"1","mark":"标记","list":[
            {"pathName":"/Configure/a.txt","url":"{base}/files/a","md5":"ABC"}]}},
        "log":{"json":{"state":1,"msg":"1.修复若干问题"}},
        "version":{"json":{"state":1,"msg":{"name":"播放器","version":"4.3.1"}}},
        "source":{"json":{"state":1,"srclist":[{"pathName":"/a/b"}],"dstlist":[]}}})");
    std::vector<UpdateFileRecord> files;
    TextValue param, mark, error;
    int32_t flush = 0, tip = 0;
    ASSERT_EQ(client.check({}, {&files, &param, &flush, &tip, &mark, &error}), 1);
    EXPECT_EQ(flush, 1);
    EXPECT_EQ(mark, "标记");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path_name, "\\Configure\\a.txt");
    EXPECT_EQ(files[0].url, client.service_base_address + "/files/a");
    EXPECT_EQ(files[0].md5, "ABC");

    TextValue log, name, version;
    EXPECT_EQ(client.get_log(log, error), 1);
    EXPECT_EQ(log, "1.修复若干问题");
    EXPECT_EQ(client.get_version("m", name, version, error), 1);
    EXPECT_EQ(name, "播放器");
    std::vector<UpdateFileRecord> source, destination;
    EXPECT_EQ(client.get_source_lists("s", "d", source, destination, error), 1);
    ASSERT_EQ(source.size(), 1u);
    EXPECT_EQ(source[0].path_name, "/a/b");
}

TEST_F(UpdateClientTest, FailuresGiveTheirTextsWithoutTheKey) {
    update_service::write_scenario(scenario, u8R"({
        "check":{"json":{"state":0,"msg":"密钥 3b0c9a51f7e2d846c05ab19e7d3f6a28 无效"}},
        "version":{"json":{"state":5,"echo":"3b0c9a51f7e2d846c05ab19e7d3f6a28"}},
        "log":{"text":"<html>"}})");
    TextValue error;
    EXPECT_EQ(client.check({}, {nullptr, nullptr, nullptr, nullptr, nullptr, &error}), -1);
    EXPECT_EQ(error, "密钥 *** 无效");
    TextValue name, version, log;
    EXPECT_EQ(client.get_version("m", name, version, error), -1);
    EXPECT_EQ(error, "{\"state\":5,\"echo\":\"***\"}");
    EXPECT_EQ(client.get_log(log, error), -1);
    EXPECT_EQ(error, "数据解析失败");
    std::vector<UpdateFileRecord> source, destination;
    EXPECT_EQ(client.get_source_lists("s", "d", source, destination, error), -1);  // 404, no body
    EXPECT_EQ(error, "数据解析失败");

    UpdateClient unanswered = client;
    unanswered.service_base_address = "https://127.0.0.1:" + std::to_string(update_service::port("silent"));
    EXPECT_EQ(unanswered.get_log(log, error), -1);
    EXPECT_EQ(error, "无数据返回");
}

// A reply is read up to the site pages' bound; a longer one is not read at all (read, a reply of
// numbers takes hundreds of times its size), and the failure and the log name the address
// without the key.
TEST_F(UpdateClientTest, RepliesBeyondTheBoundAreNotRead) {
    // The service writes {"state":1,"msg":"x...x"} without spaces: 20 bytes around the message.
    constexpr size_t AROUND_MESSAGE = 20;
    struct Case {
        size_t size;
        int32_t result;
    };
    const Case cases[] = {{MAX_UPDATE_REPLY_BYTES, 1}, {MAX_UPDATE_REPLY_BYTES + 1, -1}};
    for (const Case& c : cases) {
        const std::string reply = "{\"json\":{\"state\":1,\"msg\":\"" + std::string(c.size - AROUND_MESSAGE, 'x') + "\"}}";
        update_service::write_scenario(scenario, "{\"check\":" + reply + ",\"log\":" + reply + "}");
        g_log_text.clear();
        TextValue error, log;
        EXPECT_EQ(client.check({}, {nullptr, nullptr, nullptr, nullptr, nullptr, &error}), c.result) << c.size;
        EXPECT_EQ(client.get_log(log, error), c.result) << c.size;
        if (c.result == 1) {
            EXPECT_EQ(log.size(), c.size - AROUND_MESSAGE) << c.size;
            EXPECT_TRUE(g_log_text.empty()) << c.size;
            continue;
        }
        const TextValue base = client.service_base_address;
        EXPECT_EQ(error, UPDATE_REPLY_TOO_LARGE_TEXT + base + "/log");
        EXPECT_THAT(log, IsEmpty());
        for (const char* path : {"/check", "/log"}) {
            EXPECT_NE(g_log_text.find(UPDATE_REPLY_TOO_LARGE_TEXT + base + path + "\r\n"), TextValue::npos) << path;
        }
        EXPECT_EQ(g_log_text.find(KEY), TextValue::npos);
    }
}

// However the service sends a reply beyond the bound, the request fails with the text and the
// log line: a length announced beyond it (a huge one, with the body held back, which the request
// no longer waits out), a reply sent without a length until the connection closes, and one whose
// length is announced and sent in full.
TEST_F(UpdateClientTest, RepliesBeyondTheBoundAreRefusedAndLoggedHoweverTheyAreSent) {
    const std::string beyond = std::string(MAX_UPDATE_REPLY_BYTES + 1, 'x');
    struct Case {
        const char* what;
        std::string reply;
    };
    std::vector<Case> cases = {
        {"4 GiB announced, the body held back", R"({"text":"xxxx","length":4294967296,"pause":[1,60000]})"},
        {"20 digits announced, the body held back", R"({"text":"xxxx","length":99999999999999999999,"pause":[1,60000]})"},
        {"4 MiB + 1 announced, the body held back", R"({"text":"xxxx","length":4194305,"pause":[1,60000]})"},
        {"no length, 4 MiB + 1 sent", R"({"text":")" + beyond + R"(","length":null})"},
        {"4 MiB + 1 announced and sent", R"({"text":")" + beyond + R"("})"},
    };
    // And lengths at random between the bound and 2^63, the body held back after a random part.
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    for (int i = 0; i < 3; ++i) {
        const double exponent = std::uniform_real_distribution<double>(22.0, 63.0)(random);
        const uint64_t length = std::max<uint64_t>(MAX_UPDATE_REPLY_BYTES + 1, static_cast<uint64_t>(std::exp2(exponent)));
        const int sent = std::uniform_int_distribution<int>(0, 4)(random);
        cases.push_back({"announced at random", R"({"text":"xxxx","length":)" + std::to_string(length) +
                                                    R"(,"pause":[)" + std::to_string(sent) + ",60000]}"});
    }
    const TextValue base = client.service_base_address;
    for (const Case& c : cases) {
        update_service::write_scenario(scenario, R"({"log":)" + c.reply + "}");
        g_log_text.clear();
        TextValue error, log;
        SCOPED_TRACE(c.reply.substr(0, 80));
        EXPECT_EQ(client.get_log(log, error), -1) << c.what;
        EXPECT_EQ(error, UPDATE_REPLY_TOO_LARGE_TEXT + base + "/log") << c.what;
        EXPECT_EQ(UPDATE_REPLY_TOO_LARGE_TEXT + base, "更新服务的回复超过 4 MB，未读取：" + base);
        EXPECT_EQ(g_log_text.find(KEY), TextValue::npos) << c.what;
        const TextValue line = UPDATE_REPLY_TOO_LARGE_TEXT + base + "/log\r\n";
        const size_t first = g_log_text.find(line);
        EXPECT_NE(first, TextValue::npos) << c.what;
        if (first != TextValue::npos) {
            EXPECT_EQ(g_log_text.find(line, first + 1), TextValue::npos) << c.what;
        }
    }
}

TEST_F(UpdateClientTest, OnlyAnHttpsBaseIsAsked) {
    update_service::write_scenario(scenario, u8R"({"check":{"json":{"state":1,"list":[{"pathName":"/x"}]}}})");
    struct Case {
        TextValue base;
        TextValue error;
    };
    const Case cases[] = {
        {"", UPDATE_SERVICE_UNSET_TEXT},
        {update_service::base(scenario, "plain"), UPDATE_SERVICE_NOT_SECURE_TEXT},
        {"ftp://127.0.0.1/" + scenario, UPDATE_SERVICE_NOT_SECURE_TEXT},
        {"https:///" + scenario, UPDATE_SERVICE_NOT_SECURE_TEXT},
        {"127.0.0.1:" + std::to_string(update_service::port("update")) + "/" + scenario,
         UPDATE_SERVICE_NOT_SECURE_TEXT},
    };
    for (const Case& c : cases) {
        client.service_base_address = c.base;
        std::vector<UpdateFileRecord> files;
        TextValue error, log;
        EXPECT_EQ(client.check({}, {&files, nullptr, nullptr, nullptr, nullptr, &error}), -1) << c.base;
        EXPECT_EQ(error, c.error) << c.base;
        EXPECT_THAT(files, IsEmpty());
        EXPECT_EQ(client.get_log(log, error), -1) << c.base;
    }
    EXPECT_THAT(update_service::requests(scenario), IsEmpty());

    client.service_base_address = update_service::base(scenario);
    std::vector<UpdateFileRecord> files;
    EXPECT_EQ(client.check({}, {&files}), 1);
    EXPECT_EQ(update_service::requests(scenario).size(), 1u);
}

// A log request that fails or meets a hostile reply of the service's family, and how it ended.
struct LogProbe {
    TextValue what;
    UpdateClient client;
    HostileCase reply;
};

struct LogEnding {
    int32_t result = 0;
    TextValue log;
    TextValue error;
    TextValue logged;  // what the request added to the program log
    ULONGLONG milliseconds = 0;
};

// The client's requests end at this time-out.
constexpr ULONGLONG TIME_OUT_MS = 15000;

std::vector<LogEnding> ask_logs(const std::vector<LogProbe>& probes) {
    std::vector<LogEnding> endings;
    for (const LogProbe& probe : probes) {
        LogEnding ending;
        const size_t logged_before = g_log_text.size();
        const ULONGLONG started = GetTickCount64();
        ending.result = probe.client.get_log(ending.log, ending.error);
        ending.milliseconds = GetTickCount64() - started;
        ending.logged = g_log_text.substr(logged_before);
        endings.push_back(ending);
    }
    return endings;
}

// The oracle: the result and error the reply's kind calls for, in time.
void expect_log_ending(const LogProbe& probe, const LogEnding& ending, const char* thread) {
    SCOPED_TRACE(probe.what + " on " + thread + ": " + probe.reply.reply + ", ended after " +
                 std::to_string(ending.milliseconds) + " ms with " + std::to_string(ending.result) + " " + ending.error);
    EXPECT_LE(ending.milliseconds, probe.reply.allowed_ms(TIME_OUT_MS));
    const HostileCase& reply = probe.reply;
    const TextValue too_large = UPDATE_REPLY_TOO_LARGE_TEXT + probe.client.service_base_address + "/log";
    if (reply.is("whole")) {
        EXPECT_EQ(ending.result, 1);
        EXPECT_EQ(ending.log, std::string(reply.size - 20, 'x'));  // {"state":1,"msg":"x...x"}
    } else {
        EXPECT_EQ(ending.result, -1);
        EXPECT_THAT(ending.log, IsEmpty());
    }
    if (reply.is("no_reply")) {
        EXPECT_EQ(ending.error, "无数据返回");
    } else if (reply.is("cut")) {
        // The part of a body cut short may come as if it were all of it, and does not read.
        EXPECT_THAT(ending.error, AnyOf(Eq("无数据返回"), Eq("数据解析失败")));
    }
    if (reply.is("too_large")) {
        EXPECT_EQ(ending.error, too_large);
        EXPECT_THAT(ending.logged, EndsWith(too_large + "\r\n"));
        EXPECT_EQ(ending.logged.find(too_large), ending.logged.rfind(too_large));  // one line
        EXPECT_EQ(ending.logged.find(KEY), TextValue::npos);
    } else {
        EXPECT_THAT(ending.logged, IsEmpty());
    }
}

// A service that refuses the connection and every reply of the service's hostile family but the
// held-back ones (those end at the 15-second time-out, as a silent service does) end in time with
// their errors, whichever thread asks: the test's own; the UI thread while a timer keeps its window
// messages coming, as the update window's log button asks; and a worker while the UI thread
// handles window events, as start-up's check asks, whose log line the UI thread writes.
TEST_F(UpdateClientTest, FailedAndHostileRepliesEndInTimeWithTheirErrorsOnEveryThread) {
    const HostileFamily family = update_service::hostile_family();
    ASSERT_FALSE(family.cases.empty());
    std::vector<LogProbe> probes;
    LogProbe refused{"refused", client, {}};
    refused.client.service_base_address = "https://127.0.0.1:" + std::to_string(update_service::port("refused"));
    refused.reply.expect = "no_reply";
    probes.push_back(refused);
    for (const HostileCase& c : family.cases) {
        if (c.is("stall")) continue;
        LogProbe probe{c.name + " (seed " + std::to_string(family.seed) + ")", client, c};
        const TextValue own_scenario = scenario + "_" + std::to_string(probes.size());
        update_service::write_scenario(own_scenario, "{\"log\":" + c.reply + "}");
        probe.client.service_base_address = update_service::base(own_scenario);
        probes.push_back(probe);
    }

    // The check fails as its log request does.
    TextValue error;
    EXPECT_EQ(refused.client.check({}, {nullptr, nullptr, nullptr, nullptr, nullptr, &error}), -1);
    EXPECT_EQ(error, "无数据返回");

    const std::vector<LogEnding> own_thread = ask_logs(probes);
    ULONGLONG allowed = 0;
    for (const LogProbe& probe : probes) allowed += probe.reply.allowed_ms(TIME_OUT_MS);
    const auto ui = busy_ui_thread::run_on_ui_thread_and_worker<std::vector<LogEnding>>(
        [probes] { return ask_logs(probes); }, static_cast<DWORD>(2 * allowed + 10000));
    ASSERT_TRUE(ui.outcome.ended) << "the requests of the UI thread did not end";
    ASSERT_TRUE(ui.outcome.on_ui_thread);

    ASSERT_EQ(ui.ui_thread.size(), probes.size());
    ASSERT_EQ(ui.worker.size(), probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
        expect_log_ending(probes[i], own_thread[i], "the test's thread");
        expect_log_ending(probes[i], ui.ui_thread[i], "the UI thread");
        expect_log_ending(probes[i], ui.worker[i], "a worker under the waiting UI thread");
    }
}

}  // namespace

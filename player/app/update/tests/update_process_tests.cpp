// The update check of the real program in a scratch program folder, against the local update
// service: what start-up shows for each kind of reply, the list of differing files, the log
// button and what closing the update window does; a service that fails or answers with hostile
// replies, at start-up and behind the log button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "player/app/update/update_client.h"
#include "player/app/update/update_window.h"

#include "player/app/forms.h"
#include "player/app/tests/player_process.h"
#include "player/app/update/tests/update_process_fixture.h"

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using namespace forms;

TEST_F(UpdateProcess, WithoutAServiceTheMainWindowShowsAtOnce) {
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    EXPECT_NE(main_window(child, 60000), nullptr);
    EXPECT_EQ(update_window(child, 0), nullptr);
    EXPECT_EQ(read_file(box_log), "");
}

TEST_F(UpdateProcess, RepliesThatOfferNothingShowTheMainWindowAtOnce) {
    struct Case {
        const char* name;
        std::string check;
        const char* listener;
        size_t requests;
    };
    const std::string own = own_digest();
    const Case cases[] = {
        {"empty_list", u8R"({"json":{"state":1,"list":[]}})", "update", 1},
        {"no_list", u8R"({"json":{"state":1}})", "update", 1},
        {"own_digest", u8R"({"json":{"state":1,"list":[{"pathName":"/player.exe","url":"u","md5":")" + own + "\"}]}}",
         "update", 1},
        {"nothing_to_update", u8R"({"json":{"state":0,"msg":"无须更新"}})", "update", 1},
        {"declined", u8R"({"json":{"state":0,"msg":"服务维护中"}})", "update", 1},
        {"string_state", u8R"({"json":{"state":"1","list":[{"pathName":"/x.txt","md5":"00"}]}})", "update", 1},
        {"unsafe_records", u8R"({"json":{"state":1,"list":[{"pathName":"/../sentinel.txt","md5":"00"},
             {"pathName":"/CON.txt","md5":"00"},{"pathName":"/a/../../b","md5":"00"},{"pathName":"x","md5":"00"}]}})",
         "update", 1},
        {"plain_http", u8R"({"json":{"state":1,"list":[{"pathName":"/x.txt","md5":"00"}]}})", "plain", 0},
    };
    for (const Case& c : cases) {
        const TextValue scenario = update_service::unique_name(c.name);
        update_service::write_scenario(scenario, "{\"check\":" + c.check + "}");
        configure(update_service::base(scenario, c.listener));
        Child child(folder, box_log);
        ASSERT_TRUE(child.started);
        EXPECT_NE(main_window(child, 60000), nullptr) << c.name;
        EXPECT_TRUE(update_window_closed(child, 60000)) << c.name;
        EXPECT_NE(main_window(child, 0), nullptr) << c.name;
        EXPECT_EQ(update_service::requests(scenario).size(), c.requests) << c.name;
    }
    EXPECT_EQ(read_file(box_log), "");  // a failed check says nothing
    EXPECT_EQ(read_file(sentinel), "untouched");
}

// Listed over the main window, which shows first and stays shown under the update window.
TEST_F(UpdateProcess, DifferingFilesAreListedAndTheLogFetchedAtEachSwitch) {
    const TextValue scenario = update_service::unique_name("differing");
    write_file(folder + "\\Configure\\a.txt", "old a");
    write_file(folder + "\\c.txt", "same");
    write_file(folder + "\\d.txt", "same");
    const std::string same = md5_of("same");
    std::string same_upper = same;
    for (char& c : same_upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    update_service::write_scenario(scenario, u8R"({"check":{"json":{"state":1,"flush":"0","list":[
        {"pathName":"/Configure/a.txt","url":"{base}/files/a","md5":"11111111111111111111111111111111"},
        {"pathName":"/新文件.txt","url":"{base}/files/b","md5":"22222222222222222222222222222222"},
        {"pathName":"/player.exe","url":"{base}/files/p","md5":"33333333333333333333333333333333"},
        {"pathName":"/c.txt","url":"{base}/files/c","md5":")" + same_upper + u8R"("},
        {"pathName":"/d.txt","url":"{base}/files/d","md5":")" + same + u8R"("},
        {"pathName":"/../sentinel.txt","url":"{base}/files/s","md5":"00"}]}},
        "log":{"json":{"state":1,"msg":"1.修复若干问题\r\n2.新增直播站点"}}})");
    configure(update_service::base(scenario));
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    const HWND main = main_window(child, 60000);
    HWND window = update_window(child, 60000);
    ASSERT_NE(window, nullptr);
    expect_over_held_main_window(window, main);
    const TextValue base = update_service::base(scenario);
    EXPECT_THAT(list_rows(control(window, 超级列表框_文件), 7),
                ElementsAre(ElementsAre("1", "\\Configure\\a.txt", "11111111111111111111111111111111",
                                        md5_of("old a"), "", "", base + "/files/a"),
                            ElementsAre("2", "\\新文件.txt", "22222222222222222222222222222222", "文件不存在", "", "",
                                        base + "/files/b"),
                            ElementsAre("3", "\\player.exe", "33333333333333333333333333333333", own_digest(), "",
                                        "主程序", base + "/files/p"),
                            ElementsAre("4", "\\c.txt", same_upper, same, "", "",
                                        base + "/files/c")));

    // The log button shows the log instead of the list, and the list again.
    HWND button = control(window, 按钮_查看);
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(control_text(control(window, 编辑框_更新内容)), "1.修复若干问题\r\n2.新增直播站点");
    EXPECT_FALSE(IsWindowVisible(control(window, 超级列表框_文件)));
    EXPECT_EQ(control_text(button), "更新列表");
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowVisible(control(window, 超级列表框_文件)));
    EXPECT_EQ(control_text(button), "更新内容");

    // Each switch asks anew; a declining or unreadable reply says so and keeps the old log.
    update_service::write_scenario(scenario, u8R"({"log":{"json":{"state":0,"msg":"no"}}})");
    SendMessageA(button, BM_CLICK, 0, 0);
    SendMessageA(button, BM_CLICK, 0, 0);
    update_service::write_scenario(scenario, u8R"({"log":{"text":"<html>"}})");
    SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(control_text(control(window, 编辑框_更新内容)), "1.修复若干问题\r\n2.新增直播站点");
    EXPECT_EQ(read_file(box_log), "[温馨提示]\n获取更新日志失败！\n[温馨提示]\n获取更新日志异常！数据解析失败\n");
    EXPECT_EQ(update_service::requests(scenario).size(), 4u);  // check and three logs

    // Closing the window without flush gives the main window back its input and activation.
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(update_window_closed(child, 30000));
    EXPECT_EQ(main_window(child, 0), main);
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_EQ(active_window_of(main), main);
    EXPECT_EQ(read_file(sentinel), "untouched");
}

TEST_F(UpdateProcess, ClosingWithFlushEndsTheProgram) {
    const TextValue scenario = update_service::unique_name("flush");
    update_service::write_scenario(scenario, u8R"({"check":{"json":{"state":1,"flush":1,"list":[
        {"pathName":"/missing.txt","url":"u","md5":"00"}]}}})");
    configure(update_service::base(scenario));
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    const HWND main = main_window(child, 60000);
    HWND window = update_window(child, 60000);
    expect_over_held_main_window(window, main);
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(child.wait_exit(30000), 0u);
}

// The main window shows first and answers while the check waits for a service that accepts and
// never answers; after the check's time-out it stays, and nothing else shows.
TEST_F(UpdateProcess, AServiceThatNeverAnswersKeepsNothingFromTheScreen) {
    configure("https://127.0.0.1:" + std::to_string(update_service::port("silent")) + "/silent");
    const DWORD started = GetTickCount();
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    HWND window = main_window(child, 60000);
    ASSERT_NE(window, nullptr);
    const DWORD shown = GetTickCount() - started;
    // The check is still waiting: its window, loaded hidden before the main window showed, is open.
    EXPECT_FALSE(update_window_closed(child, 0));
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0);
    EXPECT_TRUE(update_window_closed(child, 60000));
    std::printf("main window shown after %lu ms, the silent check ended after %lu ms\n",
                static_cast<unsigned long>(shown), static_cast<unsigned long>(GetTickCount() - started));
    EXPECT_EQ(main_window(child, 0), window);
    EXPECT_EQ(update_window(child, 0), nullptr);
    EXPECT_EQ(read_file(box_log), "");
}

// A request of the check or of the log button and what the service does with it: a refused
// connection, or a reply as hostile_replies.py describes it (the service's family, and the ones
// the bound is about).
struct HostileFetch {
    std::string what;
    std::string reply;  // the scenario's reply, JSON text; empty: the connection is refused
    HostileCase kind;
};

HostileFetch fixed_fetch(const char* what, const char* expect, const char* end, const std::string& reply) {
    HostileFetch fetch{what, reply, {}};
    fetch.kind.expect = expect;
    fetch.kind.end = end;
    return fetch;
}

// The family's replies but the held-back ones (those end at the time-out), and those of the
// bound: a length of 4 MiB + 1 and of 32 MiB announced with the body held back, and 32 MiB sent.
std::vector<HostileFetch> hostile_fetches() {
    std::vector<HostileFetch> fetches = {
        fixed_fetch("refused", "no_reply", "", ""),
        fixed_fetch("4 MiB + 1 announced, held back", "too_large", "hold",
                    R"({"hostile":{"end":"hold","length":4194305,"size":1,"at":1}})"),
        fixed_fetch("32 MiB announced, held back", "too_large", "hold",
                    R"({"hostile":{"end":"hold","length":33554432,"size":0,"at":0}})"),
        fixed_fetch("32 MiB sent", "too_large", "whole",
                    R"({"hostile":{"end":"whole","length":33554432,"size":33554432}})"),
    };
    const HostileFamily family = update_service::hostile_family();
    for (const HostileCase& c : family.cases) {
        if (!c.is("stall")) fetches.push_back({c.name + " (seed " + std::to_string(family.seed) + ")", c.reply, c});
    }
    return fetches;
}

// What is left of start-up once the main window shows, before the check begins, on a busy machine.
constexpr ULONGLONG START_UP_MS = 2000;

// The base address that asks the service for the scenario, or a port where nothing listens.
std::string base_for(const HostileFetch& fetch, const TextValue& scenario) {
    return fetch.reply.empty() ? "https://127.0.0.1:" + std::to_string(update_service::port("refused")) + "/" + scenario
                               : update_service::base(scenario);
}

// The check at start-up ends in time whatever the service does, and the main window stays with
// nothing else shown; a reply that holds its body back ends at the check's time-out.
TEST_F(UpdateProcess, AFailedOrHostileCheckEndsInTimeAndLeavesTheMainWindow) {
    std::vector<HostileFetch> fetches = hostile_fetches();
    fetches.push_back(
        fixed_fetch("held back", "stall", "hold", R"({"hostile":{"end":"hold","length":1000,"size":1000,"at":10}})"));
    for (const HostileFetch& fetch : fetches) {
        SCOPED_TRACE(fetch.what + ": " + fetch.reply);
        const TextValue scenario = update_service::unique_name("check_" + std::to_string(&fetch - fetches.data()));
        if (!fetch.reply.empty()) update_service::write_scenario(scenario, "{\"check\":" + fetch.reply + "}");
        configure(base_for(fetch, scenario));
        Child child(folder, box_log);
        ASSERT_TRUE(child.started);
        // The check starts once the shown main window has finished its start-up.
        const HWND main = main_window(child, 60000);
        ASSERT_NE(main, nullptr);
        const ULONGLONG shown = GetTickCount64();
        const ULONGLONG allowed = fetch.kind.allowed_ms(TIME_OUT_MS) + START_UP_MS;
        EXPECT_TRUE(update_window_closed(child, static_cast<DWORD>(allowed + 60000)));
        const ULONGLONG took = GetTickCount64() - shown;
        EXPECT_LE(took, allowed) << "the check ended after " << took << " ms";
        EXPECT_EQ(main_window(child, 0), main);
        if (!fetch.reply.empty()) {
            EXPECT_EQ(update_service::requests(scenario).size(), 1u);
        }
    }
    EXPECT_EQ(read_file(box_log), "");  // a failed check says nothing
}


// A service that offers an update and then stops listening: the log button's fetch fails at once
// with its message, each time it is asked, and the program still closes as quickly as ever.
TEST_F(OfferedUpdate, TheLogOfAServiceThatStoppedAfterItsOfferFailsAtOnce) {
    const TextValue scenario = update_service::unique_name("stopped");
    std::string offer_and_stop = OFFER;
    offer_and_stop.insert(offer_and_stop.size() - 1, ",\"stop\":true");
    update_service::write_scenario(scenario, scenario_text(offer_and_stop));
    const int port = update_service::own_listener(scenario);
    ASSERT_NE(port, 0);
    start("https://127.0.0.1:" + std::to_string(port) + "/" + scenario);
    ASSERT_TRUE(update_service::stopped(scenario, 10000));
    for (int fetch = 0; fetch < 2; ++fetch) {
        ULONGLONG took = 0;
        EXPECT_EQ(fetch_log(60000, 0, took), box(std::string(UPDATE_LOG_ERROR_TEXT) + "无数据返回")) << fetch;
        EXPECT_LE(took, PROMPT_MS) << fetch;
        back_to_list();
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(update_window_closed(*child, 30000));
    EXPECT_NE(main_window(*child, 0), nullptr);
}

// Every failed or hostile reply to the log button ends in time with its message: no reply, or
// one cut short, "无数据返回" (or an unreadable part, "数据解析失败"); one beyond the bound, the
// refusal with the address; one within it and whole, the log in the box.
TEST_F(OfferedUpdate, TheLogButtonEndsEveryFailedOrHostileFetchInTime) {
    const TextValue scenario = update_service::unique_name("hostile_log");
    update_service::write_scenario(scenario, scenario_text(OFFER));
    start(update_service::base(scenario));
    const std::string error = UPDATE_LOG_ERROR_TEXT;
    const std::string too_large = box(error + UPDATE_REPLY_TOO_LARGE_TEXT + update_service::base(scenario) + "/log");
    for (const HostileFetch& fetch : hostile_fetches()) {
        if (fetch.reply.empty()) continue;  // the refused service is the test above
        SCOPED_TRACE(fetch.what + ": " + fetch.reply);
        update_service::write_scenario(scenario, scenario_text(OFFER, fetch.reply));
        const bool whole = fetch.kind.is("whole");
        ULONGLONG took = 0;
        const std::string shown = fetch_log(60000, whole ? fetch.kind.size - 20 : 0, took);
        if (whole) {
            EXPECT_EQ(shown, "");  // the log is in the box
        } else {
            EXPECT_LE(took, fetch.kind.allowed_ms(TIME_OUT_MS));
        }
        if (fetch.kind.is("no_reply")) {
            EXPECT_EQ(shown, box(error + "无数据返回"));
        } else if (fetch.kind.is("cut")) {
            EXPECT_THAT(shown, AnyOf(Eq(box(error + "无数据返回")), Eq(box(error + "数据解析失败"))));
        } else if (fetch.kind.is("too_large")) {
            EXPECT_EQ(shown, too_large);
        }
        back_to_list();
    }
}

// A log held back ends at the request's time-out with its message; clicks of the button while it
// is awaited start nothing further and leave the log box shown.
TEST_F(OfferedUpdate, AHeldBackLogEndsAtTheTimeOutAndClicksMeanwhileStartNothing) {
    const TextValue scenario = update_service::unique_name("held_log");
    update_service::write_scenario(scenario, scenario_text(OFFER, HELD_BACK_LOG));
    start(update_service::base(scenario));
    const size_t boxes = read_file(box_log).size();
    const ULONGLONG started = GetTickCount64();
    PostMessageA(button, BM_CLICK, 0, 0);
    Sleep(1000);
    PostMessageA(button, BM_CLICK, 0, 0);
    PostMessageA(button, BM_CLICK, 0, 0);
    while (read_file(box_log).size() == boxes && GetTickCount64() - started < 60000) Sleep(20);
    const ULONGLONG took = GetTickCount64() - started;
    EXPECT_EQ(read_file(box_log).substr(boxes), box(std::string(UPDATE_LOG_ERROR_TEXT) + "无数据返回"));
    EXPECT_LE(took, TIME_OUT_MS + 4000);
    Sleep(500);  // what a click started would have asked by now
    EXPECT_EQ(update_service::requests(scenario).size(), 2u);  // the check and one log
    EXPECT_EQ(control_text(button), "更新列表");
    EXPECT_TRUE(IsWindowVisible(notes));
}

}  // namespace

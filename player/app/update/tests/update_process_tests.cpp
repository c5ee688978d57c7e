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

// The program's requests end at this time-out.
constexpr ULONGLONG TIME_OUT_MS = 15000;
// A failure ends within this of the request (see HostileCase::allowed_ms).
constexpr ULONGLONG PROMPT_MS = 2000;
// A program asked to close is gone within this: the display waits 2 s for each closed window's
// window manager, which a bare X server does not have.
constexpr DWORD END_MS = 10000;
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

// An offered update's window, its log button and what the test reads of them.
class OfferedUpdate : public UpdateProcess {
protected:
    // The reply to the check: one file to update, so the window shows.
    static constexpr const char* OFFER = R"({"json":{"state":1,"list":[{"pathName":"/missing.txt","url":"u","md5":"00"}]}})";

    static std::string scenario_text(const std::string& check, const std::string& log = {}) {
        return "{\"check\":" + check + (log.empty() ? "" : ",\"log\":" + log) + "}";
    }

    // Starts the program against the base and waits for the offer's window.
    void start(const std::string& base) {
        configure(base);
        child = std::make_unique<Child>(folder, box_log);
        ASSERT_TRUE(child->started);
        window = update_window(*child, 60000);
        ASSERT_NE(window, nullptr);
        button = control(window, 按钮_查看);
        notes = control(window, 编辑框_更新内容);
    }

    // Clicks the log button, which shows the log box and fetches the log, and waits at most the
    // time given for the outcome: a new message box, or the log's text in the box (its length
    // given). The boxes' texts and the milliseconds it took come back.
    std::string fetch_log(DWORD milliseconds, size_t log_length, ULONGLONG& took) {
        const size_t boxes = read_file(box_log).size();
        SendMessageTimeoutA(notes, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""), SMTO_ABORTIFHUNG, 5000, nullptr);
        const ULONGLONG started = GetTickCount64();
        PostMessageA(button, BM_CLICK, 0, 0);
        std::string shown;
        for (;;) {
            shown = read_file(box_log).substr(boxes);
            DWORD_PTR length = 0;
            SendMessageTimeoutA(notes, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length);
            if (!shown.empty() || (log_length > 0 && length == log_length)) break;
            if (GetTickCount64() - started >= milliseconds) break;
            Sleep(20);
        }
        took = GetTickCount64() - started;
        return shown;
    }

    // Starts the program with the log held back by the service, and clicks the log button as a
    // user does, with the update window in front; returns once the service has the log request.
    void start_held_back_fetch(const TextValue& scenario) {
        update_service::write_scenario(scenario, scenario_text(OFFER, HELD_BACK_LOG));
        start(update_service::base(scenario));
        SetForegroundWindow(window);
        click_middle(button);
        for (const ULONGLONG started = GetTickCount64();
             update_service::requests(scenario).size() < 2 && GetTickCount64() - started < 10000;) {
            Sleep(20);
        }
        ASSERT_EQ(update_service::requests(scenario).size(), 2u);  // the check and the log
        fetch_started = GetTickCount64();
    }

    // Clicks the button back to the list, which asks nothing.
    void back_to_list() {
        PostMessageA(button, BM_CLICK, 0, 0);
        for (int i = 0; i < 500 && control_text(button) != "更新内容"; ++i) Sleep(20);
        EXPECT_EQ(control_text(button), "更新内容");
    }

    // A log reply whose body the service holds back: the fetch ends at the request's time-out.
    static constexpr const char* HELD_BACK_LOG = R"({"hostile":{"end":"hold","length":1000,"size":1000,"at":10}})";

    std::unique_ptr<Child> child;
    ULONGLONG fetch_started = 0;
    HWND window = nullptr;
    HWND button = nullptr;
    HWND notes = nullptr;
};

std::string box(const std::string& text) { return "[" + std::string(TIP_CAPTION) + "]\n" + text + "\n"; }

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

// Closing the update window while its log is held back, by the user's keys or with the whole
// program, ends the fetch without a word: nothing shows when the request runs out, the main window
// takes input at once and the program lives on or ends as it would without the fetch.
TEST_F(OfferedUpdate, AFetchWhoseWindowClosedEndsSilently) {
    enum class Then { LIVE_ON, CLOSE_BUTTON, END };
    const struct {
        const char* name;
        bool program_closed;  // as the desktop closes a program: its main window is asked to close
        Then then;
    } cases[] = {
        {"Alt+F4 on the update window", false, Then::LIVE_ON},
        {"Alt+F4, then the main window's close button", false, Then::CLOSE_BUTTON},
        {"the program closed", true, Then::END},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextValue scenario = update_service::unique_name("closed_fetch" + std::to_string(run++));
        ASSERT_NO_FATAL_FAILURE(start_held_back_fetch(scenario));
        const HWND main = main_window(*child, 0);
        ASSERT_NE(main, nullptr);
        const size_t boxes = read_file(box_log).size();
        if (c.program_closed) {
            PostMessageA(main, WM_CLOSE, 0, 0);
        } else {
            press_keys({VK_MENU, VK_F4});
            EXPECT_TRUE(update_window_closed(*child, PROMPT_MS));
        }
        if (c.then == Then::CLOSE_BUTTON) {
            for (int i = 0; i < 100 && !IsWindowEnabled(main); ++i) Sleep(20);
            SetForegroundWindow(main);
            click_middle(find_control(main, 超级按钮_关闭));
        }
        if (c.then == Then::LIVE_ON) {
            // The main window takes input again while the request still runs on.
            for (int i = 0; i < 100 && !IsWindowEnabled(main); ++i) Sleep(20);
            EXPECT_TRUE(IsWindowVisible(main));
            EXPECT_TRUE(IsWindowEnabled(main));
            // Past the request's time-out and the let-go of its worker, nothing has shown and the
            // program still answers.
            const ULONGLONG bound = fetch_started + TIME_OUT_MS + 4000;
            while (GetTickCount64() < bound) Sleep(100);
            DWORD_PTR result = 0;
            EXPECT_NE(SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
            EXPECT_EQ(child->wait_exit(0), STILL_ACTIVE);
        } else {
            EXPECT_EQ(child->wait_exit(END_MS), 0u);
        }
        EXPECT_EQ(read_file(box_log).substr(boxes), "");
        EXPECT_EQ(update_service::requests(scenario).size(), 2u);  // the check and one log
        child.reset();
    }
}

// Esc, the user's key for leaving, does the same to the update window while its log is held back
// as once the log is there; a window it leaves open shows the fetch's end as ever.
TEST_F(OfferedUpdate, EscDuringALogFetchDoesWhatItDoesOnceTheLogIsThere) {
    bool closed_by_esc[2] = {};
    for (const bool held_back : {false, true}) {
        SCOPED_TRACE(held_back ? "held back" : "answered");
        const TextValue scenario = update_service::unique_name(held_back ? "esc_held" : "esc_answered");
        size_t boxes = 0;
        if (held_back) {
            ASSERT_NO_FATAL_FAILURE(start_held_back_fetch(scenario));
            boxes = read_file(box_log).size();
        } else {
            update_service::write_scenario(scenario, scenario_text(OFFER, R"({"json":{"state":1,"msg":"log"}})"));
            start(update_service::base(scenario));
            SetForegroundWindow(window);
            click_middle(button);
            for (int i = 0; i < 500 && control_text(notes) != "log"; ++i) Sleep(20);
            ASSERT_EQ(control_text(notes), "log");
        }
        press_keys({VK_ESCAPE});
        closed_by_esc[held_back] = update_window_closed(*child, PROMPT_MS);
        if (held_back) {
            const std::string ending = closed_by_esc[held_back] ? "" : box(std::string(UPDATE_LOG_ERROR_TEXT) + "无数据返回");
            const ULONGLONG bound = fetch_started + TIME_OUT_MS + 4000;
            while (read_file(box_log).size() == boxes && GetTickCount64() < bound) Sleep(100);
            Sleep(500);  // a second box would have shown by now
            EXPECT_EQ(read_file(box_log).substr(boxes), ending);
        }
        EXPECT_EQ(child->wait_exit(0), STILL_ACTIVE);
        child.reset();
    }
    EXPECT_EQ(closed_by_esc[true], closed_by_esc[false]);
}

}  // namespace

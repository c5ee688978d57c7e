// The update check of the real program in a scratch program folder, against the local update
// service: what start-up shows for each kind of reply, the list of differing files, the log
// button and what closing the update window does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "player/app/forms.h"
#include "player/app/tests/player_process.h"
#include "player/app/update/tests/update_process_fixture.h"

using ::testing::ElementsAre;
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

}  // namespace

// The update window under the user's own clicks and keys while its log is held back by the
// service: closed meanwhile, with the program or without it, and Esc. Run alone, as the input
// goes to whatever window is in front.
#include <gtest/gtest.h>

#include <string>

#include "player/app/update/tests/update_process_fixture.h"

namespace {

// A window or program asked to close is gone within this, well before the fetch's time-out: the
// display waits 2 s for each closed window's window manager, which a bare X server does not have.
constexpr DWORD END_MS = 10000;

// Closing the update window while its log is held back, by the user's keys or with the whole
// program, ends the fetch without a word: nothing shows when the request runs out, the main window
// takes input at once and the program lives on or ends as it would without the fetch.
TEST_F(OfferedUpdate, AFetchWhoseWindowClosedEndsSilently) {
    // The update window closed by Alt+F4, after which the program lives on or is closed by the
    // main window's button; or the program closed as the desktop closes one, by asking its main
    // window to close.
    enum class Then { LIVE_ON, CLOSE_BUTTON, PROGRAM_CLOSED };
    const struct {
        const char* name;
        Then then;
    } cases[] = {
        {"Alt+F4 on the update window", Then::LIVE_ON},
        {"Alt+F4, then the main window's close button", Then::CLOSE_BUTTON},
        {"the program closed", Then::PROGRAM_CLOSED},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TextValue scenario = update_service::unique_name("closed_fetch" + std::to_string(run++));
        ASSERT_NO_FATAL_FAILURE(start_held_back_fetch(scenario));
        const HWND main = main_window(*child, 0);
        ASSERT_NE(main, nullptr);
        const size_t boxes = read_file(box_log).size();
        if (c.then == Then::PROGRAM_CLOSED) {
            PostMessageA(main, WM_CLOSE, 0, 0);
        } else {
            ASSERT_EQ(bring_to_front(window), "");
            press_keys({VK_MENU, VK_F4});
            EXPECT_TRUE(update_window_closed(*child, END_MS)) << front_window();
        }
        if (c.then == Then::CLOSE_BUTTON) {
            for (int i = 0; i < 100 && !IsWindowEnabled(main); ++i) Sleep(20);
            ASSERT_EQ(bring_to_front(main), "");
            click_middle(find_control(main, forms::超级按钮_关闭));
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
            EXPECT_EQ(child->wait_exit(END_MS), 0u) << front_window();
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
            ASSERT_EQ(bring_to_front(window), "");
            click_middle(button);
            for (int i = 0; i < 500 && control_text(notes) != "log"; ++i) Sleep(20);
            ASSERT_EQ(control_text(notes), "log");
        }
        ASSERT_EQ(bring_to_front(window), "");
        press_keys({VK_ESCAPE});
        closed_by_esc[held_back] = update_window_closed(*child, END_MS);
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

// LogWindow shows the log as it was when it opened, in an edit box that fills the window.
#include "controls_fixture.h"
#include "player/app/log_window.h"

namespace {

using LogWindowTest = ControlsTest;

// The window copies g_log_text when it opens. A line appended afterwards, even once messages are
// processed, does not reach the edit box.
TEST_F(LogWindowTest, ShowsTheLogAsItWasWhenOpened) {
    append_log("第一行");
    append_log("第二行");
    const TextValue shown_log = g_log_text;
    choose(forms::菜单_程序日志);
    gui::Window* log = gui::find_window(forms::LogWindow);
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->visible());
    // The window opens with an empty caption and a size of 1200 by 600.
    EXPECT_EQ(log->caption(), "");
    EXPECT_EQ(log->width(), 1200);
    EXPECT_EQ(log->height(), 600);
    auto& text = log->get<gui::EditBox>(forms::编辑框_日志文本);
    EXPECT_EQ(text.content(), shown_log);
    EXPECT_EQ(SendMessageA(text.hwnd(), EM_GETLINECOUNT, 0, 0), 3);  // two lines and the empty last

    append_log("第三行");
    gui::process_messages();
    EXPECT_EQ(text.content(), shown_log);
    log->close();
}

TEST_F(LogWindowTest, EditBoxFollowsTheClientArea) {
    choose(forms::菜单_程序日志);
    gui::Window* log = gui::find_window(forms::LogWindow);
    ASSERT_NE(log, nullptr);
    auto& text = log->get<gui::EditBox>(forms::编辑框_日志文本);
    // For each size the edit box must match the client area after the resize messages are
    // processed.
    for (int width : {1200, 700}) {
        log->set_width(width);
        log->set_height(width / 2);
        gui::process_messages();
        EXPECT_EQ(text.width(), log->client_width()) << width;
        EXPECT_EQ(text.height(), log->client_height()) << width;
        // The client area is narrower than the window, so the window has a border.
        EXPECT_LT(log->client_width(), width);
    }
    log->close();
}

}  // namespace

// The mouse over the picture: messages reach the engine window, the stand-in hands them to
// callback 1 and the main window reacts as its mouse table says.
#include "engine_fixture.h"

namespace {

// Records the system commands the main window receives and keeps them from running: a real
// move loop would wait for the mouse.
std::vector<WPARAM> g_system_commands;
WNDPROC g_original_proc = nullptr;

LRESULT CALLBACK recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SYSCOMMAND) {
        g_system_commands.push_back(wparam);
        return 0;
    }
    return CallWindowProcA(g_original_proc, hwnd, message, wparam, lparam);
}

class EngineMouseTest : public EngineWindowTest {
protected:
    void SetUp() override {
        EngineWindowTest::SetUp();
        g_system_commands.clear();
        g_original_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            window->hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recording_proc)));
    }
    void TearDown() override {
        SetWindowLongPtrA(window->hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_original_proc));
        EngineWindowTest::TearDown();
    }

    // The user's mouse on the engine window, delivered through the engine's own window. The
    // point lies inside the picture, away from the window's caption.
    void mouse(UINT message, WPARAM first = 0, LPARAM second = MAKELPARAM(100, 100)) {
        int resets = display.ticks_resets;
        ASSERT_EQ(StandIn_FireMouse(g_engine_handle, message, first, second), 0);
        ASSERT_TRUE(pump_until([&] { return display.ticks_resets > resets; }))
            << "message " << message << " never reached the main window";
    }

    // Pretends the engine is in a state without asking it to change.
    void assume_state(int state) { g_engine_state = state; }
};

TEST_F(EngineMouseTest, OnlyADragMovesTheWindow) {
    struct Case {
        WPARAM keys;
        size_t commands;
    };
    const Case cases[] = {{0, 0}, {MK_RBUTTON, 0}, {MK_LBUTTON, 1}, {MK_LBUTTON | MK_CONTROL, 1}};
    for (const Case& c : cases) {
        g_system_commands.clear();
        mouse(WM_MOUSEMOVE, c.keys, MAKELPARAM(20, 30));
        ASSERT_EQ(g_system_commands.size(), c.commands) << c.keys;
        if (c.commands) {
            EXPECT_EQ(g_system_commands[0], 61458u);
        }
    }
}

TEST_F(EngineMouseTest, LeftButtonDownNearAnEdgeTogglesItsPanel) {
    struct Case {
        int bottom_gap;
        int right_gap;
        gui::ObjectId toggled;  // 0: none
        const char* log;
    };
    const Case cases[] = {
        {50, 10, forms::图片框_底部操作, "底部操作界面："},  // bottom wins when both are near
        {-4, 500, forms::图片框_底部操作, "底部操作界面："},
        {51, 50, forms::图片框_右部操作, "右部操作界面："},
        {51, 51, 0, nullptr},
    };
    for (const Case& c : cases) {
        display.now.bottom_gap = c.bottom_gap;
        display.now.right_gap = c.right_gap;
        bool bottom = shown(forms::图片框_底部操作);
        bool right = shown(forms::图片框_右部操作);
        int relayouts = display.relayouts;
        g_log_text.clear();
        mouse(WM_LBUTTONDOWN, MK_LBUTTON);
        std::string context = std::to_string(c.bottom_gap) + "/" + std::to_string(c.right_gap);
        EXPECT_EQ(shown(forms::图片框_底部操作), bottom != (c.toggled == forms::图片框_底部操作))
            << context;
        EXPECT_EQ(shown(forms::图片框_右部操作), right != (c.toggled == forms::图片框_右部操作))
            << context;
        EXPECT_EQ(display.relayouts, relayouts + (c.toggled ? 1 : 0)) << context;
        if (c.toggled) {
            bool now_shown = shown(c.toggled);
            EXPECT_NE(g_log_text.find(std::string(c.log) + (now_shown ? "显示" : "隐藏")),
                      std::string::npos)
                << context;
        } else {
            EXPECT_EQ(g_log_text, "") << context;
        }
    }
    // A second click in the same zone shows the bar again.
    display.now.bottom_gap = 0;
    bool before = shown(forms::图片框_底部操作);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON);
    EXPECT_EQ(shown(forms::图片框_底部操作), before);
}

TEST_F(EngineMouseTest, ClicksAndDoubleClicksFollowStateAndMode) {
    struct Case {
        UINT message;
        int state;
        int mode;
        const char* engine_call;  // nullptr: none
        int full_screen_entries;
        int compact_entries;
    };
    const Case cases[] = {
        {WM_LBUTTONUP, ENGINE_STATE_PAUSED, 1, "APlayer_Play", 0, 0},
        {WM_LBUTTONUP, ENGINE_STATE_PLAYING, 1, "APlayer_Pause", 0, 0},
        {WM_LBUTTONUP, 6, 1, nullptr, 0, 0},
        {WM_LBUTTONUP, 0, 1, nullptr, 0, 0},
        {WM_LBUTTONDBLCLK, ENGINE_STATE_PAUSED, 1, "APlayer_Play", 1, 0},
        {WM_LBUTTONDBLCLK, 6, 2, "APlayer_Pause", 0, 1},
        {WM_LBUTTONDBLCLK, ENGINE_STATE_PLAYING, 3, nullptr, 1, 0},
        {WM_LBUTTONDBLCLK, ENGINE_STATE_PLAYING, 0, nullptr, 0, 0},
        {WM_RBUTTONUP, ENGINE_STATE_PLAYING, 1, nullptr, 0, 0},
    };
    // Presses far from the panels' edges, with the cursor where pure mode began.
    display.now.bottom_gap = display.now.right_gap = 500;
    display.before = display.now;
    for (const Case& c : cases) {
        assume_state(c.state);
        display.mode = c.mode;
        display.full_screen_entries = display.compact_entries = 0;
        if (c.message == WM_LBUTTONUP) mouse(WM_LBUTTONDOWN, MK_LBUTTON);  // a release ends a press
        StandIn_ClearJournal();
        mouse(c.message);
        std::string context = "message " + std::to_string(c.message) + " state " +
                              std::to_string(c.state) + " mode " + std::to_string(c.mode);
        std::vector<std::string> calls = engine_journal();
        calls.erase(std::remove_if(calls.begin(), calls.end(),
                                   [](const std::string& line) {
                                       return line != "APlayer_Play" && line != "APlayer_Pause";
                                   }),
                    calls.end());
        EXPECT_EQ(calls, c.engine_call ? std::vector<std::string>{c.engine_call}
                                       : std::vector<std::string>{})
            << context;
        EXPECT_EQ(display.full_screen_entries, c.full_screen_entries) << context;
        EXPECT_EQ(display.compact_entries, c.compact_entries) << context;
    }
}

// A release counts only after a press on the picture: the second click of a double click in the
// open dialog comes up over the picture once the dialog has closed.
TEST_F(EngineMouseTest, AReleaseWithoutAPressOnThePictureDoesNothing) {
    display.now.bottom_gap = display.now.right_gap = 500;
    assume_state(0);
    mouse(WM_LBUTTONUP);  // ends whatever press an earlier test left
    const UINT presses[] = {0, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
    for (UINT press : presses) {
        for (int state : {ENGINE_STATE_PLAYING, ENGINE_STATE_PAUSED}) {
            std::string context = "press " + std::to_string(press) + " state " + std::to_string(state);
            assume_state(state);
            if (press) mouse(press, MK_LBUTTON);
            assume_state(state);
            StandIn_ClearJournal();
            mouse(WM_LBUTTONUP);
            EXPECT_EQ(journal_lines("APlayer_P").size(), press ? 1u : 0u) << context;
            StandIn_ClearJournal();
            mouse(WM_LBUTTONUP);  // a second release has no press left
            EXPECT_TRUE(journal_lines("APlayer_P").empty()) << context;
        }
    }
    // A drag hands the release to the window's move loop; one that reaches the picture after it
    // is not the end of a click.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 30));
    assume_state(ENGINE_STATE_PLAYING);
    StandIn_ClearJournal();
    mouse(WM_LBUTTONUP);
    EXPECT_TRUE(journal_lines("APlayer_P").empty());
}

TEST_F(EngineMouseTest, RightButtonDownPopsUpThePictureMenu) {
    mouse(WM_RBUTTONDOWN, MK_RBUTTON);
    EXPECT_EQ(shell.menus, std::vector<gui::ObjectId>{forms::播放界面菜单});
    mouse(WM_RBUTTONUP);
    EXPECT_EQ(shell.menus.size(), 1u);
}

TEST_F(EngineMouseTest, OneUnmodifiedWheelNotchMovesTheVolumeBar) {
    struct Case {
        WPARAM first;
        int change;
    };
    const Case cases[] = {
        {MAKEWPARAM(0, 120), 5},
        {MAKEWPARAM(0, static_cast<WORD>(-120)), -5},
        {MAKEWPARAM(MK_CONTROL, 120), 0},
        {MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)), 0},
        {MAKEWPARAM(0, 240), 0},
        {MAKEWPARAM(0, 60), 0},
    };
    auto& bar = window->get<gui::Bar>(forms::多功能条_音量条);
    bar.set_position(500);
    for (const Case& c : cases) {
        int before = bar.position();
        mouse(WM_MOUSEWHEEL, c.first, MAKELPARAM(100, 100));
        EXPECT_EQ(bar.position(), before + c.change) << std::hex << c.first;
    }
}

TEST_F(EngineMouseTest, PlayingInCompactModeArmsThePureModeTimer) {
    struct Case {
        int state;
        int mode;
        int period;
    };
    const Case cases[] = {
        {ENGINE_STATE_PLAYING, 1, 1000},
        {ENGINE_STATE_PAUSED, 1, 0},
        {ENGINE_STATE_PLAYING, 2, 0},
        {ENGINE_STATE_PLAYING, 0, 0},
    };
    display.now.bottom_gap = display.now.right_gap = 300;
    for (const Case& c : cases) {
        timer(forms::时钟_纯净模式).set_period(0);
        assume_state(c.state);
        display.mode = c.mode;
        mouse(WM_MOUSEMOVE);
        EXPECT_EQ(timer(forms::时钟_纯净模式).period(), c.period)
            << "state " << c.state << " mode " << c.mode;
    }
}

TEST_F(EngineMouseTest, PureModeWakesOnlyAfterItsGraceAndAFarMove) {
    struct Case {
        DWORD since_entry;
        CursorSnapshot now;
        int compact_entries;
    };
    const CursorSnapshot before{400, 300, 200, 100};
    const Case cases[] = {
        {1000, {900, 900, 900, 900}, 0},  // too early, however far
        {2000, {450, 300, 200, 100}, 0},  // 50 is not far
        {2000, {451, 300, 200, 100}, 1},
        {2000, {400, 300, 149, 100}, 1},  // right gap
        {2000, {400, 249, 200, 100}, 1},
        {2000, {400, 300, 200, 151}, 1},  // bottom gap
    };
    display.mode = 3;
    display.before = before;
    for (const Case& c : cases) {
        display.entered_tick = GetTickCount() - c.since_entry;
        display.now = c.now;
        display.compact_entries = 0;
        timer(forms::时钟_纯净模式).set_period(1000);
        assume_state(ENGINE_STATE_PAUSED);
        mouse(WM_MOUSEMOVE);
        EXPECT_EQ(display.compact_entries, c.compact_entries) << c.since_entry << " " << c.now.x;
        // Past the grace the timer stops whether or not the move wakes pure mode.
        EXPECT_EQ(timer(forms::时钟_纯净模式).period(), c.since_entry >= 1500 ? 0 : 1000);
    }
}

}  // namespace

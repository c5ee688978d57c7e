// Start-up: globals in their order, the created handler's steps in theirs, compact mode and the
// "功能" page at the end; the update and hook cases.
#include <fstream>

#include "player/app/live/live_sites.h"
#include "player/app/settings.h"
#include "player/app/tests/startup_fixture.h"
#include "player/web/tests/update_service_fixture.h"

namespace {

using namespace forms;

TEST_F(StartedPlayer, GlobalsAreCreatedWithTheUpdateClientInitialised) {
    // Only the globals are made here; no window is loaded.
    init_globals();
    ASSERT_NE(g_player, nullptr);
    ASSERT_NE(g_input_hook, nullptr);
    ASSERT_NE(g_download_tasks, nullptr);
    ASSERT_NE(g_update_client, nullptr);
    ASSERT_NE(g_update_files, nullptr);
    ASSERT_NE(g_hook_state, nullptr);
    // The update client starts with an empty application key and the configured service address.
    EXPECT_TRUE(g_update_client->application_key.empty());
    EXPECT_EQ(g_update_client->service_base_address, service_setting(ServiceSetting::UPDATE_SERVICE_BASE));
    EXPECT_EQ(g_hook_state->keyboard_hook, nullptr);
    // The keyboard hook field is pointer-sized and starts null, before any hook is installed.
    EXPECT_EQ(sizeof(g_hook_state->keyboard_hook), sizeof(void*));
    // A non-empty log makes it visible that exit_routine clears it.
    g_log_text = "x";
    exit_routine();
    EXPECT_EQ(g_player, nullptr);
    EXPECT_EQ(g_update_client, nullptr);
    EXPECT_EQ(g_hook_state, nullptr);
    EXPECT_TRUE(g_log_text.empty());
}

TEST_F(StartedPlayer, CreatedHandlerRunsItsStepsInOrder) {
    // A leftover program file is placed beside the program; start-up must remove it before the
    // settings step, which this test detects.
    std::string leftover = gui::program_directory() + "\\" + LEFTOVER_PROGRAM_NAME;
    std::ofstream(leftover, std::ios::binary) << "old program";
    std::vector<std::string> steps;
    // The seams replace the real steps; each one records its name and checks that the steps before
    // it have already run.
    g_startup_seams.load_settings = [&] {
        // If the leftover still exists when settings load, the recorded name differs and the order
        // check fails.
        steps.push_back(GetFileAttributesA(leftover.c_str()) == INVALID_FILE_ATTRIBUTES ? "settings"
                                                                                        : "settings-before-leftover");
        EXPECT_NE(g_engine_handle, 0);  // the engine exists first
        EXPECT_NE(g_player_window, nullptr);
        EXPECT_EQ(shell.drop_windows.size(), 2u);
        // The right panel width is already 301, so the layout values are raised before the
        // settings step.
        EXPECT_EQ(g_right_panel_width, 301);
    };
    // A non-zero result reports an installed hook; the failed-hook test returns 0.
    g_startup_seams.install_hot_key_hook = [&]() -> std::intptr_t {
        // The background colour must already be 128, so the colours are set before the hook is
        // installed.
        steps.push_back(g_background_colour == 128 ? "hook" : "hook-before-colours");
        return 1;
    };
    ASSERT_TRUE(start());
    EXPECT_EQ(steps, (std::vector<std::string>{"settings", "hook"}));

    gui::Window& window = main();
    EXPECT_TRUE(window.visible());
    // Without a service nothing is offered, and the update window is closed again during start-up.
    EXPECT_EQ(gui::find_window(UpdateCheckWindow), nullptr);  // no service, nothing offered: closed
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
    EXPECT_NE(g_log_text.find("进入窗口模式：精简模式"), std::string::npos);
    EXPECT_EQ(window.get<gui::PageControl>(高级选择夹_列表).current(), PAGE_FUNCTIONS);
    EXPECT_EQ(window.border(), gui::Border::NONE);
    // Centred horizontally: the left edge is half of what the screen width leaves over, rounded
    // down.
    EXPECT_EQ(window.left(), (GetSystemMetrics(SM_CXSCREEN) - window.width()) / 2);

    auto& sites = window.get<gui::ListView>(超级列表框_功能);
    ASSERT_EQ(sites.count(), 4);
    // The four rows follow the order of LIVE_SITES.
    for (int row = 0; row < 4; ++row) EXPECT_EQ(sites.text(row, 0), LIVE_SITES[row].display_name);

    ASSERT_EQ(shell.drop_windows.size(), 2u);
    // Exactly two windows accept dropped files: the playing picture box, then the list.
    EXPECT_EQ(shell.drop_windows[0], window.get<gui::PictureBox>(图片框_播放界面).hwnd());
    EXPECT_EQ(shell.drop_windows[1], window.get<gui::ListView>(超级列表框_列表).hwnd());
    EXPECT_TRUE(shell.boxes.empty());
}

// MainWindow as it was the moment it was shown, and what the update service had been asked by
// then under the scenario named.
struct FirstShow {
    // Only the first show is recorded; later WM_SHOWWINDOW messages are ignored.
    bool seen = false;
    int display_mode = -1;
    RECT placed = {};
    gui::Rect top_bar = {};
    bool site_list_filled = false;
    // When empty, the hook does not ask the update service for its request count.
    TextValue scenario;
    size_t service_requests = 0;
};
// A global, because the hook procedure receives no pointer of its own to write into.
FirstShow g_first_show;

// A WH_CALLWNDPROC hook runs before the window procedure receives a sent message, so what it
// records is the state at the moment the window is shown.
LRESULT CALLBACK watch_first_show(int code, WPARAM wparam, LPARAM lparam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
    gui::Window* window = gui::find_window(MainWindow);
    // A non-zero wParam means the window is being shown, not hidden; window can be null for
    // messages sent before MainWindow exists.
    if (code == HC_ACTION && sent->message == WM_SHOWWINDOW && sent->wParam && window &&
        sent->hwnd == window->hwnd() && !g_first_show.seen) {
        g_first_show.seen = true;
        g_first_show.display_mode = g_display_mode;
        GetWindowRect(sent->hwnd, &g_first_show.placed);
        g_first_show.top_bar = window->find(图片框_顶部操作)->rect();
        g_first_show.site_list_filled = window->get<gui::ListView>(超级列表框_功能).count() == 4;
        // The number of requests the service has had up to the show, for the scenario the test
        // named.
        if (!g_first_show.scenario.empty()) g_first_show.service_requests = update_service::requests(g_first_show.scenario).size();
    }
    // Passes the message on, so the hook does not change what the window receives.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Start-up shows the window once, already laid out, centred and in compact mode: never half
// drawn at its stored place first.
TEST_F(StartedPlayer, TheWindowShowsOnlyOnceLaidOutCentredAndCompact) {
    // The global is reset, since an earlier test may have set seen.
    g_first_show = FirstShow();
    // The hook watches only this thread, the one that creates and shows MainWindow.
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, watch_first_show, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    bool started = start();
    // Unhooked before any ASSERT, so a failure cannot leave the hook installed for later tests.
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(started);
    ASSERT_TRUE(g_first_show.seen);
    EXPECT_EQ(g_first_show.display_mode, DISPLAY_COMPACT);
    EXPECT_TRUE(g_first_show.site_list_filled);
    int width = g_first_show.placed.right - g_first_show.placed.left;
    int height = g_first_show.placed.bottom - g_first_show.placed.top;
    EXPECT_EQ(g_first_show.placed.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(g_first_show.placed.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    // The top bar is already placed inside the 3-pixel border at the first show: width − 6 wide
    // and 50 high.
    EXPECT_EQ(g_first_show.top_bar.left, 3);
    EXPECT_EQ(g_first_show.top_bar.top, 3);
    EXPECT_EQ(g_first_show.top_bar.width, width - 6);
    EXPECT_EQ(g_first_show.top_bar.height, 50);
    EXPECT_TRUE(main().visible());
}

TEST_F(StartedPlayer, FirstRelayoutPlacesTheFrameAndRaisesTheLayoutValues) {
    ASSERT_TRUE(start());
    gui::Window& window = main();
    EXPECT_EQ(g_tab_bar_height, 50);
    EXPECT_EQ(g_bottom_bar_height, 70);
    EXPECT_EQ(g_volume_bar_height, 10);
    EXPECT_EQ(g_button_size, 32);
    EXPECT_EQ(g_button_gap, 100);
    EXPECT_EQ(g_right_panel_width, 301);

    int w = window.width();
    int h = window.height();
    struct Case {
        gui::ObjectId id;
        gui::Rect expected;
    };
    // Worked against the values above: the close button sits 3 + 50 from the right; minimise sits
    // 100 to its left at w − 153; the right panel starts at w − 301 − 3 and y = 3 + 50, is h − 56
    // high, and the play area is h − 56 − 70 high above the 70-pixel bottom bar.
    const Case cases[] = {
        {图片框_边框_左上, {0, 0, 3, 3}},
        {图片框_边框_右下, {w - 3, h - 3, 3, 3}},
        {图片框_边框_底边, {3, h - 3, w - 6, 3}},
        {图片框_顶部操作, {3, 3, w - 6, 50}},
        {超级按钮_关闭, {w - 53, 0, 50, 47}},
        {超级按钮_最小化, {w - 153, 0, 50, 47}},
        {超级按钮_列表_1, {0, 0, 75, 50}},
        {超级按钮_功能_4, {225, 0, 76, 50}},
        {图片框_右部操作, {w - 301 - 3, 53, 301, h - 56}},
        {图片框_底部操作, {0, h - 70 - 3, w - 301 - 2, 70}},
        {图片框_播放界面, {3, 53, w - 301, h - 56 - 70}},
    };
    for (const Case& c : cases) {
        gui::Rect r = window.find(c.id)->rect();
        EXPECT_EQ(r.left, c.expected.left) << window.find(c.id)->name();
        EXPECT_EQ(r.top, c.expected.top) << window.find(c.id)->name();
        EXPECT_EQ(r.width, c.expected.width) << window.find(c.id)->name();
        EXPECT_EQ(r.height, c.expected.height) << window.find(c.id)->name();
    }
    // Column 1 fills the panel minus 70, which is 301 − 70 = 231.
    EXPECT_EQ(window.get<gui::ListView>(超级列表框_列表).column_width(1), 301 - 70);
}

// The update check asks the local update service, which lists a file this folder lacks.
class StartedWithAnOfferedUpdate : public StartedPlayer {
protected:
    // Records whether the engine existed when the update window announced itself.
    struct Shell : gui::testing::RecordingShell {
        // One entry per beep: true if the engine handle was already set.
        std::vector<bool> engine_at_beep;
        void beep() override {
            engine_at_beep.push_back(g_engine_handle != 0);
            RecordingShell::beep();
        }
    };

    // SetUp is replaced rather than extended, so offered_shell becomes the shell; the inherited
    // TearDown still resets it to null.
    void SetUp() override {
        gui::set_shell(&offered_shell);
        // Without the local service there is nothing to test, so setup stops here.
        ASSERT_TRUE(update_service::trust());
        // A unique name keeps this scenario's requests apart from those of other runs.
        scenario = update_service::unique_name("offered");
        // The one listed file names a path that does not exist in the program folder, so the check
        // has something to offer.
        update_service::write_scenario(scenario, R"({"check":{"json":{"state":1,"list":[
            {"pathName":"/no_such_file_)" + scenario + R"(.txt","url":"{base}/f","md5":"00"}]}}})");
    }

    // The address is set between init_globals, which sets the configured address, and the window
    // load, which runs the check.
    bool start_offered() {
        init_globals();
        g_update_client->service_base_address = update_service::base(scenario);
        return load_main_window();
    }

    Shell offered_shell;
    TextValue scenario;
};

// The main window shows set up before the service is asked; the offer then shows the update window
// over it, which owns it, and the main window stays shown and takes no input until that window
// closes.
TEST_F(StartedWithAnOfferedUpdate, KeepsTheMainWindowShownUnderTheUpdateWindowUntilItCloses) {
    bool hook_installed = false;
    g_startup_seams.install_hot_key_hook = [&]() -> std::intptr_t {
        hook_installed = true;
        return 1;
    };
    g_first_show = FirstShow();
    g_first_show.scenario = scenario;
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, watch_first_show, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const bool started = start_offered();
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(started);
    ASSERT_TRUE(g_first_show.seen);
    // No request had been made when the window was first shown, so showing comes before the
    // service is asked.
    EXPECT_EQ(g_first_show.service_requests, 0u);
    EXPECT_EQ(g_first_show.display_mode, DISPLAY_COMPACT);
    gui::Window& window = main();
    EXPECT_TRUE(window.visible());
    // The main window is shown but disabled while the update window owns it.
    EXPECT_FALSE(IsWindowEnabled(window.hwnd()));
    EXPECT_NE(g_engine_handle, 0);
    EXPECT_TRUE(hook_installed);
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
    gui::Window* update = gui::find_window(UpdateCheckWindow);
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->visible());
    EXPECT_EQ(GetWindow(update->hwnd(), GW_OWNER), window.hwnd());
    EXPECT_EQ(GetActiveWindow(), update->hwnd());
    EXPECT_EQ(offered_shell.engine_at_beep, std::vector<bool>{true});  // start-up was done first
    EXPECT_EQ(update->get<gui::ListView>(超级列表框_文件).count(), 1);
    // Start-up asks the service once.
    EXPECT_EQ(update_service::requests(scenario).size(), 1u);

    // Closing the window without flush gives the main window back its input and activation.
    update->close();
    // Closing with no update run gives the main window back its input and activation, and ends
    // nothing: no exit code is recorded.
    EXPECT_TRUE(window.visible());
    EXPECT_TRUE(IsWindowEnabled(window.hwnd()));
    EXPECT_EQ(GetActiveWindow(), window.hwnd());
    EXPECT_TRUE(offered_shell.exit_codes.empty());
}

TEST_F(StartedPlayer, AFailedHookShowsItsMessageOnceAndTheWindowStillOpens) {
    // A zero result stands for a hook that could not be installed.
    g_startup_seams.install_hot_key_hook = []() -> std::intptr_t { return 0; };
    ASSERT_TRUE(start());
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, HOOK_FAILED_TEXT);
    EXPECT_EQ(shell.boxes[0].caption, "信息：");
    // The message is owned by the main window, unlike the settings window's speed message.
    EXPECT_EQ(shell.boxes[0].owner, main().hwnd());
    EXPECT_EQ(shell.beeps, 1);
    // The failure does not stop start-up from showing the window in compact mode.
    EXPECT_TRUE(main().visible());
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
}

}  // namespace

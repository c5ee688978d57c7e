// SettingsWindow on the started program: filled from the engine and the colours, the render
// mode and colours taking effect and stored, the play speed refused without a duration, and a
// screenshot of each page.
#include <windows.h>

#include "player/app/settings_window.h"
#include "player/app/tests/configured_player.h"
#include "platform/gui/testkit/window_shot.h"

namespace {

using namespace forms;
using Lines = std::vector<std::string>;

// Each test begins on a started program with the settings window already open from its menu item,
// and with the engine journal and the log emptied, so every later check sees only what the test
// itself caused.
class SettingsWindowTest : public ConfiguredPlayer {
protected:
    void SetUp() override {
        ConfiguredPlayer::SetUp();
        start_clean();
        gui::Window& window = main();
        // The window is opened through the main window's menu handler, the way the user opens it,
        // not by creating it directly.
        window.menu_item(菜单_设置中心)->on_chosen();
        settings = gui::find_window(SettingsWindow);
        // A fatal failure in SetUp skips the test body, which uses settings everywhere without
        // checking it.
        ASSERT_NE(settings, nullptr);
        // Whatever start-up and opening wrote is cleared here; journal_lines and the log checks
        // then count only calls made later.
        StandIn_ClearJournal();
        g_log_text.clear();
    }

    template <typename T>
    T& setting(gui::ObjectId id) {
        // Looks a control of the open settings window up by its id and expects it to be of type T.
        return settings->get<T>(id);
    }

    // A selection as the user makes it: the combo box tells its parent.
    void select(gui::ObjectId id, int entry) {
        auto& combo = setting<gui::ComboBox>(id);
        // CB_SETCURSEL alone sends no notification to the parent, so the handler would never run
        // without the next message.
        SendMessageA(combo.hwnd(), CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
        // WM_COMMAND with the control's id in the low word, CBN_SELCHANGE in the high word and the
        // combo box's handle in lParam, which is the form a real selection takes.
        SendMessageA(GetParent(combo.hwnd()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo.hwnd()), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo.hwnd()));
    }

    void pick(gui::ObjectId id, COLORREF colour) {
        // The shell's answer is set first: BM_CLICK is sent synchronously, so the chooser is
        // answered while the click is still being handled.
        settings_shell.colour_answer = colour;
        SendMessageA(setting<gui::ColourPicker>(id).hwnd(), BM_CLICK, 0, 0);
    }

    void reopen() {
        // It must close first: while it is open, the menu item only brings the same window
        // forward, so it would not fill itself again from the engine and the globals.
        settings->close();
        main().menu_item(菜单_设置中心)->on_chosen();
        settings = gui::find_window(SettingsWindow);
        ASSERT_NE(settings, nullptr);
    }

    // The open settings window; reopen replaces it with the newly created one.
    gui::Window* settings = nullptr;
};

TEST_F(SettingsWindowTest, OpensOnceAndShowsTheEnginesModeAndSpeedAndTheColours) {
    EXPECT_EQ(settings->caption(), "设置");
    EXPECT_EQ(settings->width(), 985);
    EXPECT_EQ(settings->height(), 500);
    EXPECT_EQ(GetWindow(settings->hwnd(), GW_OWNER), main().hwnd());
    // The flag reads 1 once filling has finished; the render-mode test shows that a selection made
    // while it is 0 changes nothing.
    EXPECT_EQ(g_settings_window_ready, 1);
    // Both pickers start at 128, the value the background global holds after start-up.
    EXPECT_EQ(setting<gui::ColourPicker>(颜色选择器_背景).colour(), 128u);
    EXPECT_EQ(setting<gui::ColourPicker>(颜色选择器_文本).colour(), 128u);
    EXPECT_EQ(setting<gui::ComboBox>(组合框_渲染模式).count(), 4);
    EXPECT_EQ(setting<gui::ComboBox>(组合框_播放速度).count(), 8);
    EXPECT_EQ(setting<gui::ComboBox>(组合框_渲染模式).selected(), 3);  // mode 4 from start-up
    EXPECT_EQ(setting<gui::ComboBox>(组合框_播放速度).selected(), 3);  // 100 %

    // A second choice of the menu brings the open window forward.
    main().menu_item(菜单_设置中心)->on_chosen();
    // The same pointer shows that no second window was made.
    EXPECT_EQ(gui::find_window(SettingsWindow), settings);

    struct Case {
        const char* render_mode;
        const char* speed;
        int render_entry;  // -1: left as the new window has it, with nothing selected
        int speed_entry;
    };
    // Render modes 1 to 4 select entries 0 to 3 (entry = mode − 1), and modes 5 and 0 select
    // nothing. Speeds: 25 gives 0, 50 gives 1, 125 gives 4 and 200 gives 7, while 0 is shown as
    // entry 3 like the 100 of start-up, and 110 matches no entry.
    const Case cases[] = {
        {"1", "0", 0, 3},  {"2", "25", 1, 0},  {"3", "125", 2, 4},
        {"5", "200", -1, 7}, {"4", "110", 3, -1}, {"0", "50", -1, 1},
    };
    for (const Case& c : cases) {
        // Item 201 carries the render mode and item 104 the play speed, the same numbers the
        // window later sends to the engine.
        StandIn_SetItem(g_engine_handle, 201, c.render_mode);
        StandIn_SetItem(g_engine_handle, 104, c.speed);
        reopen();
        // The engine value is streamed into the failure message, so a failing case names itself.
        EXPECT_EQ(setting<gui::ComboBox>(组合框_渲染模式).selected(), c.render_entry) << c.render_mode;
        EXPECT_EQ(setting<gui::ComboBox>(组合框_播放速度).selected(), c.speed_entry) << c.speed;
        // The globals take the engine's numbers even when the list has no matching entry, for
        // example mode 5 or speed 110.
        EXPECT_EQ(g_render_mode, std::atoi(c.render_mode));
        EXPECT_EQ(g_play_speed, std::atoi(c.speed));
    }
}

TEST_F(SettingsWindowTest, ARenderModeChoiceReachesTheEngineAndTheSettingsFile) {
    select(组合框_渲染模式, 2);  // "EVR（增强型）"
    // Entry 2 becomes mode 3 (entry + 1), and it is sent to the engine's item 201.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), Lines{"APlayer_SetConfigA 201 3"});
    EXPECT_EQ(g_render_mode, 3);
    EXPECT_EQ(stored("引擎", "渲染引擎"), "3");
    EXPECT_EQ(g_player->render_mode(), 3);

    // While the window is being filled its events change nothing.
    g_settings_window_ready = 0;
    // Lowering the flag by hand stands for the window being filled; the journal is cleared so that
    // any engine call would show.
    StandIn_ClearJournal();
    select(组合框_渲染模式, 0);
    EXPECT_TRUE(journal_lines("APlayer_SetConfigA").empty());
    // The stored mode stays 3, not the 1 that entry 0 would give.
    EXPECT_EQ(stored("引擎", "渲染引擎"), "3");
}

TEST_F(SettingsWindowTest, ThePlaySpeedNeedsADurationAndIsNotStored) {
    // Entry 5 is chosen while no media is open, so nothing has a duration.
    select(组合框_播放速度, 5);
    ASSERT_EQ(settings_shell.boxes.size(), 1u);
    EXPECT_EQ(settings_shell.boxes[0].text, "当前媒体无播放时长，暂不支持设置");
    EXPECT_EQ(settings_shell.boxes[0].caption, "信息：");
    // A null owner: the message box is not tied to any window.
    EXPECT_EQ(settings_shell.boxes[0].owner, nullptr);
    EXPECT_EQ(settings_shell.beeps, 1);
    // Refused means no engine call at all, not a call with a default speed.
    EXPECT_TRUE(journal_lines("APlayer_SetConfigA").empty());

    // Local media has a duration: the progress bar shows and the speed goes to the engine.
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string media = std::string(folder) + "settings_speed.mp4";
    // An empty file is enough for a local path; the handle is closed at once so that playing can
    // open it.
    CloseHandle(CreateFileA(media.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    open_and_play(media);
    // The progress bar showing is taken as the sign that a duration is known; without it, the rest
    // of the test would only repeat the refusal.
    ASSERT_TRUE(part<gui::Bar>(多功能条_进度条).visible());
    StandIn_ClearJournal();
    select(组合框_播放速度, 5);
    // Entry 5 is 150, sent to item 104.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), Lines{"APlayer_SetConfigA 104 150"});
    // Still one box: no second message came with the accepted speed.
    EXPECT_EQ(settings_shell.boxes.size(), 1u);
    EXPECT_EQ(stored("播放", "速度"), "");
    // The settings file does not exist at all, so the speed was not written anywhere.
    EXPECT_EQ(GetFileAttributesA(settings_file_path().c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(media.c_str());
}

TEST_F(SettingsWindowTest, ChosenColoursPaintTheWindowAndAreStoredBlackAsZero) {
    pick(颜色选择器_背景, RGB(0, 0, 0));
    // The chooser was offered the picker's current colour, 128.
    EXPECT_EQ(settings_shell.colours_offered, std::vector<COLORREF>{128});
    EXPECT_EQ(stored("颜色", "背景颜色"), "0");
    // Black is stored as "0", while the background global and the three picture boxes below keep
    // 128.
    EXPECT_EQ(g_background_colour, 128u);
    for (gui::ObjectId id : {图片框_边框_顶边, 图片框_边框_右下, 图片框_顶部操作})
        EXPECT_EQ(part<gui::PictureBox>(id).back_colour(), 128u);

    const COLORREF green = RGB(20, 200, 40);
    pick(颜色选择器_文本, green);
    // The colour is stored as the decimal text of its COLORREF value.
    EXPECT_EQ(stored("颜色", "文本颜色"), std::to_string(green));
    EXPECT_EQ(g_text_colour, green);
    EXPECT_EQ(part<gui::Label>(标签_音量值).text_colour(), green);
    EXPECT_EQ(part<gui::Label>(标签_进度).text_colour(), green);
    for (gui::ObjectId id : {超级列表框_列表, 超级列表框_功能, 超级列表框_直播地址})
        EXPECT_EQ(ListView_GetTextColor(part<gui::ListView>(id).hwnd()), green);

    // A cancelled chooser changes nothing.
    settings_shell.colour_confirmed = false;
    // With colour_confirmed false the shell reports a cancelled chooser, and the picked colour is
    // ignored.
    pick(颜色选择器_文本, RGB(1, 1, 1));
    EXPECT_EQ(stored("颜色", "文本颜色"), std::to_string(green));
    // The log was emptied in SetUp, so nothing at all was logged for the cancelled pick.
    EXPECT_TRUE(g_log_text.empty());
}

TEST_F(SettingsWindowTest, EachPageShowsItsChineseLabelsAndControls) {
    const COLORREF picked = RGB(30, 144, 255);
    // Set before reopen, so that the new window fills its background picker from this colour.
    g_background_colour = picked;
    reopen();
    auto& pages = setting<gui::PageControl>(高级选择夹1);
    ASSERT_EQ(pages.page_count(), 3);
    const struct {
        int page;
        const char* name;
        gui::ObjectId picture;
        gui::ObjectId label;
        gui::ObjectId control;
    } shots[] = {
        {SETTINGS_PAGE_ENGINE, "settings_engine", 图片框_引擎, 透明标签10, 组合框_渲染模式},
        {SETTINGS_PAGE_PLAYBACK, "settings_playback", 图片框1, 透明标签_播放速度, 组合框_播放速度},
        {SETTINGS_PAGE_SKIN, "settings_skin", 图片框_主题, 透明标签1, 颜色选择器_背景},
    };
    for (const auto& shot_case : shots) {
        pages.set_current(shot_case.page);
        WindowShot shot = painted_shot(settings->hwnd());
        EXPECT_TRUE(save_shot(shot, shot_case.name));
        RECT frame;
        GetWindowRect(settings->hwnd(), &frame);
        // Turns a control's screen rectangle into coordinates of the shot, whose origin is the
        // window's top-left corner.
        auto area_of = [&](gui::ObjectId id) {
            RECT r;
            GetWindowRect(settings->find(id)->hwnd(), &r);
            OffsetRect(&r, -frame.left, -frame.top);
            return r;
        };
        // The label's text over the page's own colour: mostly paper, with the strokes of its
        // characters.
        RECT label = area_of(shot_case.label);
        // The reference colour is taken 2 pixels right of the label and 1 pixel below its top, on
        // the page just outside the text.
        COLORREF paper = shot.at(label.right + 2, label.top + 1);
        int area = (label.right - label.left) * (label.bottom - label.top);
        // For a 100 × 20 label the area is 2000, so the count must be above 30 (the text is drawn)
        // and below 1000 (the label does not fill its box).
        int strokes = shot.count_unlike(label, paper);
        EXPECT_GT(strokes, 30) << shot_case.name << ": the label's text";
        EXPECT_LT(strokes, area / 2) << shot_case.name << ": the label's background";
        // The page's picture box lies below the tab strip, which stays in view with its three
        // captions.
        RECT strip = area_of(高级选择夹1);
        // The strip runs from the top of the tab control down to where this page's picture box
        // begins.
        strip.bottom = area_of(shot_case.picture).top;
        EXPECT_GT(strip.bottom - strip.top, 15) << shot_case.name;
        // More than 90 pixels unlike the page's colour show the tab captions being drawn.
        EXPECT_GT(shot.count_unlike(strip, paper), 90) << shot_case.name << ": the tabs";
        RECT control = area_of(shot_case.control);
        if (shot_case.control == 颜色选择器_背景) {
            // The background picker's centre shows exactly the colour set before reopen.
            EXPECT_EQ(shot.at((control.left + control.right) / 2, (control.top + control.bottom) / 2), picked);
        } else {
            // Any other control is compared with its own colour 3 pixels inside its top-left
            // corner, so the shown entry's text must mark at least 31 pixels.
            EXPECT_GT(shot.count_unlike(control, shot.at(control.left + 3, control.top + 3)), 30)
                << shot_case.name << ": the chosen entry";
        }
    }
    RECT frame;
    GetWindowRect(settings->hwnd(), &frame);
    RECT text_picker;
    // The text picker was not changed, so its centre must still paint the start-up value of 128.
    GetWindowRect(setting<gui::ColourPicker>(颜色选择器_文本).hwnd(), &text_picker);
    WindowShot skin = painted_shot(settings->hwnd());
    EXPECT_EQ(skin.at((text_picker.left + text_picker.right) / 2 - frame.left,
                      (text_picker.top + text_picker.bottom) / 2 - frame.top),
              128u);
}

}  // namespace

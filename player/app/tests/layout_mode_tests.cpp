// The display modes on a real main window: what each entry does to the window, its areas, the
// cursor and the log; the relayout applied to the components; the pure-mode timer with a cursor
// and class the test controls; the mode menu items and the minimise and maximise buttons.
#include <string>

#include "player/app/tests/startup_fixture.h"

namespace {

using namespace forms;

// The same class name the engine's dialog window has, so by default the pure-mode timer believes
// the cursor rests over the picture.
const char* const PICTURE_CLASS = "#32770";

// Every display-mode global is reset before each test so state from an earlier test cannot leak
// in. The tick, cursor and class sources are replaced by fields the test sets.
class DisplayModes : public StartedPlayer {
protected:
    void SetUp() override {
        StartedPlayer::SetUp();
        g_display_mode = DISPLAY_NORMAL;
        g_saved_window_width = g_saved_window_height = 0;
        g_tab_bar_height = g_bottom_bar_height = g_volume_bar_height = 0;
        g_button_size = g_button_gap = 0;
        g_cursor_snapshot = g_cursor_snapshot_before = CursorSnapshot();
        g_pure_mode_ticks = 0;
        // The lambdas capture this, so a test that changes tick, cursor or class_under_cursor
        // changes what the mode code reads on its next call.
        g_display_mode_sources.tick_count = [this] { return tick; };
        g_display_mode_sources.cursor_position = [this] { return cursor; };
        g_display_mode_sources.class_under_cursor = [this] { return class_under_cursor; };
    }

    void TearDown() override {
        // The default sources come back before the base teardown, so no lambda that points into
        // this fixture outlives it.
        g_display_mode_sources = DisplayModeSources();
        StartedPlayer::TearDown();
    }

    // Start-up leaves the window hidden until its update check ends; placements need it shown.
    void start_shown() {
        ASSERT_TRUE(start());
        main().set_visible(true);
        // Every test starts in compact mode, the only mode from which the pure-mode timer enters
        // pure mode on its own.
        enter_compact_mode();
    }

    bool frame_shown() {
        // The frame counts as shown only when all four frame pictures are visible.
        for (gui::ObjectId id : {图片框_顶部操作, 图片框_边框_左上, 图片框_边框_右下, 图片框_边框_底边}) {
            if (!main().get<gui::Component>(id).visible()) return false;
        }
        return true;
    }
    bool area_shown(gui::ObjectId id) { return main().get<gui::Component>(id).visible(); }

    bool log_ends_with(const std::string& line) {
        std::string ending = line + "\r\n";
        // Log lines end in "\r\n". The size check keeps size() - ending.size() from wrapping below
        // zero.
        return g_log_text.size() >= ending.size() &&
               g_log_text.compare(g_log_text.size() - ending.size(), ending.size(), ending) == 0;
    }

    // The display count ShowCursor keeps for this thread.
    static int cursor_count() {
        // ShowCursor returns the count after its change, so calling TRUE then FALSE leaves the
        // count as it was. For example, with a count of 0, TRUE returns 1, and 1 - 1 gives 0.
        int count = ShowCursor(TRUE);
        ShowCursor(FALSE);
        return count - 1;
    }

    // Each mode case adds 1000 to this tick, so g_mode_entered_tick proves the entry read the tick
    // source.
    DWORD tick = 5000;
    POINT cursor = {0, 0};
    TextValue class_under_cursor = PICTURE_CLASS;
};

// The state a display mode must leave behind once it is entered.
struct ModeCase {
    const char* name;
    void (*enter)();
    int mode;
    gui::Border border;
    bool frame;
    bool panels;
    bool cursor;
    const char* log_line;  // nullptr: the entry logs nothing
};

// Only compact mode shows the frame, only normal mode has a resizable border, full screen and pure
// hide the side panels, and pure alone hides the cursor and logs nothing.
const ModeCase MODE_CASES[] = {
    {"normal", enter_normal_mode, DISPLAY_NORMAL, gui::Border::RESIZABLE, false, true, true,
     "进入窗口模式：普通模式"},
    {"compact", enter_compact_mode, DISPLAY_COMPACT, gui::Border::NONE, true, true, true,
     "进入窗口模式：精简模式"},
    {"full screen", enter_full_screen_mode, DISPLAY_FULL_SCREEN, gui::Border::NONE, false, false, true,
     "进入窗口模式：全屏模式"},
    {"pure", enter_pure_mode, DISPLAY_PURE, gui::Border::NONE, false, false, false, nullptr},
};

TEST_F(DisplayModes, EachEntrySetsTheModeTickBorderAreasCursorAndLog) {
    start_shown();
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE(c.name);
        tick += 1000;
        // The log is reset to a known line. When log_line is null, an unchanged log shows the
        // entry wrote nothing.
        g_log_text = "earlier\r\n";
        c.enter();
        EXPECT_EQ(g_display_mode, c.mode);
        EXPECT_EQ(g_mode_entered_tick, tick);
        EXPECT_EQ(main().border(), c.border);
        EXPECT_EQ(frame_shown(), c.frame);
        EXPECT_EQ(area_shown(图片框_底部操作), c.panels);
        EXPECT_EQ(area_shown(图片框_右部操作), c.panels);
        EXPECT_EQ(main().show_cursor(), c.cursor);
        if (c.log_line)
            EXPECT_TRUE(log_ends_with(c.log_line)) << g_log_text;
        else
            EXPECT_EQ(g_log_text, "earlier\r\n");
        // Whatever the mode, the areas sit where the layout puts them.
        MainLayout layout = main_layout(read_layout_input(main()));
        // main_layout is recomputed from the live window, so for every mode the components must
        // sit exactly where the layout function places them.
        const gui::Rect area = main().get<gui::Component>(图片框_播放界面).rect();
        EXPECT_EQ((LayoutRect{area.left, area.top, area.width, area.height}), layout.player_area);
        const gui::Rect bar = main().get<gui::Component>(图片框_底部操作).rect();
        EXPECT_EQ((LayoutRect{bar.left, bar.top, bar.width, bar.height}), layout.bottom_panel.bar);
    }
}

// Full screen saves the earlier size. Compact then restores it centred, for example a width of
// 1300 on a 1920 screen gives left = (1920 - 1300) / 2 = 310.
TEST_F(DisplayModes, FullScreenFillsTheScreenAndCompactRestoresTheSavedSizeCentred) {
    start_shown();
    // The size start-up gave: the stored one, or 1300 x 650 without a settings file.
    const int width = main().width();
    const int height = main().height();
    int screen_width = GetSystemMetrics(SM_CXSCREEN);
    int screen_height = GetSystemMetrics(SM_CYSCREEN);
    // If the window already filled the screen, the full-screen size and the restored size could
    // not be told apart.
    ASSERT_LT(width, screen_width);

    enter_full_screen_mode();
    EXPECT_EQ(main().left(), 0);
    EXPECT_EQ(main().top(), 0);
    EXPECT_EQ(main().width(), screen_width);
    EXPECT_EQ(main().height(), screen_height);
    const auto& area = main().get<gui::Component>(图片框_播放界面);
    EXPECT_EQ(area.width(), main().client_width());
    EXPECT_EQ(area.height(), main().client_height());
    EXPECT_EQ(g_saved_window_width, width);
    EXPECT_EQ(g_saved_window_height, height);

    enter_compact_mode();
    EXPECT_EQ(main().width(), width);
    EXPECT_EQ(main().height(), height);
    EXPECT_EQ(main().left(), (screen_width - width) / 2);
    EXPECT_EQ(main().top(), (screen_height - height) / 2);
}

// Entering pure from full screen saves the screen size, so the compact mode that follows is
// screen-wide but shows the frame again.
TEST_F(DisplayModes, PureModeFromFullScreenSavesTheScreenSizeForCompactMode) {
    start_shown();
    enter_full_screen_mode();
    enter_pure_mode();
    EXPECT_EQ(g_saved_window_width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(g_saved_window_height, GetSystemMetrics(SM_CYSCREEN));
    enter_compact_mode();
    EXPECT_EQ(main().width(), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(frame_shown(), true);
}

TEST_F(DisplayModes, CompactModeTakesTheCurrentSizeOnlyWhenTheSavedOneIsSmall) {
    ASSERT_TRUE(start());
    main().set_width(900);
    main().set_height(600);
    g_saved_window_width = 99;
    g_saved_window_height = 100;
    enter_compact_mode();
    // Width and height are judged separately: the saved width 99 counts as small and gives way to
    // the current 900, while the saved height 100 is kept.
    EXPECT_EQ(main().width(), 900);
    EXPECT_EQ(main().height(), 100);
}

TEST_F(DisplayModes, HidingAndShowingTheCursorNeverDrifts) {
    start_shown();
    int before = cursor_count();
    // Repeated hides and shows do not stack. After pure, full screen, compact and pure again, the
    // count sits one below the start, and normal mode brings it back to where it began.
    for (void (*enter)() : {enter_pure_mode, enter_pure_mode, enter_full_screen_mode, enter_pure_mode,
                            enter_compact_mode, enter_compact_mode, enter_pure_mode}) {
        enter();
    }
    EXPECT_EQ(cursor_count(), before - 1);
    enter_normal_mode();
    EXPECT_EQ(cursor_count(), before);
}

// The cursor rests 200, 150 inside the engine window over the picture class. Three fires only
// count, and the fourth enters pure mode and stops the timer by setting its period to 0.
TEST_F(DisplayModes, FourQuietTicksOverThePictureEnterPureModeAndKeepTheSnapshot) {
    start_shown();
    auto& timer = main().get<gui::Timer>(时钟_纯净模式);
    POINT origin = client_origin_on_screen(g_player_window);
    cursor = {origin.x + 200, origin.y + 150};
    timer.set_period(1000);
    for (int i = 0; i < 3; ++i) timer.fire();
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
    EXPECT_EQ(timer.period(), 1000);
    timer.fire();
    EXPECT_EQ(g_display_mode, DISPLAY_PURE);
    EXPECT_EQ(timer.period(), 0);
    EXPECT_FALSE(main().show_cursor());
    // The snapshot is taken after the picture moved into the window's corner.
    POINT moved = client_origin_on_screen(g_player_window);
    int x = cursor.x - moved.x;
    int y = cursor.y - moved.y;
    // With the frame gone, the picture moves into the window's corner by g_frame_border. The gaps
    // then count from the far edge, for example a width of 1000 with x = 210 gives right_gap =
    // 1000 - 210 - 1 = 789.
    EXPECT_EQ(x, 200 + g_frame_border);
    const auto& area = main().get<gui::Component>(图片框_播放界面);
    EXPECT_EQ(g_cursor_snapshot_before.x, x);
    EXPECT_EQ(g_cursor_snapshot_before.y, y);
    EXPECT_EQ(g_cursor_snapshot_before.right_gap, area.width() - x - 1);
    EXPECT_EQ(g_cursor_snapshot_before.bottom_gap, area.height() - y - 1);
}

TEST_F(DisplayModes, ACursorOffThePictureResetsTheCountAndStopsTheTimer) {
    start_shown();
    auto& timer = main().get<gui::Timer>(时钟_纯净模式);
    timer.set_period(1000);
    timer.fire();
    timer.fire();
    // Once the class under the cursor is not the picture's, the third fire resets the count to 0
    // and stops the timer, and compact mode and the cursor stay as they were.
    class_under_cursor = "Button";
    timer.fire();
    EXPECT_EQ(g_pure_mode_ticks, 0);
    EXPECT_EQ(timer.period(), 0);
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
    EXPECT_TRUE(main().show_cursor());
}

// Only compact mode falls into pure mode by itself: leaving it stops the count that the mouse
// armed there, so a resting cursor in full screen keeps the full screen.
TEST_F(DisplayModes, LeavingCompactModeStopsTheAutomaticPureModeTimer) {
    start_shown();
    auto& timer = main().get<gui::Timer>(时钟_纯净模式);
    const struct {
        const char* what;
        void (*enter)();
    } entries[] = {
        {"full screen", enter_full_screen_mode},
        {"normal", enter_normal_mode},
        {"pure from the menu", on_menu_pure_mode},
    };
    // For each entry, the timer is armed in compact mode with one fire counted, then compact mode
    // is left through that entry.
    for (const auto& entry : entries) {
        enter_compact_mode();
        timer.set_period(1000);
        timer.fire();
        entry.enter();
        EXPECT_EQ(timer.period(), 0) << entry.what;
    }
    // Compact mode itself leaves an armed count running.
    enter_compact_mode();
    timer.set_period(1000);
    // Re-entering compact while a count is armed must keep the period at 1000.
    enter_compact_mode();
    EXPECT_EQ(timer.period(), 1000);
}

TEST_F(DisplayModes, PureModeFromTheMenuKeepsTheLastAutomaticSnapshot) {
    start_shown();
    g_cursor_snapshot_before = {1, 2, 3, 4};
    // Choosing pure from the menu takes no new snapshot, so the values set just before survive.
    main().menu_item(菜单_纯净模式)->on_chosen();
    EXPECT_EQ(g_display_mode, DISPLAY_PURE);
    EXPECT_EQ(g_cursor_snapshot_before.x, 1);
    EXPECT_EQ(g_cursor_snapshot_before.bottom_gap, 4);
    // Pure again re-saves the size.
    g_saved_window_width = 0;
    // Even when the mode is already pure, this item saves the window size again, unlike the other
    // mode items that skip a repeated mode.
    main().menu_item(菜单_纯净模式)->on_chosen();
    EXPECT_EQ(g_saved_window_width, main().width());
}

TEST_F(DisplayModes, ModeMenuItemsActOnlyWhenTheModeDiffers) {
    start_shown();
    const struct {
        gui::ObjectId item;
        int mode;
    } steps[] = {
        {菜单_精简模式, DISPLAY_COMPACT},     {菜单_全屏模式, DISPLAY_FULL_SCREEN},
        {菜单_全屏模式, DISPLAY_FULL_SCREEN}, {菜单_普通模式, DISPLAY_NORMAL},
        {菜单_普通模式, DISPLAY_NORMAL},      {菜单_精简模式, DISPLAY_COMPACT},
    };
    DWORD entered = g_mode_entered_tick;
    int previous = g_display_mode;
    for (const auto& step : steps) {
        // Advancing the tick by 10 for each step shows whether the step really entered a mode or
        // left g_mode_entered_tick alone.
        tick += 10;
        main().menu_item(step.item)->on_chosen();
        EXPECT_EQ(g_display_mode, step.mode);
        // A repeated mode is not entered again.
        if (step.mode == previous)
            EXPECT_EQ(g_mode_entered_tick, entered);
        else
            EXPECT_EQ(g_mode_entered_tick, tick);
        entered = g_mode_entered_tick;
        previous = step.mode;
    }
    // The steps end in compact mode, whose border is NONE.
    EXPECT_EQ(main().border(), gui::Border::NONE);
}

TEST_F(DisplayModes, TheEngineMouseSeamReachesTheModes) {
    start_shown();
    // The seam the engine's mouse handling uses must reach the same full-screen and compact
    // entries.
    g_display_mode_seam.enter_full_screen_mode();
    EXPECT_EQ(g_display_mode, DISPLAY_FULL_SCREEN);
    g_display_mode_seam.enter_compact_mode();
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
}

TEST_F(DisplayModes, MaximiseTogglesAndRecentresAndMinimisedIsLeftAlone) {
    start_shown();
    // Maximise toggles between maximised and normal, and the normal window is centred horizontally
    // again. While minimised, maximise leaves the window minimised, and none of this changes the
    // compact display mode.
    on_maximise_button_click();
    EXPECT_EQ(main().placement(), gui::Placement::MAXIMISED);
    on_maximise_button_click();
    EXPECT_EQ(main().placement(), gui::Placement::NORMAL);
    EXPECT_EQ(main().left(), (GetSystemMetrics(SM_CXSCREEN) - main().width()) / 2);
    on_minimise_button_click();
    EXPECT_EQ(main().placement(), gui::Placement::MINIMISED);
    on_maximise_button_click();
    EXPECT_EQ(main().placement(), gui::Placement::MINIMISED);
    EXPECT_EQ(g_display_mode, DISPLAY_COMPACT);
}

}  // namespace

// The layout arithmetic for every display mode and set of shown areas, and the pure-mode timer
// rules, without a window.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

#include "player/app/display_layout.h"

// Lets gtest print a rectangle that fails an EXPECT_EQ as {left, top, width, height} rather than
// as raw bytes.
std::ostream& operator<<(std::ostream& out, const LayoutRect& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}

namespace {

// The window as start-up leaves it: the stored 1367 x 698 size, no system border, every area
// shown, the start-up sizes and the raised values still 0.
LayoutInput compact_window() {
    // Client size equals window size, so there is no system border. The flags for shown areas keep
    // the values the struct starts with.
    LayoutInput input;
    input.mode = DISPLAY_COMPACT;
    input.window_width = input.client_width = 1367;
    input.window_height = input.client_height = 698;
    input.values.frame_border = 3;
    input.values.top_bar_height = 50;
    input.values.right_panel_width = 301;
    input.stream_list_height = 100;
    input.volume_label_width = 40;
    input.volume_label_height = 12;
    input.time_label_width = 120;
    input.time_label_height = 14;
    return input;
}

// Keeps the compact window's sizes, such as the 3-pixel border and the 301-pixel panel, but hides
// the top bar, the bottom bar and the panel. Each case then switches on only what it tests.
LayoutInput bare_window(int mode, int width, int height) {
    LayoutInput input = compact_window();
    input.mode = mode;
    input.window_width = input.client_width = width;
    input.window_height = input.client_height = height;
    input.top_bar_shown = input.bottom_bar_shown = input.right_panel_shown = false;
    return input;
}

// The expected rectangles are {left, top, width, height}. The input is a function, so each use
// builds a fresh LayoutInput.
struct LayoutCase {
    const char* name;
    std::function<LayoutInput()> input;
    LayoutRect right_panel;
    LayoutRect bottom_bar;
    LayoutRect play_button;
    LayoutRect player_area;
};

// Hidden areas still get their rectangles; only what borders them changes. Compact, everything
// shown: the panel's left is 1367 - 3 - 301 = 1063 and its top is 3 + 50 = 53. The bar's top is
// 698 - 3 - 70 = 625. The play button is centred on the bar: (1064 - 32) / 2 = 516. In full screen
// the border is not used: the panel's left is 1920 - 301 = 1619 and the button's left is (1920 -
// 32) / 2 = 944.
const LayoutCase LAYOUT_CASES[] = {
    {"compact, everything shown", compact_window,
     {1063, 53, 301, 642}, {0, 625, 1064, 70}, {516, 10, 32, 50}, {3, 53, 1066, 572}},
    {"compact, bottom bar hidden",
     [] {
         LayoutInput in = compact_window();
         // Only the player area grows: it takes the bar's 70 rows, so 572 + 70 = 642, down to the
         // panel's bottom.
         in.bottom_bar_shown = false;
         return in;
     },
     {1063, 53, 301, 642}, {0, 625, 1064, 70}, {516, 10, 32, 50}, {3, 53, 1066, 642}},
    {"compact, right panel hidden",
     [] {
         LayoutInput in = compact_window();
         // With no panel the bar spans the whole width, and the button moves to (1367 - 32) / 2 =
         // 667.
         in.right_panel_shown = false;
         return in;
     },
     {1063, 53, 301, 642}, {0, 625, 1367, 70}, {667, 10, 32, 50}, {3, 53, 1367, 572}},
    {"compact, no duration: the progress bar is hidden",
     [] {
         LayoutInput in = compact_window();
         // The play button takes over the progress bar's 10 rows: its top is 0 and its height is
         // 60 instead of 50.
         in.progress_bar_shown = false;
         return in;
     },
     {1063, 53, 301, 642}, {0, 625, 1064, 70}, {516, 0, 32, 60}, {3, 53, 1066, 572}},
    {"full screen", [] { return bare_window(DISPLAY_FULL_SCREEN, 1920, 1080); },
     {1619, 0, 301, 1080}, {0, 1010, 1920, 70}, {944, 10, 32, 50}, {0, 0, 1920, 1080}},
    {"full screen, right panel toggled on",
     [] {
         LayoutInput in = bare_window(DISPLAY_FULL_SCREEN, 1920, 1080);
         in.right_panel_shown = true;
         return in;
     },
     {1619, 0, 301, 1080}, {0, 1010, 1619, 70}, {793, 10, 32, 50}, {0, 0, 1619, 1080}},
    {"full screen, both panels toggled on",
     [] {
         LayoutInput in = bare_window(DISPLAY_FULL_SCREEN, 1920, 1080);
         in.right_panel_shown = in.bottom_bar_shown = true;
         return in;
     },
     {1619, 0, 301, 1080}, {0, 1010, 1619, 70}, {793, 10, 32, 50}, {0, 0, 1619, 1010}},
    {"pure, in the compact window's size", [] { return bare_window(DISPLAY_PURE, 1367, 698); },
     {1066, 0, 301, 698}, {0, 628, 1367, 70}, {667, 10, 32, 50}, {0, 0, 1367, 698}},
    // Pure and normal mode span the bottom bar over the player area, as full screen does.
    {"pure, right panel and bottom bar toggled on",
     [] {
         // Pure mode uses no border. The bar's top is 698 - 70 = 628, and with the panel the
         // button's left is (1066 - 32) / 2 = 517.
         LayoutInput in = bare_window(DISPLAY_PURE, 1367, 698);
         in.right_panel_shown = in.bottom_bar_shown = true;
         return in;
     },
     {1066, 0, 301, 698}, {0, 628, 1066, 70}, {517, 10, 32, 50}, {0, 0, 1066, 628}},
    {"normal, system border around a smaller client area",
     [] {
         LayoutInput in = bare_window(DISPLAY_NORMAL, 1367, 698);
         // The client size decides, not the window size: 1351 - 301 = 1050, and 659 - 70 = 589.
         in.client_width = 1351;
         in.client_height = 659;
         in.right_panel_shown = in.bottom_bar_shown = true;
         return in;
     },
     {1050, 0, 301, 659}, {0, 589, 1050, 70}, {509, 10, 32, 50}, {0, 0, 1050, 589}},
    {"a window narrower than the panel: the buttons centre on a negative width",
     [] {
         // 200 - 301 gives -101. The rectangles are not clamped, so widths and the button's left
         // go negative.
         LayoutInput in = bare_window(DISPLAY_PURE, 200, 150);
         in.right_panel_shown = true;
         return in;
     },
     {-101, 0, 301, 150}, {0, 80, -101, 70}, {-67, 10, 32, 50}, {0, 0, -101, 150}},
};

TEST(LayoutTable, EveryModeAndSetOfShownAreasPlacesTheAreas) {
    for (const LayoutCase& c : LAYOUT_CASES) {
        SCOPED_TRACE(c.name);
        // c.input() is called again below, so the frame check sees an unchanged input.
        MainLayout layout = main_layout(c.input());
        EXPECT_EQ(layout.right_panel.panel, c.right_panel);
        EXPECT_EQ(layout.bottom_panel.bar, c.bottom_bar);
        EXPECT_EQ(layout.bottom_panel.play_button, c.play_button);
        EXPECT_EQ(layout.player_area, c.player_area);
        // The skin frame is laid out exactly when the top bar shows. Every compact case has the
        // top bar, and no bare_window case does.
        EXPECT_EQ(layout.frame_laid_out, c.input().top_bar_shown);
    }
}

TEST(LayoutTable, FirstRelayoutRaisesTheStartValuesAndKeepsThePanelWidth) {
    // compact_window leaves the tab bar, bottom bar, volume bar, button size and gap at 0. The
    // first layout raises them to 50, 70, 10, 32 and 100.
    MainLayout layout = main_layout(compact_window());
    const LayoutValues& v = layout.values;
    EXPECT_EQ(v.frame_border, 3);
    EXPECT_EQ(v.top_bar_height, 50);
    EXPECT_EQ(v.right_panel_width, 301);
    EXPECT_EQ(v.tab_bar_height, 50);
    EXPECT_EQ(v.bottom_bar_height, 70);
    EXPECT_EQ(v.volume_bar_height, 10);
    EXPECT_EQ(v.button_size, 32);
    EXPECT_EQ(v.button_gap, 100);

    // Values once raised, or set above their floors, stay.
    LayoutInput again = compact_window();
    // Nonzero values stay as given, even below the start values: the tab bar stays at 30. The play
    // button is (1064 - 40) / 2 = 512 from the left. Its height is 64 - 12 - 10 = 42. The stop
    // button is 512 - 31 - 40 = 441 from the left.
    again.values = {3, 50, 301, 30, 64, 12, 40, 31};
    EXPECT_EQ(main_layout(again).values.tab_bar_height, 30);
    EXPECT_EQ(main_layout(again).bottom_panel.play_button, (LayoutRect{512, 10, 40, 42}));
    EXPECT_EQ(main_layout(again).bottom_panel.stop_button, (LayoutRect{441, 10, 40, 42}));
}

TEST(LayoutTable, SkinFrameAndTopBarButtons) {
    SkinFrameLayout frame = main_layout(compact_window()).frame;
    // The eight pieces are the four corners (3 by 3) and the top, bottom, left and right edges.
    // 1364 = 1367 - 3, 695 = 698 - 3, 1361 = 1367 - 6 and 692 = 698 - 6.
    const LayoutRect expected[FRAME_PIECES] = {
        {0, 0, 3, 3},      {1364, 0, 3, 3},     {3, 0, 1361, 3}, {0, 695, 3, 3},
        {1364, 695, 3, 3}, {3, 695, 1361, 3},   {0, 3, 3, 692},  {1364, 3, 3, 692},
    };
    for (int i = 0; i < FRAME_PIECES; ++i) EXPECT_EQ(frame.pieces[i], expected[i]) << "piece " << i;
    EXPECT_EQ(frame.top_bar, (LayoutRect{3, 3, 1361, 50}));
    // The close button's right edge lies 3 pixels past the top bar's.
    EXPECT_EQ(frame.close_button, (LayoutRect{1314, 0, 50, 47}));
    // The buttons are 50 wide and stand side by side, leftwards from the close button: 1314 - 50 =
    // 1264, then 1214. Their height is the top bar's 50 less 3.
    EXPECT_EQ(frame.maximise_button, (LayoutRect{1264, 0, 50, 47}));
    EXPECT_EQ(frame.minimise_button, (LayoutRect{1214, 0, 50, 47}));
}

TEST(LayoutTable, RightPanelPagesAndLists) {
    LayoutInput input = compact_window();
    input.right_panel_frame = 2;
    input.pages_left = 4;
    RightPanelLayout right = main_layout(input).right_panel;
    EXPECT_EQ(right.page_button_bar, (LayoutRect{0, 0, 301, 50}));
    // Each page button gets 301 / 4 = 75 pixels. The last one takes the remainder: 301 - 225 = 76.
    const LayoutRect pages[] = {{0, 0, 75, 50}, {75, 0, 75, 50}, {150, 0, 75, 50}, {225, 0, 76, 50}};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(right.page_buttons[i], pages[i]) << "page button " << i;
    // The pages start at pages_left and below the 50-row button bar. They are 301 - 2 = 299 wide,
    // where 2 is right_panel_frame, and 642 - 50 = 592 high.
    EXPECT_EQ(right.pages, (LayoutRect{4, 50, 299, 592}));
    EXPECT_EQ(right.lists, (LayoutRect{0, 0, 299, 592}));
    // The functions page is one pixel wider than the lists page.
    EXPECT_EQ(right.functions, (LayoutRect{0, 0, 300, 592}));
    EXPECT_EQ(right.function_list, (LayoutRect{0, 20, 300, 572}));
    // The room list takes what the 100-row stream list leaves: 572 - 100 = 472. The stream list
    // then starts at 20 + 472 = 492.
    EXPECT_EQ(right.room_list, (LayoutRect{0, 20, 300, 472}));
    EXPECT_EQ(right.stream_list, (LayoutRect{0, 492, 300, 100}));
    EXPECT_EQ(right.name_column_width, 231);
}

// A panel width of 100 or less becomes 300. 101 is kept, so the floor is strictly above 100.
TEST(LayoutTable, APanelWidthOfHundredOrLessFallsBackTo300) {
    for (int width : {0, 100}) {
        LayoutInput input = compact_window();
        input.values.right_panel_width = width;
        MainLayout layout = main_layout(input);
        EXPECT_EQ(layout.values.right_panel_width, 300) << width;
        // 1367 - 3 - 300 = 1064. The last page button shrinks to 300 - 225 = 75.
        EXPECT_EQ(layout.right_panel.panel, (LayoutRect{1064, 53, 300, 642})) << width;
        EXPECT_EQ(layout.right_panel.page_buttons[3], (LayoutRect{225, 0, 75, 50})) << width;
        // The bottom bar and the player area follow the width the panel got.
        EXPECT_EQ(layout.bottom_panel.bar.width, 1065) << width;
        EXPECT_EQ(layout.player_area.width, 1067) << width;
    }
    LayoutInput wide = compact_window();
    wide.values.right_panel_width = 101;
    EXPECT_EQ(main_layout(wide).values.right_panel_width, 101);
}

TEST(LayoutTable, BottomBarLabelsAndBarsFollowTheProgressBar) {
    for (bool progress : {true, false}) {
        SCOPED_TRACE(progress ? "with progress bar" : "without progress bar");
        LayoutInput input = compact_window();
        input.progress_bar_shown = progress;
        BottomPanelLayout bottom = main_layout(input).bottom_panel;
        // p is the progress bar's height. The time label and the buttons start below it, and the
        // buttons shrink by it.
        int p = progress ? 10 : 0;
        EXPECT_EQ(bottom.progress_bar, (LayoutRect{0, 0, 1064, p}));
        // The volume bar fills the bar's last 10 of 70 rows (top 60). The volume label sits on it:
        // 60 - 12 = 48 and 1064 - 40 = 1024. The time label's left is 1064 - 120 = 944.
        EXPECT_EQ(bottom.volume_bar, (LayoutRect{0, 60, 1064, 10}));
        EXPECT_EQ(bottom.volume_label, (LayoutRect{1024, 48, 40, 12}));
        EXPECT_EQ(bottom.time_label, (LayoutRect{944, p, 120, 14}));
        // The stop and link buttons sit one gap of 100 plus a button away from the play button:
        // 516 - 100 - 32 = 384 and 516 + 32 + 100 = 648.
        EXPECT_EQ(bottom.stop_button, (LayoutRect{384, p, 32, 60 - p}));
        EXPECT_EQ(bottom.link_button, (LayoutRect{648, p, 32, 60 - p}));
    }
}

// ticks_after is the counter's value once every tick of the case has run.
struct PureTickCase {
    const char* name;
    std::vector<bool> cursor_over_picture;  // one entry per tick
    std::vector<PureModeStep> steps;
    int ticks_after;
};

TEST(PureModeTimer, FourQuietTicksOverThePictureEnterPureMode) {
    using S = PureModeStep;
    const PureTickCase cases[] = {
        {"four quiet ticks", {true, true, true, true}, {S::WAIT, S::WAIT, S::WAIT, S::ENTER}, 4},
        {"cursor leaves at once", {false}, {S::STOP}, 0},
        {"cursor leaves on the fourth tick", {true, true, true, false}, {S::WAIT, S::WAIT, S::WAIT, S::STOP}, 0},
        {"ticks past four never enter again", {true, true, true, true, true}, {S::WAIT, S::WAIT, S::WAIT, S::ENTER, S::WAIT}, 5},
    };
    for (const PureTickCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is passed by reference and starts at 0 for each case. Each tick over the
        // picture adds one, and the fourth returns ENTER. A tick off the picture returns STOP and
        // sets the counter back to 0. Ticks after the fourth keep counting but only WAIT.
        int ticks = 0;
        for (std::size_t i = 0; i < c.cursor_over_picture.size(); ++i) {
            EXPECT_EQ(pure_mode_tick(ticks, c.cursor_over_picture[i]), c.steps[i]) << "tick " << i;
        }
        EXPECT_EQ(ticks, c.ticks_after);
    }
}

}  // namespace

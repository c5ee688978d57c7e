/*
 * Computes every rectangle of the main window from a LayoutInput without touching any window.
 * main_layout copies the input's values and lays out the skin frame only when the top bar is
 * shown. It then runs the right panel, bottom bar and player area in that order, all sharing one
 * LayoutValues. Sizes raised by an earlier step are therefore what later steps read:
 * player_area_layout uses the panel width and bottom-bar height as already raised. The raised
 * values are returned in MainLayout.values. pure_mode_tick is a separate counter step for the
 * pure-mode timer.
 */
#include "player/app/display_layout.h"

namespace {

constexpr int SMALL_PANEL_WIDTH = 100;  // a panel width at or below this is not used
constexpr int FALLBACK_PANEL_WIDTH = 300;
constexpr int COMPACT_BOTTOM_BAR_SHRINK = 2;
constexpr int PROGRESS_BAR_HEIGHT = 10;
constexpr int LIST_CAPTION_HEIGHT = 20;  // the function page's lists start below its caption
constexpr int NAME_COLUMN_MARGIN = 70;

// A layout value raised to its default the first time it is below its floor.
void raise(int& value, int floor, int raised) {
    // Raises a value only when it is below the floor: button_gap 20 (floor 30) becomes 100, while
    // 30 or 40 stays as it is.
    if (value < floor) value = raised;
}

// Rounds toward negative infinity, where / would truncate: 7 gives 3 and -7 gives -4.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

SkinFrameLayout skin_frame_layout(int w, int h, int b, int t, int k) {
    SkinFrameLayout frame;
    // The eight pieces are b by b corners with edges stretched between them. Example with w 800, h
    // 600, b 5: the top edge sits at 5,0 with width 790, and the right edge at 795,5 with height
    // 590.
    frame.pieces[FRAME_TOP_LEFT] = {0, 0, b, b};
    frame.pieces[FRAME_TOP_RIGHT] = {w - b, 0, b, b};
    frame.pieces[FRAME_TOP_EDGE] = {b, 0, w - 2 * b, b};
    frame.pieces[FRAME_BOTTOM_LEFT] = {0, h - b, b, b};
    frame.pieces[FRAME_BOTTOM_RIGHT] = {w - b, h - b, b, b};
    frame.pieces[FRAME_BOTTOM_EDGE] = {b, h - b, w - 2 * b, b};
    frame.pieces[FRAME_LEFT_EDGE] = {0, b, b, h - 2 * b};
    frame.pieces[FRAME_RIGHT_EDGE] = {w - b, b, b, h - 2 * b};
    frame.top_bar = {b, b, w - 2 * b, t};
    // Children of the top bar: the close button reaches b pixels past its edge and is clipped.
    frame.close_button = {w - b - k, 0, k, t - b};
    // The buttons are laid leftward from close, each k wide. With w 800, b 5, k 50, close starts
    // at 745, maximise at 695 and minimise at 645.
    frame.maximise_button = {frame.close_button.left - k, 0, k, t - b};
    frame.minimise_button = {frame.maximise_button.left - k, 0, k, t - b};
    return frame;
}

RightPanelLayout right_panel_layout(const LayoutInput& input, int p, int tab, LayoutValues& values) {
    int b = values.frame_border;
    int t = values.top_bar_height;
    bool framed = input.top_bar_shown;
    // Without the top bar there is no frame, so the offsets g and f drop to 0 and the panel takes
    // the full client height.
    int g = framed ? b : 0;
    int f = framed ? t : 0;
    int e = framed ? input.client_height - 2 * b - t : input.client_height;
    // Both the local and the stored width are raised, so later steps read 300 as well.
    if (p <= SMALL_PANEL_WIDTH) {
        p = FALLBACK_PANEL_WIDTH;
        values.right_panel_width = FALLBACK_PANEL_WIDTH;
    }
    // Same pattern for the tab bar: a height under 24 becomes 50, both locally and in values.
    if (tab < 24) {
        tab = 50;
        values.tab_bar_height = 50;
    }
    RightPanelLayout right;
    right.panel = {input.client_width - p - g, g + f, p, e};
    right.page_button_bar = {0, 0, p, tab};
    // The four page buttons share p, and the last takes the remainder: p 302 gives m 75 and widths
    // 75, 75, 75, 77.
    int m = p / 4;
    for (int i = 0; i < 4; ++i) right.page_buttons[i] = {i * m, 0, i == 3 ? p - 3 * m : m, tab};
    right.pages = {input.pages_left, tab, p - input.right_panel_frame, e - tab};
    right.lists = {0, 0, right.pages.width, right.pages.height};
    right.functions = {0, 0, right.pages.width + 1, right.pages.height};
    int iw = right.functions.width;
    int ih = right.functions.height - LIST_CAPTION_HEIGHT;
    right.function_list = {0, LIST_CAPTION_HEIGHT, iw, ih};
    // The room list gives up stream_list_height at its bottom, and the stream list starts where
    // the room list ends. Example: ih 400 with a stream list of 150 gives a room height of 250 and
    // a stream top of 270.
    right.room_list = {0, LIST_CAPTION_HEIGHT, iw, ih - input.stream_list_height};
    right.stream_list = {0, right.room_list.height + LIST_CAPTION_HEIGHT, iw, input.stream_list_height};
    right.name_column_width = p - NAME_COLUMN_MARGIN;
    return right;
}

BottomPanelLayout bottom_panel_layout(const LayoutInput& input, LayoutValues& values) {
    int cw = input.client_width;
    int p = values.right_panel_width;
    int w = cw;
    if (input.right_panel_shown) {
        // Compact mode leaves a 2-pixel seam; the other modes span the player area.
        w = input.mode == DISPLAY_COMPACT ? cw - p - COMPACT_BOTTOM_BAR_SHRINK : cw - p;
    }
    // Raised before h and the other sizes are read. The results reach player_area_layout through
    // values.
    raise(values.bottom_bar_height, 60, 70);
    raise(values.volume_bar_height, 10, 10);
    raise(values.button_size, 32, 32);
    raise(values.button_gap, 30, 100);
    int h = values.bottom_bar_height;
    // Without the top bar there is no bottom border to clear.
    int b = input.top_bar_shown ? values.frame_border : 0;
    int progress = input.progress_bar_shown ? PROGRESS_BAR_HEIGHT : 0;
    int v = values.volume_bar_height;
    int k = values.button_size;
    int gap = values.button_gap;

    BottomPanelLayout bottom;
    bottom.bar = {0, input.client_height - h - b, w, h};
    bottom.progress_bar = {0, 0, w, progress};
    bottom.volume_bar = {0, h - v, w, v};
    bottom.volume_label = {w - input.volume_label_width, h - v - input.volume_label_height,
                           input.volume_label_width, input.volume_label_height};
    bottom.time_label = {w - input.time_label_width, progress, input.time_label_width,
                         input.time_label_height};
    // The buttons fill the height between the progress bar and the volume bar: h 70, progress 10
    // and v 10 leave 50.
    int button_height = h - progress - v;
    // Play is centred, with stop and link one button plus one gap to either side. With w 500, k
    // 32, gap 100: play at 234, stop at 102, link at 366.
    int x0 = floor_half(w - k);
    bottom.play_button = {x0, progress, k, button_height};
    bottom.stop_button = {x0 - k - gap, progress, k, button_height};
    bottom.link_button = {x0 + k + gap, progress, k, button_height};
    return bottom;
}

LayoutRect player_area_layout(const LayoutInput& input, const LayoutValues& values) {
    int b = values.frame_border;
    int t = values.top_bar_height;
    int bottom = input.bottom_bar_shown ? values.bottom_bar_height : 0;
    int width = input.right_panel_shown ? input.client_width - values.right_panel_width : input.client_width;
    // Example: client height 600, b 5, t 30 and a bottom bar of 70 give an area at top 35 with
    // height 490.
    if (input.top_bar_shown) return {b, b + t, width, input.client_height - 2 * b - t - bottom};
    return {0, 0, width, input.client_height - bottom};
}

MainLayout main_layout(const LayoutInput& input) {
    MainLayout layout;
    layout.values = input.values;
    layout.frame_laid_out = input.top_bar_shown;
    if (input.top_bar_shown) {
        layout.frame = skin_frame_layout(input.window_width, input.window_height, input.values.frame_border,
                                         input.values.top_bar_height, SKIN_BUTTON_SIZE);
    }
    layout.right_panel = right_panel_layout(input, layout.values.right_panel_width,
                                            layout.values.tab_bar_height, layout.values);
    layout.bottom_panel = bottom_panel_layout(input, layout.values);
    layout.player_area = player_area_layout(input, layout.values);
    return layout;
}

PureModeStep pure_mode_tick(int& ticks, bool cursor_over_picture) {
    // Each tick is counted before the cursor check, and the count is cleared when the cursor is
    // away from the picture. ENTER is returned only when the count equals PURE_MODE_QUIET_TICKS.
    // Starting from 0, the fourth consecutive tick over the picture enters, and later ticks return
    // WAIT.
    ++ticks;
    if (!cursor_over_picture) {
        ticks = 0;
        return PureModeStep::STOP;
    }
    return ticks == PURE_MODE_QUIET_TICKS ? PureModeStep::ENTER : PureModeStep::WAIT;
}

// The arithmetic of MainWindow's layout: from the window's size, the display mode and which
// areas are shown to the rectangle of every area, bar, button and list. No window is touched
// here; layout.cpp reads the inputs from the window and applies the result.
#pragma once

enum DisplayMode { DISPLAY_NORMAL = 0, DISPLAY_COMPACT = 1, DISPLAY_FULL_SCREEN = 2, DISPLAY_PURE = 3 };

// Left, top, width, height relative to the parent.
struct LayoutRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const LayoutRect& other) const {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
};

// The sizes the layout reads and, for those that start at 0, raises on its first run.
struct LayoutValues {
    int frame_border = 0;
    int top_bar_height = 0;
    int right_panel_width = 0;
    int tab_bar_height = 0;
    int bottom_bar_height = 0;
    int volume_bar_height = 0;
    int button_size = 0;
    int button_gap = 0;
};

struct LayoutInput {
    int mode = DISPLAY_COMPACT;
    int window_width = 0;  // outer size
    int window_height = 0;
    int client_width = 0;
    int client_height = 0;
    bool top_bar_shown = true;  // the top bar and the eight frame pictures
    bool bottom_bar_shown = true;
    bool right_panel_shown = true;
    bool progress_bar_shown = true;
    LayoutValues values;
    // What the layout keeps of components it only partly places.
    int right_panel_frame = 0;  // the right panel's width minus its client width
    int pages_left = 0;
    int stream_list_height = 0;
    int volume_label_width = 0;
    int volume_label_height = 0;
    int time_label_width = 0;
    int time_label_height = 0;
};

enum FramePiece {
    FRAME_TOP_LEFT,
    FRAME_TOP_RIGHT,
    FRAME_TOP_EDGE,
    FRAME_BOTTOM_LEFT,
    FRAME_BOTTOM_RIGHT,
    FRAME_BOTTOM_EDGE,
    FRAME_LEFT_EDGE,
    FRAME_RIGHT_EDGE,
    FRAME_PIECES
};

struct SkinFrameLayout {
    LayoutRect pieces[FRAME_PIECES];
    LayoutRect top_bar;
    LayoutRect close_button;  // the three buttons are relative to the top bar
    LayoutRect maximise_button;
    LayoutRect minimise_button;
};

struct RightPanelLayout {
    LayoutRect panel;
    LayoutRect page_button_bar;
    LayoutRect page_buttons[4];
    LayoutRect pages;
    LayoutRect lists;  // the play list, favourites and history, each filling its page
    LayoutRect functions;
    LayoutRect function_list;  // also the category list
    LayoutRect room_list;
    LayoutRect stream_list;
    int name_column_width = 0;
};

struct BottomPanelLayout {
    LayoutRect bar;
    LayoutRect progress_bar;
    LayoutRect volume_bar;
    LayoutRect volume_label;
    LayoutRect time_label;
    LayoutRect play_button;  // also pause and resume, of which one is shown at a time
    LayoutRect stop_button;
    LayoutRect link_button;
};

struct MainLayout {
    LayoutValues values;  // after raising
    bool frame_laid_out = false;
    SkinFrameLayout frame;
    RightPanelLayout right_panel;
    BottomPanelLayout bottom_panel;
    LayoutRect player_area;
};

constexpr int SKIN_BUTTON_SIZE = 50;

SkinFrameLayout skin_frame_layout(int width, int height, int border, int bar_height, int button_size);
// Each raises the values it owns in `values` as it goes.
RightPanelLayout right_panel_layout(const LayoutInput& input, int panel_width, int tab_bar_height,
                                    LayoutValues& values);
BottomPanelLayout bottom_panel_layout(const LayoutInput& input, LayoutValues& values);
LayoutRect player_area_layout(const LayoutInput& input, const LayoutValues& values);
// The whole relayout: the frame when the top bar is shown, the right panel, the bottom bar and
// the player area, in that order.
MainLayout main_layout(const LayoutInput& input);

// What one tick of the automatic pure-mode timer decides.
enum class PureModeStep { STOP, WAIT, ENTER };
// Counts the tick; a cursor away from the playing picture clears the count.
PureModeStep pure_mode_tick(int& ticks, bool cursor_over_picture);
constexpr int PURE_MODE_QUIET_TICKS = 4;

// Display modes and the relayout of MainWindow: where every area, bar, button and list goes
// from the window's size and the visible parts (the arithmetic is in display_layout.h).
#pragma once

#include <windows.h>

#include <functional>

#include "player/app/display_layout.h"
#include "player/app/engine_events.h"
#include "player/web/types.h"

namespace gui {
class Window;
}

extern int g_display_mode;
extern DWORD g_mode_entered_tick;
extern int g_saved_window_width;
extern int g_saved_window_height;
extern int g_frame_border;
extern int g_top_bar_height;
extern int g_right_panel_width;
extern int g_tab_bar_height;
extern int g_bottom_bar_height;
extern int g_volume_bar_height;
extern int g_button_size;
extern int g_button_gap;
extern CursorSnapshot g_cursor_snapshot;
extern CursorSnapshot g_cursor_snapshot_before;
extern int g_pure_mode_ticks;

// Where the display modes read the time, the cursor and the screen; tests put their own in.
// Members left empty read the system.
struct DisplayModeSources {
    std::function<DWORD()> tick_count;              // milliseconds since system start
    std::function<POINT()> cursor_position;         // on the screen
    std::function<TextValue()> class_under_cursor;  // class name of the window under the cursor
    std::function<SIZE()> screen_size;
};
extern DisplayModeSources g_display_mode_sources;

void enter_normal_mode();
void enter_compact_mode();
void enter_full_screen_mode();
void enter_pure_mode();

void relayout_main_window();
void layout_window_frame();
void layout_right_panel(int panel_width, int tab_bar_height);
void layout_bottom_panel();
void layout_player_area();
// What the relayout reads of MainWindow right now.
LayoutInput read_layout_input(const gui::Window& window);

void snapshot_cursor();
// Cursor position minus the window's client origin on the screen.
POINT cursor_position_in_window(HWND window);
POINT client_origin_on_screen(HWND window);

void on_main_window_resized();
void on_minimise_button_click();
void on_maximise_button_click();
void on_menu_normal_mode();
void on_menu_compact_mode();
void on_menu_full_screen_mode();
void on_menu_pure_mode();
void on_pure_mode_timer_tick();

// Hands the engine's mouse handling what it needs of the display modes.
void connect_display_mode_seam();
// Sets the mode menu items' and the pure-mode timer's events; the main window's binder calls it.
void bind_display_modes(gui::Window& main_window);

// Display modes and the relayout of MainWindow: where every area, bar, button and list goes
// from the window's size and the visible parts.
#pragma once

#include <windows.h>

#include "player/app/engine_events.h"

namespace gui {
class Window;
}

enum DisplayMode { DISPLAY_NORMAL = 0, DISPLAY_COMPACT = 1, DISPLAY_FULL_SCREEN = 2, DISPLAY_PURE = 3 };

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

void enter_compact_mode();
void relayout_main_window();
void layout_window_frame();
void layout_right_panel(int panel_width, int tab_bar_height);
void layout_bottom_panel();
void layout_player_area();
void snapshot_cursor();
// Cursor position minus the window's client origin on the screen.
POINT cursor_position_in_window(HWND window);
POINT client_origin_on_screen(HWND window);

void on_main_window_resized();
void on_minimise_button_click();
void on_maximise_button_click();

// Hands the engine's mouse handling what it needs of the display modes.
void connect_display_mode_seam();

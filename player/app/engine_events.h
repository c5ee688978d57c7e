// What the main window does with the playback engine's callbacks: the mouse over the picture,
// state changes on the play, pause and resume buttons and the progress bar, the buffering hint
// with its countdown, and the progress display.
//
// Every callback runs on the UI thread; the handlers change components and globals unlocked.
#pragma once

#include <windows.h>

#include <functional>

#include "player/app/player_engine.h"
#include "player/web/types.h"

namespace gui {
class Window;
}

// The cursor relative to the engine window's client area, and its distances to the right and
// bottom edges of the player area.
struct CursorSnapshot {
    int x = 0;
    int y = 0;
    int right_gap = 0;
    int bottom_gap = 0;
};

// What the mouse handling needs of the display modes and the layout. The display-mode code
// fills it in; members left empty do nothing (a mode of 0, a zero snapshot).
struct DisplayModeSeam {
    std::function<int()> display_mode;  // 0 normal, 1 compact, 2 full screen, 3 pure
    std::function<DWORD()> mode_entered_tick;
    std::function<void()> reset_pure_mode_ticks;
    std::function<CursorSnapshot()> snapshot_cursor;  // takes a new snapshot
    std::function<CursorSnapshot()> snapshot_before;  // as taken at the last automatic entry
    std::function<void()> enter_compact_mode;
    std::function<void()> enter_full_screen_mode;
    std::function<void()> relayout_main_window;
};

extern DisplayModeSeam g_display_mode_seam;

// The five routines handed to the engine, and the set of them in creation order.
void WINAPI engine_message_callback(UINT message, WPARAM first, LPARAM second);
void WINAPI engine_state_callback(int old_state, int new_state);
void WINAPI engine_callback_3();
void WINAPI engine_callback_4(int value);
void WINAPI engine_buffer_callback(int percent);
EngineCallbacks engine_callbacks();

void on_player_message(UINT message, WPARAM first, LPARAM second);
void on_player_state_changed(int old_state, int new_state);
void on_player_event_3();
void on_player_event_4(int value);
void on_player_buffering(int percent);

void update_play_buttons(int state);
// Ends, whatever the state, with a relayout of the main window.
void update_progress_bar(int state);
// x and y of 0 (or omitted) become 10, seconds of 0 (or omitted) becomes 1.
void show_player_hint(Optional<int> x, Optional<int> y, const TextValue& text,
                      Optional<int> seconds);
void on_hint_timer_tick();
void on_progress_timer_tick();
void update_progress_display();

// Sets the tick events of 时钟_进度条 and 时钟_销毁提示; the main window's binder calls it.
void bind_engine_timers(gui::Window& main_window);

// The current media and the controls of the bottom bar and the picture menu: opening a file,
// a dropped file, a clipboard link or a list row; resume, pause and stop; seeking by the
// progress bar and by seconds; the volume bar; picture and sound options; the about box.
// Every action is logged and carried out through g_player.
#pragma once

#include "player/web/types.h"

namespace gui {
class Window;
class ListView;
}  // namespace gui

// The title of media taken from the clipboard.
extern const char UNTITLED_MEDIA[];

// The file-name part of a path as Windows path rules give it; empty when that part ends with
// "\". Without keep_extension the extension (from the name's last dot) is cut off.
TextValue file_title(const TextValue& path, bool keep_extension = false);

void on_menu_open_file();
// The dropped text is used whole: several files arrive as one text, each name followed by
// CR LF, and that whole text becomes the address.
void on_media_file_dropped(const TextValue& text);
void on_link_button_click();
// Opens the list view's current row (title in column 1, address in column 2); does nothing
// when no row is selected.
void play_list_row(gui::Window& window, gui::ListView& list_view);

void on_resume_button_click();
void on_pause_button_click();
void on_stop_button_click();

// Seconds not 0: seek from the last known position, unclamped and unlogged. 0: the progress
// bar moved; a move of 5000 ms or more either way seeks there and logs both times.
void seek_relative(int seconds);
void on_progress_bar_changed();
void on_volume_bar_changed();
void on_volume_bar_wheel(int steps, int key_state);

void toggle_picture_enhancement(bool on);
void toggle_picture_comparison(bool on);
void on_menu_sound_effect_on();
void on_menu_sound_effect_off();
void on_menu_about();

// Sets the events of the controls above; the main window's binder calls it.
void bind_controls(gui::Window& main_window);

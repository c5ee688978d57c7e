// Start-up and shutdown of the program: the start routine, MainWindow's created handler, the
// close button and the always-on-top rule.
#pragma once

#include <functional>

#include "player/web/types.h"

// Steps of start-up that tests replace; an empty member runs the program's own step.
struct StartupSeams {
    // Reads the settings file and the three list files.
    std::function<void()> load_settings;
    // Installs the hot-key hook; its handle, 0 on failure.
    std::function<std::intptr_t()> install_hot_key_hook;
};

extern StartupSeams g_startup_seams;

// Texts of start-up.
extern const char LEFTOVER_PROGRAM_NAME[];
extern const char HOOK_FAILED_TEXT[];
extern const char LOAD_START_WINDOW_FAILED[];

// The whole start: runtime, globals, exit routine, MainWindow, message loop. Returns 0.
int start_program();
// Registers the player's forms and loads MainWindow (its created handler runs inside, loads
// UpdateCheckWindow hidden and owned by MainWindow, and shows MainWindow), then runs the update
// check.
bool load_main_window();

// Sets the window up and shows it.
void on_main_window_created();
void show_main_window();
// While an offered update waits in UpdateCheckWindow, the main window stays shown under it and
// takes no input (held); released, it takes input again and is the active window.
void hold_main_window(bool held);
void on_close_button_click();
void on_main_window_activated();
void on_main_window_deactivated();

// UpdateCheckWindow: the update check that start-up runs once the main window shows, the list
// of files that differ from the service's, the update log, and what closing the window does.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/gui/gui.h"
#include "player/web/types.h"

extern const char UPDATE_FILE_MISSING_TEXT[];   // local digest column of a missing file
extern const char UPDATE_MAIN_PROGRAM_TEXT[];   // type column of the program itself
extern const char UPDATE_LOG_FAILED_TEXT[];
extern const char UPDATE_LOG_ERROR_TEXT[];
extern const char UPDATE_UNSAFE_PATHS_TEXT[];   // g_update_error: how many records were passed over
extern const char TIP_CAPTION[];

// Sets the window's event handlers (the form's binder).
void bind_update_check_window(gui::Window& window);

// Prepares the client; the check follows once the main window shows.
void on_update_window_created();
void on_update_window_destroyed();
void on_update_notes_button_click();

// Asks the service, lists each file whose digest differs and shows the outcome. The main window
// goes on answering while the service is awaited.
void check_for_updates();
void add_update_row(const TextValue& path_name, const TextValue& cloud_md5, const TextValue& local_md5,
                    const TextValue& state, const TextValue& type, const TextValue& url);
// 1: the update window with its list, over MainWindow, which takes no input until it closes;
// 0 or -1: MainWindow, and the update window closes; anything else: nothing.
void show_update_result(int32_t outcome);
// Fetches the log into the edit box, or says why it could not. The windows go on answering while
// the service is awaited; a click of the log button meanwhile starts nothing, and a window closed
// meanwhile ends the fetch without a word.
void show_update_log();

// A message box captioned "温馨提示", after the default system sound when beep is true.
int show_tip_message(const TextValue& text, bool beep = false, UINT buttons = MB_OK);

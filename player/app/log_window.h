// LogWindow: the program log as it was when the window was opened, in one edit box that fills
// the window.
#pragma once

#include "platform/gui/gui.h"

namespace forms {

constexpr gui::ObjectId 编辑框_日志文本 = 0x1601dff4;

const gui::FormDef& log_window_form();

}  // namespace forms

// Loads a new LogWindow owned by MainWindow, not modal.
void on_menu_program_log();
// Each open LogWindow handles its own events.
void on_log_window_created(gui::Window& window);
void on_log_window_resized(gui::Window& window);
void bind_log_window(gui::Window& window);

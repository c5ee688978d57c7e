// MediaEditWindow: lines of a title, a comma and an address typed to add play-list rows, or
// the selected play-list row to modify. Opened modal, owned by MainWindow.
#pragma once

#include "platform/gui/gui.h"

namespace forms {

constexpr gui::ObjectId 编辑框_媒体 = 0x16010c6b;
constexpr gui::ObjectId 超级按钮_保存 = 0x16010c6c;

const gui::FormDef& media_edit_window_form();

}  // namespace forms

// 0: the window adds rows to the play list; 1: it modifies the selected row. Kept between
// openings.
extern int g_edit_mode;

// Sets the mode and loads the window; returns when it closes.
void open_media_edit_window(int mode);

void on_media_edit_window_created();
void on_media_edit_window_resized();
void on_media_edit_save_click();
void bind_media_edit_window(gui::Window& window);

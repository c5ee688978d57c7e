/*
 * Builds the media edit form, a multi-line edit box above a save button, and drives it for the
 * main window's play list. The first opening registers the form; each opening stores the mode in
 * g_edit_mode before loading the window, so the created and save handlers read the mode of that
 * opening. In mode 1, creation fills the box with the selected play-list row as title, comma,
 * address. Save applies the text to the play list, selects the last row, writes the play-list file
 * and closes the window.
 */
#include "player/app/lists/media_edit_window.h"

#include "player/app/forms.h"
#include "player/app/lists/media_lists.h"

// Set by open_media_edit_window before the window loads; the created and save handlers read it
// later.
int g_edit_mode = 0;

namespace forms {
namespace {

// The caption shows one line of the list format: a title, a comma and an address.
const char MEDIA_EDIT_CAPTION[] = " 格式例子  湖南卫视,http://live.example.com/hunantv/index.m3u8";

gui::FormDef make_media_edit_window_form() {
    gui::FormDef form;
    form.id = MediaEditWindow;
    form.name = "MediaEditWindow";
    form.caption = MEDIA_EDIT_CAPTION;
    form.rect = {50, 50, 1000, 500};
    form.border = gui::Border::RESIZABLE;
    form.visible = true;

    gui::ComponentDef text =
        component_of({编辑框_媒体, "编辑框_媒体", gui::Kind::EDIT_BOX, 0, -1, {0, 0, 928, 360}, ""});
    text.multi_line = true;
    form.components.push_back(text);
    form.components.push_back(
        component_of({超级按钮_保存, "超级按钮_保存", gui::Kind::STYLED_BUTTON, 0, -1, {0, 392, 208, 32}, "保存数据"}));
    return form;
}

}  // namespace

const gui::FormDef& media_edit_window_form() {
    // Built on the first call and kept, so registration and every later use share one definition.
    static const gui::FormDef form = make_media_edit_window_form();
    return form;
}

}  // namespace forms

namespace {

using namespace forms;

gui::Window* edit_window() { return gui::find_window(MediaEditWindow); }

gui::ListView* play_list() {
    gui::Window* window = gui::find_window(MainWindow);
    return window ? &window->get<gui::ListView>(超级列表框_列表) : nullptr;
}

}  // namespace

void open_media_edit_window(int mode) {
    static bool registered = false;
    // The form is registered only on the first opening of the run.
    if (!registered) {
        gui::register_form(media_edit_window_form(), bind_media_edit_window);
        registered = true;
    }
    g_edit_mode = mode;
    gui::load_window(MediaEditWindow, gui::find_window(MainWindow), true);
}

void on_media_edit_window_created() {
    gui::Window* window = edit_window();
    gui::ListView* list = play_list();
    // In mode 0 the box keeps the form's empty text.
    if (!window || !list || g_edit_mode != 1) return;
    int row = list->current();
    if (row < 0) return;
    window->get<gui::EditBox>(编辑框_媒体)
        .set_content(list->text(row, LIST_TITLE_COLUMN) + "," + list->text(row, LIST_ADDRESS_COLUMN));
}

void on_media_edit_window_resized() {
    gui::Window* window = edit_window();
    if (!window) return;
    auto& text = window->get<gui::EditBox>(编辑框_媒体);
    auto& save = window->get<gui::StyledButton>(超级按钮_保存);
    text.set_width(window->client_width());
    // The button sits under the edit box at full width; with a 1000 by 500 client area and a
    // 32-high button, the box is 1000 by 468 and the button's top is 468.
    text.set_height(window->client_height() - save.height());
    save.set_top(text.height());
    save.set_width(text.width());
}

void on_media_edit_save_click() {
    gui::Window* window = edit_window();
    gui::ListView* list = play_list();
    if (!window || !list) return;
    apply_media_edit_text(g_edit_mode, window->get<gui::EditBox>(编辑框_媒体).content(), *list);
    int last = list->count() - 1;
    list->ensure_visible(last);
    list->set_current(last);
    save_list_file(*list, LIST_FILE_PLAY_LIST);
    window->close();
}

void bind_media_edit_window(gui::Window& window) {
    window.on_created = on_media_edit_window_created;
    window.on_resized = on_media_edit_window_resized;
    window.get<gui::StyledButton>(超级按钮_保存).on_click = on_media_edit_save_click;
}

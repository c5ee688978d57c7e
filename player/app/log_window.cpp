/*
 * Defines the LogWindow form, one multi-line edit box, and builds it once. The form is registered
 * with the gui layer on first menu use. Each loaded window copies g_log_text into its box when
 * created and stretches the box over the client area on every resize. bind_log_window attaches
 * those two handlers to each window instance.
 */
#include "player/app/log_window.h"

#include "player/app/forms.h"
#include "player/app/log.h"

namespace forms {
namespace {

gui::FormDef make_log_window_form() {
    gui::FormDef form;
    form.id = LogWindow;
    form.name = "LogWindow";
    form.caption = "";
    form.rect = {50, 50, 1200, 600};
    form.border = gui::Border::RESIZABLE;
    form.visible = true;
    gui::ComponentDef text;
    text.id = 编辑框_日志文本;
    text.name = "编辑框_日志文本";
    text.kind = gui::Kind::EDIT_BOX;
    text.rect = {0, 0, 368, 304};
    text.multi_line = true;
    form.components.push_back(text);
    return form;
}

}  // namespace

const gui::FormDef& log_window_form() {
    static const gui::FormDef form = make_log_window_form();
    return form;
}

}  // namespace forms

namespace {

gui::EditBox& log_text_box(gui::Window& window) { return window.get<gui::EditBox>(forms::编辑框_日志文本); }

}  // namespace

void on_menu_program_log() {
    // Registration happens on the first menu use only; later uses just load another LogWindow from
    // the registered form.
    static bool registered = false;
    if (!registered) {
        gui::register_form(forms::log_window_form(), bind_log_window);
        registered = true;
    }
    gui::load_window(forms::LogWindow, gui::find_window(forms::MainWindow), false);
}

// The log as it is now: lines logged later are not added to an open window.
void on_log_window_created(gui::Window& window) { log_text_box(window).set_content(g_log_text); }

void on_log_window_resized(gui::Window& window) {
    auto& box = log_text_box(window);
    box.set_width(window.client_width());
    box.set_height(window.client_height());
}

void bind_log_window(gui::Window& window) {
    // The lambdas hold the window by reference and call the named handlers with it.
    window.on_created = [&window] { on_log_window_created(window); };
    window.on_resized = [&window] { on_log_window_resized(window); };
}

#include "player/app/startup.h"

#include <cstdint>

#include "platform/gui/gui.h"
#include "player/app/engine_events.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/hot_keys.h"
#include "player/app/layout.h"
#include "player/app/live/live_sites.h"
#include "player/app/main_window.h"
#include "player/app/player_engine.h"
#include "player/app/settings.h"
#include "player/app/update/self_update.h"
#include "player/app/update/update_window.h"
#include "player/web/system.h"

StartupSeams g_startup_seams;

const char LEFTOVER_PROGRAM_NAME[] = "临时主程序";
const char HOOK_FAILED_TEXT[] = "鼠标键盘钩子安装失败，快捷键将无法使用，请检查是否被安全软件拦截！";
const char LOAD_START_WINDOW_FAILED[] = "载入启动窗口失败";

namespace {

using namespace forms;

constexpr int START_FRAME_BORDER = 3;
constexpr int START_TOP_BAR_HEIGHT = 50;
constexpr int START_RIGHT_PANEL_WIDTH = 301;  // not the 300 the layout falls back to

gui::Window* main_window() { return gui::find_window(MainWindow); }

std::intptr_t install_hook() {
    return g_startup_seams.install_hot_key_hook ? g_startup_seams.install_hot_key_hook() : install_hot_key_hook();
}

void read_settings() {
    if (g_startup_seams.load_settings) {
        g_startup_seams.load_settings();
    } else {
        load_settings();
    }
}

void create_engine(gui::Window& window) {
    auto& area = window.get<gui::PictureBox>(图片框_播放界面);
    g_player->create(area.hwnd(), 0, 0, area.client_width(), area.client_height(), engine_callbacks());
    g_player_window = g_player->window();
}

void register_drop_targets(gui::Window& window) {
    window.get<gui::DropTarget>(拖放对象_媒体).register_on(window.get<gui::PictureBox>(图片框_播放界面).hwnd());
    window.get<gui::DropTarget>(拖放对象_列表).register_on(window.get<gui::ListView>(超级列表框_列表).hwnd());
}

}  // namespace

bool load_main_window() {
    if (!gui::init_runtime()) return false;
    connect_display_mode_seam();
    gui::register_form(update_check_window_form(), bind_update_check_window);
    gui::register_form(main_window_form(), bind_main_window);
    if (gui::load_window(MainWindow) == nullptr) return false;
    // The update check follows the shown window: a slow or silent service delays nothing on the
    // screen, and the window answers while the check waits.
    if (gui::find_window(UpdateCheckWindow)) check_for_updates();
    return true;
}

int start_program() {
    gui::init_runtime();
    init_globals();
    gui::set_exit_routine(exit_routine);
    if (!load_main_window()) gui::fatal_runtime_error(gui::ERROR_LOAD_WINDOW, LOAD_START_WINDOW_FAILED);
    gui::run_message_loop();
    gui::run_exit_routine();
    return 0;
}

void on_main_window_created() {
    gui::Window* window = main_window();
    if (!window) return;
    remove_update_leftovers();
    // Hidden; its check runs once MainWindow shows. Owned by MainWindow, so an offered update
    // shows over it.
    gui::load_window(UpdateCheckWindow, window);
    g_frame_border = START_FRAME_BORDER;
    g_top_bar_height = START_TOP_BAR_HEIGHT;
    g_right_panel_width = START_RIGHT_PANEL_WIDTH;
    create_engine(*window);
    register_drop_targets(*window);
    read_settings();
    apply_colours();
    if (install_hook() == 0) {
        gui::beep();
        gui::message_box(HOOK_FAILED_TEXT, "信息：", MB_OK, window);
    }
    fill_site_list(*window, window->get<gui::ListView>(超级列表框_功能));
    window->get<gui::PageControl>(高级选择夹_列表).set_current(PAGE_FUNCTIONS);
    enter_compact_mode();
    // Shown once, laid out, centred and in compact mode, never half drawn at its stored place.
    window->show_centred();
}

void show_main_window() {
    if (gui::Window* window = main_window()) window->set_visible(true);
}

void hold_main_window(bool held) {
    gui::Window* window = main_window();
    if (!window) return;
    EnableWindow(window->hwnd(), held ? FALSE : TRUE);
    // Taken from it by the update window, the activation comes back once that window is gone.
    if (!held && window->visible()) SetActiveWindow(window->hwnd());
}

void on_close_button_click() {
    gui::Window* window = main_window();
    if (!window) return;
    window->set_visible(false);
    write_setting("窗口", "宽度", std::to_string(window->width()));
    write_setting("窗口", "高度", std::to_string(window->height()));
    g_player->destroy();
    gui::end_program(0);
}

void on_main_window_activated() {
    gui::Window* window = main_window();
    if (window && !window->topmost()) window->set_topmost(true);
}

void on_main_window_deactivated() {
    gui::Window* window = main_window();
    if (window && window->topmost()) window->set_topmost(false);
}

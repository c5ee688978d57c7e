/*
 * Handles MainWindow's own mouse events. Pictures along the edges and the two bars start the
 * system's size or move loop by sending WM_SYSCOMMAND. The four page buttons switch the list page
 * control, and right-clicks on lists pop up their menus. Three tables pair control ids with
 * handlers, and bind_main_window walks them to attach each one, then passes the window to the
 * other modules' binders. Each handler looks MainWindow up again by id and does nothing when it is
 * not found.
 */
#include "player/app/main_window.h"

#include <windows.h>

#include "platform/gui/gui.h"
#include "player/app/controls.h"
#include "player/app/engine_events.h"
#include "player/app/forms.h"
#include "player/app/layout.h"
#include "player/app/live/live_sites.h"
#include "player/app/lists/media_lists.h"
#include "player/app/secondary_windows.h"
#include "player/app/settings_window.h"
#include "player/app/startup.h"

namespace {

using namespace forms;

// SC_MOVE (0xF010 = 61456) plus HTCAPTION (2) starts the same move loop that dragging a caption
// would.
constexpr WPARAM MOVE_BY_CAPTION = SC_MOVE + HTCAPTION;  // 61458

gui::Window* main_window() { return gui::find_window(MainWindow); }

// Starts the system's move or size loop as if the user had grabbed the border or caption.
void send_system_command(WPARAM command) {
    if (gui::Window* window = main_window()) window->send_message(WM_SYSCOMMAND, command, 0);
}

// The page changes only when it differs from the current one, so clicking the button of the shown
// page does nothing.
void show_page(int page) {
    gui::Window* window = main_window();
    if (!window) return;
    auto& pages = window->get<gui::PageControl>(高级选择夹_列表);
    if (pages.current() != page) pages.set_current(page);
}

void popup(gui::ObjectId menu) {
    if (gui::Window* window = main_window()) window->popup_menu(menu);
}

struct FrameHandler {
    gui::ObjectId picture;
    void (*handler)();
};

const FrameHandler FRAME_HANDLERS[] = {
    {图片框_边框_左边, on_left_edge_mouse_down},
    {图片框_边框_右边, on_right_edge_mouse_down},
    {图片框_边框_顶边, on_top_edge_mouse_down},
    {图片框_边框_左上, on_top_left_corner_mouse_down},
    {图片框_边框_右上, on_top_right_corner_mouse_down},
    {图片框_边框_底边, on_bottom_edge_mouse_down},
    {图片框_边框_左下, on_bottom_left_corner_mouse_down},
    {图片框_边框_右下, on_bottom_right_corner_mouse_down},
    {图片框_顶部操作, on_top_bar_mouse_down},
    {图片框_底部操作, on_bottom_bar_mouse_down},
};

struct ClickHandler {
    gui::ObjectId button;
    void (*handler)();
};

const ClickHandler CLICK_HANDLERS[] = {
    {超级按钮_列表_1, on_list_tab_button_click},
    {超级按钮_收藏_2, on_favourites_tab_button_click},
    {超级按钮_记录_3, on_history_tab_button_click},
    {超级按钮_功能_4, on_functions_tab_button_click},
    {超级按钮_关闭, on_close_button_click},
    {超级按钮_最小化, on_minimise_button_click},
    {超级按钮_最大化, on_maximise_button_click},
};

const ClickHandler RIGHT_CLICK_HANDLERS[] = {
    {超级列表框_列表, on_play_list_right_click},
    {超级列表框_收藏, on_favourites_list_right_click},
    {超级列表框_记录, on_history_list_right_click},
    {超级列表框_直播分类, on_category_list_right_click},
    {超级列表框_主播列表, on_room_list_right_click},
    {超级列表框_直播地址, on_stream_list_right_click},
};

}  // namespace

// SC_SIZE plus a WMSZ_ value picks which edge or corner the system's sizing loop drags.
void on_left_edge_mouse_down() { send_system_command(SC_SIZE + WMSZ_LEFT); }
void on_right_edge_mouse_down() { send_system_command(SC_SIZE + WMSZ_RIGHT); }
void on_top_edge_mouse_down() { send_system_command(SC_SIZE + WMSZ_TOP); }
void on_top_left_corner_mouse_down() { send_system_command(SC_SIZE + WMSZ_TOPLEFT); }
void on_top_right_corner_mouse_down() { send_system_command(SC_SIZE + WMSZ_TOPRIGHT); }
void on_bottom_edge_mouse_down() { send_system_command(SC_SIZE + WMSZ_BOTTOM); }
void on_bottom_left_corner_mouse_down() { send_system_command(SC_SIZE + WMSZ_BOTTOMLEFT); }
void on_bottom_right_corner_mouse_down() { send_system_command(SC_SIZE + WMSZ_BOTTOMRIGHT); }
void on_top_bar_mouse_down() { send_system_command(MOVE_BY_CAPTION); }
void on_bottom_bar_mouse_down() { send_system_command(MOVE_BY_CAPTION); }

void on_list_tab_button_click() { show_page(PAGE_LIST); }
void on_favourites_tab_button_click() { show_page(PAGE_FAVOURITES); }
void on_history_tab_button_click() { show_page(PAGE_HISTORY); }
void on_functions_tab_button_click() { show_page(PAGE_FUNCTIONS); }

void on_play_list_right_click() { popup(列表菜单); }
void on_favourites_list_right_click() { popup(收藏菜单); }
void on_history_list_right_click() { popup(记录菜单); }
void on_category_list_right_click() { popup(直播分类菜单); }
void on_room_list_right_click() { popup(直播列表菜单); }

// The stream list's menu is shown only when the list has at least one row; an empty list gets no
// menu.
void on_stream_list_right_click() {
    gui::Window* window = main_window();
    if (window && window->get<gui::ListView>(超级列表框_直播地址).count() > 0) popup(直播地址菜单);
}

void bind_main_window(gui::Window& window) {
    window.on_created = on_main_window_created;
    window.on_resized = on_main_window_resized;
    window.on_activated = on_main_window_activated;
    window.on_deactivated = on_main_window_deactivated;
    for (const FrameHandler& frame : FRAME_HANDLERS) {
        auto handler = frame.handler;
        // Picture boxes report a button press with three ints, which the frame handlers do not
        // use; the handler pointer is captured by value.
        window.get<gui::PictureBox>(frame.picture).on_left_button_down = [handler](int, int, int) { handler(); };
    }
    for (const ClickHandler& click : CLICK_HANDLERS) {
        window.get<gui::StyledButton>(click.button).on_click = click.handler;
    }
    for (const ClickHandler& click : RIGHT_CLICK_HANDLERS) {
        window.get<gui::ListView>(click.button).on_right_click = click.handler;
    }
    // Timers, controls, display modes, live sites, media lists, settings and secondary windows
    // wire their own events on the same window.
    bind_engine_timers(window);
    bind_controls(window);
    bind_display_modes(window);
    bind_live_sites(window);
    bind_media_lists(window);
    bind_settings_menu(window);
    bind_secondary_windows(window);
}

// MainWindow's own handlers: the frame pictures and bars that move and size the borderless
// window, the four page buttons and the right-click menus; and the binder that wires every
// event of the window.
#pragma once

namespace gui {
class Window;
}

void bind_main_window(gui::Window& window);

void on_left_edge_mouse_down();
void on_right_edge_mouse_down();
void on_top_edge_mouse_down();
void on_top_left_corner_mouse_down();
void on_top_right_corner_mouse_down();
void on_bottom_edge_mouse_down();
void on_bottom_left_corner_mouse_down();
void on_bottom_right_corner_mouse_down();
void on_top_bar_mouse_down();
void on_bottom_bar_mouse_down();

void on_list_tab_button_click();
void on_favourites_tab_button_click();
void on_history_tab_button_click();
void on_functions_tab_button_click();

void on_play_list_right_click();
void on_favourites_list_right_click();
void on_history_list_right_click();
void on_category_list_right_click();
void on_room_list_right_click();
void on_stream_list_right_click();

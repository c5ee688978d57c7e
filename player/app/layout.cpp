#include "player/app/layout.h"

#include <algorithm>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"

int g_display_mode = DISPLAY_NORMAL;
DWORD g_mode_entered_tick = 0;
int g_saved_window_width = 0;
int g_saved_window_height = 0;
int g_frame_border = 0;
int g_top_bar_height = 0;
int g_right_panel_width = 0;
int g_tab_bar_height = 0;
int g_bottom_bar_height = 0;
int g_volume_bar_height = 0;
int g_button_size = 0;
int g_button_gap = 0;
CursorSnapshot g_cursor_snapshot;
CursorSnapshot g_cursor_snapshot_before;
int g_pure_mode_ticks = 0;

namespace {

using namespace forms;

constexpr int SKIN_BUTTON_SIZE = 50;
constexpr int SMALL_VALUE = 100;  // a saved size or panel width at or below this is not used
constexpr int FALLBACK_PANEL_WIDTH = 300;
constexpr int COMPACT_BOTTOM_BAR_SHRINK = 2;
constexpr int PROGRESS_BAR_HEIGHT = 10;

const gui::ObjectId FRAME_PICTURES[] = {图片框_边框_顶边, 图片框_边框_底边, 图片框_边框_左边,
                                        图片框_边框_右边, 图片框_边框_左上, 图片框_边框_右上,
                                        图片框_边框_左下, 图片框_边框_右下};
const gui::ObjectId PAGE_BUTTONS[] = {超级按钮_列表_1, 超级按钮_收藏_2, 超级按钮_记录_3, 超级按钮_功能_4};
const gui::ObjectId PLAY_BUTTONS[] = {超级按钮_播放, 超级按钮_暂停, 超级按钮_继续};

// A layout value raised to its default the first time it is below its floor.
void raise(int& value, int floor, int raised) {
    if (value < floor) value = raised;
}

gui::Component& part(gui::Window& window, gui::ObjectId id) { return window.get<gui::Component>(id); }

bool shown(gui::Window& window, gui::ObjectId id) { return part(window, id).visible(); }

void set_shown(gui::Window& window, gui::ObjectId id, bool value) { part(window, id).set_visible(value); }

void enter_mode(int mode) {
    g_display_mode = mode;
    g_mode_entered_tick = GetTickCount();
}

void layout_skin_frame(gui::Window& window, int b, int t, int k) {
    int w = window.width();
    int h = window.height();
    const struct {
        gui::ObjectId id;
        gui::Rect rect;
    } frame[] = {
        {图片框_边框_左上, {0, 0, b, b}},         {图片框_边框_右上, {w - b, 0, b, b}},
        {图片框_边框_顶边, {b, 0, w - 2 * b, b}}, {图片框_边框_左下, {0, h - b, b, b}},
        {图片框_边框_右下, {w - b, h - b, b, b}}, {图片框_边框_底边, {b, h - b, w - 2 * b, b}},
        {图片框_边框_左边, {0, b, b, h - 2 * b}}, {图片框_边框_右边, {w - b, b, b, h - 2 * b}},
        {图片框_顶部操作, {b, b, w - 2 * b, t}},
    };
    for (const auto& piece : frame) part(window, piece.id).set_rect(piece.rect);
    // The buttons are children of the top bar: the close button reaches b pixels past its edge.
    int left = w - b - k;
    for (gui::ObjectId button : {超级按钮_关闭, 超级按钮_最大化, 超级按钮_最小化}) {
        part(window, button).set_rect({left, 0, k, t - b});
        left -= k;
    }
}

gui::Window* main_window() { return gui::find_window(MainWindow); }

}  // namespace

void enter_compact_mode() {
    gui::Window* window = main_window();
    if (!window) return;
    enter_mode(DISPLAY_COMPACT);
    window->set_show_cursor(true);
    append_log("进入窗口模式：精简模式");
    if (g_saved_window_width < SMALL_VALUE) g_saved_window_width = window->width();
    if (g_saved_window_height < SMALL_VALUE) g_saved_window_height = window->height();
    window->set_width(g_saved_window_width);
    window->set_height(g_saved_window_height);
    window->set_border(gui::Border::NONE);
    window->set_placement(gui::Placement::CENTRED);
    set_shown(*window, 图片框_顶部操作, true);
    for (gui::ObjectId frame : FRAME_PICTURES) set_shown(*window, frame, true);
    set_shown(*window, 图片框_底部操作, true);
    set_shown(*window, 图片框_右部操作, true);
    layout_window_frame();
    relayout_main_window();
}

void relayout_main_window() {
    gui::Window* window = main_window();
    if (!window) return;
    if (shown(*window, 图片框_顶部操作)) layout_window_frame();
    layout_right_panel(g_right_panel_width, g_tab_bar_height);
    layout_bottom_panel();
    layout_player_area();
}

void layout_window_frame() {
    if (gui::Window* window = main_window()) {
        layout_skin_frame(*window, g_frame_border, g_top_bar_height, SKIN_BUTTON_SIZE);
    }
}

void layout_right_panel(int panel_width, int tab_bar_height) {
    gui::Window* window = main_window();
    if (!window) return;
    int b = g_frame_border;
    int t = g_top_bar_height;
    int cw = window->client_width();
    int ch = window->client_height();
    bool framed = shown(*window, 图片框_顶部操作);
    int g = framed ? b : 0;
    int f = framed ? t : 0;
    int e = framed ? ch - 2 * b - t : ch;
    int p = panel_width;
    if (p <= SMALL_VALUE) {
        p = FALLBACK_PANEL_WIDTH;
        g_right_panel_width = FALLBACK_PANEL_WIDTH;
    }
    auto& panel = part(*window, 图片框_右部操作);
    panel.set_rect({cw - p - g, g + f, p, e});

    int tab = tab_bar_height;
    if (tab < 24) {
        tab = 50;
        g_tab_bar_height = 50;
    }
    part(*window, 图片框_右部操作_按钮).set_rect({0, 0, p, tab});
    int m = p / 4;
    for (int i = 0; i < 4; ++i) {
        part(*window, PAGE_BUTTONS[i]).set_rect({i * m, 0, i == 3 ? p - 3 * m : m, tab});
    }

    auto& pages = part(*window, 高级选择夹_列表);
    gui::Rect pages_rect = pages.rect();
    pages.set_rect({pages_rect.left, tab, panel.client_width(), panel.height() - tab});
    int pw = pages.width();
    int ph = pages.height();
    for (gui::ObjectId list : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录}) {
        part(*window, list).set_rect({0, 0, pw, ph});
    }
    auto& functions = part(*window, 高级选择夹_功能);
    functions.set_rect({0, 0, pw + 1, ph});
    int iw = functions.width();
    int ih = functions.height();
    part(*window, 超级列表框_功能).set_rect({0, 20, iw, ih - 20});
    part(*window, 超级列表框_直播分类).set_rect({0, 20, iw, ih - 20});
    auto& streams = part(*window, 超级列表框_直播地址);
    auto& rooms = part(*window, 超级列表框_主播列表);
    rooms.set_rect({0, 20, iw, ih - 20 - streams.height()});
    streams.set_rect({0, rooms.height() + 20, iw, streams.height()});
    for (gui::ObjectId list : {超级列表框_收藏, 超级列表框_列表, 超级列表框_记录}) {
        window->get<gui::ListView>(list).set_column_width(1, p - 70);
    }
}

void layout_bottom_panel() {
    gui::Window* window = main_window();
    if (!window) return;
    int cw = window->client_width();
    int ch = window->client_height();
    int p = g_right_panel_width;
    int w = cw;
    if (shown(*window, 图片框_右部操作)) {
        // Compact mode leaves a 2-pixel seam; the other modes span the player area.
        w = g_display_mode == DISPLAY_COMPACT ? cw - p - COMPACT_BOTTOM_BAR_SHRINK : cw - p;
    }
    raise(g_bottom_bar_height, 60, 70);
    int h = g_bottom_bar_height;
    int b = shown(*window, 图片框_顶部操作) ? g_frame_border : 0;
    part(*window, 图片框_底部操作).set_rect({0, ch - h - b, w, h});

    int progress = shown(*window, 多功能条_进度条) ? PROGRESS_BAR_HEIGHT : 0;
    part(*window, 多功能条_进度条).set_rect({0, 0, w, progress});
    raise(g_volume_bar_height, 10, 10);
    int v = g_volume_bar_height;
    part(*window, 多功能条_音量条).set_rect({0, h - v, w, v});
    auto& volume_label = part(*window, 标签_音量值);
    volume_label.set_rect({w - volume_label.width(), h - v - volume_label.height(), volume_label.width(),
                           volume_label.height()});
    auto& time_label = part(*window, 标签_进度);
    time_label.set_rect({w - time_label.width(), progress, time_label.width(), time_label.height()});

    raise(g_button_size, 32, 32);
    raise(g_button_gap, 30, 100);
    int k = g_button_size;
    int gap = g_button_gap;
    int button_height = h - progress - v;
    int x0 = (w - k) / 2;
    if ((w - k) < 0 && (w - k) % 2) --x0;  // the largest integer not above
    for (gui::ObjectId button : PLAY_BUTTONS) part(*window, button).set_rect({x0, progress, k, button_height});
    part(*window, 超级按钮_停止).set_rect({x0 - k - gap, progress, k, button_height});
    part(*window, 超级按钮_链接).set_rect({x0 + k + gap, progress, k, button_height});
}

void layout_player_area() {
    gui::Window* window = main_window();
    if (!window) return;
    int cw = window->client_width();
    int ch = window->client_height();
    int bottom = shown(*window, 图片框_底部操作) ? g_bottom_bar_height : 0;
    auto& area = window->get<gui::PictureBox>(图片框_播放界面);
    int b = g_frame_border;
    int t = g_top_bar_height;
    bool framed = shown(*window, 图片框_顶部操作);
    int left = framed ? b : 0;
    int top = framed ? b + t : 0;
    int height = framed ? ch - 2 * b - t - bottom : ch - bottom;
    int width = shown(*window, 图片框_右部操作) ? cw - g_right_panel_width : cw;
    area.set_rect({left, top, width, height});
    if (g_player && g_engine_handle) g_player->set_window_rect(0, 0, area.width(), area.height());
}

POINT client_origin_on_screen(HWND window) {
    POINT origin = {0, 0};
    ClientToScreen(window ? window : GetFocus(), &origin);
    return origin;
}

POINT cursor_position_in_window(HWND window) {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    POINT origin = client_origin_on_screen(window);
    return POINT{cursor.x - origin.x, cursor.y - origin.y};
}

void snapshot_cursor() {
    gui::Window* window = main_window();
    POINT at = cursor_position_in_window(g_player_window);
    g_cursor_snapshot.x = at.x;
    g_cursor_snapshot.y = at.y;
    int c = 0;
    int r = 0;
    switch (g_display_mode) {
        case DISPLAY_COMPACT:
            c = 7;
            r = window && shown(*window, 图片框_底部操作) ? 1 : 57;
            break;
        case DISPLAY_FULL_SCREEN:
        case DISPLAY_PURE:
            c = 1;
            r = 1;
            break;
        default: return;  // normal mode keeps the gaps
    }
    if (!window) return;
    auto& area = part(*window, 图片框_播放界面);
    g_cursor_snapshot.bottom_gap = area.height() - at.y - r;
    g_cursor_snapshot.right_gap = area.width() - at.x - c;
}

void on_main_window_resized() { relayout_main_window(); }

void on_minimise_button_click() {
    if (gui::Window* window = main_window()) window->set_placement(gui::Placement::MINIMISED);
}

void on_maximise_button_click() {
    gui::Window* window = main_window();
    if (!window) return;
    switch (window->placement()) {
        case gui::Placement::NORMAL: window->set_placement(gui::Placement::MAXIMISED); break;
        case gui::Placement::MAXIMISED: window->set_placement(gui::Placement::CENTRED); break;
        default: break;  // a minimised window is left alone
    }
}

void connect_display_mode_seam() {
    g_display_mode_seam.display_mode = [] { return g_display_mode; };
    g_display_mode_seam.mode_entered_tick = [] { return g_mode_entered_tick; };
    g_display_mode_seam.reset_pure_mode_ticks = [] { g_pure_mode_ticks = 0; };
    g_display_mode_seam.snapshot_cursor = [] {
        snapshot_cursor();
        return g_cursor_snapshot;
    };
    g_display_mode_seam.snapshot_before = [] { return g_cursor_snapshot_before; };
    g_display_mode_seam.enter_compact_mode = enter_compact_mode;
    g_display_mode_seam.relayout_main_window = relayout_main_window;
}

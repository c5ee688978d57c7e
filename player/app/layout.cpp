/*
 * Switches MainWindow between normal, compact, full-screen and pure display modes and places its
 * frame, panels, lists and player area for each. Each mode entry records the mode and the tick,
 * then sets the border, size, cursor and which of the frame and panels are shown, and ends with
 * relayout_main_window. That relayout reads the window into a LayoutInput, lets main_layout
 * compute every rectangle, and stores the derived sizes in the g_ layout globals. The partial
 * layouts and the next relayout read those sizes back. The pure-mode timer asks pure_mode_tick
 * each tick whether to keep waiting, stop, or enter pure mode. g_display_mode_sources lets tests
 * replace the clock, the cursor, the class under the cursor and the screen size.
 */
#include "player/app/layout.h"

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"
#include "player/web/system.h"

// Read by read_layout_input, snapshot_cursor and the seam lambdas at the moment they run.
int g_display_mode = DISPLAY_NORMAL;
DWORD g_mode_entered_tick = 0;
// Full-screen and pure mode store the size; normal and compact mode restore it. It stays 0 until
// the first store.
int g_saved_window_width = 0;
int g_saved_window_height = 0;
// Written only by store_values. read_layout_input feeds them back as input.values, so each layout
// starts from what the previous one produced.
int g_frame_border = 0;
int g_top_bar_height = 0;
int g_right_panel_width = 0;
int g_tab_bar_height = 0;
int g_bottom_bar_height = 0;
int g_volume_bar_height = 0;
int g_button_size = 0;
int g_button_gap = 0;
// x and y are relative to the client origin of g_player_window; the two gaps change only in
// compact, full-screen and pure mode.
CursorSnapshot g_cursor_snapshot;
// Copied from g_cursor_snapshot when the timer enters pure mode.
CursorSnapshot g_cursor_snapshot_before;
int g_pure_mode_ticks = 0;
DisplayModeSources g_display_mode_sources;

namespace {

using namespace forms;

constexpr int SMALL_SAVED_SIZE = 100;  // a saved size below this is taken from the window
// The window class under the cursor while it rests on the playing picture.
const char* const PICTURE_WINDOW_CLASS = "#32770";

// apply_frame places entry i on frame.pieces[i], so this order must match the pieces' order in
// SkinFrameLayout.
const gui::ObjectId FRAME_PICTURES[FRAME_PIECES] = {
    图片框_边框_左上, 图片框_边框_右上, 图片框_边框_顶边, 图片框_边框_左下,
    图片框_边框_右下, 图片框_边框_底边, 图片框_边框_左边, 图片框_边框_右边};
// apply_right_panel loops over exactly four of these, one for each of right.page_buttons.
const gui::ObjectId PAGE_BUTTONS[] = {超级按钮_列表_1, 超级按钮_收藏_2, 超级按钮_记录_3, 超级按钮_功能_4};
// All three are placed on the same bottom.play_button rectangle.
const gui::ObjectId PLAY_BUTTONS[] = {超级按钮_播放, 超级按钮_暂停, 超级按钮_继续};
// All three share right.lists and the width of column 1.
const gui::ObjectId FILE_LISTS[] = {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录};

// Every public entry point returns early when this yields null.
gui::Window* main_window() { return gui::find_window(MainWindow); }

gui::Component& part(const gui::Window& window, gui::ObjectId id) { return window.get<gui::Component>(id); }

bool shown(const gui::Window& window, gui::ObjectId id) { return part(window, id).visible(); }

void set_shown(gui::Window& window, gui::ObjectId id, bool value) { part(window, id).set_visible(value); }

void place(gui::Window& window, gui::ObjectId id, const LayoutRect& r) {
    part(window, id).set_rect({r.left, r.top, r.width, r.height});
}

// GetTickCount counts milliseconds and wraps after about 49.7 days.
DWORD tick_count() {
    return g_display_mode_sources.tick_count ? g_display_mode_sources.tick_count() : GetTickCount();
}

POINT screen_cursor() {
    if (g_display_mode_sources.cursor_position) return g_display_mode_sources.cursor_position();
    ScreenPoint at = cursor_position();
    return POINT{at.x, at.y};
}

TextValue class_under_cursor() {
    if (g_display_mode_sources.class_under_cursor) return g_display_mode_sources.class_under_cursor();
    return window_class_name(window_at_cursor());
}

// Uses the primary screen's size in pixels.
SIZE screen_size() {
    if (g_display_mode_sources.screen_size) return g_display_mode_sources.screen_size();
    return SIZE{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void store_values(const LayoutValues& values) {
    g_frame_border = values.frame_border;
    g_top_bar_height = values.top_bar_height;
    g_right_panel_width = values.right_panel_width;
    g_tab_bar_height = values.tab_bar_height;
    g_bottom_bar_height = values.bottom_bar_height;
    g_volume_bar_height = values.volume_bar_height;
    g_button_size = values.button_size;
    g_button_gap = values.button_gap;
}

// Only compact mode falls into pure mode by itself: every other mode stops the count that mouse
// activity armed in compact mode.
void enter_mode(gui::Window& window, int mode) {
    g_display_mode = mode;
    g_mode_entered_tick = tick_count();
    if (mode != DISPLAY_COMPACT) window.get<gui::Timer>(时钟_纯净模式).set_period(0);
}

// The top bar and the eight frame pictures come and go together.
void show_frame(gui::Window& window, bool value) {
    set_shown(window, 图片框_顶部操作, value);
    for (gui::ObjectId frame : FRAME_PICTURES) set_shown(window, frame, value);
}

void show_panels(gui::Window& window, bool value) {
    set_shown(window, 图片框_底部操作, value);
    set_shown(window, 图片框_右部操作, value);
}

void save_window_size(const gui::Window& window) {
    g_saved_window_width = window.width();
    g_saved_window_height = window.height();
}

void restore_saved_size(gui::Window& window) {
    window.set_width(g_saved_window_width);
    window.set_height(g_saved_window_height);
}

// Places only the frame pictures, the top bar and the three window buttons; panels and lists are
// untouched.
void apply_frame(gui::Window& window, const SkinFrameLayout& frame) {
    for (int i = 0; i < FRAME_PIECES; ++i) place(window, FRAME_PICTURES[i], frame.pieces[i]);
    place(window, 图片框_顶部操作, frame.top_bar);
    place(window, 超级按钮_关闭, frame.close_button);
    place(window, 超级按钮_最大化, frame.maximise_button);
    place(window, 超级按钮_最小化, frame.minimise_button);
}

void apply_right_panel(gui::Window& window, const RightPanelLayout& right) {
    place(window, 图片框_右部操作, right.panel);
    place(window, 图片框_右部操作_按钮, right.page_button_bar);
    for (int i = 0; i < 4; ++i) place(window, PAGE_BUTTONS[i], right.page_buttons[i]);
    place(window, 高级选择夹_列表, right.pages);
    for (gui::ObjectId list : FILE_LISTS) place(window, list, right.lists);
    place(window, 高级选择夹_功能, right.functions);
    place(window, 超级列表框_功能, right.function_list);
    // The function list and the category list share one rectangle.
    place(window, 超级列表框_直播分类, right.function_list);
    place(window, 超级列表框_主播列表, right.room_list);
    place(window, 超级列表框_直播地址, right.stream_list);
    for (gui::ObjectId list : FILE_LISTS) {
        window.get<gui::ListView>(list).set_column_width(1, right.name_column_width);
    }
}

void apply_bottom_panel(gui::Window& window, const BottomPanelLayout& bottom) {
    place(window, 图片框_底部操作, bottom.bar);
    place(window, 多功能条_进度条, bottom.progress_bar);
    place(window, 多功能条_音量条, bottom.volume_bar);
    place(window, 标签_音量值, bottom.volume_label);
    place(window, 标签_进度, bottom.time_label);
    for (gui::ObjectId button : PLAY_BUTTONS) place(window, button, bottom.play_button);
    place(window, 超级按钮_停止, bottom.stop_button);
    place(window, 超级按钮_链接, bottom.link_button);
}

// The engine is resized only once both g_player and g_engine_handle exist. Its rectangle is given
// at 0,0 with the area's own size, so it fills the picture box.
void fit_engine_to_player_area(const gui::Window& window) {
    auto& area = part(window, 图片框_播放界面);
    if (g_player && g_engine_handle) g_player->set_window_rect(0, 0, area.width(), area.height());
}

void apply_player_area(gui::Window& window, const LayoutRect& area) {
    place(window, 图片框_播放界面, area);
    fit_engine_to_player_area(window);
}

}  // namespace

LayoutInput read_layout_input(const gui::Window& window) {
    LayoutInput input;
    input.mode = g_display_mode;
    input.window_width = window.width();
    input.window_height = window.height();
    input.client_width = window.client_width();
    input.client_height = window.client_height();
    input.top_bar_shown = shown(window, 图片框_顶部操作);
    input.bottom_bar_shown = shown(window, 图片框_底部操作);
    input.right_panel_shown = shown(window, 图片框_右部操作);
    input.progress_bar_shown = shown(window, 多功能条_进度条);
    input.values = {g_frame_border,    g_top_bar_height,    g_right_panel_width, g_tab_bar_height,
                    g_bottom_bar_height, g_volume_bar_height, g_button_size,       g_button_gap};
    const auto& panel = part(window, 图片框_右部操作);
    // This is the panel's border thickness: an outer width of 204 with a client width of 200 gives
    // 4.
    input.right_panel_frame = panel.width() - panel.client_width();
    input.pages_left = part(window, 高级选择夹_列表).left();
    input.stream_list_height = part(window, 超级列表框_直播地址).height();
    const auto& volume_label = part(window, 标签_音量值);
    input.volume_label_width = volume_label.width();
    input.volume_label_height = volume_label.height();
    const auto& time_label = part(window, 标签_进度);
    input.time_label_width = time_label.width();
    input.time_label_height = time_label.height();
    return input;
}

void enter_normal_mode() {
    gui::Window* window = main_window();
    if (!window) return;
    enter_mode(*window, DISPLAY_NORMAL);
    window->set_show_cursor(true);
    append_log("进入窗口模式：普通模式");
    // The size must be restored before the relayout, which reads the window's current size.
    restore_saved_size(*window);
    window->set_border(gui::Border::RESIZABLE);
    window->set_placement(gui::Placement::CENTRED);
    show_frame(*window, false);
    show_panels(*window, true);
    relayout_main_window();
}

void enter_compact_mode() {
    gui::Window* window = main_window();
    if (!window) return;
    enter_mode(*window, DISPLAY_COMPACT);
    window->set_show_cursor(true);
    append_log("进入窗口模式：精简模式");
    // A saved size below 100, such as the initial 0, is replaced by the current size. So an 800 by
    // 600 window entered first in compact mode restores to 800 by 600.
    if (g_saved_window_width < SMALL_SAVED_SIZE) g_saved_window_width = window->width();
    if (g_saved_window_height < SMALL_SAVED_SIZE) g_saved_window_height = window->height();
    restore_saved_size(*window);
    window->set_border(gui::Border::NONE);
    window->set_placement(gui::Placement::CENTRED);
    show_frame(*window, true);
    show_panels(*window, true);
    // Places the frame from the sizes stored by the last relayout. The relayout then reapplies it
    // only if it sets frame_laid_out.
    layout_window_frame();
    relayout_main_window();
}

void enter_full_screen_mode() {
    gui::Window* window = main_window();
    if (!window) return;
    enter_mode(*window, DISPLAY_FULL_SCREEN);
    window->set_show_cursor(true);
    append_log("进入窗口模式：全屏模式");
    // The size is saved before the window is stretched, so a later normal or compact entry can
    // return to it.
    save_window_size(*window);
    window->set_border(gui::Border::NONE);
    SIZE screen = screen_size();
    window->set_left(0);
    window->set_top(0);
    window->set_width(screen.cx);
    window->set_height(screen.cy);
    // The player area and the engine are sized to the whole screen at once, before the relayout
    // recomputes them.
    auto& area = part(*window, 图片框_播放界面);
    area.set_width(screen.cx);
    area.set_height(screen.cy);
    fit_engine_to_player_area(*window);
    show_panels(*window, false);
    show_frame(*window, false);
    relayout_main_window();
}

void enter_pure_mode() {
    gui::Window* window = main_window();
    if (!window) return;
    enter_mode(*window, DISPLAY_PURE);
    // The size is saved but not changed; only the frame, the panels and the cursor are hidden.
    save_window_size(*window);
    show_panels(*window, false);
    show_frame(*window, false);
    window->set_show_cursor(false);
    relayout_main_window();
}

void relayout_main_window() {
    gui::Window* window = main_window();
    if (!window) return;
    // Computed from what the window shows now, so the visibility set by a mode entry must come
    // before this call.
    MainLayout layout = main_layout(read_layout_input(*window));
    store_values(layout.values);
    if (layout.frame_laid_out) apply_frame(*window, layout.frame);
    apply_right_panel(*window, layout.right_panel);
    apply_bottom_panel(*window, layout.bottom_panel);
    apply_player_area(*window, layout.player_area);
}

void layout_window_frame() {
    gui::Window* window = main_window();
    if (!window) return;
    // Uses the frame border and top bar height stored by the last relayout.
    apply_frame(*window, skin_frame_layout(window->width(), window->height(), g_frame_border,
                                           g_top_bar_height, SKIN_BUTTON_SIZE));
}

void layout_right_panel(int panel_width, int tab_bar_height) {
    gui::Window* window = main_window();
    if (!window) return;
    LayoutInput input = read_layout_input(*window);
    RightPanelLayout right = right_panel_layout(input, panel_width, tab_bar_height, input.values);
    // Writes input.values back after the call, so whatever right_panel_layout leaves in them
    // becomes the stored sizes.
    store_values(input.values);
    apply_right_panel(*window, right);
}

void layout_bottom_panel() {
    gui::Window* window = main_window();
    if (!window) return;
    LayoutInput input = read_layout_input(*window);
    BottomPanelLayout bottom = bottom_panel_layout(input, input.values);
    store_values(input.values);
    apply_bottom_panel(*window, bottom);
}

void layout_player_area() {
    gui::Window* window = main_window();
    if (!window) return;
    LayoutInput input = read_layout_input(*window);
    // Unlike the other partial layouts, this one stores no values.
    apply_player_area(*window, player_area_layout(input, input.values));
}

POINT client_origin_on_screen(HWND window) {
    POINT origin = {0, 0};
    // With no window, the client origin of the focused window is used instead.
    ClientToScreen(window ? window : GetFocus(), &origin);
    return origin;
}

// A cursor at 500,400 with the client origin at 100,50 gives 400,350.
POINT cursor_position_in_window(HWND window) {
    POINT cursor = screen_cursor();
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
    // c and r are offsets taken off the right and bottom gaps. Compact mode uses c 7, and r 1 with
    // the bottom bar shown or 57 without it; full-screen and pure mode use 1 and 1.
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
    // Without the window, x and y are already updated but the gaps keep their old values.
    if (!window) return;
    auto& area = part(*window, 图片框_播放界面);
    // An area 600 high with the cursor at y 500 and r 1 gives a bottom gap of 99.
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
    // Toggles between maximised and centred.
    switch (window->placement()) {
        case gui::Placement::NORMAL: window->set_placement(gui::Placement::MAXIMISED); break;
        case gui::Placement::MAXIMISED: window->set_placement(gui::Placement::CENTRED); break;
        default: break;  // a minimised window is left alone
    }
}

void on_menu_normal_mode() {
    if (g_display_mode != DISPLAY_NORMAL) enter_normal_mode();
}

void on_menu_compact_mode() {
    gui::Window* window = main_window();
    if (!window || g_display_mode == DISPLAY_COMPACT) return;
    // The border is removed and the frame laid out before enter_compact_mode, which does both
    // again.
    window->set_border(gui::Border::NONE);
    layout_window_frame();
    enter_compact_mode();
}

void on_menu_full_screen_mode() {
    if (g_display_mode != DISPLAY_FULL_SCREEN) enter_full_screen_mode();
}

// No mode check: choosing it again restarts the mode tick and saves the size once more.
void on_menu_pure_mode() { enter_pure_mode(); }

void on_pure_mode_timer_tick() {
    gui::Window* window = main_window();
    if (!window) return;
    auto& timer = window->get<gui::Timer>(时钟_纯净模式);
    // WAIT leaves the timer running; STOP and ENTER both fall through to stopping it.
    switch (pure_mode_tick(g_pure_mode_ticks, class_under_cursor() == PICTURE_WINDOW_CLASS)) {
        case PureModeStep::WAIT: return;
        case PureModeStep::STOP: break;
        case PureModeStep::ENTER:
            enter_pure_mode();
            // The snapshot is taken after entering pure mode, so the gaps use pure mode's offsets;
            // a copy is kept as the before state.
            snapshot_cursor();
            g_cursor_snapshot_before = g_cursor_snapshot;
            break;
    }
    timer.set_period(0);
}

void connect_display_mode_seam() {
    // These lambdas read the globals when they are called, not when they are connected.
    g_display_mode_seam.display_mode = [] { return g_display_mode; };
    g_display_mode_seam.mode_entered_tick = [] { return g_mode_entered_tick; };
    g_display_mode_seam.reset_pure_mode_ticks = [] { g_pure_mode_ticks = 0; };
    g_display_mode_seam.snapshot_cursor = [] {
        snapshot_cursor();
        return g_cursor_snapshot;
    };
    g_display_mode_seam.snapshot_before = [] { return g_cursor_snapshot_before; };
    g_display_mode_seam.enter_compact_mode = enter_compact_mode;
    g_display_mode_seam.enter_full_screen_mode = enter_full_screen_mode;
    g_display_mode_seam.relayout_main_window = relayout_main_window;
}

void bind_display_modes(gui::Window& main_window) {
    const struct {
        gui::ObjectId item;
        void (*handler)();
    } menus[] = {
        {菜单_普通模式, on_menu_normal_mode},
        {菜单_精简模式, on_menu_compact_mode},
        {菜单_全屏模式, on_menu_full_screen_mode},
        {菜单_纯净模式, on_menu_pure_mode},
    };
    for (const auto& menu : menus) {
        // Items the menu does not have are skipped.
        if (gui::MenuItem* item = main_window.menu_item(menu.item)) item->on_chosen = menu.handler;
    }
    main_window.get<gui::Timer>(时钟_纯净模式).on_tick = on_pure_mode_timer_tick;
}

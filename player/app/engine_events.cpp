#include "player/app/engine_events.h"

#include <cstdlib>
#include <string>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/log.h"
#include "player/web/json.h"
#include "player/web/text.h"

DisplayModeSeam g_display_mode_seam;

namespace {

constexpr int DISPLAY_NORMAL = 0;
constexpr int DISPLAY_COMPACT = 1;
constexpr int DISPLAY_FULL_SCREEN = 2;
constexpr int DISPLAY_PURE = 3;

constexpr int TIMER_PERIOD_MS = 1000;
constexpr DWORD PURE_MODE_GRACE_MS = 1500;
constexpr int WAKE_DISTANCE = 50;
constexpr int EDGE_ZONE = 50;
constexpr WPARAM MOVE_BY_CAPTION = SC_MOVE + HTCAPTION;  // 61458
constexpr int WHEEL_NOTCH = 120;
constexpr int VOLUME_STEP = 5;
constexpr int HINT_X = 10;
constexpr int HINT_Y = 10;
constexpr int BUFFERING_HINT_SECONDS = 3;
constexpr int STATE_DOUBLE_CLICK_PAUSES = 6;  // the state a double click pauses

// The left button went down on the picture and has not come up there yet. A release without
// it began elsewhere: the second click of a double click that closed the open dialog lands on
// the picture, and must not pause what that dialog just opened.
bool g_left_button_pressed = false;

gui::Window* main_window() {
    return gui::find_window(forms::MainWindow);
}

int display_mode() {
    return g_display_mode_seam.display_mode ? g_display_mode_seam.display_mode() : DISPLAY_NORMAL;
}

void run(const std::function<void()>& routine) {
    if (routine) routine();
}

CursorSnapshot snapshot(const std::function<CursorSnapshot()>& routine) {
    return routine ? routine() : CursorSnapshot();
}

void start_timer_if_stopped(gui::Timer& timer) {
    if (timer.period() == 0) timer.set_period(TIMER_PERIOD_MS);
}

// ---------------------------------------------------------------------------------------------
// State table

enum class ProgressAction {
    HIDE,        // bar and label hidden, duration cleared, timer stopped
    STOP,        // timer stopped
    CLEAR_STOP,  // duration cleared, timer stopped, visibility kept
    READ,        // duration read: the bar runs when there is one
};

struct StateRule {
    int state;
    gui::ObjectId button;  // the one of play, pause and resume that is shown
    ProgressAction progress;
};

const StateRule STATE_RULES[] = {
    {0, forms::超级按钮_播放, ProgressAction::HIDE},
    {1, forms::超级按钮_播放, ProgressAction::HIDE},
    {2, forms::超级按钮_暂停, ProgressAction::STOP},
    {ENGINE_STATE_PAUSED, forms::超级按钮_继续, ProgressAction::STOP},
    {4, forms::超级按钮_播放, ProgressAction::CLEAR_STOP},
    {ENGINE_STATE_PLAYING, forms::超级按钮_暂停, ProgressAction::READ},
    {6, forms::超级按钮_暂停, ProgressAction::HIDE},
};

const gui::ObjectId PLAY_BUTTONS[] = {forms::超级按钮_播放, forms::超级按钮_暂停,
                                      forms::超级按钮_继续};

const StateRule* find_state_rule(int state) {
    for (const StateRule& rule : STATE_RULES)
        if (rule.state == state) return &rule;
    return nullptr;
}

void show_progress(gui::Window& window, bool shown) {
    window.get<gui::Bar>(forms::多功能条_进度条).set_visible(shown);
    window.get<gui::Label>(forms::标签_进度).set_visible(shown);
}

void apply_progress_action(gui::Window& window, ProgressAction action) {
    auto& timer = window.get<gui::Timer>(forms::时钟_进度条);
    switch (action) {
    case ProgressAction::HIDE:
        show_progress(window, false);
        g_play_duration = 0;
        timer.set_period(0);
        break;
    case ProgressAction::STOP:
        timer.set_period(0);
        break;
    case ProgressAction::CLEAR_STOP:
        g_play_duration = 0;
        timer.set_period(0);
        break;
    case ProgressAction::READ:
        g_play_duration = g_player->duration();
        if (g_play_duration > 0) {
            show_progress(window, true);
            window.get<gui::Bar>(forms::多功能条_进度条).set_maximum(g_play_duration);
            timer.set_period(TIMER_PERIOD_MS);
        } else {
            show_progress(window, false);
            timer.set_period(0);
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse over the picture

// Mouse activity restarts the automatic pure-mode count, arms it while a compact window plays,
// and wakes pure mode once the cursor has moved far from where pure mode began.
void track_pure_mode(gui::Window& window) {
    run(g_display_mode_seam.reset_pure_mode_ticks);
    auto& timer = window.get<gui::Timer>(forms::时钟_纯净模式);
    int mode = display_mode();
    if (g_engine_state == ENGINE_STATE_PLAYING && mode == DISPLAY_COMPACT)
        start_timer_if_stopped(timer);
    if (mode != DISPLAY_PURE) return;
    DWORD entered = g_display_mode_seam.mode_entered_tick ? g_display_mode_seam.mode_entered_tick()
                                                          : 0;
    if (GetTickCount() - entered < PURE_MODE_GRACE_MS) return;
    timer.set_period(0);
    CursorSnapshot now = snapshot(g_display_mode_seam.snapshot_cursor);
    CursorSnapshot before = snapshot(g_display_mode_seam.snapshot_before);
    const int differences[] = {now.x - before.x, now.right_gap - before.right_gap, now.y - before.y,
                               now.bottom_gap - before.bottom_gap};
    for (int difference : differences) {
        if (std::abs(difference) > WAKE_DISTANCE) {
            run(g_display_mode_seam.enter_compact_mode);
            return;
        }
    }
}

void toggle_panel(gui::Window& window, gui::ObjectId panel_id, const char* log_prefix) {
    auto& panel = window.get<gui::PictureBox>(panel_id);
    bool shown = !panel.visible();
    panel.set_visible(shown);
    append_log(TextValue(log_prefix) + (shown ? "显示" : "隐藏"));
}

// A click near the bottom edge toggles the bottom bar; otherwise one near the right edge
// toggles the right panel.
void on_picture_left_down(gui::Window& window) {
    CursorSnapshot cursor = snapshot(g_display_mode_seam.snapshot_cursor);
    if (cursor.bottom_gap <= EDGE_ZONE)
        toggle_panel(window, forms::图片框_底部操作, "底部操作界面：");
    else if (cursor.right_gap <= EDGE_ZONE)
        toggle_panel(window, forms::图片框_右部操作, "右部操作界面：");
    else
        return;
    run(g_display_mode_seam.relayout_main_window);
}

void on_picture_left_up() {
    if (!g_left_button_pressed) return;
    g_left_button_pressed = false;
    if (g_engine_state == ENGINE_STATE_PAUSED)
        g_player->play();
    else if (g_engine_state == ENGINE_STATE_PLAYING)
        g_player->pause();
}

void on_picture_double_click() {
    switch (display_mode()) {
    case DISPLAY_COMPACT:
    case DISPLAY_PURE:
        run(g_display_mode_seam.enter_full_screen_mode);
        break;
    case DISPLAY_FULL_SCREEN:
        run(g_display_mode_seam.enter_compact_mode);
        break;
    default:
        break;
    }
    if (g_engine_state == ENGINE_STATE_PAUSED)
        g_player->play();
    else if (g_engine_state == STATE_DOUBLE_CLICK_PAUSES)
        g_player->pause();
}

// One wheel notch with no key or button held moves the volume bar; its own change event then
// sets the volume.
void on_picture_wheel(gui::Window& window, WPARAM first) {
    if (LOWORD(first) != 0) return;
    int delta = static_cast<short>(HIWORD(first));
    int step = delta == WHEEL_NOTCH ? VOLUME_STEP : delta == -WHEEL_NOTCH ? -VOLUME_STEP : 0;
    if (step == 0) return;
    auto& bar = window.get<gui::Bar>(forms::多功能条_音量条);
    bar.set_position(bar.position() + step);
}

// The percentage with two decimals, halves away from zero, without trailing zeros.
TextValue percent_text(int position, int duration) {
    if (duration == 0) return "0";
    long long numerator = static_cast<long long>(position) * 10000;
    long long denominator = duration;
    bool negative = (numerator < 0) != (denominator < 0);
    numerator = std::llabs(numerator);
    denominator = std::llabs(denominator);
    long long hundredths = (2 * numerator + denominator) / (2 * denominator);
    return number_to_text((negative ? -hundredths : hundredths) / 100.0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Callbacks

void WINAPI engine_message_callback(UINT message, WPARAM first, LPARAM second) {
    on_player_message(message, first, second);
}

void WINAPI engine_state_callback(int old_state, int new_state) {
    on_player_state_changed(old_state, new_state);
}

void WINAPI engine_callback_3() { on_player_event_3(); }

void WINAPI engine_callback_4(int value) { on_player_event_4(value); }

void WINAPI engine_buffer_callback(int percent) { on_player_buffering(percent); }

EngineCallbacks engine_callbacks() {
    return EngineCallbacks{engine_message_callback, engine_state_callback, engine_callback_3,
                           engine_callback_4, engine_buffer_callback};
}

// ---------------------------------------------------------------------------------------------
// Handlers

void on_player_message(UINT message, WPARAM first, LPARAM) {
    gui::Window* window = main_window();
    if (!window) return;
    track_pure_mode(*window);
    switch (message) {
    case WM_MOUSEMOVE:
        // Only a drag moves the window: a plain hover must not start the modal move loop, which
        // takes the button's release for itself.
        if (first & MK_LBUTTON) {
            g_left_button_pressed = false;
            window->send_message(WM_SYSCOMMAND, MOVE_BY_CAPTION, 0);
        }
        break;
    case WM_LBUTTONDOWN:
        g_left_button_pressed = true;
        on_picture_left_down(*window);
        break;
    case WM_LBUTTONUP:
        on_picture_left_up();
        break;
    case WM_LBUTTONDBLCLK:
        g_left_button_pressed = true;
        on_picture_double_click();
        break;
    case WM_RBUTTONDOWN:
        window->popup_menu(forms::播放界面菜单);
        break;
    case WM_RBUTTONUP:
        break;
    default:
        on_picture_wheel(*window, first);
        break;
    }
}

void on_player_state_changed(int old_state, int new_state) {
    g_engine_state = new_state;
    append_log("引擎状态代码：" + std::to_string(old_state) + " 原 | 现 " +
               std::to_string(new_state));
    update_play_buttons(new_state);
    update_progress_bar(new_state);
    if (new_state == ENGINE_STATE_PLAYING && g_player->volume() != g_volume)
        g_player->set_volume(g_volume);
}

void on_player_event_3() {}

void on_player_event_4(int) {}

void on_player_buffering(int percent) {
    show_player_hint(HINT_X, HINT_Y, "缓冲进度：" + std::to_string(percent) + "%",
                     BUFFERING_HINT_SECONDS);
}

void update_play_buttons(int state) {
    gui::Window* window = main_window();
    const StateRule* rule = find_state_rule(state);
    if (!window || !rule) return;
    for (gui::ObjectId button : PLAY_BUTTONS)
        window->get<gui::StyledButton>(button).set_visible(button == rule->button);
}

void update_progress_bar(int state) {
    gui::Window* window = main_window();
    if (!window) return;
    if (const StateRule* rule = find_state_rule(state))
        apply_progress_action(*window, rule->progress);
    run(g_display_mode_seam.relayout_main_window);
}

void show_player_hint(Optional<int> x, Optional<int> y, const TextValue& text,
                      Optional<int> seconds) {
    int left = x.value_or(0) != 0 ? *x : HINT_X;
    int top = y.value_or(0) != 0 ? *y : HINT_Y;
    g_player->show_hint(left, top, text);
    g_hint_countdown = seconds.value_or(0) != 0 ? *seconds : 1;
    // A running timer keeps its phase, so a countdown is measured in its whole ticks.
    if (gui::Window* window = main_window())
        start_timer_if_stopped(window->get<gui::Timer>(forms::时钟_销毁提示));
}

void on_hint_timer_tick() {
    // The timer is never stopped: below 0 the countdown runs on without effect.
    if (--g_hint_countdown == 0) g_player->hide_hint();
}

void on_progress_timer_tick() {
    gui::Window* window = main_window();
    if (!window) return;
    // The position first: the bar's change event seeks only when the bar and g_play_position
    // differ, so a position written here never seeks.
    g_play_position = g_player->position();
    window->get<gui::Bar>(forms::多功能条_进度条).set_position(g_play_position);
    update_progress_display();
}

void update_progress_display() {
    gui::Window* window = main_window();
    if (!window) return;
    window->get<gui::Label>(forms::标签_进度)
        .set_caption(format_milliseconds(g_play_position, 0) + "/" +
                     format_milliseconds(g_play_duration, 0) + "/" +
                     percent_text(g_play_position, g_play_duration) + "%");
}

void bind_engine_timers(gui::Window& main_window) {
    main_window.get<gui::Timer>(forms::时钟_进度条).on_tick = on_progress_timer_tick;
    main_window.get<gui::Timer>(forms::时钟_销毁提示).on_tick = on_hint_timer_tick;
}

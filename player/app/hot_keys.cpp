/*
 * Installs keyboard and mouse hooks, converts their raw events into calls of a stored callback,
 * and maps hot keys to player actions. The install methods store each hook handle and callback in
 * g_hook_state. Each hook procedure reads that state through hook_state(), turns its message into
 * a (message, key) or (kind, action) pair, calls the callback, and passes the event on with
 * CallNextHookEx. install_hot_key_hook connects the global keyboard hook on MainWindow to
 * hot_key_hook_callback, which sends key-down messages through the HOT_KEYS table.
 */
#include "player/app/hot_keys.h"

#include <iterator>

#include "platform/gui/gui.h"
#include "player/app/controls.h"
#include "player/app/forms.h"
#include "player/app/player_engine.h"

namespace {

// Passed to seek_relative as -30 for left and +30 for right.
constexpr int SEEK_STEP_SECONDS = 30;
constexpr int VOLUME_STEP = 5;
// One wheel notch; only a delta of exactly +120 or -120 is mapped, so a combined delta such as 240
// gives 0, 0.
constexpr short WHEEL_NOTCH = 120;
constexpr int MOUSE_KIND_WHEEL = 4;
constexpr int MOUSE_WHEEL_AWAY = 4;
constexpr int MOUSE_WHEEL_TOWARDS = 5;

HookState& hook_state() {
    // While g_hook_state is null, a hook that fires finds no callback and a null hook handle, so
    // it only passes the event on.
    static HookState unused;  // before start-up made it, or after the exit routine freed it
    return g_hook_state ? *g_hook_state : unused;
}

// Alt combinations arrive as WM_SYSKEYDOWN or WM_SYSKEYUP; they are passed on without calling the
// callback.
bool is_key_message(WPARAM message) {
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR;
}

LRESULT CALLBACK keyboard_ll_proc(int code, WPARAM message, LPARAM data) {
    HookState& state = hook_state();
    if (code == HC_ACTION && is_key_message(message)) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        call_hook_callback(state.keyboard_callback, static_cast<int32_t>(message),
                           static_cast<int32_t>(key->vkCode), 0);
    }
    return CallNextHookEx(state.keyboard_hook, code, message, data);
}

LRESULT CALLBACK keyboard_proc(int code, WPARAM key, LPARAM flags) {
    HookState& state = hook_state();
    if (code == HC_ACTION) {
        // A thread keyboard hook gets the key code in wParam and no message, so down or up is read
        // from the key's current state: a negative GetAsyncKeyState result means the key is held
        // down.
        int32_t message = GetAsyncKeyState(static_cast<int>(key)) < 0 ? WM_KEYDOWN : WM_KEYUP;
        call_hook_callback(state.keyboard_callback, message, static_cast<int32_t>(key), 0);
    }
    return CallNextHookEx(state.keyboard_hook, code, key, flags);
}

struct MouseEvent {
    int32_t kind;
    int32_t action;
};

// The buttons' messages come in threes (down, up, double click) from WM_LBUTTONDOWN on.
MouseEvent mouse_event(WPARAM message, DWORD mouse_data) {
    // Example: WM_RBUTTONUP is 4 past WM_LBUTTONDOWN, so kind 4/3+1 = 2 (right) and action 4%3+1 =
    // 2 (up); WM_MBUTTONDBLCLK is 8 past, giving kind 3 and action 3.
    if (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) {
        auto offset = static_cast<int32_t>(message - WM_LBUTTONDOWN);
        return {offset / 3 + 1, offset % 3 + 1};
    }
    // The wheel delta is the signed high word of mouseData and the low word must be 0; moves and
    // other messages whose high word is neither +120 nor -120 fall through to 0, 0.
    if (LOWORD(mouse_data) == 0) {
        auto notch = static_cast<short>(HIWORD(mouse_data));
        if (notch == WHEEL_NOTCH) return {MOUSE_KIND_WHEEL, MOUSE_WHEEL_AWAY};
        if (notch == -WHEEL_NOTCH) return {MOUSE_KIND_WHEEL, MOUSE_WHEEL_TOWARDS};
    }
    return {0, 0};
}

LRESULT CALLBACK mouse_ll_proc(int code, WPARAM message, LPARAM data) {
    HookState& state = hook_state();
    if (code >= 0) {
        const auto* mouse = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        MouseEvent event = mouse_event(message, mouse->mouseData);
        // The callback is called for every mouse event, including moves that map to 0, 0.
        call_hook_callback(state.mouse_callback, event.kind, event.action, 0);
    }
    return CallNextHookEx(state.mouse_hook, code, message, data);
}

// A thread's mouse hook gets a different record, which holds the wheel's data only for the
// wheel's own message.
LRESULT CALLBACK mouse_proc(int code, WPARAM message, LPARAM data) {
    HookState& state = hook_state();
    if (code >= 0) {
        DWORD mouse_data = 0;
        if (message == WM_MOUSEWHEEL) mouse_data = reinterpret_cast<const MOUSEHOOKSTRUCTEX*>(data)->mouseData;
        MouseEvent event = mouse_event(message, mouse_data);
        call_hook_callback(state.mouse_callback, event.kind, event.action, 0);
    }
    return CallNextHookEx(state.mouse_hook, code, message, data);
}

// Low-level hooks run in this process, so the program's own module serves as the hook's.
HHOOK install(int global_kind, int thread_kind, HOOKPROC global_proc, HOOKPROC thread_proc, HWND window,
              bool global) {
    // A global hook uses the low-level kind with this module and thread 0; otherwise the window's
    // thread is hooked with no module, which requires that thread to belong to this process.
    if (global) return SetWindowsHookExA(global_kind, global_proc, GetModuleHandleA(nullptr), 0);
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    return SetWindowsHookExA(thread_kind, thread_proc, nullptr, thread);
}

gui::Bar* volume_bar() {
    gui::Window* window = gui::find_window(forms::MainWindow);
    // Null while MainWindow does not exist; step_volume then does nothing.
    return window ? &window->get<gui::Bar>(forms::多功能条_音量条) : nullptr;
}

void toggle_playback() {
    // Only paused and playing states react; in any other state the space key does nothing.
    int state = g_player->state();
    if (state == ENGINE_STATE_PAUSED) {
        g_player->play();
    } else if (state == ENGINE_STATE_PLAYING) {
        g_player->pause();
    }
}

// A volume step only moves the bar; the bar's own change event sets, stores and shows it.
void step_volume(int step) {
    // The new position is not bounded here; the step goes straight to set_position.
    if (gui::Bar* bar = volume_bar()) bar->set_position(bar->position() + step);
}

// handle_hot_key scans every row, so a key listed twice would run each of its actions.
const struct {
    int key;
    void (*action)();
} HOT_KEYS[] = {
    {VK_SPACE, toggle_playback},
    {VK_LEFT, [] { seek_relative(-SEEK_STEP_SECONDS); }},
    {VK_UP, [] { step_volume(VOLUME_STEP); }},
    {VK_RIGHT, [] { seek_relative(SEEK_STEP_SECONDS); }},
    {VK_DOWN, [] { step_volume(-VOLUME_STEP); }},
};

}  // namespace

HHOOK InputHook::install_keyboard_hook(HWND window, Optional<HookCallback> callback, Optional<bool> global) {
    HHOOK hook = install(WH_KEYBOARD_LL, WH_KEYBOARD, keyboard_ll_proc, keyboard_proc, window, global.value_or(true));
    HookState& state = hook_state();
    state.keyboard_hook = hook;
    // Only the latest handle is kept, so unhook() with no argument removes just that hook.
    state.keyboard_callback = callback.value_or(nullptr);
    return hook;
}

BOOL InputHook::unhook(Optional<HHOOK> handle) {
    // Removing an explicit handle leaves the stored handles as they are.
    if (handle && *handle) return UnhookWindowsHookEx(*handle);
    HookState& state = hook_state();
    BOOL result = FALSE;
    for (HHOOK* stored : {&state.keyboard_hook, &state.mouse_hook}) {
        if (!*stored) continue;
        result = UnhookWindowsHookEx(*stored);
        *stored = nullptr;
    }
    return result;
}

HHOOK InputHook::install_mouse_hook(HWND window, Optional<HookCallback> callback, Optional<bool> global) {
    HHOOK hook = install(WH_MOUSE_LL, WH_MOUSE, mouse_ll_proc, mouse_proc, window, global.value_or(true));
    HookState& state = hook_state();
    state.mouse_hook = hook;
    state.mouse_callback = callback.value_or(nullptr);
    return hook;
}

void call_hook_callback(HookCallback callback, int32_t first, int32_t second, int32_t third) {
    if (callback) callback(first, second, third);
}

std::intptr_t install_hot_key_hook() {
    gui::Window* window = gui::find_window(forms::MainWindow);
    // Gives 0 before the globals are created or while MainWindow is absent.
    if (!g_input_hook || !window) return 0;
    return reinterpret_cast<std::intptr_t>(g_input_hook->install_keyboard_hook(window->hwnd(), hot_key_hook_callback));
}

void hot_key_hook_callback(int32_t message, int32_t key, int32_t) { handle_hot_key(message, key); }

void handle_hot_key(int message, int key) {
    // Key-up and character messages are ignored, and so is everything before the engine exists or
    // after the exit routine has released it.
    if (message != WM_KEYDOWN || !g_player) return;
    for (const auto& hot_key : HOT_KEYS) {
        if (hot_key.key == key) hot_key.action();
    }
}

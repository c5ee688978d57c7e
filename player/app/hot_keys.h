// The input hook and the player's hot keys. The hook installs a keyboard or mouse hook, for
// every application (low-level) or for one window's thread, and hands each event to a callback;
// every event is passed on to the next hook unchanged. At start-up the program hooks the
// keyboard of every application, so the space and arrow keys reach the player whichever
// application has the focus.
#pragma once

#include <windows.h>

#include <cstdint>

#include "player/app/globals.h"
#include "player/web/types.h"

// Keeps its hooks and callbacks in g_hook_state. Destroying it removes nothing: an installed
// hook stays until the process ends.
class InputHook {
public:
    // Global (omitted: true): every application's keyboard; else the keyboard of the window's
    // thread. The callback gets (message, key code, 0) for key down, key up and character
    // messages. Gives the hook, 0 on failure; either is stored with the callback.
    HHOOK install_keyboard_hook(HWND window, Optional<HookCallback> callback = {}, Optional<bool> global = {});
    // A handle given: removes that hook. Otherwise removes the stored keyboard hook, then the
    // stored mouse hook. Gives the result of the last removal, 0 when nothing was removed.
    BOOL unhook(Optional<HHOOK> handle = {});
    // As the keyboard hook; the callback gets (kind, action, 0): kinds 1 to 3 for the left, right
    // and middle button with actions 1 down, 2 up, 3 double click; kind 4 for one wheel notch,
    // action 4 away from the user and 5 towards; 0, 0 for anything else.
    HHOOK install_mouse_hook(HWND window, Optional<HookCallback> callback = {}, Optional<bool> global = {});
};

// Calls the callback, when there is one; its result is not used.
void call_hook_callback(HookCallback callback, int32_t first, int32_t second, int32_t third);

// The global keyboard hook with the hot-key callback, on MainWindow; its handle, 0 on failure.
std::intptr_t install_hot_key_hook();
void hot_key_hook_callback(int32_t message, int32_t key, int32_t ignored);
// Key down only (auto-repeat repeats the action): space plays a paused engine and pauses a
// playing one; left and right seek 30 seconds; up and down move the volume bar by 5.
void handle_hot_key(int message, int key);

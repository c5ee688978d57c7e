// The program's global objects and program-level texts, created at start-up and released by
// the exit routine.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/app/update/update_client.h"
#include "player/web/types.h"
#include "player/web/winhttp_session.h"

// The keyboard and mouse hook installer (hot_keys.h).
class InputHook;

// What a hook hands on: a keyboard message and key code, or a mouse kind and action, and a
// third value that is always 0.
using HookCallback = void (*)(int32_t, int32_t, int32_t);

// One update download (the self-update code fills it). The worker thread shares its task with
// the thread that waits for it.
struct DownloadTask {
    TextValue directory;  // the target folder, ending in "\"
    TextValue file_name;
    TextValue url;
    ProgressCallback progress_callback = nullptr;
    TextValue headers;  // request header lines separated by CR LF
    int32_t callback_tag = 0;
    std::atomic<int32_t> done{0};  // set to 1 by the worker when it has finished
    // Set by the worker before done: the answer was 200 and exactly the announced, positive
    // number of bytes is in the file.
    bool complete = false;
};

// The hook bookkeeping: callbacks and hook handles are pointer-sized, so the 64-bit program
// keeps them whole.
struct HookState {
    HookCallback keyboard_callback = nullptr;
    HHOOK keyboard_hook = nullptr;
    HookCallback mouse_callback = nullptr;
    HHOOK mouse_hook = nullptr;
};

extern InputHook* g_input_hook;
extern std::vector<std::shared_ptr<DownloadTask>>* g_download_tasks;
extern UpdateClient* g_update_client;
extern std::vector<UpdateFileRecord>* g_update_files;
extern HookState* g_hook_state;

// Program-level texts.
extern TextValue g_logo_path;
extern TextValue g_current_title;
extern TextValue g_current_address;
extern TextValue g_selected_site;
extern TextValue g_selected_category;
extern TextValue g_main_program_marker;
extern TextValue g_update_param;
extern TextValue g_update_mark;
extern TextValue g_update_error;

// The update check's outcome (the update window's code keeps them current).
extern int32_t g_update_flush;         // 1: closing the update window with rows ends the program
extern int32_t g_update_tip;
extern int32_t g_update_check_result;  // 1 files listed, 0 nothing to update, -1 error
extern int32_t g_needs_update;         // 1 once a row was listed

void init_globals();
void create_globals();
void create_hook_state();
void exit_routine();
void destroy_globals();
void free_hook_state();

/*
 * Creates the program's global objects on the heap and later frees them along with the
 * program-level texts. init_globals builds the engine, input hook, download list, update client
 * and update file list, then the hook state. exit_routine releases the same set in that order, so
 * g_hook_state is freed last.
 */
#include "player/app/globals.h"

#include <cstdlib>

#include "player/app/hot_keys.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"

InputHook* g_input_hook = nullptr;
std::vector<std::shared_ptr<DownloadTask>>* g_download_tasks = nullptr;
UpdateClient* g_update_client = nullptr;
std::vector<UpdateFileRecord>* g_update_files = nullptr;
HookState* g_hook_state = nullptr;

TextValue g_logo_path;
TextValue g_current_title;
TextValue g_current_address;
TextValue g_selected_site;
TextValue g_selected_category;
TextValue g_main_program_marker;
TextValue g_update_param;
TextValue g_update_mark;
TextValue g_update_error;
int32_t g_update_flush = 0;
int32_t g_update_tip = 0;
int32_t g_update_check_result = 0;
int32_t g_needs_update = 0;

namespace {

// Swapping with a temporary empties the text, and the temporary's destruction then hands back its
// storage.
void release(TextValue& text) { TextValue().swap(text); }

template <typename T>
void release(T*& object) {
    // Deleting a null pointer does nothing, and setting the pointer to null after the delete means
    // a second release is harmless.
    delete object;
    object = nullptr;
}

}  // namespace

void create_globals() {
    g_player = new PlayerEngine();
    g_input_hook = new InputHook();
    g_download_tasks = new std::vector<std::shared_ptr<DownloadTask>>();
    g_update_client = new UpdateClient();
    // The update client is initialised right after it is built, before g_update_files exists.
    update_client_init(*g_update_client);
    g_update_files = new std::vector<UpdateFileRecord>();
}

void create_hook_state() { g_hook_state = new HookState(); }

void init_globals() {
    create_globals();
    create_hook_state();
}

void destroy_globals() {
    // Every release sets its global to null or to an empty text, so code that checks the pointers
    // afterwards, such as handle_hot_key's test of g_player, sees nothing to use.
    release(g_player);  // the engine itself is destroyed only by the close button
    release(g_logo_path);
    release(g_input_hook);  // an installed hook ends with the process
    release(g_log_text);
    release(g_current_title);
    release(g_current_address);
    release(g_selected_site);
    release(g_selected_category);
    release(g_download_tasks);
    release(g_update_client);
    release(g_main_program_marker);
    release(g_update_files);
    release(g_update_param);
    release(g_update_mark);
    release(g_update_error);
}

void free_hook_state() { release(g_hook_state); }

void exit_routine() {
    destroy_globals();
    free_hook_state();
}

#include "player/app/update/update_window.h"

#include <memory>
#include <vector>

#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/settings.h"
#include "player/app/startup.h"
#include "player/app/update/self_update.h"
#include "player/app/update/update_files.h"
#include "player/app/update/update_paths.h"
#include "player/web/system.h"

const char UPDATE_FILE_MISSING_TEXT[] = "文件不存在";
const char UPDATE_MAIN_PROGRAM_TEXT[] = "主程序";
const char UPDATE_LOG_FAILED_TEXT[] = "获取更新日志失败！";
const char UPDATE_LOG_ERROR_TEXT[] = "获取更新日志异常！";
const char UPDATE_UNSAFE_PATHS_TEXT[] = "已跳过路径不安全的文件：";
const char TIP_CAPTION[] = "温馨提示";

namespace {

using namespace forms;

gui::Window* update_window() { return gui::find_window(UpdateCheckWindow); }

// True while show_update_log waits for the service.
bool g_fetching_update_log = false;

// What the check brings back, owned by the worker that asks, which may outlive the wait.
struct CheckAnswer {
    std::vector<UpdateFileRecord> files;
    TextValue param;
    int32_t flush = 0;
    int32_t tip = 0;
    TextValue mark;
    TextValue error;
    int32_t result = UPDATE_RESULT_ERROR;
};

// What the log request brings back, owned by the worker that asks, which may outlive the wait.
struct LogAnswer {
    TextValue log;
    TextValue error;
    int32_t result = UPDATE_RESULT_ERROR;
};

// Asks the service on a worker while the shown main window goes on answering, and stores the
// answer in the check's globals. The request bounds its own wait. False when the program ended
// meanwhile.
bool ask_update_service() {
    auto answer = std::make_shared<CheckAnswer>();
    const UpdateClient client = *g_update_client;
    const bool answered = gui::run_handling_events(
        [client, answer] {
            CheckAnswer& a = *answer;
            a.result = client.check({}, {&a.files, &a.param, &a.flush, &a.tip, &a.mark, &a.error});
        },
        INFINITE);
    if (!answered) return false;
    g_update_files->insert(g_update_files->end(), answer->files.begin(), answer->files.end());
    g_update_param = answer->param;
    g_update_flush = answer->flush;
    g_update_tip = answer->tip;
    g_update_mark = answer->mark;
    g_update_error = answer->error;
    g_update_check_result = answer->result;
    return true;
}

}  // namespace

void bind_update_check_window(gui::Window& window) {
    window.on_created = on_update_window_created;
    window.on_destroying = on_update_window_destroyed;
    window.get<gui::Button>(按钮_查看).on_click = on_update_notes_button_click;
    window.get<gui::Button>(按钮_更新).on_click = on_update_now_button_click;
}

void on_update_window_created() {
    g_update_client->set_key(service_setting(ServiceSetting::UPDATE_SERVICE_KEY));
    // The program is the record whose pathName is "\" and this program's file name.
    g_main_program_marker = "\\" + program_file_name();
}

void check_for_updates() {
    // A main window closed while the service was awaited leaves nothing to show.
    if (!ask_update_service() || !gui::find_window(MainWindow)) {
        if (gui::Window* window = update_window()) window->close();
        return;
    }
    if (g_update_check_result != UPDATE_RESULT_DONE) {
        show_update_result(g_update_check_result);
        return;
    }
    const TextValue own_name = program_file_name();
    TextValue own_digest;  // read only when the program itself is listed
    int passed_over = 0;
    for (const UpdateFileRecord& record : *g_update_files) {
        if (names_main_program(record.path_name, own_name)) {
            if (own_digest.empty()) own_digest = file_md5(gui::program_directory() + "\\" + own_name);
            if (record.md5 != own_digest) {
                add_update_row(record.path_name, record.md5, own_digest, "", UPDATE_MAIN_PROGRAM_TEXT, record.url);
            }
            continue;
        }
        const TextValue path = update_target_path(record.path_name);
        if (path.empty()) {
            ++passed_over;
            continue;
        }
        if (!file_exists(path)) {
            add_update_row(record.path_name, record.md5, UPDATE_FILE_MISSING_TEXT, "", "", record.url);
            continue;
        }
        const TextValue digest = file_md5(path);
        if (record.md5 != digest) add_update_row(record.path_name, record.md5, digest, "", "", record.url);
    }
    if (passed_over > 0) g_update_error = UPDATE_UNSAFE_PATHS_TEXT + std::to_string(passed_over);
    show_update_result(g_needs_update == 1 ? UPDATE_RESULT_DONE : UPDATE_RESULT_NOTHING);
}

void add_update_row(const TextValue& path_name, const TextValue& cloud_md5, const TextValue& local_md5,
                    const TextValue& state, const TextValue& type, const TextValue& url) {
    g_needs_update = 1;
    gui::Window* window = update_window();
    if (!window) return;
    auto& files = window->get<gui::ListView>(超级列表框_文件);
    const int row = files.insert_row(std::to_string(files.count() + 1));
    const TextValue columns[] = {path_name, cloud_md5, local_md5, state, type, url};
    for (int column = UPDATE_COLUMN_PATH; column <= UPDATE_COLUMN_URL; ++column) {
        files.set_text(row, column, columns[column - UPDATE_COLUMN_PATH]);
    }
}

void show_update_result(int32_t outcome) {
    gui::Window* window = update_window();
    if (outcome == UPDATE_RESULT_DONE) {
        gui::beep();
        // Over the main window, which a user may already be using: it stays shown, under this
        // window, and takes no input until this window closes.
        hold_main_window(true);
        if (window) window->set_visible(true);
    } else if (outcome == UPDATE_RESULT_NOTHING || outcome == UPDATE_RESULT_ERROR) {
        show_main_window();
        if (window) window->close();
    }
}

void on_update_window_destroyed() {
    gui::Window* window = update_window();
    if (!window || window->get<gui::ListView>(超级列表框_文件).count() == 0) return;
    if (g_update_flush == 1) {
        gui::end_program(0);
        return;
    }
    show_main_window();
    hold_main_window(false);
}

void on_update_notes_button_click() {
    gui::Window* window = update_window();
    // The window answers while the log is fetched: a click meanwhile starts nothing further.
    if (!window || g_fetching_update_log) return;
    auto& files = window->get<gui::ListView>(超级列表框_文件);
    auto& notes = window->get<gui::EditBox>(编辑框_更新内容);
    auto& button = window->get<gui::Button>(按钮_查看);
    if (files.visible()) {
        files.set_visible(false);
        notes.set_visible(true);
        button.set_caption("更新列表");
        show_update_log();  // fetched anew at every switch
        return;
    }
    files.set_visible(true);
    notes.set_visible(false);
    button.set_caption("更新内容");
}

void show_update_log() {
    gui::Window* window = update_window();
    if (!window) return;
    auto answer = std::make_shared<LogAnswer>();
    const UpdateClient client = *g_update_client;
    g_fetching_update_log = true;
    // The log is for this window: once it has closed (or the program has ended), the answer is
    // left to the worker, whose request still ends at its time-out, and nothing is shown.
    const bool answered = gui::run_handling_events(
        [client, answer] { answer->result = client.get_log(answer->log, answer->error); }, INFINITE, {}, window);
    g_fetching_update_log = false;
    if (!answered) return;
    if (answer->result == UPDATE_RESULT_DONE) {
        window->get<gui::EditBox>(编辑框_更新内容).set_content(answer->log);
    } else if (answer->result == UPDATE_RESULT_NOTHING) {
        show_tip_message(UPDATE_LOG_FAILED_TEXT, true);
    } else {
        show_tip_message(UPDATE_LOG_ERROR_TEXT + answer->error, true);
    }
}

int show_tip_message(const TextValue& text, bool beep, UINT buttons) {
    if (beep) gui::beep();
    return gui::message_box(text, TIP_CAPTION, buttons);
}

/*
 * Downloads the files an update check listed, puts each in place, then restarts the program
 * through a batch file. The update button copies the list's rows and runs run_update on a detached
 * thread: ordinary files come first, each downloaded to a temporary file, checked against its
 * digest and moved over its target; then the main program is downloaded beside the program and a
 * batch file started to swap it in before the process ends. download_file queues a DownloadTask in
 * g_download_tasks, runs download_worker on its own thread and, when asked to wait, pumps messages
 * until the worker marks it done. Progress reaches the list's state column through g_update_list
 * and g_download_row; remove_update_leftovers deletes what a cut-short update left.
 */
#include "player/app/update/self_update.h"

#include <commctrl.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/settings.h"
#include "player/app/startup.h"
#include "player/app/update/self_update_text.h"
#include "player/app/update/update_files.h"
#include "player/app/update/update_window.h"
#include "player/web/http_text.h"
#include "player/web/system.h"
#include "player/web/text.h"
#include "player/web/winhttp_session.h"

const char UPDATE_DONE_TEXT[] = "成功";
const char UPDATE_FAILED_TEXT[] = "失败";
const char UPDATE_FILE_FAILED_QUESTION[] = "更新文件失败，是否重新启动程序？";
const char UPDATE_PROGRAM_FAILED_QUESTION[] = "主程序更新失败，是否重新启动程序？";
const char UPDATE_REPLACE_NOTICE[] = "程序更新完毕，点击确定后程序将自动替换更新文件并重启";
const char UPDATE_RESTART_NOTICE[] = "程序更新完毕，点击确定后程序将自动重启";
const char REPLACE_SOURCE_MISSING_TEXT[] = "替换自身失败，原因：用于替换的文件不存在！";

// Written by the update thread and read by set_state, which the download progress reaches from the
// worker's thread; while it is null, set_state does nothing.
std::atomic<HWND> g_update_list{nullptr};
// The row whose state column the progress callback writes; run_update sets it before each
// download.
std::atomic<int> g_download_row{0};

namespace {

using namespace forms;

// The ordinary files are fetched with this header; the main program is fetched with the token
// header instead.
constexpr char ORDINARY_FILE_HEADERS[] = "Referer=/";
constexpr char TOKEN_HEADER_NAME[] = "token";
constexpr char RESTART_BATCH_NAME[] = "Restart.bat";
// The waiting loop checks the task every 300 ms and, once the task is done, pauses 500 ms more and
// pumps messages once more before returning.
constexpr DWORD WAIT_STEP_MS = 300;
constexpr DWORD SETTLE_MS = 500;
constexpr int BATCH_NAME_ATTEMPTS = 100;
// The prefixes of the temporary files of the update's downloads and of the list files' saves.
constexpr char UPDATE_TEMPORARY_PREFIX[] = "upd";
constexpr char LIST_TEMPORARY_PREFIX[] = "lst";

// SendMessage from the update or worker thread has the list's own thread apply the text to the
// row's state column.
void set_state(int row, const TextValue& text) {
    HWND list = g_update_list;
    if (!list) return;
    LVITEMA item = {};
    item.iSubItem = UPDATE_COLUMN_STATE;
    // LVITEMA's text pointer is not const, but setting text only reads it.
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Copies only the request fields the caller set, so the shared task that the worker and the
// waiting loop use starts with the result fields of a new task.
std::shared_ptr<DownloadTask> queued_copy(const DownloadTask& task) {
    auto copy = std::make_shared<DownloadTask>();
    copy->directory = task.directory;
    copy->file_name = task.file_name;
    copy->url = task.url;
    copy->progress_callback = task.progress_callback;
    copy->headers = task.headers;
    copy->callback_tag = task.callback_tag;
    return copy;
}

// Joins the two 32-bit halves: high 1 and low 5 give 4294967301. A file that cannot be read gives
// −1, which never equals a positive Content-Length.
int64_t file_size(const TextValue& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

// number is download_file's 1-based position: 3 reads entry 2, while 0 or anything past the end is
// incomplete.
bool download_complete(int32_t number) {
    return number >= 1 && static_cast<size_t>(number) <= g_download_tasks->size() &&
           (*g_download_tasks)[number - 1]->complete;
}

// A new file of its own in the program folder, where the next start finds what an update that
// was cut short left behind; empty when none can be made.
TextValue new_temporary_file() {
    char temporary[MAX_PATH] = {};
    // With a unique value of 0 the function creates the empty file itself, reserving the name,
    // which has the form of the prefix, hex digits and ".tmp" that remove_update_leftovers looks
    // for.
    if (!GetTempFileNameA(gui::program_directory().c_str(), UPDATE_TEMPORARY_PREFIX, 0, temporary)) return {};
    return temporary;
}

// A download into a fresh temporary file that replaces the target only once it is whole and its
// digest matches; on any failure the target is left as it was.
bool update_ordinary_file(const UpdateRow& entry) {
    const TextValue target = update_target_path(entry.path_name);
    // An empty target, or a folder that cannot be made, fails before anything is downloaded.
    if (target.empty() || !ensure_parent_directory(target)) return false;
    const TextValue temporary = new_temporary_file();
    if (temporary.empty()) return false;
    DownloadTask task;
    task.directory = path_folder(temporary);
    task.file_name = path_name(temporary);
    task.url = entry.url;
    task.progress_callback = download_progress_callback;
    task.headers = ORDINARY_FILE_HEADERS;
    // download_file first deletes the reserved empty file and the worker writes it anew; waiting
    // means the result is known on return.
    const int32_t number = download_file(task, true);
    // Read after the call: download_file has given task.directory its trailing separator.
    const TextValue downloaded = task.directory + task.file_name;
    // Each step runs only if the one before it succeeded: the digest only for a complete download,
    // and the move only for a matching digest; the move replaces the target and returns only once
    // it is written through.
    const bool placed = download_complete(number) && verify_file_md5(entry.cloud_md5, downloaded) &&
                        MoveFileExA(downloaded.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    // Whatever the download left behind is removed, whole or not.
    if (!placed) DeleteFileA(downloaded.c_str());
    return placed;
}

TextValue temporary_program_path() { return gui::program_directory() + "\\" + LEFTOVER_PROGRAM_NAME; }

// The new program goes to "临时主程序" beside the program; the batch file puts it in place.
bool download_main_program(const UpdateRow& entry) {
    DownloadTask task;
    task.directory = gui::program_directory();
    task.file_name = LEFTOVER_PROGRAM_NAME;
    task.url = entry.url;
    task.progress_callback = download_progress_callback;
    // The main program is fetched with the token from the service settings in place of the
    // ordinary header.
    task.headers = TextValue(TOKEN_HEADER_NAME) + ":" + service_setting(ServiceSetting::UPDATE_DOWNLOAD_TOKEN);
    task.callback_tag = MAIN_PROGRAM_TAG;
    const int32_t number = download_file(task, true);
    // On failure the file stays; run_update deletes it.
    return download_complete(number) && verify_file_md5(entry.cloud_md5, temporary_program_path());
}

// Yes restarts the program, No ends it; either way the update ends here.
void ask_to_restart(const TextValue& question) {
    // restart_via_batch normally ends the process itself; if it returns early, end_program still
    // ends it.
    if (show_tip_message(question, true, MB_YESNO) == IDYES) restart_via_batch(2);
    gui::end_program(0);
}

bool write_new_file(const TextValue& path, const TextValue& text, DWORD disposition) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Returning at once leaves CreateFileA's error for the caller, which tells an existing name
    // apart by it.
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                       written == text.size();
    CloseHandle(file);
    // A partly written file is removed, so a batch file is never left half-written.
    if (!whole) DeleteFileA(path.c_str());
    return whole;
}

}  // namespace

// Runs a batch file from folder with cmd.exe taken from the system folder by its full path, hidden
// and without a console; both handles are closed at once and the batch runs on without being
// waited for.
void start_batch(const TextValue& folder, const TextValue& name) {
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    // A length of MAX_PATH or more is the size the buffer would need, so the path is incomplete
    // and nothing is started.
    if (length == 0 || length >= MAX_PATH) return;
    const TextValue processor = TextValue(system, length) + "\\cmd.exe";
    // /d: no AutoRun command of the user's runs first.
    TextValue command = "cmd.exe /d /c \"" + name + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process = {};
    // The command line must be a writable buffer; folder is the working directory, so the batch's
    // bare name resolves there.
    if (CreateProcessA(processor.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       folder.c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void on_update_now_button_click() {
    gui::Window* window = gui::find_window(UpdateCheckWindow);
    if (!window) return;
    // Disabled first, so a second click cannot start a second update.
    window->get<gui::Button>(按钮_更新).set_enabled(false);
    auto& list = window->get<gui::ListView>(超级列表框_文件);
    std::vector<UpdateRow> rows;
    // The rows are read as text on the window's thread; the update thread works only on these
    // copies.
    for (int row = 0; row < list.count(); ++row) {
        rows.push_back({list.text(row, UPDATE_COLUMN_PATH), list.text(row, UPDATE_COLUMN_CLOUD_MD5),
                        list.text(row, UPDATE_COLUMN_STATE), list.text(row, UPDATE_COLUMN_TYPE),
                        list.text(row, UPDATE_COLUMN_URL)});
    }
    // std::thread copies rows, so the vector may go away here; nothing joins the thread, since the
    // update ends the program.
    std::thread(run_update, rows, list.hwnd()).detach();
}

void run_update(const std::vector<UpdateRow>& rows, HWND list) {
    g_update_list = list;
    std::vector<TextValue> states;
    // The states start as the list shows them, so rows already marked done are skipped.
    for (const UpdateRow& entry : rows) states.push_back(entry.state);
    for (size_t row = 0; row < rows.size(); ++row) {
        g_download_row = static_cast<int>(row);
        // Main-program rows wait for the second pass.
        if (rows[row].type == UPDATE_MAIN_PROGRAM_TEXT || rows[row].state == UPDATE_DONE_TEXT) continue;
        states[row] = update_ordinary_file(rows[row]) ? UPDATE_DONE_TEXT : UPDATE_FAILED_TEXT;
        set_state(static_cast<int>(row), states[row]);
        // The first failed file ends the update here; the rows after it are not attempted.
        if (states[row] == UPDATE_FAILED_TEXT) {
            ask_to_restart(UPDATE_FILE_FAILED_QUESTION);
            return;
        }
    }
    // Every branch of the body returns, so at most the first main-program row is handled.
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].type != UPDATE_MAIN_PROGRAM_TEXT) continue;
        g_download_row = static_cast<int>(row);
        if (download_main_program(rows[row])) {
            set_state(static_cast<int>(row), UPDATE_DONE_TEXT);
            show_tip_message(UPDATE_REPLACE_NOTICE, true, MB_OK);
            // The batch file waits for this process to end before swapping the program, so the
            // process ends right after.
            replace_self_via_batch(temporary_program_path());
            gui::end_program(0);
            return;
        }
        set_state(static_cast<int>(row), UPDATE_FAILED_TEXT);
        // The failed download is deleted so that it cannot be swapped in later.
        delete_file(temporary_program_path());
        ask_to_restart(UPDATE_PROGRAM_FAILED_QUESTION);
        return;
    }
    for (const TextValue& state : states) {
        if (state != UPDATE_DONE_TEXT) {
            ask_to_restart(UPDATE_PROGRAM_FAILED_QUESTION);
            return;
        }
    }
    // Reached only when there is no main-program row: every file was placed, and the program
    // restarts after 2 seconds.
    show_tip_message(UPDATE_RESTART_NOTICE, true, MB_OK);
    restart_via_batch(2);
    gui::end_program(0);
}

// Returns the task's 1-based position in g_download_tasks; task is changed in place (address,
// folder with separator, headers), so callers read the final path from it.
int32_t download_file(DownloadTask& task, bool wait) {
    task.url = download_address(task.url);
    task.directory = folder_with_separator(task.directory);
    // Any earlier file of that name is deleted, so after a failed download the path holds only
    // what the worker wrote, if anything.
    delete_file(task.directory + task.file_name);
    task.headers = add_default_download_headers(task.headers);
    const std::shared_ptr<DownloadTask> queued = queued_copy(task);
    g_download_tasks->push_back(queued);
    const auto number = static_cast<int32_t>(g_download_tasks->size());
    if (task.url.empty()) {
        queued->done = 1;  // a refused address downloads nothing: the file stays missing
    } else {
        std::thread(download_worker, queued).detach();
    }
    // Without wait, the function returns right away; with it, messages are pumped between checks
    // until the worker reports done.
    while (wait) {
        Sleep(WAIT_STEP_MS);
        gui::process_messages();
        if (queued->done == 1) {
            Sleep(SETTLE_MS);
            gui::process_messages();
            break;
        }
    }
    queued->done = 0;
    return number;
}

// A download counts as complete only when the request opens and sends, the file is created, the
// status is 200 and the file's size equals a positive Content-Length: 1000 bytes written against a
// length of 1024 is incomplete.
void download_worker(const std::shared_ptr<DownloadTask>& task) {
    WinHttpSession session;
    bool complete = false;
    if (session.open("GET", task->url)) {
        for (const HeaderField& field : download_header_fields(task->headers)) session.add_header(field.name, field.value);
        if (session.send()) {
            const int64_t length = decimal_length(session.response_header("Content-Length"));
            TextValue directory = task->directory;
            const bool created = session.receive_to_file(directory, task->file_name, task->progress_callback,
                                                         task->callback_tag);
            complete = created && response_status(session.raw_headers()) == 200 && length > 0 &&
                       file_size(directory + task->file_name) == length;
        }
    }
    // complete is set before done, because the waiting loop reads complete only once it sees done.
    task->complete = complete;
    task->done = 1;
}

// Drops the last argument and passes the rest to on_download_progress.
void download_progress_callback(int32_t tag, int64_t total, int64_t done, int64_t) {
    on_download_progress(tag, total, done);
}

void on_download_progress(int32_t, int64_t total, int64_t done) {
    // The tag is ignored: the row comes from g_download_row.
    set_state(g_download_row, std::to_string(percent_of(total, done)) + "%");
    // GetInputState is true when input is waiting, and only then are messages pumped.
    if (GetInputState()) gui::process_messages();
}

bool verify_file_md5(const TextValue& cloud_md5, const TextValue& path) {
    // A missing or unreadable file has no digest, which matches nothing.
    const TextValue digest = file_md5(path);
    // An empty digest fails even against an empty cloud_md5.
    return !digest.empty() && digest == cloud_md5;
}

bool ensure_parent_directory(const TextValue& path) {
    const TextValue folder = path_folder(path);
    // A bare name without a folder fails; an existing folder needs nothing made.
    return !folder.empty() && (is_directory(folder) || make_directory_path(folder));
}

TextValue short_path_name(const TextValue& path) {
    char buffer[MAX_PATH] = {};
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    // Falls back to the full path when there is no short name or it does not fit.
    return length == 0 || length >= MAX_PATH ? path : TextValue(buffer, length);
}

bool kill_own_process(DWORD process_id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, process_id);
    if (!process) return false;
    const bool ended = TerminateProcess(process, 0) != FALSE;
    CloseHandle(process);
    return ended;
}

TextValue temp_directory() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(sizeof(buffer), buffer);
    // GetTempPathA's result ends in a separator, so names can be appended directly; a length over
    // MAX_PATH is the size it would need and counts as failure.
    return length == 0 || length > MAX_PATH ? TextValue() : TextValue(buffer, length);
}

void restart_via_batch(int32_t seconds) {
    const TextValue folder = gui::program_directory();
    const TextValue program = folder + "\\" + program_file_name();
    // Without the program file there is nothing to restart, and the function returns without
    // starting anything.
    if (!file_exists(program)) return;
    const TextValue batch = folder + "\\" + RESTART_BATCH_NAME;
    const TextValue text = restart_batch_text(short_path_name(program), batch, seconds);
    // The batch file in the program folder is overwritten each time.
    if (text.empty() || !write_new_file(batch, text, CREATE_ALWAYS)) return;
    start_batch(folder, RESTART_BATCH_NAME);
    // After the batch starts, the process ends itself; the function returns only if that fails or
    // an earlier step failed.
    kill_own_process();
}

// Checks the source file first and reports a missing one in an error box; otherwise it reserves a
// backup file in the program folder and starts a uniquely named batch file from the temporary
// folder.
void replace_self_via_batch(const TextValue& source) {
    if (!file_exists(source)) {
        gui::message_box(REPLACE_SOURCE_MISSING_TEXT, {}, MB_ICONERROR);
        return;
    }
    ReplaceBatch batch;
    batch.source = source;
    batch.program = gui::program_directory() + "\\" + program_file_name();
    batch.process_id = GetCurrentProcessId();
    const TextValue folder = temp_directory();
    batch.backup = new_temporary_file();
    if (folder.empty() || batch.backup.empty()) return;
    // Held, without leave to delete, until this process has ended: the batch file waits for that.
    static HANDLE held_backup = INVALID_HANDLE_VALUE;
    // A second call closes the earlier hold first, so only the newest backup is held.
    if (held_backup != INVALID_HANDLE_VALUE) CloseHandle(held_backup);
    held_backup = CreateFileA(batch.backup.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held_backup == INVALID_HANDLE_VALUE) {
        // If the backup cannot be held, the reserved file is removed and no batch file is started.
        DeleteFileA(batch.backup.c_str());
        return;
    }
    // A name of its own, in a file nobody else made: an existing file is never written into.
    for (int attempt = 1; attempt <= BATCH_NAME_ATTEMPTS; ++attempt) {
        const TextValue name =
            "replace_" + std::to_string(batch.process_id) + "_" + std::to_string(attempt) + ".bat";
        // For process 4321 the names tried are replace_4321_1.bat, then _2, up to _100.
        batch.batch_path = folder + name;
        // The text is built again for each name, since it includes the batch file's own path.
        const TextValue text = replace_batch_text(batch);
        if (text.empty()) return;
        if (write_new_file(folder + name, text, CREATE_NEW)) {
            start_batch(folder, name);
            return;
        }
        // Only an existing name leads to another try; any other error ends the attempts.
        if (GetLastError() != ERROR_FILE_EXISTS) return;
    }
}

void remove_update_leftovers() {
    const TextValue folder = gui::program_directory();
    // The downloaded main program that a cut-short update left beside the program.
    delete_file(folder + "\\" + LEFTOVER_PROGRAM_NAME);
    const struct {
        TextValue folder;
        const char* prefix;
    } temporaries[] = {{folder, UPDATE_TEMPORARY_PREFIX}, {configure_folder(), LIST_TEMPORARY_PREFIX}};
    for (const auto& kind : temporaries) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((kind.folder + "\\" + kind.prefix + "*.tmp").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        do {
            // The pattern also matches short names: only the platform's own temporary names go.
            const bool file = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
            if (file && is_temporary_file_name(found.cFileName, kind.prefix)) {
                delete_file(kind.folder + "\\" + found.cFileName);
            }
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
}

// The self-update that the update window's "立即更新" button starts: every listed file is
// downloaded to a temporary file in the program folder, counted only when the whole announced
// body arrived with status 200 and its digest matches the list, and only then put in place in
// one step; the new program is put in place by a batch file once this process has ended, and the
// update ends with the end of the program.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/app/globals.h"
#include "player/web/types.h"

extern const char UPDATE_DONE_TEXT[];            // "成功"
extern const char UPDATE_FAILED_TEXT[];          // "失败"
extern const char UPDATE_FILE_FAILED_QUESTION[];
extern const char UPDATE_PROGRAM_FAILED_QUESTION[];
extern const char UPDATE_REPLACE_NOTICE[];
extern const char UPDATE_RESTART_NOTICE[];
extern const char REPLACE_SOURCE_MISSING_TEXT[];

// The tag of the program's own download; ordinary files have 0.
constexpr int32_t MAIN_PROGRAM_TAG = 999;

// The list the update reports to and the row of the download under way; the monitor thread
// reads both. The list is reached through its window, which serialises the changes and refuses
// them once the window is gone.
extern std::atomic<HWND> g_update_list;
extern std::atomic<int> g_download_row;

// One row of the update list, as the update reads it when it starts.
struct UpdateRow {
    TextValue path_name;  // column 1
    TextValue cloud_md5;  // column 2
    TextValue state;      // column 4
    TextValue type;       // column 5
    TextValue url;        // column 6
};

// The click of "立即更新": disables the button and runs the update on a thread of its own.
void on_update_now_button_click();

// The update over the rows read when it started; its states go to column 4 of the list window
// (none: nowhere). Ends the program, except where a test's shell lets ending return.
void run_update(const std::vector<UpdateRow>& rows, HWND list);

// Completes the task (a secure address, the folder's "\", the default header lines), queues a
// copy and downloads it on a thread of its own; with wait, returns when that has finished. The
// result is the 1-based number of the queued task in g_download_tasks.
int32_t download_file(DownloadTask& task, bool wait = false);
void download_worker(const std::shared_ptr<DownloadTask>& task);

// Every download's progress routine: column 4 of the row being downloaded shows the percentage.
void download_progress_callback(int32_t tag, int64_t total, int64_t done, int64_t elapsed_ms);
void on_download_progress(int32_t tag, int64_t total, int64_t done);

// True when the file's lower-case MD5 digest is exactly the list's.
bool verify_file_md5(const TextValue& cloud_md5, const TextValue& path);

// Creates the folders above the path that are missing; true when the parent folder exists.
bool ensure_parent_directory(const TextValue& path);

// The short (8.3) form of the path, or the path itself when there is none.
TextValue short_path_name(const TextValue& path);

// Ends the process of that id at once, with exit code 0.
bool kill_own_process(DWORD process_id = GetCurrentProcessId());

// The temporary folder, ending in "\".
TextValue temp_directory();

// Runs the batch file of that name in the folder, hidden and without waiting. The folder is
// the current folder and the name a bare one, so that no path goes through the command line,
// where "%" would be expanded.
void start_batch(const TextValue& folder, const TextValue& name);

// Restart.bat in the program folder starts the program again after the delay, and this process
// ends. Nothing happens when the program file is missing or the batch file cannot be written.
void restart_via_batch(int32_t seconds = 2);

// A batch file of a name of its own in the temporary folder waits until this process has ended,
// puts the source in place of the program and starts the program (see replace_batch_text). A
// missing source is reported instead.
void replace_self_via_batch(const TextValue& source);

// Removes what an update cut short leaves in the program folder: the downloaded program, the
// temporary files of the downloads and of the list files' saves. Run at every start.
void remove_update_leftovers();

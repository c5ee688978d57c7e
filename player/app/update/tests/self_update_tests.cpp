// The self-update's downloads and refusals inside the test process, against the local update
// service: progress in the state column, what counts as a complete download, addresses and
// paths the update refuses, and the missing replacement. What ends or replaces the process is
// tested on the real program (self_update_process_tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/tests/player_process.h"
#include "player/app/update/self_update_text.h"
#include "player/app/update/self_update.h"
#include "player/app/update/tests/probes.h"
#include "player/app/update/update_files.h"
#include "player/web/system.h"
#include "player/web/tests/update_service_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Message boxes answered with a preset button; ending the program returns, and is counted.
class AnsweringShell : public gui::Shell {
public:
    struct Box {
        gui::Text text;
        UINT type;
    };
    int answer = IDNO;
    std::vector<Box> boxes;
    std::vector<int> endings;

    int message_box(HWND, const gui::Text& text, const gui::Text&, UINT type) override {
        boxes.push_back({text, type});
        return answer;
    }
    void beep() override {}
    void end_program(int exit_code) override { endings.push_back(exit_code); }
};

std::vector<std::string> g_state_texts;

// Records every text written into the state column before the list takes it.
LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR, DWORD_PTR) {
    if (message == LVM_SETITEMTEXTA) {
        const auto* item = reinterpret_cast<const LVITEMA*>(lparam);
        if (item->iSubItem == forms::UPDATE_COLUMN_STATE) g_state_texts.push_back(item->pszText);
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string md5_of(const std::string& text) { return md5_text(ByteArray(text.begin(), text.end())); }

class SelfUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(update_service::trust());
        if (!g_download_tasks) g_download_tasks = new std::vector<std::shared_ptr<DownloadTask>>();
        gui::set_shell(&shell);
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        scenario = update_service::unique_name(test);
        // The folder's name ends in 錦, whose second byte is 0x5C: every download goes through it.
        folder = temp_directory() + scenario + "錦";
        CreateDirectoryA(folder.c_str(), nullptr);
        list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 400, 200, nullptr, nullptr,
                               nullptr, nullptr);
        for (int column = 0; column <= forms::UPDATE_COLUMN_URL; ++column) {
            LVCOLUMNA definition = {};
            definition.mask = LVCF_WIDTH;
            definition.cx = 50;
            SendMessageA(list, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&definition));
        }
        LVITEMA row = {};
        row.mask = LVIF_TEXT;
        row.pszText = const_cast<char*>("1");
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&row));
        SetWindowSubclass(list, recording_procedure, 1, 0);
        g_state_texts.clear();
        g_update_list = list;
        g_download_row = 0;
    }
    void TearDown() override {
        g_update_list = nullptr;
        DestroyWindow(list);
        gui::set_shell(nullptr);
    }

    std::string url(const std::string& id, const char* listener = "update") const {
        return update_service::base(scenario, listener) + "/files/" + id;
    }

    // Downloads into the scratch folder; true when the download counts as complete.
    bool download(const std::string& id, const std::string& headers = {}, const std::string& address = {}) {
        DownloadTask task;
        task.directory = folder;
        task.file_name = id;
        task.url = address.empty() ? url(id) : address;
        task.headers = headers;
        task.progress_callback = download_progress_callback;
        const int32_t number = download_file(task, true);
        EXPECT_EQ(task.directory, folder + "\\");
        return (*g_download_tasks)[number - 1]->complete;
    }

    AnsweringShell shell;
    std::string scenario;
    std::string folder;
    HWND list = nullptr;
};

TEST_F(SelfUpdateTest, TheStateColumnShowsTheProgress) {
    std::string body(8000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    update_service::write_served_file(scenario + ".bin", body);
    update_service::write_scenario(scenario, R"({"files":{"p":{"file":")" + scenario + R"(.bin","pause":[5120,400]}}})");
    EXPECT_TRUE(download("p", "Referer=/"));
    EXPECT_TRUE(read_whole_file(folder + "\\p") == body);
    // 5120 of 8000 bytes, then the final report; the column is written on this thread's list.
    std::vector<std::string> distinct;
    for (const std::string& text : g_state_texts) {
        if (distinct.empty() || distinct.back() != text) distinct.push_back(text);
    }
    EXPECT_THAT(distinct, ElementsAre("64%", "100%"));

    // The line that is no header stays out; the default lines and no token go out.
    const auto requests = update_service::requests(scenario);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Referer"), "");
    EXPECT_EQ(requests[0].header("Referer=/"), "");
    EXPECT_EQ(requests[0].header("Accept"), "*/*");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[0].header("User-Agent"), "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0");
    EXPECT_EQ(requests[0].header("token"), "");

    g_state_texts.clear();
    on_download_progress(0, 1000, 640);
    on_download_progress(0, 1000, 1000);
    on_download_progress(0, 30000000, 29999999);  // beyond what a 32-bit product holds
    EXPECT_THAT(g_state_texts, ElementsAre("64%", "100%", "99%"));
}

TEST_F(SelfUpdateTest, OnlyAWholeAnswerOfStatus200CountsAsComplete) {
    update_service::write_scenario(scenario, R"({"files":{
        "whole":{"text":"0123456789"},
        "token":{"text":"0123456789","token":"wbqf"},
        "missing":{"status":404,"text":"not here"},
        "cut":{"text":"0123456789","cut":4},
        "longer":{"text":"0123456789","length":20},
        "no_length":{"text":"0123456789","length":null},
        "empty":{"text":""},
        "refused":{"text":"0123456789","token":"other"}}})");
    struct Case {
        const char* id;
        const char* headers;
        bool complete;
    };
    const Case cases[] = {
        {"whole", "", true},           {"token", "token:wbqf", true},
        {"missing", "", false},        {"cut", "", false},
        {"longer", "", false},         {"no_length", "", false},
        {"empty", "", false},          {"refused", "token:wbqf", false},
        {"token", "token=wbqf", false},  // not a header: the token is not sent at all
    };
    for (const Case& c : cases) EXPECT_EQ(download(c.id, c.headers), c.complete) << c.id << " " << c.headers;
}

TEST_F(SelfUpdateTest, OnlySecureAddressesAreAsked) {
    update_service::write_scenario(scenario, R"({"files":{"a":{"text":"new a"}}})");
    const std::string port = std::to_string(update_service::port("update"));
    EXPECT_TRUE(download("a", "", "127.0.0.1:" + port + "/" + scenario + "/files/a"));  // https put in front
    EXPECT_FALSE(download("a", "", url("a", "plain")));
    EXPECT_FALSE(download("a", "", "ftp://127.0.0.1/" + scenario + "/files/a"));
    EXPECT_EQ(update_service::requests(scenario).size(), 1u);
}

TEST_F(SelfUpdateTest, ARecordOutsideTheProgramFolderIsNeverDownloaded) {
    update_service::write_scenario(scenario, R"({"files":{"s":{"text":"overwritten"}}})");
    const std::string sentinel_name = "sentinel_" + scenario + ".txt";
    const std::string sentinel = gui::program_directory() + "\\..\\" + sentinel_name;
    { std::ofstream(sentinel, std::ios::binary) << "untouched"; }
    const struct {
        std::string path_name;
        std::string address;
    } rows[] = {
        {"\\..\\" + sentinel_name, url("s")},
        {"\\a\\..\\..\\x.txt", url("s")},
        {"\\CON.txt", url("s")},
        {"\\new.txt", url("s", "plain")},  // a safe path, but no secure address
    };
    for (const auto& row : rows) {
        shell.boxes.clear();
        shell.endings.clear();
        g_state_texts.clear();
        run_update({{row.path_name, md5_of("overwritten"), "", "", row.address}}, list);
        EXPECT_THAT(g_state_texts, ElementsAre("失败")) << row.path_name;
        ASSERT_EQ(shell.boxes.size(), 1u);
        EXPECT_EQ(shell.boxes[0].text, "更新文件失败，是否重新启动程序？");
        EXPECT_EQ(shell.boxes[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
        EXPECT_THAT(shell.endings, ElementsAre(0));  // No ends the program
    }
    EXPECT_THAT(update_service::requests(scenario), IsEmpty());
    EXPECT_EQ(read_whole_file(sentinel), "untouched");
    EXPECT_EQ(GetFileAttributesA((gui::program_directory() + "\\new.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(sentinel.c_str());
}

TEST_F(SelfUpdateTest, ARowAlreadyDoneIsNotDownloadedAgain) {
    update_service::write_scenario(scenario, R"({"files":{"done":{"text":"new"}}})");
    run_update({{"\\done.txt", md5_of("new"), "成功", "", url("done")},
                {"\\refused.txt", md5_of("new"), "", "", url("done", "plain")}},
               list);
    EXPECT_THAT(update_service::requests(scenario), IsEmpty());
    EXPECT_THAT(g_state_texts, ElementsAre("失败"));  // the second row's
    EXPECT_EQ(g_download_row, 1);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "更新文件失败，是否重新启动程序？");
}

TEST_F(SelfUpdateTest, AMissingReplacementIsReportedAndNothingIsStarted) {
    replace_self_via_batch(folder + "\\临时主程序");
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, "替换自身失败，原因：用于替换的文件不存在！");
    EXPECT_EQ(shell.boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((temp_directory() + "replace_" + std::to_string(GetCurrentProcessId()) + "_*.bat").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
}

TEST_F(SelfUpdateTest, FoldersDigestsAndShortPaths) {
    EXPECT_TRUE(ensure_parent_directory(folder + "\\a\\b\\c.txt"));
    EXPECT_TRUE(is_directory(folder + "\\a\\b"));
    // The parent is the folder before the last "\", even where the name occurs earlier.
    EXPECT_TRUE(ensure_parent_directory(folder + "\\c.txt\\d\\c.txt"));
    EXPECT_TRUE(is_directory(folder + "\\c.txt\\d"));
    // The 0x5C inside 錦 is no separator: no folder is made of the name before it.
    const std::string named = folder + "\\named";
    EXPECT_TRUE(ensure_parent_directory(named + "\\錦\\a錦.txt"));
    EXPECT_THAT(files_matching(named, "*"), ElementsAre("錦"));
    EXPECT_THAT(files_matching(named + "\\錦", "*"), IsEmpty());

    const std::string file = folder + "\\a\\b\\c.txt";
    { std::ofstream(file, std::ios::binary) << "digest me"; }
    const std::string digest = md5_of("digest me");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_file_md5(digest, file));
    EXPECT_FALSE(verify_file_md5(upper, file));
    EXPECT_FALSE(verify_file_md5(md5_of(""), folder + "\\missing.txt"));

    EXPECT_EQ(short_path_name(folder + "\\missing.txt"), folder + "\\missing.txt");
    const std::string short_form = short_path_name(file);
    EXPECT_FALSE(short_form.empty());
    EXPECT_EQ(read_whole_file(short_form), "digest me");
    EXPECT_EQ(temp_directory().back(), '\\');
}

// The batch files under the system's command processor, in a folder whose name holds Chinese
// characters, spaces and "%" and ends in 錦, whose second byte is 0x5C: the program they start is
// a copy of the system's notepad, found afterwards by its path.
class BatchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp_directory() + "批处理 100%PATH% " + std::to_string(GetCurrentProcessId()) + " 錦";
        CreateDirectoryA(folder.c_str(), nullptr);
        char windows[MAX_PATH] = {};
        GetSystemDirectoryA(windows, MAX_PATH);
        system_folder = windows;
        program = folder + "\\program.exe";
    }
    void TearDown() override { end_programs_in(folder); }

    // The process that runs the program file, once one does; 0 when none does in time.
    static DWORD started_program(const std::string& program, DWORD milliseconds) {
        for (DWORD waited = 0; waited < milliseconds; waited += 100) {
            const std::vector<DWORD> running = processes_running(program);
            if (!running.empty()) return running.front();
            Sleep(100);
        }
        return 0;
    }
    static bool wait_gone(const std::string& path, DWORD milliseconds) {
        for (DWORD waited = 0; waited < milliseconds && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
             waited += 100) {
            Sleep(100);
        }
        return GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    }
    // The command processor that runs the batch file of that name; 0 when none does in time.
    static DWORD batch_processor(const std::string& batch_name, DWORD milliseconds) {
        for (DWORD waited = 0; waited < milliseconds; waited += 100) {
            for (DWORD id : processes_running(std::string())) {
                if (read_process_parameters(id).command_line.find(batch_name) != std::string::npos) return id;
            }
            Sleep(100);
        }
        return 0;
    }
    // A long pause of the system's ping, which inherits the handles it may. Detached: a console
    // made for it would inherit them too, and outlive it.
    PROCESS_INFORMATION start_pause(bool inherit) const {
        std::string command = "ping.exe -n 120 127.0.0.1";
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        EXPECT_TRUE(CreateProcessA((system_folder + "\\ping.exe").c_str(), &command[0], nullptr, nullptr, inherit,
                                   DETACHED_PROCESS, nullptr, nullptr, &startup, &process));
        return process;
    }

    std::string folder;
    std::string system_folder;
    std::string program;
};

TEST_F(BatchFileTest, ReplaceBatchWaitsForTheProgramPutsTheNewOneInPlaceAndStartsIt) {
    // The program holds its backup file open until it has ended. Here a pause of ping stands in
    // for it: with that file's handle it is the program still running; without it, it is another
    // process that took the id of the program, which has ended.
    struct Case {
        const char* name;
        bool running;         // the stand-in holds the backup file
        int kill_after;       // seconds the batch file gives the program to end
        bool new_held;        // the new program is held open, as a scanner may: it cannot be moved
        bool pause_survives;  // the process of the program's id is still there afterwards
        bool new_in_place;
    };
    const Case cases[] = {
        {"id taken by another process", false, 1, false, true, true},
        {"program ends while waited for", true, 60, false, false, true},
        {"program does not end in time", true, 1, false, false, true},
        {"new program cannot be moved", false, 1, true, true, false},
    };
    const std::string old_program = read_whole_file(system_folder + "\\notepad.exe");
    const std::string new_program = old_program + "\r\nnew build\r\n";
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = folder + "\\" + std::to_string(++number) + " 錦";
        CreateDirectoryA(dir.c_str(), nullptr);
        ReplaceBatch batch;
        batch.source = dir + "\\临时主程序";
        batch.program = dir + "\\program.exe";
        batch.backup = dir + "\\upd1.tmp";
        write_file(batch.source, new_program);
        write_file(batch.program, old_program);
        write_file(batch.backup, "");

        SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
        HANDLE backup = CreateFileA(batch.backup.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    c.running ? &inherited : nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(backup, INVALID_HANDLE_VALUE);
        const PROCESS_INFORMATION pause = start_pause(c.running);
        CloseHandle(backup);  // held by the stand-in alone, or by nobody
        HANDLE held = c.new_held ? CreateFileA(batch.source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, 0, nullptr)
                                 : INVALID_HANDLE_VALUE;

        batch.process_id = pause.dwProcessId;
        batch.kill_after_seconds = c.kill_after;
        const std::string name =
            "replace_test_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(number) + ".bat";
        // Started elsewhere, as from the temporary folder.
        batch.batch_path = folder + "\\" + name;
        write_file(batch.batch_path, replace_batch_text(batch));
        start_batch(folder, name);

        if (c.running && c.kill_after >= 60) {
            // It waits, and its command processor runs no AutoRun command of the user's.
            const DWORD processor = batch_processor(name, 30000);
            ASSERT_NE(processor, 0u);
            EXPECT_THAT(read_process_parameters(processor).command_line, HasSubstr(" /d /c "));
            EXPECT_TRUE(read_whole_file(batch.program) == old_program);
            TerminateProcess(pause.hProcess, 0);  // the program ends
        }
        const DWORD started = started_program(batch.program, 60000);
        ASSERT_NE(started, 0u);
        EXPECT_TRUE(wait_gone(batch.batch_path, 30000));
        EXPECT_EQ(WaitForSingleObject(pause.hProcess, 0) == WAIT_TIMEOUT, c.pause_survives);
        EXPECT_TRUE(read_whole_file(batch.program) == (c.new_in_place ? new_program : old_program));
        EXPECT_EQ(GetFileAttributesA(batch.source.c_str()) != INVALID_FILE_ATTRIBUTES, !c.new_in_place);
        EXPECT_EQ(GetFileAttributesA(batch.backup.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(_stricmp(read_process_parameters(started).current_folder.c_str(), (dir + "\\").c_str()), 0)
            << read_process_parameters(started).current_folder;

        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        TerminateProcess(pause.hProcess, 0);
        CloseHandle(pause.hThread);
        CloseHandle(pause.hProcess);
        end_programs_in(dir);
    }
}

TEST_F(BatchFileTest, RestartBatchStartsTheProgramAndDeletesItself) {
    ASSERT_TRUE(CopyFileA((system_folder + "\\notepad.exe").c_str(), program.c_str(), FALSE));
    const std::string batch = folder + "\\Restart.bat";
    { std::ofstream(batch, std::ios::binary) << restart_batch_text(short_path_name(program), batch, 1); }
    start_batch(folder, "Restart.bat");
    EXPECT_NE(started_program(program, 30000), 0u);
    EXPECT_TRUE(wait_gone(batch, 30000));
}

}  // namespace

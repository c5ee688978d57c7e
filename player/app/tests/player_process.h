// player.exe started as its own process in a scratch program folder, and what a test reads of
// its windows from outside: top-level windows by caption, controls by their place in the form,
// their texts and the rows of their lists.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"

// A text of the code page as UTF-16, and back.
inline std::wstring wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring converted(static_cast<size_t>(std::max(length, 1)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &converted[0], length);
    converted.pop_back();
    return converted;
}

inline std::string narrow(const std::wstring& text) {
    const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(std::max(length, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &converted[0], length, nullptr, nullptr);
    converted.pop_back();
    return converted;
}

// Removes a folder with everything in it, whatever the names.
inline void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                remove_tree(path);
            } else {
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

// A fresh folder holding copies of the named files of the test program's folder.
inline std::string make_program_folder(const std::string& name, std::initializer_list<const char*> files) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string folder = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
    // An earlier test process of the same id (Wine hands ids out again) may have left one.
    remove_tree(wide(folder));
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* file : files) {
        std::string from = gui::program_directory() + "\\" + file;
        CopyFileA(from.c_str(), (folder + "\\" + file).c_str(), FALSE);
    }
    return folder;
}

inline std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// The file's size, or -1 when it is not there. Asked without opening the file: a test that polls
// a file the program replaces must not hold it open, as the replacement then fails under Wine
// (whatever the sharing asked).
inline long long file_size(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<long long>((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

struct Child {
    PROCESS_INFORMATION process = {};
    bool started = false;

    // Starts the program; with a box log its message boxes are written there instead of shown,
    // with a journal file the stand-in engine writes its calls there.
    Child(const std::string& folder, const std::string& box_log, const std::string& journal = {}) {
        SetEnvironmentVariableA("GUI_MESSAGE_LOG", box_log.empty() ? nullptr : box_log.c_str());
        SetEnvironmentVariableA("STAND_IN_JOURNAL", journal.empty() ? nullptr : journal.c_str());
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        std::string command = "\"" + folder + "\\player.exe\"";
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                 &startup, &process) != FALSE;
        SetEnvironmentVariableA("GUI_MESSAGE_LOG", nullptr);
        SetEnvironmentVariableA("STAND_IN_JOURNAL", nullptr);
    }
    ~Child() {
        if (!started) return;
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);  // its files are free once it has gone
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD id() const { return process.dwProcessId; }
    DWORD wait_exit(DWORD milliseconds) {
        if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

// A visible top-level window the test accepts, given the window and its process id; nullptr
// when none shows in time. The process id of the window found goes to process_id.
inline HWND find_any_top_window_if(const std::function<bool(HWND, DWORD)>& accepts, DWORD milliseconds,
                                   DWORD* process_id = nullptr) {
    struct Search {
        const std::function<bool(HWND, DWORD)>* accepts;
        HWND found;
        DWORD owner;
    };
    DWORD start = GetTickCount();
    do {
        Search search = {&accepts, nullptr, 0};
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                if (!IsWindowVisible(hwnd) || !(*s->accepts)(hwnd, owner)) return TRUE;
                s->found = hwnd;
                s->owner = owner;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            if (process_id) *process_id = search.owner;
            return search.found;
        }
        Sleep(50);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

// A visible top-level window of the process that the test accepts; nullptr when none shows
// in time.
inline HWND find_top_window_if(DWORD process_id, const std::function<bool(HWND)>& accepts, DWORD milliseconds) {
    return find_any_top_window_if(
        [process_id, &accepts](HWND hwnd, DWORD owner) { return owner == process_id && accepts(hwnd); },
        milliseconds);
}

inline std::string window_caption(HWND hwnd) {
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

inline HWND find_top_window(DWORD process_id, const std::string& caption, DWORD milliseconds) {
    return find_top_window_if(
        process_id, [&caption](HWND hwnd) { return window_caption(hwnd) == caption; }, milliseconds);
}

inline HWND find_class_window(DWORD process_id, const std::string& class_name, DWORD milliseconds) {
    return find_top_window_if(
        process_id,
        [&class_name](HWND hwnd) {
            char name[64] = {};
            GetClassNameA(hwnd, name, sizeof(name));
            return class_name == name;
        },
        milliseconds);
}

// The visible top-level window of the program's main form.
inline HWND find_main_window(DWORD process_id, DWORD milliseconds) {
    return find_top_window(process_id, forms::main_window_form().caption, milliseconds);
}

// The program file of an open process, empty when it cannot be read.
inline std::string process_program_of(HANDLE process) {
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof(path);
    return QueryFullProcessImageNameA(process, 0, path, &size) ? std::string(path, size) : std::string();
}

// The program file a process runs; empty when it cannot be read.
inline std::string process_program(DWORD process_id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (!process) return {};
    std::string path = process_program_of(process);
    CloseHandle(process);
    return path;
}

// A visible top-level window with that caption of any process, other than `except`, that runs
// the program file; waits up to the time given. Its process id goes to process_id.
inline HWND find_program_window(const std::string& program, const std::string& caption, DWORD milliseconds,
                                DWORD except, DWORD* process_id) {
    return find_any_top_window_if(
        [&](HWND hwnd, DWORD owner) {
            return owner != except && window_caption(hwnd) == caption &&
                   _stricmp(process_program(owner).c_str(), program.c_str()) == 0;
        },
        milliseconds, process_id);
}

// The ids of the processes whose program file's path starts with the prefix (case ignored).
inline std::vector<DWORD> processes_running(const std::string& prefix) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
        if (_strnicmp(process_program(entry.th32ProcessID).c_str(), prefix.c_str(), prefix.size()) == 0) {
            found.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}

// Ends every process that runs a program file inside the folder, and waits for each. Each is
// opened before its program is read: an id taken from the list may already belong to another
// process (the system hands out the ids of ended processes again at once), and ending that one
// would end another test's program.
inline void end_programs_in(const std::string& folder) {
    const std::string prefix = folder + "\\";
    for (DWORD id : processes_running(prefix)) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process) continue;
        if (_strnicmp(process_program_of(process).c_str(), prefix.c_str(), prefix.size()) == 0) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
        }
        CloseHandle(process);
    }
}

// The native control of a component: the runtime numbers controls by their place in the form.
inline HWND find_control(HWND window, gui::ObjectId id, const gui::FormDef& form = forms::main_window_form()) {
    const auto& components = form.components;
    for (size_t i = 0; i < components.size(); ++i) {
        if (components[i].id != id) continue;
        struct Search {
            int control_id;
            HWND found;
        } search = {static_cast<int>(i) + 1, nullptr};
        EnumChildWindows(
            window,
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                if (GetDlgCtrlID(hwnd) != s->control_id) return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    return nullptr;
}

// The main window's rectangle once start-up has centred it, which it does last.
inline RECT settled_main_window(HWND window) {
    RECT area = {};
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(50)) {
        GetWindowRect(window, &area);
        if (area.left == (GetSystemMetrics(SM_CXSCREEN) - (area.right - area.left)) / 2) break;
    }
    return area;
}

// A control's text through WM_GETTEXT, which the system carries between processes.
inline std::string control_text(HWND control) {
    std::string text(65536, '\0');
    LRESULT length = SendMessageA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(static_cast<size_t>(length));
    return text;
}

// Every cell of a list view of another process, row by row: the item requests go through
// memory of that process.
inline std::vector<std::vector<std::string>> list_rows(HWND list, int columns) {
    std::vector<std::vector<std::string>> rows;
    DWORD owner = 0;
    GetWindowThreadProcessId(list, &owner);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
    if (!process) return rows;
    constexpr size_t TEXT_SIZE = 1024;
    char* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMA) + TEXT_SIZE, MEM_COMMIT, PAGE_READWRITE));
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; remote && row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) {
            LVITEMA item = {};
            item.iSubItem = column;
            item.pszText = remote + sizeof(LVITEMA);
            item.cchTextMax = TEXT_SIZE;
            WriteProcessMemory(process, remote, &item, sizeof(item), nullptr);
            SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote));
            char text[TEXT_SIZE] = {};
            ReadProcessMemory(process, remote + sizeof(LVITEMA), text, TEXT_SIZE - 1, nullptr);
            cells.push_back(text);
        }
        rows.push_back(cells);
    }
    if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return rows;
}

// player.exe started as its own process in a scratch program folder, and what a test reads of
// its windows from outside: top-level windows by caption, controls by their place in the form,
// their texts and the rows of their lists.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"

// A fresh folder holding copies of the named files of the test program's folder.
inline std::string make_program_folder(const std::string& name, std::initializer_list<const char*> files) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string folder = std::string(temp) + name + "_" + std::to_string(GetCurrentProcessId());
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

// A visible top-level window of the process that the test accepts; nullptr when none shows
// in time.
inline HWND find_top_window_if(DWORD process_id, const std::function<bool(HWND)>& accepts, DWORD milliseconds) {
    struct Search {
        DWORD process_id;
        const std::function<bool(HWND)>* accepts;
        HWND found;
    };
    DWORD start = GetTickCount();
    do {
        Search search = {process_id, &accepts, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                if (owner != s->process_id || !IsWindowVisible(hwnd) || !(*s->accepts)(hwnd)) return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    } while (GetTickCount() - start < milliseconds);
    return nullptr;
}

inline HWND find_top_window(DWORD process_id, const std::string& caption, DWORD milliseconds) {
    return find_top_window_if(
        process_id,
        [&caption](HWND hwnd) {
            char text[256] = {};
            GetWindowTextA(hwnd, text, sizeof(text));
            return caption == text;
        },
        milliseconds);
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

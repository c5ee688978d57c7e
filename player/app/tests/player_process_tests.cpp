// player.exe as its own process: a missing engine library ends in the fatal box and exit code
// -1; the close button writes the window size and ends with 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/gui/gui.h"
#include "player/app/forms.h"

namespace {

// A fresh folder holding copies of the named files of the test program's folder.
std::string make_program_folder(const char* name, std::initializer_list<const char*> files) {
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

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

struct Child {
    PROCESS_INFORMATION process = {};
    bool started = false;

    // Starts the program with message boxes written to the log instead of shown.
    Child(const std::string& folder, const std::string& box_log) {
        SetEnvironmentVariableA("GUI_MESSAGE_LOG", box_log.c_str());
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        std::string command = "\"" + folder + "\\player.exe\"";
        started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                                 &startup, &process) != FALSE;
        SetEnvironmentVariableA("GUI_MESSAGE_LOG", nullptr);
    }
    ~Child() {
        if (!started) return;
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    DWORD wait_exit(DWORD milliseconds) {
        if (WaitForSingleObject(process.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process.hProcess, &code);
        return code;
    }
};

struct WindowSearch {
    DWORD process_id;
    HWND found;
};

// The visible top-level window of the program's main form.
HWND find_main_window(DWORD process_id, DWORD milliseconds) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        WindowSearch search = {process_id, nullptr};
        EnumWindows(
            [](HWND hwnd, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<WindowSearch*>(data);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                char caption[256] = {};
                GetWindowTextA(hwnd, caption, sizeof(caption));
                if (owner == s->process_id && IsWindowVisible(hwnd) &&
                    std::string(caption) == forms::main_window_form().caption) {
                    s->found = hwnd;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        Sleep(50);
    }
    return nullptr;
}

// The native control of a component: the runtime numbers controls by their place in the form.
HWND find_control(HWND window, gui::ObjectId id) {
    const auto& components = forms::main_window_form().components;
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

TEST(PlayerProcess, MissingEngineLibraryEndsInTheFatalBoxAndExitCodeMinusOne) {
    std::string folder = make_program_folder("player_no_engine", {"player.exe"});
    std::string box_log = folder + "\\boxes.txt";
    DeleteFileA(box_log.c_str());
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.wait_exit(60000), static_cast<DWORD>(-1));
    std::string boxes = read_file(box_log);
    EXPECT_NE(boxes.find("运行时出错!\r\n"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("错误信息：无法找到指定DLL库文件“APlayerCaller.dll”中的输出命令“APlayer_Create”"),
              std::string::npos)
        << boxes;
    EXPECT_EQ(find_main_window(child.process.dwProcessId, 0), nullptr);
}

TEST(PlayerProcess, CloseButtonWritesTheWindowSizeAndEndsWithZero) {
    std::string folder = make_program_folder("player_close", {"player.exe", "APlayerCaller.dll"});
    std::string ini = folder + "\\Configure\\配置.ini";
    DeleteFileA(ini.c_str());
    Child child(folder, folder + "\\boxes.txt");
    ASSERT_TRUE(child.started);
    HWND window = find_main_window(child.process.dwProcessId, 60000);
    ASSERT_NE(window, nullptr);
    // Start-up takes the stored size and centres the window last.
    RECT area = {};
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(50)) {
        GetWindowRect(window, &area);
        if (area.left == (GetSystemMetrics(SM_CXSCREEN) - (area.right - area.left)) / 2) break;
    }
    HWND close = find_control(window, forms::超级按钮_关闭);
    ASSERT_NE(close, nullptr);
    PostMessageA(close, BM_CLICK, 0, 0);
    EXPECT_EQ(child.wait_exit(30000), 0u);
    char value[64] = {};
    GetPrivateProfileStringA("窗口", "宽度", "", value, sizeof(value), ini.c_str());
    EXPECT_EQ(std::string(value), std::to_string(area.right - area.left));
    GetPrivateProfileStringA("窗口", "高度", "", value, sizeof(value), ini.c_str());
    EXPECT_EQ(std::string(value), std::to_string(area.bottom - area.top));
}

}  // namespace

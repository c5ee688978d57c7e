// A scratch program folder with player.exe and the engine, a settings file naming the update
// service, a sentinel file beside the folder, and the two windows of the running program.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "player/app/forms.h"
#include "player/app/tests/player_process.h"
#include "player/web/tests/update_service_fixture.h"
#include "player/app/update/update_files.h"

// A click of the left button at a point of the screen, as a user's.
inline void click_at(POINT at) {
    SetCursorPos(at.x, at.y);
    INPUT inputs[2] = {};
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// A user's click in the middle of a window or control.
inline void click_middle(HWND window) {
    RECT outer = {};
    GetWindowRect(window, &outer);
    click_at({(outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2});
}

// Keys a user presses together, as the keyboard sends them: down in turn, up in reverse.
inline void press_keys(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class UpdateProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(update_service::trust());
        // The program folder lies inside a parent of its own, beside the sentinel file and the
        // log of message boxes.
        parent = make_program_folder("update_" + test_stem(), {});
        folder = parent + "\\" + program_folder_name();
        CreateDirectoryA(folder.c_str(), nullptr);
        CreateDirectoryA((folder + "\\Configure").c_str(), nullptr);
        for (const char* file : {"player.exe", "APlayerCaller.dll"}) {
            CopyFileA((gui::program_directory() + "\\" + file).c_str(), (folder + "\\" + file).c_str(), FALSE);
        }
        sentinel = parent + "\\sentinel.txt";
        write_file(sentinel, "untouched");
        box_log = parent + "\\boxes.txt";
        DeleteFileA(box_log.c_str());
    }

    // The test's name as a file or scenario name: a parameterised test's "/" becomes "_".
    static std::string test_stem() {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) c = c == '/' ? '_' : c;
        return name;
    }

    // The name of the program folder inside its parent.
    virtual std::string program_folder_name() const { return "program"; }

    // The settings file names the service (none when the base is empty).
    void configure(const std::string& base) {
        const std::string ini = folder + "\\Configure\\配置.ini";
        WritePrivateProfileStringA("服务", "UPDATE_SERVICE_BASE", base.c_str(), ini.c_str());
    }

    HWND main_window(const Child& child, DWORD milliseconds) {
        return find_top_window(child.id(), forms::main_window_form().caption, milliseconds);
    }
    HWND update_window(const Child& child, DWORD milliseconds) {
        return find_top_window(child.id(), forms::update_check_window_form().caption, milliseconds);
    }
    // True once no UpdateCheckWindow of the program is left, shown or hidden: start-up loads it
    // hidden before the main window shows, and the check closes it when it offers nothing.
    bool update_window_closed(const Child& child, DWORD milliseconds) {
        const std::string caption = forms::update_check_window_form().caption;
        for (const DWORD start = GetTickCount();; Sleep(50)) {
            struct Search {
                DWORD process;
                const std::string* caption;
                bool found;
            } search = {child.id(), &caption, false};
            EnumWindows(
                [](HWND hwnd, LPARAM data) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(data);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(hwnd, &owner);
                    s->found = owner == s->process && window_caption(hwnd) == *s->caption;
                    return !s->found;
                },
                reinterpret_cast<LPARAM>(&search));
            if (!search.found) return true;
            if (GetTickCount() - start >= milliseconds) return false;
        }
    }

    // An offered update: its window over the main window, which owns it and stays shown under it
    // without taking input.
    static void expect_over_held_main_window(HWND update, HWND main) {
        ASSERT_NE(update, nullptr);
        ASSERT_NE(main, nullptr);
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_FALSE(IsWindowEnabled(main));
        EXPECT_EQ(GetWindow(update, GW_OWNER), main);
        EXPECT_TRUE(lies_above(update, main));
    }

    // True when the first window is above the second in the order of top-level windows.
    static bool lies_above(HWND upper, HWND lower) {
        for (HWND next = GetWindow(upper, GW_HWNDNEXT); next; next = GetWindow(next, GW_HWNDNEXT)) {
            if (next == lower) return true;
        }
        return false;
    }

    // The active window of the thread that owns the window (other programs on the display do not
    // change it).
    static HWND active_window_of(HWND window) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.hwndActive : nullptr;
    }

    HWND control(HWND window, gui::ObjectId id) {
        return find_control(window, id, forms::update_check_window_form());
    }

    std::string own_digest() { return file_md5(folder + "\\player.exe"); }
    static std::string md5_of(const std::string& text) { return md5_text(ByteArray(text.begin(), text.end())); }

    std::string parent;
    std::string folder;
    std::string sentinel;
    std::string box_log;
};

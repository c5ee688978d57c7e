// A scratch program folder with player.exe and the engine, a settings file naming the update
// service, a sentinel file beside the folder, and the two windows of the running program; an
// offered update's window with its log button; a user's clicks and keys.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "player/app/forms.h"
#include "player/app/tests/player_process.h"
#include "player/web/tests/update_service_fixture.h"
#include "player/app/update/update_files.h"
#include "player/app/update/update_window.h"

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

// The program's requests end at this time-out.
constexpr ULONGLONG TIME_OUT_MS = 15000;
// A failure ends within this of the request (see HostileCase::allowed_ms).
constexpr ULONGLONG PROMPT_MS = 2000;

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

// An offered update's window, its log button and what the test reads of them.
class OfferedUpdate : public UpdateProcess {
protected:
    // The reply to the check: one file to update, so the window shows.
    static constexpr const char* OFFER = R"({"json":{"state":1,"list":[{"pathName":"/missing.txt","url":"u","md5":"00"}]}})";

    static std::string scenario_text(const std::string& check, const std::string& log = {}) {
        return "{\"check\":" + check + (log.empty() ? "" : ",\"log\":" + log) + "}";
    }

    // A message box as the box log holds it.
    static std::string box(const std::string& text) { return "[" + std::string(TIP_CAPTION) + "]\n" + text + "\n"; }

    // Starts the program against the base and waits for the offer's window.
    void start(const std::string& base) {
        configure(base);
        child = std::make_unique<Child>(folder, box_log);
        ASSERT_TRUE(child->started);
        window = update_window(*child, 60000);
        ASSERT_NE(window, nullptr);
        button = control(window, forms::按钮_查看);
        notes = control(window, forms::编辑框_更新内容);
    }

    // Clicks the log button, which shows the log box and fetches the log, and waits at most the
    // time given for the outcome: a new message box, or the log's text in the box (its length
    // given). The boxes' texts and the milliseconds it took come back.
    std::string fetch_log(DWORD milliseconds, size_t log_length, ULONGLONG& took) {
        const size_t boxes = read_file(box_log).size();
        SendMessageTimeoutA(notes, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""), SMTO_ABORTIFHUNG, 5000, nullptr);
        const ULONGLONG started = GetTickCount64();
        PostMessageA(button, BM_CLICK, 0, 0);
        std::string shown;
        for (;;) {
            shown = read_file(box_log).substr(boxes);
            DWORD_PTR length = 0;
            SendMessageTimeoutA(notes, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length);
            if (!shown.empty() || (log_length > 0 && length == log_length)) break;
            if (GetTickCount64() - started >= milliseconds) break;
            Sleep(20);
        }
        took = GetTickCount64() - started;
        return shown;
    }

    // Which window is in front, for a failure's message: its caption and whether it is the
    // program's.
    std::string front_window() const {
        const HWND front = GetForegroundWindow();
        if (!front) return "no window in front";
        DWORD owner = 0;
        GetWindowThreadProcessId(front, &owner);
        return "in front: \"" + window_caption(front) + "\"" +
               (child && owner == child->id() ? ", the program's" : ", another program's");
    }

    // Brings the window in front, as the user does before clicking or typing into it, and waits
    // until the display has it there: keys go to the window in front, and a click on another
    // program's window in front goes to that. Empty once it is there; else which window is.
    std::string bring_to_front(HWND target) const {
        for (int i = 0; i < 100; ++i) {
            if (GetForegroundWindow() == target) return {};
            SetForegroundWindow(target);
            Sleep(20);
        }
        return GetForegroundWindow() == target ? std::string() : front_window();
    }

    // Starts the program with the log held back by the service, and clicks the log button as a
    // user does, with the update window in front; returns once the service has the log request.
    void start_held_back_fetch(const TextValue& scenario) {
        update_service::write_scenario(scenario, scenario_text(OFFER, HELD_BACK_LOG));
        start(update_service::base(scenario));
        // A click that comes while the just-shown window is still settling can be lost under load
        // (seen once with the window in front): as a user, click again when nothing happened. A
        // click while the log is fetched starts nothing, so a late first click asks once only.
        for (int click = 0; click < 3 && update_service::requests(scenario).size() < 2; ++click) {
            ASSERT_EQ(bring_to_front(window), "");
            click_middle(button);
            for (const ULONGLONG started = GetTickCount64();
                 update_service::requests(scenario).size() < 2 && GetTickCount64() - started < 4000;) {
                Sleep(20);
            }
        }
        ASSERT_EQ(update_service::requests(scenario).size(), 2u) << front_window();  // the check and the log
        fetch_started = GetTickCount64();
    }

    // Clicks the button back to the list, which asks nothing.
    void back_to_list() {
        PostMessageA(button, BM_CLICK, 0, 0);
        for (int i = 0; i < 500 && control_text(button) != "更新内容"; ++i) Sleep(20);
        EXPECT_EQ(control_text(button), "更新内容");
    }

    // A log reply whose body the service holds back: the fetch ends at the request's time-out.
    static constexpr const char* HELD_BACK_LOG = R"({"hostile":{"end":"hold","length":1000,"size":1000,"at":10}})";

    std::unique_ptr<Child> child;
    ULONGLONG fetch_started = 0;
    HWND window = nullptr;
    HWND button = nullptr;
    HWND notes = nullptr;
};

// A real main window with the stand-in engine created inside its picture, the way start-up
// creates it, plus a shell that records boxes and menus and turns the end of the program into
// an exception the test can catch.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/stand_in_engine.h"
#include "platform/gui/gui.h"
#include "player/app/engine_events.h"
#include "player/app/forms.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"

struct ProgramEnded {
    int exit_code;
};

class RecordingShell : public gui::Shell {
public:
    struct Box {
        gui::Text caption;
        gui::Text text;
    };
    std::vector<Box> boxes;
    std::vector<gui::ObjectId> menus;

    int message_box(HWND, const gui::Text& text, const gui::Text& caption, UINT) override {
        boxes.push_back({caption, text});
        return IDOK;
    }
    UINT popup_menu(HWND, gui::ObjectId menu, HMENU, POINT) override {
        menus.push_back(menu);
        return 0;
    }
    [[noreturn]] void end_program(int exit_code) override { throw ProgramEnded{exit_code}; }
};

// Stands in for the display modes: answers with the values a test sets and counts the calls.
struct DisplayModeRecorder {
    int mode = 1;
    DWORD entered_tick = 0;
    CursorSnapshot now;
    CursorSnapshot before;
    int ticks_resets = 0;
    int compact_entries = 0;
    int full_screen_entries = 0;
    int relayouts = 0;

    DisplayModeSeam seam() {
        DisplayModeSeam s;
        s.display_mode = [this] { return mode; };
        s.mode_entered_tick = [this] { return entered_tick; };
        s.reset_pure_mode_ticks = [this] { ++ticks_resets; };
        s.snapshot_cursor = [this] { return now; };
        s.snapshot_before = [this] { return before; };
        s.enter_compact_mode = [this] { ++compact_entries; };
        s.enter_full_screen_mode = [this] { ++full_screen_entries; };
        s.relayout_main_window = [this] { ++relayouts; };
        return s;
    }
};

inline std::vector<std::string> engine_journal() {
    int size = StandIn_GetJournal(nullptr, 0);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    StandIn_GetJournal(text.data(), size + 1);
    text.resize(static_cast<size_t>(size));
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The journal lines that begin with the prefix, in order.
inline std::vector<std::string> journal_lines(const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : engine_journal())
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

class EngineWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool registered = false;
        if (registered) return;
        registered = true;
        gui::init_runtime();
        gui::register_form(forms::main_window_form(), bind_engine_timers);
    }

    void SetUp() override {
        // Closing the last window of an earlier test asked the message loop to end; that
        // request would hold back every timer message of this one.
        MSG quit;
        while (PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        gui::set_shell(&shell);
        g_display_mode_seam = display.seam();
        use_engine_library(ENGINE_LIBRARY);
        g_player = &engine;
        g_engine_state = 0;
        g_play_duration = 0;
        g_play_position = 0;
        g_hint_countdown = 0;
        g_volume = 500;
        g_log_text.clear();
        StandIn_SetMediaDuration(90 * 60 * 1000);
        window = gui::load_window(forms::MainWindow);
        ASSERT_NE(window, nullptr);
        auto& picture = window->get<gui::PictureBox>(forms::图片框_播放界面);
        g_player->create(picture.hwnd(), 0, 0, picture.client_width(), picture.client_height(),
                         engine_callbacks());
        g_player_window = g_player->window();
        ASSERT_NE(g_player_window, nullptr);
        StandIn_ClearJournal();
    }

    void TearDown() override {
        if (g_engine_handle) g_player->destroy();
        g_engine_handle = 0;
        if (window) window->close();
        gui::process_messages();
        g_display_mode_seam = DisplayModeSeam();
        gui::set_shell(nullptr);
    }

    // Runs window events until the condition holds or two seconds have passed.
    static bool pump_until(const std::function<bool()>& condition) {
        for (int round = 0; round < 200; ++round) {
            gui::process_messages();
            if (condition()) return true;
            Sleep(10);
        }
        return false;
    }

    static void pump() { pump_until([] { return false; }); }

    // Lets every message posted so far run.
    static void settle() {
        for (int round = 0; round < 5; ++round) gui::process_messages();
    }

    void open_and_wait(const TextValue& address, int state) {
        g_player->open(address);
        ASSERT_TRUE(pump_until([state] { return g_engine_state == state; }))
            << address << " reached " << g_engine_state;
    }

    // An existing local file to open (the stand-in fails files that do not exist).
    TextValue local_media() {
        char directory[MAX_PATH];
        GetTempPathA(MAX_PATH, directory);
        TextValue path = TextValue(directory) + "engine_test_media.mp4";
        if (HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                      nullptr);
            file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return path;
    }

    bool shown(gui::ObjectId id) const { return window->find(id)->visible(); }
    gui::Timer& timer(gui::ObjectId id) const { return window->get<gui::Timer>(id); }

    RecordingShell shell;
    DisplayModeRecorder display;
    PlayerEngine engine;
    gui::Window* window = nullptr;
};

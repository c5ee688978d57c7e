// The engine fixture's real main window with the controls bound, a shell that also answers the
// open dialog and the clipboard, and the log read back as its messages.
#pragma once

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "player/app/controls.h"
#include "player/app/globals.h"
#include "player/app/lists/media_lists.h"

class ControlsShell : public RecordingShell {
public:
    bool confirm_dialog = true;
    gui::Text chosen_file;
    gui::Text clipboard;
    int beeps = 0;
    std::vector<HWND> owners;

    int message_box(HWND owner, const gui::Text& text, const gui::Text& caption, UINT type) override {
        owners.push_back(owner);
        return RecordingShell::message_box(owner, text, caption, type);
    }
    void beep() override { ++beeps; }
    gui::Text clipboard_text() override { return clipboard; }
    bool open_file_dialog(HWND, const gui::Text&, gui::Text& file_name) override {
        if (confirm_dialog) file_name = chosen_file;
        return confirm_dialog;
    }
};

class ControlsTest : public EngineWindowTest {
protected:
    static void SetUpTestSuite() {
        EngineWindowTest::SetUpTestSuite();
        gui::register_form(forms::main_window_form(), [](gui::Window& window) {
            bind_engine_timers(window);
            bind_controls(window);
        });
    }

    void SetUp() override {
        g_current_title.clear();
        g_current_address.clear();
        EngineWindowTest::SetUp();
        gui::set_shell(&controls_shell);
    }

    // Every log line carries a time text and filler of 24 bytes and a 3-space separator, so
    // the message starts in the same column of every line.
    static std::vector<std::string> logged() {
        constexpr size_t MESSAGE_COLUMN = 27;
        std::vector<std::string> messages;
        size_t start = 0;
        for (size_t end; (end = g_log_text.find("\r\n", start)) != std::string::npos; start = end + 2) {
            std::string line = g_log_text.substr(start, end - start);
            EXPECT_GE(line.size(), MESSAGE_COLUMN) << line;
            EXPECT_EQ(line.compare(MESSAGE_COLUMN - 3, 3, "   "), 0) << line;
            messages.push_back(line.size() < MESSAGE_COLUMN ? line : line.substr(MESSAGE_COLUMN));
        }
        EXPECT_EQ(start, g_log_text.size()) << "the last line ends with CR LF";
        return messages;
    }

    template <typename T>
    T& part(gui::ObjectId id) const {
        return window->get<T>(id);
    }

    void choose(gui::ObjectId menu_item) const { window->menu_item(menu_item)->on_chosen(); }
    void click(gui::ObjectId button) const { part<gui::StyledButton>(button).on_click(); }

    ControlsShell controls_shell;
};

using Lines = std::vector<std::string>;

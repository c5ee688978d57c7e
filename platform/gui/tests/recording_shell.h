// A shell for tests: records what the program asked of the desktop and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

namespace gui::testing {

// The owner, text, caption and type of one message_box call, kept in call order so a test can
// check each box that was asked for.
struct ShownBox {
    HWND owner;
    Text text;
    Text caption;
    UINT type;
};

class RecordingShell : public Shell {
public:
    std::vector<ShownBox> boxes;
    std::deque<int> box_answers;  // answered in order; IDOK once they run out
    int beeps = 0;
    Text clipboard;
    // drop_windows and drop_targets are appended together, so index i in both describes the same
    // register_drop_target call.
    std::vector<HWND> drop_windows;
    std::vector<DropTarget*> drop_targets;
    std::vector<ObjectId> menus;
    UINT menu_answer = 0;  // command to answer popups with
    std::vector<int> exit_codes;
    bool dialog_answer = false;
    Text dialog_file;

    // The box is recorded before an answer is taken, so it is counted even when the script has run
    // out.
    int message_box(HWND owner, const Text& text, const Text& caption, UINT type) override {
        boxes.push_back(ShownBox{owner, text, caption, type});
        if (box_answers.empty()) return IDOK;
        int answer = box_answers.front();
        box_answers.pop_front();
        return answer;
    }
    void beep() override { ++beeps; }
    Text clipboard_text() override { return clipboard; }
    bool set_clipboard_text(const Text& text) override {
        clipboard = text;
        return true;
    }
    // file_name is left untouched when dialog_answer is false; otherwise it receives dialog_file.
    bool open_file_dialog(HWND, const Text&, Text& file_name) override {
        if (dialog_answer) file_name = dialog_file;
        return dialog_answer;
    }
    bool register_drop_target(HWND target, DropTarget& drop_target) override {
        drop_windows.push_back(target);
        drop_targets.push_back(&drop_target);
        // Both the window and the target are recorded even for a null window, which is the only
        // case reported as a failure.
        return target != nullptr;
    }
    // The colour dialog always reports a cancel and leaves the colour as it was.
    bool choose_colour(HWND, COLORREF&) override { return false; }
    UINT popup_menu(HWND, ObjectId menu, HMENU, POINT) override {
        menus.push_back(menu);
        return menu_answer;
    }
    void end_program(int exit_code) override { exit_codes.push_back(exit_code); }
};

// Installs a recording shell for one test.
class ShellScope {
public:
    // The shell must outlive the scope. Copying is deleted so that only one destructor clears the
    // shell for each install.
    explicit ShellScope(RecordingShell& shell) { set_shell(&shell); }
    ~ShellScope() { set_shell(nullptr); }
    ShellScope(const ShellScope&) = delete;
    ShellScope& operator=(const ShellScope&) = delete;
};

}  // namespace gui::testing

// The shell seam: message boxes with the default caption, the message log switch, drops and the
// runtime's fatal error text.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gui/tests/recording_shell.h"
#include "platform/gui/tests/test_forms.h"

namespace gui::testing {
namespace {

TEST(Shell, MessageBoxesGoThroughTheShellWithTheDefaultCaption) {
    RecordingShell recording;
    ShellScope scope(recording);
    // Only the first box takes IDNO. The second finds the queue empty, and RecordingShell answers
    // it with IDOK.
    recording.box_answers = {IDNO};
    EXPECT_EQ(message_box("问题？", "标题", MB_YESNO), IDNO);
    // Only the text is passed here, so the caption "信息：" and the type MB_OK checked below are the
    // defaults that message_box filled in.
    EXPECT_EQ(message_box("提示"), IDOK);
    // beep also goes through the installed shell, which only counts it.
    beep();
    ASSERT_EQ(recording.boxes.size(), 2u);
    EXPECT_EQ(recording.boxes[0].caption, "标题");
    EXPECT_EQ(recording.boxes[0].type, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(recording.boxes[1].caption, "信息：");
    EXPECT_EQ(recording.boxes[1].text, "提示");
    EXPECT_EQ(recording.boxes[1].type, static_cast<UINT>(MB_OK));
    EXPECT_EQ(recording.beeps, 1);
}

TEST(Shell, TheMessageLogSwitchAnswersBoxesWithTheirDefaultButton) {
    char directory[MAX_PATH];
    // The path GetTempPathA returns ends with a backslash, so the file name is appended directly.
    GetTempPathA(sizeof(directory), directory);
    std::string log = std::string(directory) + "gui_message_log.txt";
    // Any log left from an earlier run is removed, so the check at the start of the file sees this
    // run's first box.
    std::remove(log.c_str());
    // The process environment block and the C runtime's copy are both set, because
    // GetEnvironmentVariable reads the first and getenv reads the second.
    SetEnvironmentVariableA("GUI_MESSAGE_LOG", log.c_str());
    _putenv_s("GUI_MESSAGE_LOG", log.c_str());
    struct Case {
        UINT type;
        int answer;
    };
    // No RecordingShell is installed, so each box is answered with its default button. That is the
    // first button unless MB_DEFBUTTON2 picks the second: MB_OKCANCEL | MB_DEFBUTTON2 gives
    // IDCANCEL.
    const Case cases[] = {{MB_OK, IDOK},
                          {MB_YESNO, IDYES},
                          {MB_YESNO | MB_DEFBUTTON2, IDNO},
                          {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
                          {MB_RETRYCANCEL, IDRETRY}};
    // The type is streamed into the failure message so that failing cases can be told apart.
    for (const Case& c : cases) EXPECT_EQ(message_box("正文", "", c.type), c.answer) << c.type;
    // Giving _putenv_s an empty value removes the variable from the C runtime environment.
    _putenv_s("GUI_MESSAGE_LOG", "");
    std::ifstream file(log, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    // The empty caption is logged as the default "信息：" in the form "[caption]\ntext\n". Only the
    // prefix is compared because the later boxes follow it.
    EXPECT_EQ(content.str().substr(0, std::string("[信息：]\n正文\n").size()), "[信息：]\n正文\n");
    std::remove(log.c_str());
}

TEST(Shell, RuntimeErrorText) {
    struct Case {
        int code;
        const char* message;
        const char* text;
    };
    // A zero code or an empty message leaves its section out, and each section that is present is
    // preceded by a blank line. Code 5 with "坏" gets both sections, the code first.
    const Case cases[] = {
        {0, "", "运行时出错!\r\n"},
        {4, "", "运行时出错!\r\n\r\n错误代码：4\r\n"},
        {0, "载入启动窗口失败", "运行时出错!\r\n\r\n错误信息：载入启动窗口失败\r\n"},
        {5, "坏", "运行时出错!\r\n\r\n错误代码：5\r\n\r\n错误信息：坏\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(runtime_error_text(c.code, c.message), c.text);
}

TEST(Shell, DropTargetsRegisterThroughTheShellAndDeliverFileNames) {
    ASSERT_TRUE(init_runtime());
    RecordingShell recording;
    ShellScope scope(recording);
    register_form(test_form());
    Window* window = load_window(TEST_WINDOW);
    ASSERT_NE(window, nullptr);
    // The definition is built once, with only its id and kind set; the DropTarget is not part of
    // the form.
    static const ComponentDef drop_def = [] {
        ComponentDef d;
        d.id = 0x16990099;
        d.kind = Kind::DROP_TARGET;
        return d;
    }();
    DropTarget drop(*window, drop_def);
    std::string received;
    drop.on_files_dropped = [&](const Text& files) { received = files; };
    HWND panel = window->get<PictureBox>(PANEL).hwnd();
    // Registration goes to the recording shell, which returns true because the panel handle is not
    // null.
    EXPECT_TRUE(drop.register_on(panel));
    ASSERT_EQ(recording.drop_windows.size(), 1u);
    EXPECT_EQ(recording.drop_windows[0], panel);
    // The recorded target is called directly, as a shell would call it on a drop. The text reaches
    // on_files_dropped unchanged.
    recording.drop_targets[0]->drop("C:\\a.mp4\r\nC:\\b.mp4\r\n");
    EXPECT_EQ(received, "C:\\a.mp4\r\nC:\\b.mp4\r\n");
    window->close();
}

// A drop as the desktop delivers it: a DROPFILES block with zero-separated names.
HGLOBAL make_drop(const std::vector<std::string>& names) {
    // Each name is followed by a zero byte and the list ends with one more, so {"a", "b"} gives
    // "a\0b\0\0".
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    list += '\0';
    // GHND allocates movable, zero-filled memory, so the DROPFILES fields not set below start at
    // zero and the block must be locked before writing.
    HGLOBAL memory = GlobalAlloc(GHND, sizeof(DROPFILES) + list.size());
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the offset from the start of the block to the name list, which sits directly after
    // the header. fWide set to FALSE marks the names as ANSI.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(memory);
    return memory;
}

// No recording shell is installed here, so the default shell handles registration and marks the
// panel WS_EX_ACCEPTFILES.
TEST(Shell, TheDefaultShellDeliversDroppedFilesToTheTarget) {
    ASSERT_TRUE(init_runtime());
    register_form(test_form());
    Window* window = load_window(TEST_WINDOW);
    ASSERT_NE(window, nullptr);
    static const ComponentDef drop_def = [] {
        ComponentDef d;
        d.id = 0x16990098;
        d.kind = Kind::DROP_TARGET;
        return d;
    }();
    DropTarget drop(*window, drop_def);
    std::vector<std::string> received;
    drop.on_files_dropped = [&](const Text& files) { received.push_back(files); };
    HWND panel = window->get<PictureBox>(PANEL).hwnd();
    ASSERT_TRUE(drop.register_on(panel));
    EXPECT_TRUE(GetWindowLongA(panel, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    // SendMessageA is handled before it returns, so each drop has reached received by the next
    // line.
    SendMessageA(panel, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({"C:\\媒体\\一.mp4"})), 0);
    SendMessageA(panel, WM_DROPFILES, reinterpret_cast<WPARAM>(make_drop({"C:\\a.txt", "C:\\b.txt"})), 0);
    // A single name arrives as it is. Several names are joined with "\r\n" after each one,
    // including the last.
    EXPECT_EQ(received, (std::vector<std::string>{"C:\\媒体\\一.mp4", "C:\\a.txt\r\nC:\\b.txt\r\n"}));
    window->close();
}

}  // namespace
}  // namespace gui::testing

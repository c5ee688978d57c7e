// The default shell (message boxes, clipboard, dialogs, drops, menus, ending the program) and
// the runtime's fatal error.

#include <cstdio>
#include <cstdlib>

#include "platform/gui/internal.h"

#include <commdlg.h>
#include <shellapi.h>

namespace gui {
namespace {

// Every free function below reaches the shell through g_shell, and set_shell never leaves it null:
// a null replacement points it back at this default.
Shell g_default_shell;
Shell* g_shell = &g_default_shell;

// Passing this fixed id with drop_procedure to SetWindowSubclass means registering the same window
// again updates its target rather than adding a second subclass.
constexpr UINT_PTR DROP_SUBCLASS_ID = 0x47554932;

// The button a box would answer with when the user pressed Enter.
int default_answer(UINT type) {
    // Both tables are indexed by the MB_TYPEMASK value, from MB_OK (0) to MB_CANCELTRYCONTINUE
    // (6). SECOND is used only with MB_DEFBUTTON2, and every other default, the third included,
    // answers from FIRST. For example, MB_YESNO | MB_DEFBUTTON2 gives index 4 and answers IDNO.
    static const int FIRST[] = {IDOK, IDOK, IDABORT, IDYES, IDYES, IDRETRY, IDCANCEL};
    static const int SECOND[] = {IDOK, IDCANCEL, IDRETRY, IDNO, IDNO, IDCANCEL, IDTRYAGAIN};
    UINT buttons = type & MB_TYPEMASK;
    // Button types past the tables, 7 and up, answer IDOK.
    if (buttons >= sizeof(FIRST) / sizeof(FIRST[0])) return IDOK;
    return (type & MB_DEFMASK) == MB_DEFBUTTON2 ? SECOND[buttons] : FIRST[buttons];
}

// When GUI_MESSAGE_LOG is set and not empty, the caption in brackets and then the text are
// appended to that file. The box counts as handled whether or not the file opened.
bool log_message_box(const Text& text, const Text& caption) {
    const char* log = std::getenv("GUI_MESSAGE_LOG");
    if (!log || !*log) return false;
    if (FILE* file = std::fopen(log, "ab")) {
        std::fprintf(file, "[%s]\n%s\n", caption.c_str(), text.c_str());
        std::fclose(file);
    }
    return true;
}

// "a|b|c|d" -> "a\0b\0c\0d\0\0": the system's filter form.
Text system_filter(const Text& filter) {
    // The text keeps the embedded nulls. For example, "Text|*.txt" becomes "Text\0*.txt\0\0".
    Text result = filter;
    for (char& c : result) {
        if (c == '|') c = '\0';
    }
    // The first added null ends the last pattern and the second ends the list.
    result.push_back('\0');
    result.push_back('\0');
    return result;
}

LRESULT CALLBACK drop_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR data) {
    // Every other message goes on to the next procedure in the subclass chain.
    if (message != WM_DROPFILES) return DefSubclassProc(hwnd, message, wparam, lparam);
    auto drop = reinterpret_cast<HDROP>(wparam);
    // The index 0xFFFFFFFF asks for the number of dropped files rather than a name.
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    Text files;
    for (UINT i = 0; i < count; ++i) {
        // A null buffer returns the length without the terminator, so the name gets one extra byte
        // to be filled and is then cut back to the length.
        UINT length = DragQueryFileA(drop, i, nullptr, 0);
        Text name(length + 1, '\0');
        DragQueryFileA(drop, i, &name[0], length + 1);
        name.resize(length);
        files += name;
        // A single file arrives as a bare path. Several files each end with "\r\n", so two files
        // give "a\r\nb\r\n".
        if (count > 1) files += "\r\n";
    }
    DragFinish(drop);
    // data is the DropTarget address given to register_drop_target, so that target must still
    // exist whenever a drop arrives.
    reinterpret_cast<DropTarget*>(data)->drop(files);
    return 0;
}

}  // namespace

int Shell::message_box(HWND owner, const Text& text, const Text& caption, UINT type) {
    // While logging, no box is shown and the answer is the one Enter would give, so nothing waits
    // for a user.
    if (log_message_box(text, caption)) return default_answer(type);
    return MessageBoxA(owner, text.c_str(), caption.c_str(), type);
}

void Shell::beep() { MessageBeep(MB_OK); }

Text Shell::clipboard_text() {
    Text text;
    // If the clipboard cannot be opened, the result is empty.
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        if (auto* bytes = static_cast<const char*>(GlobalLock(data))) {
            SIZE_T limit = GlobalSize(data);
            SIZE_T length = 0;
            while (length < limit && bytes[length]) ++length;
            text.assign(bytes, length);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool Shell::set_clipboard_text(const Text& text) {
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    // The extra byte holds the terminator that memcpy copies from c_str().
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    bool done = false;
    if (data) {
        if (void* bytes = GlobalLock(data)) {
            memcpy(bytes, text.c_str(), text.size() + 1);
            GlobalUnlock(data);
            done = SetClipboardData(CF_TEXT, data) != nullptr;
        }
        // Once SetClipboardData succeeds, the system owns the block, so it is freed here only on
        // failure.
        if (!done) GlobalFree(data);
    }
    CloseClipboard();
    return done;
}

bool Shell::open_file_dialog(HWND owner, const Text& filter, Text& file_name) {
    char path[4096] = {};
    // The dialog opens at the current name, cut to fit 4095 characters, and writes the chosen path
    // back into path.
    lstrcpynA(path, file_name.c_str(), sizeof(path));
    Text system = system_filter(filter);
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = system.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = sizeof(path);
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // If the dialog is cancelled or fails, file_name keeps its old value.
    if (!GetOpenFileNameA(&dialog)) return false;
    file_name = path;
    return true;
}

bool Shell::register_drop_target(HWND target, DropTarget& drop_target) {
    if (!target) return false;
    DragAcceptFiles(target, TRUE);
    return SetWindowSubclass(target, drop_procedure, DROP_SUBCLASS_ID,
                             reinterpret_cast<DWORD_PTR>(&drop_target)) != FALSE;
}

bool Shell::choose_colour(HWND owner, COLORREF& colour) {
    // The custom colours are static, so they carry over from one call to the next.
    static COLORREF custom[16] = {};
    CHOOSECOLORA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.rgbResult = colour;
    dialog.lpCustColors = custom;
    dialog.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorA(&dialog)) return false;
    colour = dialog.rgbResult;
    return true;
}

UINT Shell::popup_menu(HWND owner, ObjectId, HMENU handle, POINT at) {
    // The owner is made the foreground window first so that the menu closes when the user clicks
    // elsewhere.
    SetForegroundWindow(owner);
    // TPM_RETURNCMD returns the chosen command, or 0 when the menu is dismissed. TPM_NONOTIFY
    // sends no WM_COMMAND, so the caller acts on the returned value.
    return static_cast<UINT>(TrackPopupMenu(handle, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                            at.x, at.y, 0, owner, nullptr));
}

void Shell::end_program(int exit_code) {
    run_exit_routine();
    // A negative code wraps, so -1 becomes 0xFFFFFFFF.
    ExitProcess(static_cast<UINT>(exit_code));
}

Shell& shell() { return *g_shell; }

void set_shell(Shell* replacement) { g_shell = replacement ? replacement : &g_default_shell; }

int message_box(const Text& text, const Text& caption, UINT type, const Window* owner) {
    // A null owner gives a box with no owner, and an empty caption is replaced by the fixed
    // default caption.
    return shell().message_box(owner ? owner->hwnd() : nullptr, text,
                               caption.empty() ? Text("信息：") : caption, type);
}

void beep() { shell().beep(); }

void end_program(int exit_code) { shell().end_program(exit_code); }

Text runtime_error_text(int code, const Text& message) {
    // With code 0 and an empty message, only this first line remains. Each part that is present
    // adds a blank line and then its own line.
    Text text = "运行时出错!\r\n";
    if (code != 0) text += "\r\n错误代码：" + std::to_string(code) + "\r\n";
    if (!message.empty()) text += "\r\n错误信息：" + message + "\r\n";
    return text;
}

void fatal_runtime_error(int code, const Text& message) {
    // The error goes through shell(), so a replaced or logging shell sees it like any other box.
    shell().message_box(nullptr, runtime_error_text(code, message), "信息：", MB_OK | MB_ICONERROR);
    shell().end_program(-1);
    std::abort();  // a replaced shell that returns must still not continue
}

FARPROC bind_outside_function(const Text& library, const char* function) {
    HMODULE module = GetModuleHandleA(library.c_str());
    // A module that is already loaded is reused, and only otherwise is the library loaded.
    if (module == nullptr) module = LoadLibraryA(library.c_str());
    FARPROC address = module != nullptr ? GetProcAddress(module, function) : nullptr;
    // fatal_runtime_error never returns, so a caller never gets a null address back.
    if (address == nullptr) {
        fatal_runtime_error(ERROR_BINDING, "无法找到指定DLL库文件“" + library + "”中的输出命令“" +
                                               function + "”");
    }
    return address;
}

}  // namespace gui

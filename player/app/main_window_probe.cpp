// What tools/run's headless start asks of the player's windows, from outside the player:
//   main_window_probe
// Exit code 0 when player.exe shows its main window (the runtime's window class with the main
// window's caption); 2 when it shows a message box instead, whose caption and texts it prints in
// UTF-8; 1 when it shows neither.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gui/internal.h"
#include "player/app/forms.h"

namespace {

constexpr char PROGRAM_FILE[] = "player.exe";
constexpr char BOX_CLASS[] = "#32770";  // the system's dialog class, which message boxes use

std::wstring wide_text(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, &text[0], static_cast<int>(text.size()))));
    return text;
}

// The program's texts are code page 936, whatever the system's code page.
std::wstring from_program_text(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), &wide[0], static_cast<int>(wide.size()))));
    return wide;
}

std::string utf8_text(HWND window) {
    const std::wstring text = wide_text(window);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &narrow[0], size, nullptr,
                            nullptr);
    }
    return narrow;
}

// The text's lines that hold anything, each ended by a line feed.
void add_lines(const std::string& text, std::string& lines) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines += text.substr(start, end - start) + "\n";
        start = end + 1;
    }
}

std::string class_of(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof(name));
    return name;
}

bool is_player(HWND window) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return false;
    char path[MAX_PATH] = {};
    DWORD size = sizeof(path);
    const bool named = QueryFullProcessImageNameA(process, 0, path, &size) != FALSE;
    CloseHandle(process);
    const char* slash = std::strrchr(path, '\\');
    return named && _stricmp(slash ? slash + 1 : path, PROGRAM_FILE) == 0;
}

struct Seen {
    bool main_window = false;
    std::string boxes;  // each box's caption in brackets, then its texts, a line each
};

BOOL CALLBACK add_box_text(HWND child, LPARAM boxes) {
    if (class_of(child) == "Static") add_lines(utf8_text(child), *reinterpret_cast<std::string*>(boxes));
    return TRUE;
}

BOOL CALLBACK look_at(HWND window, LPARAM data) {
    auto& seen = *reinterpret_cast<Seen*>(data);
    if (!IsWindowVisible(window) || !is_player(window)) return TRUE;
    const std::string kind = class_of(window);
    if (kind == gui::detail::WINDOW_CLASS && wide_text(window) == from_program_text(forms::main_window_form().caption)) {
        seen.main_window = true;
    } else if (kind == BOX_CLASS) {
        seen.boxes += "[" + utf8_text(window) + "]\n";
        EnumChildWindows(window, add_box_text, reinterpret_cast<LPARAM>(&seen.boxes));
    }
    return TRUE;
}

}  // namespace

int main() {
    Seen seen;
    EnumWindows(look_at, reinterpret_cast<LPARAM>(&seen));
    if (seen.main_window) return 0;
    if (seen.boxes.empty()) return 1;
    std::fputs(seen.boxes.c_str(), stdout);
    return 2;
}

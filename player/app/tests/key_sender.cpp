// A second program for the hot-key tests: takes the focus with a window of its own, types the
// given keys with SendInput (each pressed and released), and writes what its window received,
// one "down CODE" or "up CODE" line per key message, to the result file.
//   key_sender RESULT_FILE CODE...
// Exit code 0 when every key came down and up in its window, 1 without the focus, 2 when keys
// went missing.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_received;
int g_messages = 0;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM key, LPARAM flags) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
        g_received += (message == WM_KEYDOWN ? "down " : "up ") + std::to_string(key) + "\n";
        ++g_messages;
        return 0;
    }
    return DefWindowProcA(window, message, key, flags);
}

void pump(DWORD milliseconds) {
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    } while (GetTickCount() - start < milliseconds);
}

void send_key(WORD key, bool up) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof(input));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 3;
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = receive;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "KeySenderWindow";
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "KeySenderWindow", "key sender", WS_POPUP | WS_VISIBLE, 0, 0, 200,
                                  100, nullptr, nullptr, window_class.hInstance, nullptr);
    for (int attempt = 0; attempt < 100 && GetForegroundWindow() != window; ++attempt) {
        SetForegroundWindow(window);
        SetFocus(window);
        pump(20);
    }
    int status = GetForegroundWindow() == window ? 0 : 1;
    int expected = 0;
    for (int i = 2; status == 0 && i < argc; ++i) {
        WORD key = static_cast<WORD>(std::atoi(argv[i]));
        for (bool up : {false, true}) {
            send_key(key, up);
            ++expected;
            for (int wait = 0; wait < 200 && g_messages < expected; ++wait) pump(10);
        }
    }
    if (status == 0 && g_messages != expected) status = 2;
    if (FILE* file = std::fopen(argv[1], "wb")) {
        std::fputs(g_received.c_str(), file);
        std::fclose(file);
    }
    DestroyWindow(window);
    return status;
}

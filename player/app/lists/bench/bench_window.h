// What the benchmarks on the real main window share: a shell that answers every box at once, and
// the time in seconds.
#pragma once

#include <windows.h>

#include "platform/gui/gui.h"

// Answers every box with its default button.
class QuietShell : public gui::Shell {
public:
    int message_box(HWND, const gui::Text&, const gui::Text&, UINT) override { return IDOK; }
    void beep() override {}
};

inline double now_seconds() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A step a test runs inside the modal loop of a window it is about to load: the load returns
// only when that window closes.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

class InModalLoop {
public:
    explicit InModalLoop(std::function<void()> step) {
        pending() = std::move(step);
        SetTimer(nullptr, 0, 50, fire);
    }

private:
    static std::function<void()>& pending() {
        static std::function<void()> step;
        return step;
    }

    static void CALLBACK fire(HWND, UINT, UINT_PTR timer, DWORD) {
        KillTimer(nullptr, timer);
        std::function<void()> step = std::move(pending());
        pending() = nullptr;
        if (step) step();
    }
};

// Work run on the GUI runtime's UI thread while one of its windows has a timer that ticks every
// few milliseconds, as the program's UI thread has: a wait there that handles window messages
// gets one at least that often. The thread is a new one, so the runtime's UI thread ends with the
// work and the test's own thread stays an ordinary one (a program has one UI thread: one such
// run in a test process).
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/gui/gui.h"

namespace busy_ui_thread {

constexpr gui::ObjectId WINDOW = 0x52997001;
constexpr gui::ObjectId TICKER = 0x16997001;
constexpr int TICK_MS = 10;

inline const gui::FormDef& form() {
    static const gui::FormDef definition = [] {
        gui::FormDef f;
        f.id = WINDOW;
        f.name = "BusyWindow";
        f.caption = "busy";
        f.rect = {0, 0, 200, 100};
        f.visible = false;
        gui::ComponentDef ticker;
        ticker.id = TICKER;
        ticker.kind = gui::Kind::TIMER;
        ticker.period = TICK_MS;
        f.components.push_back(ticker);
        return f;
    }();
    return definition;
}

// What became of a run: the work ran on the UI thread, with the ticking window open, and ended
// within the bound.
struct Outcome {
    bool on_ui_thread = false;
    bool ended = false;
    int ticks = 0;  // the timer's ticks while the work ran
};

// Runs the work there and waits for it at most bound_ms. Work that does not end in time is left
// running (it must own what it uses), so a test can fail on a hang instead of hanging.
inline Outcome run(std::function<void()> work, DWORD bound_ms) {
    struct Shared {
        std::function<void()> work;
        HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Outcome outcome;
        ~Shared() { CloseHandle(ended); }
    };
    auto shared = std::make_shared<Shared>();
    shared->work = std::move(work);
    std::thread([shared] {
        gui::Window* window = nullptr;
        if (gui::init_runtime()) {
            // Work handed to the UI thread from the UI thread itself runs at once.
            gui::run_on_ui_thread([&] { shared->outcome.on_ui_thread = true; });
            gui::register_form(form());
            window = gui::load_window(WINDOW);
        }
        if (window != nullptr && shared->outcome.on_ui_thread) {
            window->get<gui::Timer>(TICKER).on_tick = [shared] { ++shared->outcome.ticks; };
            shared->work();
            window->close();
        }
        SetEvent(shared->ended);
    }).detach();
    if (WaitForSingleObject(shared->ended, bound_ms) != WAIT_OBJECT_0) return {};
    Outcome outcome = shared->outcome;
    outcome.ended = true;
    return outcome;
}

// What the same work gave on the UI thread and on a worker, and how the run went.
template <typename Result>
struct TwoRuns {
    Outcome outcome;
    Result ui_thread;
    Result worker;  // on a worker while the UI thread waited for it handling its events
};

// Runs the work on the UI thread, then on a worker while the UI thread waits for it handling
// window events (as the program's UI thread waits), within bound_ms in all. The results are
// those of a run that ended.
template <typename Result>
TwoRuns<Result> run_on_ui_thread_and_worker(std::function<Result()> work, DWORD bound_ms) {
    struct Results {
        Result ui_thread;
        Result worker;
    };
    auto results = std::make_shared<Results>();
    TwoRuns<Result> runs;
    runs.outcome = run(
        [results, work] {
            results->ui_thread = work();
            gui::run_handling_events([results, work] { results->worker = work(); }, INFINITE);
        },
        bound_ms);
    if (runs.outcome.ended) {
        runs.ui_thread = results->ui_thread;
        runs.worker = results->worker;
    }
    return runs;
}

}  // namespace busy_ui_thread

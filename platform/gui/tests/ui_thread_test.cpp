// Work handed to the UI thread from another thread runs there, once, while the UI thread handles
// window messages; work from the UI thread itself runs at once. Work the UI thread hands to a
// thread of its own runs there while the windows go on answering.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/gui/gui.h"
#include "platform/gui/tests/test_forms.h"

namespace gui {
namespace {

TEST(UiThread, WorkFromAnotherThreadRunsOnTheUiThread) {
    ASSERT_TRUE(init_runtime());
    const DWORD ui_thread = GetCurrentThreadId();
    constexpr int WORKERS = 4;
    constexpr int CALLS = 25;
    std::vector<DWORD> ran_on;
    std::atomic<int> finished{0};
    std::atomic<int> accepted{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < CALLS; ++i) {
                // The vector is touched by the UI thread only.
                if (run_on_ui_thread([&] { ran_on.push_back(GetCurrentThreadId()); })) ++accepted;
            }
            ++finished;
        });
    }
    const DWORD start = GetTickCount();
    while (finished < WORKERS && GetTickCount() - start < 20000) {
        process_messages();
        Sleep(1);
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(accepted, WORKERS * CALLS);
    ASSERT_EQ(ran_on.size(), static_cast<size_t>(WORKERS * CALLS));
    for (DWORD thread : ran_on) EXPECT_EQ(thread, ui_thread);
}

TEST(UiThread, WorkFromTheUiThreadRunsAtOnce) {
    ASSERT_TRUE(init_runtime());
    int runs = 0;
    EXPECT_TRUE(run_on_ui_thread([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

Window* load_test_window() {
    if (!init_runtime()) return nullptr;
    register_form(testing::test_form());
    return load_window(testing::TEST_WINDOW);
}

// The quit request left in the thread's queue, or -1.
int pending_quit() {
    MSG message;
    return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? static_cast<int>(message.wParam) : -1;
}

// A window asked from the work, as the system asks a window whether it hangs, answers during
// the wait; a quit request left from before does not end the wait while a window is open, and
// is still there afterwards. Off the UI thread the work runs on a worker too.
TEST(UiThread, WorkOnAThreadOfItsOwnLeavesTheWindowsAnswering) {
    Window* window = load_test_window();
    ASSERT_NE(window, nullptr);
    const HWND hwnd = window->hwnd();
    PostQuitMessage(7);
    DWORD worker = 0;
    LRESULT answered = 0;
    EXPECT_TRUE(run_handling_events(
        [&] {
            worker = GetCurrentThreadId();
            DWORD_PTR result = 0;
            answered = SendMessageTimeoutA(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result);
        },
        INFINITE));
    EXPECT_NE(answered, 0);
    EXPECT_NE(worker, GetCurrentThreadId());
    EXPECT_EQ(pending_quit(), 7);

    std::thread([&] {
        const DWORD caller = GetCurrentThreadId();
        EXPECT_TRUE(run_handling_events([&] { worker = GetCurrentThreadId(); }, INFINITE));
        EXPECT_NE(worker, caller);
    }).join();
    window->close();
    pending_quit();
}

// The wait gives up when its bound passes or the last window closes; the work runs on to its end
// with what it owns, and a quit request of the closing is left for the loops further out.
TEST(UiThread, AWaitEndsAtItsBoundOrWhenNoWindowIsLeft) {
    struct Case {
        const char* name;
        DWORD bound_ms;
        bool close_window;
    };
    const Case cases[] = {{"bound", 50, false}, {"last window closed", INFINITE, true}};
    for (const Case& c : cases) {
        Window* window = load_test_window();
        ASSERT_NE(window, nullptr);
        const HWND hwnd = window->hwnd();
        const auto release = std::make_shared<std::atomic<bool>>(false);
        const auto finished = std::make_shared<std::atomic<bool>>(false);
        const bool close_window = c.close_window;
        EXPECT_FALSE(run_handling_events(
            [=] {
                if (close_window) PostMessageA(hwnd, WM_CLOSE, 0, 0);
                while (!*release) Sleep(1);
                *finished = true;
            },
            c.bound_ms))
            << c.name;
        EXPECT_FALSE(*finished) << c.name;
        EXPECT_EQ(window->closed(), c.close_window) << c.name;
        EXPECT_EQ(pending_quit(), c.close_window ? 0 : -1) << c.name;
        *release = true;
        while (!*finished) Sleep(1);
        window->close();
        pending_quit();
    }
}

// A wait for work done for one window ends as soon as that window closes, while the program's
// other windows stay open; the work runs on to its end unobserved. Work that ends as its window
// closes leaves the wait true only while the window is still open.
TEST(UiThread, AWaitForAWindowEndsWhenThatWindowCloses) {
    Window* other = load_test_window();
    ASSERT_NE(other, nullptr);
    for (const bool work_ends_at_once : {false, true}) {
        for (int round = 0; round < (work_ends_at_once ? 20 : 1); ++round) {
            Window* window = load_window(testing::TEST_WINDOW);
            ASSERT_NE(window, nullptr);
            const HWND hwnd = window->hwnd();
            const auto release = std::make_shared<std::atomic<bool>>(work_ends_at_once);
            const auto finished = std::make_shared<std::atomic<bool>>(false);
            const bool answered = run_handling_events(
                [=] {
                    PostMessageA(hwnd, WM_CLOSE, 0, 0);
                    while (!*release) Sleep(1);
                    *finished = true;
                },
                INFINITE, {}, window);
            if (work_ends_at_once) {
                EXPECT_EQ(answered, !window->closed()) << round;
            } else {
                EXPECT_FALSE(answered);
                EXPECT_FALSE(*finished);
                EXPECT_TRUE(window->closed());
            }
            EXPECT_FALSE(other->closed());
            EXPECT_EQ(pending_quit(), -1);
            *release = true;
            while (!*finished) Sleep(1);
            window->close();
        }
    }
    other->close();
    pending_quit();
}

// When the wait gives up, on the UI thread or off it, the waiting side runs what ends the work
// (here it sets what the work is blocked on), so no worker is left behind; work that ends in
// time never sees it run.
TEST(UiThread, AWaitThatGivesUpEndsTheWork) {
    struct Case {
        const char* name;
        bool on_ui_thread;
        DWORD work_ms;  // INFINITE: until the waiting side ends it
        bool ended;
    };
    const Case cases[] = {{"UI thread, blocked", true, INFINITE, false},
                          {"other thread, blocked", false, INFINITE, false},
                          {"other thread, in time", false, 0, true}};
    Window* window = load_test_window();
    ASSERT_NE(window, nullptr);
    for (const Case& c : cases) {
        const auto blocker = std::shared_ptr<void>(CreateEventA(nullptr, TRUE, FALSE, nullptr), CloseHandle);
        const auto work_ended = std::shared_ptr<void>(CreateEventA(nullptr, TRUE, FALSE, nullptr), CloseHandle);
        bool told = false;
        const DWORD work_ms = c.work_ms;
        auto wait = [&] {
            return run_handling_events(
                [=] {
                    WaitForSingleObject(blocker.get(), work_ms);
                    SetEvent(work_ended.get());
                },
                c.ended ? INFINITE : 50, [&] {
                    told = true;
                    SetEvent(blocker.get());
                });
        };
        bool ended = false;
        if (c.on_ui_thread) {
            ended = wait();
        } else {
            std::thread([&] { ended = wait(); }).join();
        }
        EXPECT_EQ(ended, c.ended) << c.name;
        EXPECT_EQ(told, !c.ended) << c.name;
        EXPECT_EQ(WaitForSingleObject(work_ended.get(), 10000), WAIT_OBJECT_0) << c.name;
    }
    window->close();
    pending_quit();
}

}  // namespace
}  // namespace gui

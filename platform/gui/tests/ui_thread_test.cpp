// Work handed to the UI thread from another thread runs there, once, while the UI thread handles
// window messages; work from the UI thread itself runs at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/gui/gui.h"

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

}  // namespace
}  // namespace gui

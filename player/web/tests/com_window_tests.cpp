// COM initialisation pairing on a thread, and the cursor and window queries on a real window.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <string>
#include <thread>

#include "player/web/system.h"

namespace {

// Runs `body` on a thread of its own, so that each case starts without COM.
template <typename Body>
void on_new_thread(Body body) {
    std::thread(body).join();
}

// True when COM is initialised on the calling thread in any apartment.
bool com_is_initialised() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return CoGetApartmentType(&type, &qualifier) == S_OK;
}

TEST(ComInitialise, PairsNestedCalls) {
    on_new_thread([] {
        EXPECT_TRUE(com_initialise());
        EXPECT_TRUE(com_initialise());  // already initialised: still usable
        com_uninitialise();
        EXPECT_TRUE(com_is_initialised());
        com_uninitialise();
        EXPECT_FALSE(com_is_initialised());
    });
}

TEST(ComInitialise, ExtraUninitialiseLeavesOthersAlone) {
    on_new_thread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);  // someone else's initialisation
        com_uninitialise();                      // nothing of ours to undo
        EXPECT_TRUE(com_is_initialised());
        CoUninitialize();
    });
}

TEST(ComInitialise, FailedInitialiseIsNotUndone) {
    on_new_thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_FALSE(com_initialise());  // the thread is in another apartment model
        com_uninitialise();
        EXPECT_TRUE(com_is_initialised());
        CoUninitialize();
    });
}

// A real top-level window of a class of our own, shown at a known place.
class WindowQueries : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = DefWindowProcA;
        window_class.hInstance = GetModuleHandleA(nullptr);
        window_class.lpszClassName = CLASS_NAME;
        RegisterClassA(&window_class);
        window = CreateWindowExA(WS_EX_TOPMOST, CLASS_NAME, "queries", WS_POPUP | WS_VISIBLE, 100,
                                 100, 200, 150, nullptr, nullptr, window_class.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        pump();
    }

    void TearDown() override { DestroyWindow(window); }

    static void pump() {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    static constexpr const char* CLASS_NAME = "TextRoutinesQueryWindow";
    HWND window = nullptr;
};

TEST_F(WindowQueries, FindTheWindowUnderTheCursor) {
    ASSERT_TRUE(SetCursorPos(150, 120));
    pump();
    const ScreenPoint at = cursor_position();
    EXPECT_EQ(at.x, 150);
    EXPECT_EQ(at.y, 120);
    EXPECT_EQ(window_at_cursor(), window);
    EXPECT_EQ(window_class_name(window_at_cursor()), CLASS_NAME);
}

TEST(WindowClassName, CutsAtFortyNineBytes) {
    const std::string long_name(60, 'w');
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = long_name.c_str();
    ASSERT_NE(RegisterClassA(&window_class), 0);
    HWND window = CreateWindowExA(0, long_name.c_str(), "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, window_class.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_class_name(window), long_name.substr(0, 49));
    DestroyWindow(window);
}

TEST(WindowClassName, UnreadableClassGivesEmptyText) {
    EXPECT_EQ(window_class_name(nullptr), "");
    EXPECT_EQ(window_class_name(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7ff0))), "");
}

}  // namespace

// A screenshot of UpdateCheckWindow listing files over the main window, to look at: Chinese
// captions and rows, the button bar's picture under its two buttons. The test checks the picture's
// accent line, after a user's click on the main window, which the update window stays over.
#include <gtest/gtest.h>

#include "player/app/update/tests/update_process_fixture.h"

namespace {

// Takes a screenshot with the machine's own tool. Wine starts such a program without a handle
// to wait on, so the picture counts as done when it ends with the PNG end chunk.
bool take_screenshot(const std::string& file) {
    DeleteFileA(file.c_str());
    std::string command = "/usr/bin/import -window root " + file;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    static const std::string END = std::string("IEND\xAE\x42\x60\x82", 8);
    for (int i = 0; i < 600; ++i) {
        const std::string content = read_file(file);
        if (content.size() > END.size() && content.compare(content.size() - END.size(), END.size(), END) == 0) {
            return true;
        }
        Sleep(100);
    }
    return false;
}

TEST_F(UpdateProcess, ScreenshotOfTheListedFiles) {
    const TextValue scenario = update_service::unique_name("screenshot");
    update_service::write_scenario(scenario, u8R"({"check":{"json":{"state":1,"list":[
        {"pathName":"/Configure/配置说明.txt","url":"{base}/files/a","md5":"11111111111111111111111111111111"},
        {"pathName":"/插件/解码器.dll","url":"{base}/files/b","md5":"22222222222222222222222222222222"},
        {"pathName":"/player.exe","url":"{base}/files/p","md5":"33333333333333333333333333333333"}]}}})");
    configure(update_service::base(scenario));
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    const HWND main = main_window(child, 60000);
    HWND window = update_window(child, 60000);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    Sleep(1000);  // let every control finish painting
    expect_over_held_main_window(window, main);

    // A click on the main window beside the update window leaves the update window over it.
    RECT outer = {};
    GetWindowRect(main, &outer);
    click_at({outer.right - 200, outer.bottom - 200});
    Sleep(500);
    expect_over_held_main_window(window, main);
    EXPECT_EQ(active_window_of(window), window);

    const std::string shot = SCREENSHOT_DIR "/update_window.png";
    CreateDirectoryA(SCREENSHOT_DIR, nullptr);
    ASSERT_TRUE(take_screenshot(shot));
    POINT bar = {10, 300};  // the picture's accent line, top left of the button bar
    ClientToScreen(window, &bar);
    HDC screen = GetDC(nullptr);
    const COLORREF accent = GetPixel(screen, bar.x, bar.y);
    ReleaseDC(nullptr, screen);
    EXPECT_NEAR(GetRValue(accent), 128, 8) << shot;
    EXPECT_LT(GetGValue(accent), 8) << shot;
}

}  // namespace

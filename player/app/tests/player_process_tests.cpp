// player.exe as its own process: a missing engine library ends in the fatal box and exit code
// -1; the close button writes the window size and ends with 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "player/app/tests/player_process.h"

namespace {

// The child starts from a folder that holds only player.exe. The test waits up to 60 seconds for
// exit code -1 and then reads the text of the boxes that the child logged.
TEST(PlayerProcess, MissingEngineLibraryEndsInTheFatalBoxAndExitCodeMinusOne) {
    std::string folder = make_program_folder("player_no_engine", {"player.exe"});
    std::string box_log = folder + "\\boxes.txt";
    // A log left over from an earlier run is removed, so the text checked below can only come from
    // this child.
    DeleteFileA(box_log.c_str());
    Child child(folder, box_log);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.wait_exit(60000), static_cast<DWORD>(-1));
    std::string boxes = read_file(box_log);
    EXPECT_NE(boxes.find("运行时出错!\r\n"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("错误信息：无法找到指定DLL库文件“APlayerCaller.dll”中的输出命令“APlayer_Create”"),
              std::string::npos)
        << boxes;
    // With a timeout of 0 the search is made once, and no main window may be found for the
    // process.
    EXPECT_EQ(find_main_window(child.process.dwProcessId, 0), nullptr);
}

TEST(PlayerProcess, CloseButtonWritesTheWindowSizeAndEndsWithZero) {
    std::string folder = make_program_folder("player_close", {"player.exe", "APlayerCaller.dll"});
    std::string ini = folder + "\\Configure\\配置.ini";
    DeleteFileA(ini.c_str());
    Child child(folder, folder + "\\boxes.txt");
    ASSERT_TRUE(child.started);
    HWND window = find_main_window(child.process.dwProcessId, 60000);
    ASSERT_NE(window, nullptr);
    // The RECT taken here holds the width and height that the settings file must contain after the
    // close.
    RECT area = settled_main_window(window);
    HWND close = find_control(window, forms::超级按钮_关闭);
    ASSERT_NE(close, nullptr);
    // The click is posted, so the child handles it on its own thread, and wait_exit then gives it
    // 30 seconds to end with 0.
    PostMessageA(close, BM_CLICK, 0, 0);
    EXPECT_EQ(child.wait_exit(30000), 0u);
    char value[64] = {};
    // The default is empty, so a missing key reads as "" and fails the comparison instead of
    // matching by chance.
    GetPrivateProfileStringA("窗口", "宽度", "", value, sizeof(value), ini.c_str());
    EXPECT_EQ(std::string(value), std::to_string(area.right - area.left));
    GetPrivateProfileStringA("窗口", "高度", "", value, sizeof(value), ini.c_str());
    EXPECT_EQ(std::string(value), std::to_string(area.bottom - area.top));
}

}  // namespace

// Settings persist across runs of player.exe in a scratch program folder: the volume, the
// render mode, both colours and the window size are changed through the real windows (the
// picture menu, SettingsWindow, the system's colour chooser), the program is closed, and the
// next start applies every value: the engine's calls in the stand-in's journal, the colours
// read back from the controls and the screen. The corrections hold on a start after that.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "player/app/settings_window.h"
#include "player/app/tests/player_process.h"

namespace {

using namespace forms;

constexpr int CHOOSER_RED = 706;  // the colour chooser's edit boxes for red, green and blue
constexpr COLORREF FALLBACK_COLOUR = 128;
const COLORREF TEXT_COLOUR = RGB(20, 200, 40);

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool has_line(const std::string& journal, const std::string& line) {
    for (const std::string& found : lines_of(journal))
        if (found == line) return true;
    return false;
}

std::string text_of(HWND control) {
    char text[256] = {};
    GetWindowTextA(control, text, sizeof(text));
    return text;
}

// One pixel of the screen as the display shows it.
COLORREF screen_pixel(int x, int y) {
    HDC screen = GetDC(nullptr);
    COLORREF colour = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return colour;
}

class RunningPlayer {
public:
    RunningPlayer(const std::string& folder, const std::string& journal)
        : journal_(journal), child_(folder, folder + "\\boxes.txt", journal) {
        DeleteFileA(journal.c_str());
        if (!child_.started) return;
        main_ = find_main_window(child_.process.dwProcessId, 60000);
        if (main_) area_ = settled_main_window(main_);
    }

    HWND main() const { return main_; }
    RECT area() const { return area_; }
    HWND control(gui::ObjectId id) const { return find_control(main_, id); }
    std::string journal() const { return read_file(journal_); }
    DWORD id() const { return child_.process.dwProcessId; }

    // The picture menu's "设置中心", chosen with the keyboard as a user would.
    HWND open_settings() {
        HWND picture = control(图片框_播放界面);
        HWND engine = GetWindow(picture, GW_CHILD);
        PostMessageA(engine, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
        HWND menu = find_class_window(id(), "#32768", 10000);
        if (!menu) return nullptr;
        for (int step = 0; step < 5; ++step) PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
        return find_top_window(id(), "设置", 10000);
    }

    // Clicks a colour picker and answers the system's colour chooser.
    bool choose_colour(HWND settings, gui::ObjectId picker, COLORREF colour) {
        PostMessageA(find_control(settings, picker, settings_window_form()), BM_CLICK, 0, 0);
        HWND chooser = find_top_window_if(
            id(),
            [settings](HWND hwnd) {
                char name[64] = {};
                GetClassNameA(hwnd, name, sizeof(name));
                return std::string(name) == "#32770" && GetWindow(hwnd, GW_OWNER) == settings;
            },
            10000);
        if (!chooser) return false;
        const BYTE parts[] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
        for (int i = 0; i < 3; ++i)
            SendMessageA(GetDlgItem(chooser, CHOOSER_RED + i), WM_SETTEXT, 0,
                         reinterpret_cast<LPARAM>(std::to_string(parts[i]).c_str()));
        SendMessageA(GetDlgItem(chooser, IDOK), BM_CLICK, 0, 0);
        for (DWORD start = GetTickCount(); IsWindow(chooser) && GetTickCount() - start < 10000;) Sleep(50);
        return !IsWindow(chooser);
    }

    DWORD close() {
        PostMessageA(control(超级按钮_关闭), BM_CLICK, 0, 0);
        return child_.wait_exit(30000);
    }

private:
    std::string journal_;
    Child child_;
    HWND main_ = nullptr;
    RECT area_ = {};
};

TEST(SettingsProcess, ValuesChosenInTheWindowsAreAppliedAtTheNextStart) {
    std::string folder = make_program_folder("player_settings", {"player.exe", "APlayerCaller.dll"});
    std::string ini = folder + "\\Configure\\配置.ini";
    DeleteFileA(ini.c_str());
    {
        RunningPlayer first(folder, folder + "\\journal1.txt");
        ASSERT_NE(first.main(), nullptr);
        HWND bar = first.control(多功能条_音量条);
        EXPECT_EQ(SendMessageA(bar, TBM_GETPOS, 0, 0), 50);
        EXPECT_EQ(text_of(first.control(标签_音量值)), "Volume：50");

        HWND settings = first.open_settings();
        ASSERT_NE(settings, nullptr);
        HWND render = find_control(settings, 组合框_渲染模式, settings_window_form());
        SendMessageA(render, CB_SETCURSEL, 2, 0);
        SendMessageA(GetParent(render), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(render), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(render));
        ASSERT_TRUE(first.choose_colour(settings, 颜色选择器_背景, RGB(0, 0, 0)));
        ASSERT_TRUE(first.choose_colour(settings, 颜色选择器_文本, TEXT_COLOUR));

        // Three wheel notches on the volume bar, and the window made smaller.
        for (int notch = 0; notch < 3; ++notch) SendMessageA(bar, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);
        SetWindowPos(first.main(), nullptr, 0, 0, 1100, 600, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(first.close(), 0u);
    }
    char value[64] = {};
    for (const auto& [section, key, expected] : {std::tuple<const char*, const char*, std::string>{"引擎", "渲染引擎", "3"},
                                                 {"颜色", "背景颜色", "0"},
                                                 {"颜色", "文本颜色", std::to_string(TEXT_COLOUR)},
                                                 {"窗口", "宽度", "1100"},
                                                 {"窗口", "高度", "600"}}) {
        GetPrivateProfileStringA(section, key, "", value, sizeof(value), ini.c_str());
        EXPECT_EQ(std::string(value), expected) << section << " " << key;
    }
    GetPrivateProfileStringA("音量", "数值", "", value, sizeof(value), ini.c_str());
    std::string volume = value;
    EXPECT_NE(volume, "50") << "the volume moved";

    {
        RunningPlayer second(folder, folder + "\\journal2.txt");
        ASSERT_NE(second.main(), nullptr);
        RECT area = second.area();
        EXPECT_EQ(area.right - area.left, 1100);
        EXPECT_EQ(area.bottom - area.top, 600);
        EXPECT_EQ(std::to_string(SendMessageA(second.control(多功能条_音量条), TBM_GETPOS, 0, 0)), volume);
        EXPECT_EQ(text_of(second.control(标签_音量值)), "Volume：" + volume);
        std::string journal = second.journal();
        EXPECT_TRUE(has_line(journal, "APlayer_SetConfigA 201 3")) << journal;
        EXPECT_TRUE(has_line(journal, "APlayer_SetVolume " + volume)) << journal;
        for (gui::ObjectId list : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录, 超级列表框_功能})
            EXPECT_EQ(static_cast<COLORREF>(SendMessageA(second.control(list), LVM_GETTEXTCOLOR, 0, 0)), TEXT_COLOUR);
        // Black cannot be had: the frame shows the colour 128.
        EXPECT_EQ(screen_pixel(area.left, area.top), FALLBACK_COLOUR);
        EXPECT_EQ(screen_pixel(area.left + 200, area.top + 25), FALLBACK_COLOUR);
        EXPECT_EQ(second.close(), 0u);
    }

    // The corrections of stored values hold at the next start.
    WritePrivateProfileStringA("音量", "数值", "0", ini.c_str());
    WritePrivateProfileStringA("窗口", "宽度", "150", ini.c_str());
    {
        RunningPlayer third(folder, folder + "\\journal3.txt");
        ASSERT_NE(third.main(), nullptr);
        EXPECT_EQ(SendMessageA(third.control(多功能条_音量条), TBM_GETPOS, 0, 0), 50);
        EXPECT_EQ(text_of(third.control(标签_音量值)), "Volume：50");
        EXPECT_EQ(third.area().right - third.area().left, 1300);
        EXPECT_EQ(third.area().bottom - third.area().top, 600);
        EXPECT_EQ(screen_pixel(third.area().left, third.area().top), FALLBACK_COLOUR);
        EXPECT_EQ(third.close(), 0u);
    }
}

}  // namespace

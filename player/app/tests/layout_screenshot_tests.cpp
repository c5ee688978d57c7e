// Screenshots of the main window in compact, full-screen and pure mode, taken from the window's
// own pixels and checked where the layout puts (or leaves out) the frame, the bars and the
// panel. The shots are saved as screenshots/layout_<mode>.bmp beside the test program.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gui/testkit/window_shot.h"
#include "player/app/tests/startup_fixture.h"

namespace {

using namespace forms;

constexpr COLORREF PICTURE_BLACK = RGB(0, 0, 0);  // the engine window paints its picture black

// A point of the window and the colour expected there (or, for an area drawn by several
// controls, the colour that must not be there).
struct Probe {
    const char* what;
    int x;
    int y;
    COLORREF colour;
    bool equal = true;
};

class LayoutScreenshots : public StartedPlayer {
protected:
    void SetUp() override {
        StartedPlayer::SetUp();
        g_saved_window_width = g_saved_window_height = 0;
        ASSERT_TRUE(start());
        main().set_visible(true);
        enter_compact_mode();
    }

    COLORREF colour_of(gui::ObjectId id) { return main().get<gui::PictureBox>(id).back_colour(); }

    // Repaints, then retries the shot until every probe matches (painting of the engine's window
    // may trail); saves the last shot and reports each mismatch.
    void expect_shot(const char* name, const std::vector<Probe>& probes) {
        std::vector<std::string> misses;
        for (int attempt = 0; attempt < 20; ++attempt) {
            RedrawWindow(main().hwnd(), nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
            gui::process_messages();
            Sleep(attempt == 0 ? 50 : 100);
            gui::process_messages();
            WindowShot shot(main().hwnd());
            misses.clear();
            for (const Probe& probe : probes) {
                COLORREF got = shot.at(probe.x, probe.y);
                if ((got == probe.colour) != probe.equal) {
                    char text[160];
                    std::snprintf(text, sizeof text, "%s at %d,%d: %06lx, expected %s%06lx", probe.what,
                                  probe.x, probe.y, static_cast<unsigned long>(got),
                                  probe.equal ? "" : "anything but ", static_cast<unsigned long>(probe.colour));
                    misses.push_back(text);
                }
            }
            if (misses.empty() || attempt == 19) {
                CreateDirectoryA("screenshots", nullptr);
                std::string path = std::string("screenshots\\layout_") + name + ".bmp";
                EXPECT_TRUE(shot.save_bmp(path)) << path;
                break;
            }
        }
        for (const std::string& miss : misses) ADD_FAILURE() << name << ": " << miss;
    }

    // Where the frame, the top bar, the bottom bar and the right panel are in compact mode, with
    // the colour each mode must show there. The engine writes its status lines at the picture's
    // bottom left, so the probes keep clear of it.
    std::vector<Probe> area_probes(bool compact) {
        int w = main().width();
        int h = main().height();
        int b = g_frame_border;
        int bar_top = h - b - g_bottom_bar_height;
        int panel_left = w - b - g_right_panel_width;
        auto colour = [&](gui::ObjectId id) { return compact ? colour_of(id) : PICTURE_BLACK; };
        return {
            {"frame, top-left corner", 0, 0, colour(图片框_边框_左上)},
            {"frame, bottom-right corner", w - 1, h - 1, colour(图片框_边框_右下)},
            {"frame, left edge", 1, h / 2, colour(图片框_边框_左边)},
            {"top bar", 200, b + g_top_bar_height / 2, colour(图片框_顶部操作)},
            {"bottom bar", 250, bar_top + 40, colour(图片框_底部操作)},
            {"right panel", panel_left + g_right_panel_width / 2, h / 2, PICTURE_BLACK, !compact},
            {"player area", w / 3, h / 3, PICTURE_BLACK},
        };
    }
};

TEST_F(LayoutScreenshots, CompactModeDrawsTheFrameTopBarBottomBarAndPanel) {
    std::vector<Probe> probes = area_probes(true);
    // The probes could not tell the areas from the picture if they shared its colour.
    for (const Probe& probe : probes) {
        if (probe.equal && std::string(probe.what) != "player area") {
            ASSERT_NE(probe.colour, PICTURE_BLACK) << probe.what;
        }
    }
    expect_shot("compact", probes);
}

TEST_F(LayoutScreenshots, FullScreenShowsOnlyThePictureOverTheWholeScreen) {
    enter_full_screen_mode();
    ASSERT_EQ(main().width(), GetSystemMetrics(SM_CXSCREEN));
    ASSERT_EQ(main().height(), GetSystemMetrics(SM_CYSCREEN));
    std::vector<Probe> probes = area_probes(false);
    probes.push_back({"picture, bottom-right corner", main().width() - 1, main().height() - 1, PICTURE_BLACK});
    expect_shot("full_screen", probes);
}

TEST_F(LayoutScreenshots, PureModeShowsOnlyThePictureInTheSameWindow) {
    int width = main().width();
    int height = main().height();
    enter_pure_mode();
    ASSERT_EQ(main().width(), width);
    ASSERT_EQ(main().height(), height);
    expect_shot("pure", area_probes(false));
}

}  // namespace

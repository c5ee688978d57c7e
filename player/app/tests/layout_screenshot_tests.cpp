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

// A component's rectangle on the screen, and the part of it its parent leaves in view.
RECT screen_rect(HWND hwnd) {
    RECT r = {};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT visible_part(HWND hwnd) {
    RECT own = screen_rect(hwnd);
    RECT parent = screen_rect(GetParent(hwnd));
    RECT seen = {};
    IntersectRect(&seen, &own, &parent);
    return seen;
}

// The "功能" page as the form and the layout place it: the page buttons switch the pages, so the
// page control's own tab strip lies hidden under the page; the 平台/列表/主播 strip shows with
// the lists right below it, inside the panel, and the stream list keeps its whole height.
TEST_F(LayoutScreenshots, FunctionPageShowsItsListsRightBelowItsTabs) {
    auto& pages = main().get<gui::PageControl>(高级选择夹_列表);
    auto& functions = main().get<gui::PageControl>(高级选择夹_功能);
    auto& rooms = main().get<gui::ListView>(超级列表框_主播列表);
    auto& streams = main().get<gui::ListView>(超级列表框_直播地址);
    ASSERT_EQ(pages.current(), PAGE_FUNCTIONS);
    functions.set_current(2);
    for (int row = 0; row < 30; ++row) {
        int at = rooms.insert_row(std::to_string(row + 1));
        rooms.set_text(at, 1, "主播" + std::to_string(row + 1));
        rooms.set_text(at, 2, "一个很长很长的房间标题，长过列表的宽度");
    }
    for (const char* quality : {"原画", "超清", "高清"}) {
        int at = streams.insert_row(quality);
        streams.set_text(at, 1, "http://127.0.0.1/live.flv");
    }

    // The page control's own tabs lie under the page's content.
    RECT outer_tab = {};
    ASSERT_TRUE(TabCtrl_GetItemRect(pages.hwnd(), 0, &outer_tab));
    MapWindowPoints(pages.hwnd(), nullptr, reinterpret_cast<POINT*>(&outer_tab), 2);
    RECT inner = screen_rect(functions.hwnd());
    RECT covered = {};
    EXPECT_TRUE(IntersectRect(&covered, &outer_tab, &inner) && EqualRect(&covered, &outer_tab));

    // The 平台/列表/主播 tabs stay in view and take the mouse through the page.
    RECT inner_tab = {};
    ASSERT_TRUE(TabCtrl_GetItemRect(functions.hwnd(), 2, &inner_tab));
    POINT tab_middle = {(inner_tab.left + inner_tab.right) / 2, (inner_tab.top + inner_tab.bottom) / 2};
    HWND page = functions.child_parent(2);
    POINT on_screen = tab_middle;
    ClientToScreen(functions.hwnd(), &on_screen);
    EXPECT_EQ(SendMessageA(page, WM_NCHITTEST, 0, MAKELPARAM(on_screen.x, on_screen.y)), HTTRANSPARENT);

    // The lists start 20 pixels below the page control's top, inside the panel.
    RECT panel = screen_rect(main().get<gui::PictureBox>(图片框_右部操作).hwnd());
    RECT room_rect = screen_rect(rooms.hwnd());
    EXPECT_EQ(room_rect.top, inner.top + 20);
    EXPECT_EQ(room_rect.left, panel.left);
    EXPECT_LE(room_rect.right, panel.right + 1);  // the layout makes the page one pixel wider
    RECT stream_seen = visible_part(streams.hwnd());
    EXPECT_EQ(stream_seen.top, room_rect.bottom);
    EXPECT_EQ(stream_seen.bottom - stream_seen.top, 100);
    EXPECT_EQ(stream_seen.bottom, panel.bottom);

    // The stream list's bottom lies in view: its background, not the page control's edge.
    int x = (stream_seen.left + stream_seen.right) / 2 - main().left();
    int y = stream_seen.bottom - 4 - main().top();
    expect_shot("function_page", {{"stream list, last pixels", x, y, ListView_GetBkColor(streams.hwnd())}});
}

// The site list has no columns in the form: its four sites fill one column as wide as the list,
// with no header above them (the 平台 tab already names the page).
TEST_F(LayoutScreenshots, SiteListShowsItsSitesWithoutAHeader) {
    auto& functions = main().get<gui::PageControl>(高级选择夹_功能);
    auto& sites = main().get<gui::ListView>(超级列表框_功能);
    ASSERT_EQ(functions.current(), 0);
    ASSERT_EQ(sites.count(), 4);
    EXPECT_FALSE(IsWindowVisible(ListView_GetHeader(sites.hwnd())));
    EXPECT_EQ(sites.column_count(), 1);
    RECT client = {};
    GetClientRect(sites.hwnd(), &client);
    EXPECT_EQ(sites.column_width(0), client.right);
    RECT first = {};
    ASSERT_TRUE(ListView_GetItemRect(sites.hwnd(), 0, &first, LVIR_BOUNDS));
    EXPECT_EQ(first.top, 0);
    RECT list = screen_rect(sites.hwnd());
    int x = list.right - 20 - main().left();  // right of the site's picture and name
    int y = list.top + 4 - main().top();
    expect_shot("site_list", {{"site list, first row", x, y, ListView_GetBkColor(sites.hwnd())}});
}

}  // namespace

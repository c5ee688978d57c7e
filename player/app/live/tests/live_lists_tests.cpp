// The live lists beyond one room's road, in the real main window against the site fixtures:
// overlapping site choices, paging past the last page and on an empty list, refreshing, the
// stream list's life, the log prefix of a later quality, and screenshots of the filled pages.
#include <map>
#include <string>

#include "platform/gui/testkit/window_shot.h"
#include "player/app/live/live_streams.h"
#include "player/app/live/tests/live_window_fixture.h"

namespace {

using namespace forms;

// Rows of the site list.
constexpr int HUYA = 0;
constexpr int DOUYU = 1;
constexpr int KUGOU = 2;
constexpr int BILIBILI = 3;

class LiveLists : public LiveWindowTest {
protected:
    void choose_site(int row) {
        double_click_row(list(超级列表框_功能), row);
        wait_for_category_loads();
    }

    // The site, then a category and page 1 of its rooms.
    void open_category(int site_row, int category_row) {
        choose_site(site_row);
        double_click_row(list(超级列表框_直播分类), category_row);
    }
};

TEST_F(LiveLists, TheSiteListShowsTheFourSitesWithTheirPictures) {
    auto& sites = list(超级列表框_功能);
    EXPECT_EQ(column(sites, 0), (Lines{"虎牙直播", "斗鱼直播", "酷狗直播", "哔哩哔哩"}));
    const int pictures[] = {0, 3, 2, 1};
    for (int row = 0; row < sites.count(); ++row) {
        LVITEMA item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        ASSERT_TRUE(SendMessageA(sites.hwnd(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
        EXPECT_EQ(item.iImage, pictures[row]) << row;
    }
}

// The older choice's load runs to its end (six slow area pages), but only the newer site's rows
// stay, numbered from 1.
TEST_F(LiveLists, ANewerSiteChoiceWinsOverAnOlderLoad) {
    auto& sites = list(超级列表框_功能);
    double_click_row(sites, BILIBILI);
    double_click_row(sites, KUGOU);
    wait_for_category_loads();
    EXPECT_EQ(g_selected_site, "酷狗直播");
    auto& categories = list(超级列表框_直播分类);
    EXPECT_EQ(categories.count(), 11);
    EXPECT_EQ(column(categories, 0), numbers(11));
    EXPECT_EQ(categories.text(0, 1), "推荐");
    EXPECT_EQ(categories.text(10, 1), "学院认证");
    EXPECT_EQ(new_requests().size(), 6u);
}

TEST_F(LiveLists, NextPageOnAnEmptyRoomListAsksNothing) {
    choose_site(HUYA);
    new_requests();
    choose_from_menu(list(超级列表框_主播列表), 菜单_下一页);
    EXPECT_EQ(g_room_page, 1);
    EXPECT_TRUE(new_requests().empty());
    EXPECT_EQ(list(超级列表框_主播列表).count(), 0);
}

// Kugou's category pages hold 3 and 2 rooms; the third page is empty and appends nothing.
TEST_F(LiveLists, AnEmptyPageAppendsNothing) {
    open_category(KUGOU, 0);
    auto& rooms = list(超级列表框_主播列表);
    choose_from_menu(rooms, 菜单_下一页);
    ASSERT_EQ(rooms.count(), 5);
    new_requests();
    choose_from_menu(rooms, 菜单_下一页);
    EXPECT_EQ(g_room_page, 3);
    EXPECT_EQ(new_requests(), Lines{"kugou_service /IndexWebPlat/IndexWebService/IndexWebService/getHotStarList/3"});
    EXPECT_EQ(column(rooms, 0), numbers(5));
}

TEST_F(LiveLists, RefreshingLoadsPageOneOfTheSelectedCategoryAgain) {
    open_category(DOUYU, 0);
    auto& rooms = list(超级列表框_主播列表);
    choose_from_menu(rooms, 菜单_下一页);
    ASSERT_EQ(rooms.count(), 7);
    new_requests();
    choose_from_menu(list(超级列表框_直播分类), 菜单_刷新分类);
    EXPECT_EQ(g_room_page, 1);
    EXPECT_EQ(new_requests(), (Lines{"douyu_web /g_LOL", "douyu_web /gapi/rkc/directory/mixList/2_2/1"}));
    EXPECT_EQ(column(rooms, 0), numbers(4));
}

TEST_F(LiveLists, SelectingAnotherRoomEmptiesTheStreamList) {
    open_category(HUYA, 0);
    auto& rooms = list(超级列表框_主播列表);
    double_click_row(rooms, 0);
    auto& streams = list(超级列表框_直播地址);
    ASSERT_EQ(streams.count(), 4);
    click_row(rooms, 3);
    EXPECT_EQ(streams.count(), 0);
    EXPECT_EQ(opened().size(), 1u);
}

// A site chosen after a room played keeps the stream list; a quality chosen from it then carries
// the newly chosen site's prefix.
TEST_F(LiveLists, AQualityIsLoggedWithThePrefixOfTheChosenSite) {
    open_category(DOUYU, 0);
    double_click_row(list(超级列表框_主播列表), 0);
    auto& streams = list(超级列表框_直播地址);
    ASSERT_EQ(streams.count(), 4);
    choose_site(KUGOU);
    ASSERT_EQ(streams.count(), 4);
    g_log_text.clear();
    streams.set_current(1);
    on_menu_choose_quality();
    const std::string address = streams.text(1, 1);
    EXPECT_EQ(opened().back(), address);
    EXPECT_EQ(logged({"酷狗在线直播：", "斗鱼在线直播：", "媒体链接地址："}),
              (Lines{"酷狗在线直播：说\"好\"的直播", "媒体链接地址：" + address}));
}

// A quality needs a selected address: without one nothing is opened or logged.
TEST_F(LiveLists, AQualityWithoutASelectedAddressDoesNothing) {
    open_category(KUGOU, 1);
    double_click_row(list(超级列表框_主播列表), 0);
    list(超级列表框_直播地址).set_current(-1);
    g_log_text.clear();
    on_menu_choose_quality();
    EXPECT_EQ(opened().size(), 1u);
    EXPECT_TRUE(g_log_text.empty());
}

// A site that stops answering (the fixture closes the connection without a reply) for one
// category's rooms and for one room's page: no room and no address, and the room gets the
// offline message.
TEST_F(LiveLists, ASiteThatStopsAnsweringGivesNoRow) {
    open_category(HUYA, 3);
    auto& rooms = list(超级列表框_主播列表);
    EXPECT_EQ(function_page(), 2);
    EXPECT_EQ(rooms.count(), 0);

    double_click_row(list(超级列表框_直播分类), 0);
    ASSERT_EQ(rooms.count(), 4);
    new_requests();
    double_click_row(rooms, 3);
    // The platform asks again once when a connection closes without a reply.
    const Lines asked = new_requests();
    EXPECT_FALSE(asked.empty());
    for (const std::string& request : asked) EXPECT_EQ(request, "huya /521003");
    EXPECT_EQ(list(超级列表框_直播地址).count(), 0);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, ROOM_OFFLINE_TEXT);
    EXPECT_TRUE(opened().empty());
}

// Every page and answer a site sends, made longer than a page is read (the fixture pads them with
// spaces to 5 MiB, the Douyu pages to 62 MiB in gzip bodies of some 60 KB): the categories, a
// category's rooms and a room's qualities give no row, and the log names every page left unread.
// The same pages at their own size read as ever.
class OversizedPages : public LiveLists, public ::testing::WithParamInterface<int> {
protected:
    void TearDown() override {
        send_oversized(false);
        LiveLists::TearDown();
    }

    static void send_oversized(bool oversized) {
        ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1/", "live_pages",
                                       oversized ? "oversized; path=/" : "normal; path=/"));
    }

    // The addresses of this test's requests since the last call.
    Lines requested_addresses() {
        const std::map<std::string, std::string> settings = {
            {"huya", "HUYA_WEB_BASE"},           {"bilibili_live", "BILIBILI_LIVE_BASE"},
            {"bilibili_api", "BILIBILI_API_BASE"}, {"kugou_room", "KUGOU_ROOM_BASE"},
            {"kugou_service", "KUGOU_SERVICE_BASE"}, {"douyu_web", "DOUYU_WEB_BASE"}};
        Lines addresses;
        for (const std::string& request : new_requests()) {
            const size_t space = request.find(' ');
            std::string base = fixture_base(settings.at(request.substr(0, space)));
            if (!base.empty() && base.back() == '/') base.pop_back();
            addresses.push_back(base + request.substr(space + 1));
        }
        return addresses;
    }

    // The pages logged as left unread since the log was last cleared, and then clears it.
    static Lines unread_pages() {
        Lines pages;
        for (const std::string& line : logged({PAGE_TOO_LARGE_PREFIX}))
            pages.push_back(line.substr(std::string(PAGE_TOO_LARGE_PREFIX).size()));
        g_log_text.clear();
        return pages;
    }
};

TEST_P(OversizedPages, GiveNoRowAndALogLine) {
    const int site = GetParam();
    auto& categories = list(超级列表框_直播分类);
    auto& rooms = list(超级列表框_主播列表);
    auto& streams = list(超级列表框_直播地址);

    // Kugou's categories are no page: they stay.
    send_oversized(true);
    choose_site(site);
    EXPECT_EQ(categories.count(), site == KUGOU ? 11 : 0);
    Lines asked = requested_addresses();
    EXPECT_EQ(asked.size(), site == KUGOU ? 0u : site == BILIBILI ? 6u : 1u);
    EXPECT_EQ(unread_pages(), asked);

    send_oversized(false);
    choose_site(site);
    ASSERT_GT(categories.count(), 0);
    new_requests();
    send_oversized(true);
    double_click_row(categories, 0);
    EXPECT_EQ(function_page(), 2);
    EXPECT_EQ(rooms.count(), 0);
    asked = requested_addresses();
    EXPECT_EQ(asked.size(), 1u);  // Douyu's category page names no room list then
    EXPECT_EQ(unread_pages(), asked);

    send_oversized(false);
    double_click_row(categories, 0);
    ASSERT_GT(rooms.count(), 0);
    requested_addresses();
    send_oversized(true);
    double_click_row(rooms, 0);
    EXPECT_EQ(streams.count(), 0);
    ASSERT_EQ(shell.boxes.size(), 1u);
    EXPECT_EQ(shell.boxes[0].text, ROOM_OFFLINE_TEXT);
    EXPECT_TRUE(opened().empty());
    asked = requested_addresses();
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(unread_pages(), asked);
}

std::string site_name(const ::testing::TestParamInfo<int>& info) {
    static const char* const NAMES[] = {"Huya", "Douyu", "Kugou", "Bilibili"};
    return NAMES[info.param];
}

INSTANTIATE_TEST_SUITE_P(Sites, OversizedPages, ::testing::Values(HUYA, DOUYU, KUGOU, BILIBILI), site_name);

// The pages filled with Chinese rows, saved as screenshots/live_sites_*.bmp beside the test.
TEST_F(LiveLists, ScreenshotsOfThePagesFilledWithChineseRows) {
    main().set_visible(true);
    auto shoot = [&](const char* name) {
        RedrawWindow(main().hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        settle();
        const WindowShot shot(main().hwnd());
        const std::string folder = gui::program_directory() + "\\screenshots";
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string path = folder + "\\live_sites_" + name + ".bmp";
        EXPECT_TRUE(shot.save_bmp(path)) << path;
    };
    shoot("sites");
    choose_site(BILIBILI);
    ASSERT_EQ(list(超级列表框_直播分类).count(), 10);
    shoot("categories");
    double_click_row(list(超级列表框_直播分类), 0);
    double_click_row(list(超级列表框_主播列表), 0);
    ASSERT_EQ(list(超级列表框_直播地址).count(), 3);
    shoot("rooms");
}

}  // namespace

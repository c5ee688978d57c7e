// The live lists beyond one room's road, in the real main window against the site fixtures:
// overlapping site choices, paging past the last page and on an empty list, refreshing, the
// stream list's life, the log prefix of a later quality, sites that stop answering, oversized
// pages, and screenshots of the filled pages.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>

#include "platform/gui/testkit/window_shot.h"
#include "player/app/live/live_streams.h"
#include "player/app/settings.h"
#include "player/app/live/tests/live_window_fixture.h"

namespace {

using namespace forms;

// Asks the main window from a thread of its own, every few milliseconds, whether it answers (as
// the system asks to tell a hung window) while the test thread runs a site action. The live
// page's lists are disabled exactly while a site is awaited: a probe counts as answered during
// the wait when the list was disabled both before it was sent and after its answer. The first
// time the probe meets the wait it runs at_wait on its own thread.
class WaitProbe {
public:
    WaitProbe(HWND window, HWND live_list, std::function<void()> at_wait)
        : thread_([this, window, live_list, at_wait] { run(window, live_list, at_wait); }) {}
    ~WaitProbe() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    bool met_wait() const { return met_wait_; }
    int answered_while_waiting() const { return answered_while_waiting_; }
    int answered_after_wait() const { return answered_after_wait_; }
    // The window was hidden while the page still waited.
    bool hidden_while_waiting() const { return hidden_while_waiting_; }
    // The longest a probe answered during the wait took, in milliseconds.
    DWORD slowest_answer_ms() const { return slowest_answer_ms_; }

private:
    void run(HWND window, HWND live_list, const std::function<void()>& at_wait) {
        auto waiting = [live_list] { return IsWindow(live_list) && !IsWindowEnabled(live_list); };
        while (!stopping_) {
            const bool before = waiting();
            if (before && !met_wait_) {
                met_wait_ = true;
                at_wait();
            }
            DWORD_PTR result = 0;
            const DWORD sent = GetTickCount();
            const bool answered = SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result) != 0;
            const DWORD took = GetTickCount() - sent;
            const bool after = waiting();
            if (before && answered && after) {
                ++answered_while_waiting_;
                if (took > slowest_answer_ms_) slowest_answer_ms_ = took;
            }
            if (met_wait_ && !before && answered) ++answered_after_wait_;
            if (after && !IsWindowVisible(window)) hidden_while_waiting_ = true;
            Sleep(20);
        }
    }

    std::atomic<bool> stopping_{false};
    std::atomic<bool> met_wait_{false};
    std::atomic<int> answered_while_waiting_{0};
    std::atomic<int> answered_after_wait_{0};
    std::atomic<bool> hidden_while_waiting_{false};
    std::atomic<DWORD> slowest_answer_ms_{0};
    std::thread thread_;
};

// Threads of this process now.
int process_thread_count() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

// The most threads this process had at once from its start to stop, its own thread not counted.
class ThreadPeak {
public:
    ThreadPeak() : thread_([this] {
        while (!stopping_) {
            peak_ = std::max(peak_.load(), process_thread_count() - 1);
            Sleep(5);
        }
    }) {}
    ~ThreadPeak() { stop(); }
    int stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<int> peak_{0};
    std::thread thread_;
};

std::string without_final_slash(const std::string& address) {
    return !address.empty() && address.back() == '/' ? address.substr(0, address.size() - 1) : address;
}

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
// stay, numbered from 1. The newer choice comes once the older one's load has begun: a choice
// made while an older one still waits to begin takes its place (on a busy machine the two double
// clicks may otherwise be handled as one batch).
TEST_F(LiveLists, ANewerSiteChoiceWinsOverAnOlderLoad) {
    auto& sites = list(超级列表框_功能);
    double_click_row(sites, BILIBILI);
    for (const DWORD start = GetTickCount(); category_loads_running() == 0 && GetTickCount() - start < 10000;)
        settle();
    ASSERT_GT(category_loads_running(), 0) << "the older choice's load never began";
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

// A site that accepts the request and never answers, for a room list over https and a room page
// over https and over http: the window answers while the request waits on one worker, a
// double-click on another row meanwhile asks nothing, and after the time-out the window answers
// again with no row, and for a room the offline message; the log names the site, the seconds
// and the address left unanswered.
TEST_F(LiveLists, ASiteThatNeverAnswersLeavesTheWindowAnswering) {
    g_site_timeout_seconds = 2;
    const HWND page = main().get<gui::PageControl>(高级选择夹_功能).hwnd();
    for (const UnansweredSite& c : unanswered_sites()) {
        const bool room = c.room_row >= 0;
        if (room) {
            open_category(c.site_row, c.category_row);
        } else {
            choose_site(c.site_row);
        }
        auto& awaited = list(room ? 超级列表框_主播列表 : 超级列表框_直播分类);
        const HWND awaited_list = awaited.hwnd();
        const POINT other = row_point(awaited, 0);
        new_requests();
        shell.boxes.clear();
        g_log_text.clear();
        WaitProbe probe(main().hwnd(), awaited_list, [=] {
            for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
                PostMessageA(awaited_list, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(other.x, other.y));
            }
        });
        const int threads_before = process_thread_count();  // the probe's included
        ThreadPeak peak;
        double_click_row(awaited, room ? c.room_row : c.category_row);
        for (const DWORD start = GetTickCount(); probe.answered_after_wait() == 0 && GetTickCount() - start < 30000;) {
            settle();
        }
        probe.stop();
        std::printf("%s: %d probes answered during the wait, the slowest in %lu ms\n", c.name,
                    probe.answered_while_waiting(), static_cast<unsigned long>(probe.slowest_answer_ms()));
        EXPECT_TRUE(probe.met_wait()) << c.name;
        EXPECT_GT(probe.answered_while_waiting(), 0) << c.name;
        EXPECT_GT(probe.answered_after_wait(), 0) << c.name;
        EXPECT_TRUE(IsWindowEnabled(page)) << c.name;
        for (gui::ObjectId id : {超级列表框_功能, 超级列表框_直播分类, 超级列表框_主播列表, 超级列表框_直播地址})
            EXPECT_TRUE(IsWindowEnabled(list(id).hwnd())) << c.name;
        const int threads_at_most = peak.stop();
        std::printf("%s: %d threads before the requests, at most %d while they ran\n", c.name, threads_before,
                    threads_at_most);
        EXPECT_EQ(threads_at_most, threads_before + 1) << c.name;
        const Lines asked = new_requests();
        EXPECT_EQ(asked, c.requests) << c.name;
        const std::string path = asked.empty() ? "" : asked.back().substr(asked.back().find(' ') + 1);
        EXPECT_EQ(logged({c.site}),
                  Lines{c.site + std::string("：请求 2 秒内未应答，已放弃：") + without_final_slash(service_setting(c.endpoint)) + path})
            << c.name;
        EXPECT_EQ(list(超级列表框_直播地址).count(), 0) << c.name;
        if (room) {
            ASSERT_EQ(shell.boxes.size(), 1u) << c.name;
            EXPECT_EQ(shell.boxes[0].text, ROOM_OFFLINE_TEXT) << c.name;
        } else {
            EXPECT_EQ(list(超级列表框_主播列表).count(), 0) << c.name;
            EXPECT_TRUE(shell.boxes.empty()) << c.name;
        }
    }
    EXPECT_TRUE(opened().empty());
}

// A close request while a room's page is awaited is handled at once: the close button (which
// ends the program) while the request still waits, and a system close, which ends the wait long
// before the site's time-out.
struct CloseRequest {
    const char* name;
    bool by_button;
    int32_t timeout_seconds;
};

void PrintTo(const CloseRequest& close, std::ostream* out) { *out << close.name; }

class ClosingWhileARoomWaits : public LiveLists, public ::testing::WithParamInterface<CloseRequest> {};

TEST_P(ClosingWhileARoomWaits, ClosesTheWindowAtOnce) {
    const CloseRequest& close = GetParam();
    g_site_timeout_seconds = close.timeout_seconds;
    open_category(KUGOU, 1);
    new_requests();
    const HWND window = main().hwnd();
    const HWND rooms = list(超级列表框_主播列表).hwnd();
    const HWND button = main().get<gui::StyledButton>(超级按钮_关闭).hwnd();
    const bool by_button = close.by_button;
    WaitProbe probe(window, rooms, [=] {
        if (by_button) {
            PostMessageA(button, BM_CLICK, 0, 0);
        } else {
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
    });
    const DWORD started = GetTickCount();
    double_click_row(list(超级列表框_主播列表), 2);
    const DWORD took = GetTickCount() - started;
    probe.stop();
    std::printf("%s during the wait: the handler returned after %lu ms\n", close.name, static_cast<unsigned long>(took));
    EXPECT_TRUE(probe.met_wait());
    EXPECT_EQ(new_requests(), Lines{"kugou_room /1098002"});
    EXPECT_TRUE(opened().empty());
    if (by_button) {
        EXPECT_TRUE(probe.hidden_while_waiting());
        EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
    } else {
        EXPECT_EQ(gui::find_window(MainWindow), nullptr);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_LT(took, static_cast<DWORD>(close.timeout_seconds) * 1000 / 2);
        EXPECT_TRUE(shell.boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(CloseRequests, ClosingWhileARoomWaits,
                         ::testing::Values(CloseRequest{"CloseButton", true, 2}, CloseRequest{"SystemClose", false, 120}),
                         [](const ::testing::TestParamInfo<CloseRequest>& info) { return info.param.name; });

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

// Tells from a thread of its own, every few milliseconds, whether the system finds the window hung
// (it has handled no message for five seconds) while the test thread runs site actions.
class HungProbe {
public:
    explicit HungProbe(HWND window) : thread_([this, window] { run(window); }) {}
    ~HungProbe() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool found_hung() const { return found_hung_; }

private:
    void run(HWND window) {
        while (!stopping_) {
            if (IsHungAppWindow(window)) found_hung_ = true;
            Sleep(50);
        }
    }

    std::atomic<bool> stopping_{false};
    std::atomic<bool> found_hung_{false};
    std::thread thread_;
};

// A room list of the most rows a site page gives: the fixture's first room pages hold 5,000
// rooms for this test.
struct LongList {
    const char* name;
    int site_row;
    int category_row;
    std::string last_room_request;  // asked for when the last room is double-clicked
};

void PrintTo(const LongList& list, std::ostream* out) { *out << list.name; }

class LongRoomLists : public LiveLists, public ::testing::WithParamInterface<LongList> {
protected:
    static constexpr int ROOMS = 5000;

    void SetUp() override {
        LiveLists::SetUp();
        send_rooms(ROOMS);
    }
    void TearDown() override {
        send_rooms(0);
        LiveLists::TearDown();
    }

    static void send_rooms(int rooms) {
        ASSERT_TRUE(InternetSetCookieA("http://127.0.0.1/", "live_rooms", (std::to_string(rooms) + "; path=/").c_str()));
    }
};

// The window is never found hung while the rows arrive, and they read back through the commands
// the handlers use: numbers from 1, the streamer's name, the room key (for Bilibili the room
// link); the next page appends after them, and the last room is resolved with its own key.
TEST_P(LongRoomLists, FillWhileTheWindowAnswers) {
    const LongList& c = GetParam();
    auto& rooms = list(超级列表框_主播列表);
    HungProbe probe(main().hwnd());
    open_category(c.site_row, c.category_row);
    ASSERT_EQ(rooms.count(), ROOMS);
    EXPECT_EQ(SendMessageA(rooms.hwnd(), LVM_GETITEMCOUNT, 0, 0), ROOMS);
    EXPECT_EQ(column(rooms, 0), numbers(ROOMS));
    EXPECT_EQ(rooms.text(ROOMS - 1, 1), "一只猫4999");

    choose_from_menu(rooms, 菜单_下一页);
    EXPECT_EQ(g_room_page, 2);
    ASSERT_GT(rooms.count(), ROOMS);
    EXPECT_EQ(column(rooms, 0), numbers(rooms.count()));

    new_requests();
    double_click_row(rooms, ROOMS - 1);
    EXPECT_EQ(rooms.current(), ROOMS - 1);
    EXPECT_EQ(new_requests(), Lines{c.last_room_request});
    ASSERT_EQ(shell.boxes.size(), 1u);  // the fixture knows no such room
    EXPECT_EQ(shell.boxes[0].text, ROOM_OFFLINE_TEXT);
    probe.stop();
    EXPECT_FALSE(probe.found_hung());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, LongRoomLists,
    ::testing::Values(LongList{"Huya", HUYA, 0, "huya /525999"},
                      LongList{"Douyu", DOUYU, 0, "douyu_web /293015"},
                      LongList{"Kugou", KUGOU, 0, "kugou_room /1102999"},
                      LongList{"Bilibili", BILIBILI, 0, "bilibili_live /214999"}),
    [](const ::testing::TestParamInfo<LongList>& info) { return std::string(info.param.name); });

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

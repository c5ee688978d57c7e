// The live page's tabs and the page buttons clicked as a user clicks them, through the system's
// input (the pointer moved over them and the button pressed, so the click goes where the system
// finds it), while a site request that is never answered waits: every tab shows its page there
// and then, the play lists' pages stay hidden unless their button is pressed, and the lists take
// no input until the request gives up. The clicks land on whatever window is on top at that
// point of the shared display, so this test runs alone.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/app/live/live_streams.h"
#include "player/app/live/tests/live_window_fixture.h"

namespace {

using namespace forms;

// Pages of 高级选择夹_功能.
constexpr int SITES_PAGE = 0;
constexpr int CATEGORIES_PAGE = 1;
constexpr int ROOMS_PAGE = 2;

constexpr DWORD PAGE_WAIT_MS = 3000;
constexpr DWORD REQUEST_WAIT_MS = 30000;
// Between the start of a request and its arrival at the fixture.
constexpr DWORD WAIT_MARGIN_MS = 1000;

// A press and release of the left button at a point of the screen; twice for a double click.
// Each event carries the point itself: a pointer placed beforehand can be moved back meanwhile
// by the display's report of an earlier move, which a busy machine delivers late, and the click
// would land where the last one did.
void click_at(POINT at, int clicks = 1) {
    const LONG width = GetSystemMetrics(SM_CXSCREEN);
    const LONG height = GetSystemMetrics(SM_CYSCREEN);
    for (int click = 0; click < clicks; ++click) {
        INPUT inputs[2] = {};
        for (INPUT& input : inputs) {
            input.type = INPUT_MOUSE;
            input.mi.dx = MulDiv(at.x, 65535, width - 1);
            input.mi.dy = MulDiv(at.y, 65535, height - 1);
        }
        inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
        inputs[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
        SendInput(2, inputs, sizeof(INPUT));
    }
}

POINT centre_on_screen(HWND window, RECT rect) {
    POINT at = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(window, &at);
    return at;
}

POINT tab_point(HWND pages, int page) {
    RECT rect = {};
    SendMessageA(pages, TCM_GETITEMRECT, static_cast<WPARAM>(page), reinterpret_cast<LPARAM>(&rect));
    return centre_on_screen(pages, rect);
}

POINT window_centre(HWND window) {
    RECT rect = {};
    GetClientRect(window, &rect);
    return centre_on_screen(window, rect);
}

// The page a page control shows, asked from another thread (-2: no answer).
int shown_page(HWND pages) {
    DWORD_PTR page = static_cast<DWORD_PTR>(-2);
    if (!SendMessageTimeoutA(pages, TCM_GETCURSEL, 0, 0, SMTO_NORMAL, 1000, &page)) return -2;
    return static_cast<int>(static_cast<LRESULT>(page));
}

// One click of the user during the wait and what the window showed after it.
struct Step {
    std::string what;
    std::function<void()> click;
    int live_page;  // of 高级选择夹_功能 afterwards
    int list_page;  // of 高级选择夹_列表 afterwards
};

struct Seen {
    std::string what;
    int live_page;
    int list_page;
    bool waiting;  // the request was still awaited once the click had taken effect
};

// How often the fixture has logged a request of this process, as "LISTENER PATH?QUERY".
size_t times_requested(const std::string& request) {
    const std::string line = request + " #" + std::to_string(GetCurrentProcessId());
    size_t times = 0;
    for (const std::string& logged : file_lines(std::string(LIVE_FIXTURE_STATE_DIR) + "/requests.log"))
        times += logged == line;
    return times;
}

// Runs the steps on a thread of its own as soon as the fixture has the request it never answers,
// each once the one before has taken effect or PAGE_WAIT_MS have passed. As the site never
// answers, the request waits its whole time-out: a click whose effect shows before that has been
// handled while it waited. The requests logged before are counted here, before the caller makes
// its request: the thread may start only after the request has reached the site.
class UserDuringWait {
public:
    UserDuringWait(const std::string& awaited_request, DWORD timeout_ms, HWND live_pages, HWND list_pages,
                   std::vector<Step> steps)
        : before_(times_requested(awaited_request)),
          thread_([=] { run(awaited_request, timeout_ms, live_pages, list_pages, steps); }) {}
    ~UserDuringWait() {
        stopping_ = true;
        join();
    }
    // True once the steps have ended (each is bounded) or the request never came.
    bool done() const { return done_; }
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Seen> seen() {
        std::lock_guard<std::mutex> lock(lock_);
        return seen_;
    }

private:
    void run(const std::string& awaited_request, DWORD timeout_ms, HWND live_pages, HWND list_pages,
             const std::vector<Step>& steps) {
        take_steps(awaited_request, timeout_ms, live_pages, list_pages, steps);
        done_ = true;
    }

    void take_steps(const std::string& awaited_request, DWORD timeout_ms, HWND live_pages, HWND list_pages,
                    const std::vector<Step>& steps) {
        for (const DWORD start = GetTickCount(); times_requested(awaited_request) == before_; Sleep(5)) {
            if (stopping_ || GetTickCount() - start > REQUEST_WAIT_MS) return;
        }
        const DWORD asked = GetTickCount();
        for (const Step& step : steps) {
            if (stopping_) return;
            step.click();
            const DWORD start = GetTickCount();
            Seen seen = {step.what, shown_page(live_pages), shown_page(list_pages), false};
            while ((seen.live_page != step.live_page || seen.list_page != step.list_page) &&
                   GetTickCount() - start < PAGE_WAIT_MS) {
                Sleep(10);
                seen.live_page = shown_page(live_pages);
                seen.list_page = shown_page(list_pages);
            }
            Sleep(100);  // a click that went further would have shown by now
            seen.live_page = shown_page(live_pages);
            seen.list_page = shown_page(list_pages);
            seen.waiting = GetTickCount() - asked + WAIT_MARGIN_MS < timeout_ms;
            std::lock_guard<std::mutex> lock(lock_);
            seen_.push_back(seen);
        }
    }

    const size_t before_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> done_{false};
    std::mutex lock_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

class LiveTabs : public LiveWindowTest {
protected:
    static POINT screen_row_point(gui::ListView& list, int row) {
        POINT at = row_point(list, row);
        ClientToScreen(list.hwnd(), &at);
        return at;
    }

    void SetUp() override {
        LiveWindowTest::SetUp();
        main().set_visible(true);
        main().set_topmost(true);
        settle();
    }
};

TEST_F(LiveTabs, TurnTheLivePagesWhileASiteIsAwaited) {
    g_site_timeout_seconds = 10;  // ample for the clicks; they are checked to land within it
    const HWND live_pages = main().get<gui::PageControl>(高级选择夹_功能).hwnd();
    const HWND list_pages = main().get<gui::PageControl>(高级选择夹_列表).hwnd();
    const POINT tabs[] = {tab_point(live_pages, SITES_PAGE), tab_point(live_pages, CATEGORIES_PAGE),
                          tab_point(live_pages, ROOMS_PAGE)};
    const POINT history_button = window_centre(main().get<gui::StyledButton>(超级按钮_记录_3).hwnd());
    const POINT functions_button = window_centre(main().get<gui::StyledButton>(超级按钮_功能_4).hwnd());
    auto& sites = list(超级列表框_功能);
    auto& categories = list(超级列表框_直播分类);
    auto& rooms = list(超级列表框_主播列表);
    const POINT first_site = screen_row_point(sites, 0);

    for (const UnansweredSite& c : unanswered_sites()) {
        double_click_row(sites, c.site_row);
        wait_for_category_loads();
        const bool room = c.room_row >= 0;
        if (room) double_click_row(categories, c.category_row);
        ASSERT_EQ(main().get<gui::PageControl>(高级选择夹_列表).current(), PAGE_FUNCTIONS) << c.name;
        const int categories_before = categories.count();
        ASSERT_GT(categories_before, 0) << c.name;
        new_requests();
        shell.boxes.clear();

        const POINT first_category = screen_row_point(categories, 0);
        const POINT first_room = rooms.count() > 0 ? screen_row_point(rooms, 0) : window_centre(rooms.hwnd());
        const int L = PAGE_FUNCTIONS;
        const std::vector<Step> steps = {
            {"the sites' tab", [&] { click_at(tabs[SITES_PAGE]); }, SITES_PAGE, L},
            {"a double click on the first site", [&] { click_at(first_site, 2); }, SITES_PAGE, L},
            {"the categories' tab", [&] { click_at(tabs[CATEGORIES_PAGE]); }, CATEGORIES_PAGE, L},
            {"a click on the first category", [&] { click_at(first_category); }, CATEGORIES_PAGE, L},
            {"the rooms' tab", [&] { click_at(tabs[ROOMS_PAGE]); }, ROOMS_PAGE, L},
            {"a click on the first room", [&] { click_at(first_room); }, ROOMS_PAGE, L},
            {"the sites' tab again", [&] { click_at(tabs[SITES_PAGE]); }, SITES_PAGE, L},
            {"the history button", [&] { click_at(history_button); }, SITES_PAGE, PAGE_HISTORY},
            {"the functions button", [&] { click_at(functions_button); }, SITES_PAGE, L},
            {"the categories' tab last", [&] { click_at(tabs[CATEGORIES_PAGE]); }, CATEGORIES_PAGE, L},
        };
        auto& awaited = room ? rooms : categories;
        UserDuringWait user(c.requests.back(), static_cast<DWORD>(g_site_timeout_seconds) * 1000, live_pages,
                            list_pages, steps);
        double_click_row(awaited, room ? c.room_row : c.category_row);
        while (!user.done()) settle();  // the window answers the steps after the wait too
        user.join();

        const std::vector<Seen> seen = user.seen();
        ASSERT_EQ(seen.size(), steps.size()) << c.name << ": the request never reached the site";
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(seen[i].live_page, steps[i].live_page) << c.name << ", after " << seen[i].what;
            EXPECT_EQ(seen[i].list_page, steps[i].list_page) << c.name << ", after " << seen[i].what;
            EXPECT_TRUE(seen[i].waiting) << c.name << ": the request had ended before " << seen[i].what;
        }
        // The clicks on the lists while the request waited chose nothing: no site, and the rows
        // selected stay the ones the request is for.
        EXPECT_EQ(new_requests(), c.requests) << c.name;
        EXPECT_EQ(categories.current(), c.category_row) << c.name;
        if (room) {
            EXPECT_EQ(rooms.current(), c.room_row) << c.name;
        }
        EXPECT_EQ(categories.count(), categories_before) << c.name;
        EXPECT_EQ(category_loads_running(), 0) << c.name;
        EXPECT_EQ(function_page(), CATEGORIES_PAGE) << c.name;
        EXPECT_EQ(rooms.count() == 0, !room) << c.name;
        for (gui::ObjectId id : {超级列表框_功能, 超级列表框_直播分类, 超级列表框_主播列表, 超级列表框_直播地址})
            EXPECT_TRUE(IsWindowEnabled(list(id).hwnd())) << c.name << ": a list still takes no input";
        if (room) {
            ASSERT_EQ(shell.boxes.size(), 1u) << c.name;
            EXPECT_EQ(shell.boxes[0].text, ROOM_OFFLINE_TEXT) << c.name;
        } else {
            EXPECT_TRUE(shell.boxes.empty()) << c.name;
        }
    }
    EXPECT_TRUE(opened().empty());
}

}  // namespace

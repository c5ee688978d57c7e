#include "player/app/live/live_sites.h"

#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/live/live_streams.h"
#include "player/app/live/site_pages.h"
#include "player/app/log.h"
#include "player/app/settings.h"
#include "player/web/charset.h"
#include "player/web/http.h"

int32_t g_room_page = 1;
int32_t g_site_timeout_seconds = HTTP_REQUEST_TIMEOUT_SECONDS;

const char PAGE_TOO_LARGE_PREFIX[] = "页面超过 4 MB，未读取：";
static_assert(MAX_PAGE_BYTES == size_t{4} << 20, "the log line names the bound");

namespace {

using namespace forms;

// Pages of 高级选择夹_功能.
constexpr int CATEGORY_PAGE = 1;
constexpr int ROOM_PAGE = 2;

constexpr DWORD SITE_CHOICE_WAIT_MS = 10;

// The log line of a request the site left unanswered: the site, these texts around the seconds
// waited, then the address.
constexpr char SITE_TIME_OUT_TEXT[] = "：请求 ";
constexpr char SITE_TIME_OUT_SECONDS_TEXT[] = " 秒内未应答，已放弃：";

// Columns of the category list that a room-list load reads.
constexpr int CATEGORY_NAME_COLUMN = 1;
constexpr int CATEGORY_ADDRESS_COLUMN = 2;
constexpr int CATEGORY_ID_COLUMN = 3;

// Each site choice numbers its category load; only the latest one may write the list.
std::atomic<unsigned> g_category_generation{0};
std::atomic<int> g_category_loads{0};

bool g_site_action_running = false;

// The lists of the live page. While a site is awaited they take no input; the page's tabs stay
// in use. (A page control that takes no input lets a click on its tabs through to the page
// control it lies on, whose tabs it covers.)
constexpr gui::ObjectId LIVE_LISTS[] = {超级列表框_功能, 超级列表框_直播分类, 超级列表框_主播列表, 超级列表框_直播地址};

void enable_live_lists(gui::Window& window, bool enabled) {
    for (gui::ObjectId list : LIVE_LISTS) window.get<gui::ListView>(list).set_enabled(enabled);
}

gui::Window* main_window() { return gui::find_window(MainWindow); }

// The site whose endpoint the address is on; every site request goes to one.
const char* site_of_address(const TextValue& url) {
    static const struct {
        ServiceSetting endpoint;
        LiveSite site;
    } ENDPOINTS[] = {
        {ServiceSetting::HUYA_WEB_BASE, SITE_HUYA},          {ServiceSetting::BILIBILI_LIVE_BASE, SITE_BILIBILI},
        {ServiceSetting::BILIBILI_API_BASE, SITE_BILIBILI},  {ServiceSetting::KUGOU_ROOM_BASE, SITE_KUGOU},
        {ServiceSetting::KUGOU_SERVICE_BASE, SITE_KUGOU},    {ServiceSetting::KUGOU_STREAM_BASE, SITE_KUGOU},
        {ServiceSetting::DOUYU_WEB_BASE, SITE_DOUYU},        {ServiceSetting::DOUYU_STREAM_BASE, SITE_DOUYU},
    };
    for (const auto& entry : ENDPOINTS) {
        const TextValue base = service_setting(entry.endpoint);
        if (base.empty() || url.compare(0, base.size(), base) != 0) continue;
        for (const LiveSiteEntry& site : LIVE_SITES) {
            if (site.site == entry.site) return site.display_name;
        }
    }
    return "";
}

// The body of a GET of the address, or nothing when the site has not answered in time, which the
// log tells (written on the UI thread, whichever thread loads). The request keeps to its time-out
// by itself; on the UI thread the window goes on answering meanwhile.
ByteArray site_request(const TextValue& url) {
    HttpRequestOptions options;
    options.timeout_seconds = g_site_timeout_seconds;
    bool timed_out = false;
    options.timed_out = &timed_out;
    ByteArray body = http_request(url, options);
    if (timed_out) {
        const TextValue seconds = std::to_string(request_timeout_seconds(g_site_timeout_seconds));
        const TextValue line = site_of_address(url) + (SITE_TIME_OUT_TEXT + seconds) + SITE_TIME_OUT_SECONDS_TEXT + url;
        gui::run_on_ui_thread([&line] { append_log(line); });
    }
    return body;
}

// The body as a page text when it is short enough to be read; otherwise empty, and the log
// (written on the UI thread, whichever thread loads) names the page that was left unread.
TextValue readable_page(const TextValue& url, const ByteArray& body, bool too_large) {
    TextValue page = too_large ? TextValue() : page_text(body);
    if (!too_large && page_within_bound(page)) return page;
    gui::run_on_ui_thread([&url] { append_log(PAGE_TOO_LARGE_PREFIX + url); });
    return {};
}

TextValue http_get_compressed_page(const TextValue& url) {
    bool too_large = false;
    const ByteArray body = gzip_decompress(site_request(url), MAX_PAGE_BYTES, &too_large);
    return readable_page(url, body, too_large);
}

// A row numbered after the rows already there, with the texts in the columns from 1 on.
void append_numbered_row(gui::ListView& list, std::initializer_list<const TextValue*> columns) {
    const int row = list.insert_row(std::to_string(list.count() + 1));
    if (row < 0) return;
    int column = 1;
    for (const TextValue* text : columns) {
        if (!text->empty()) list.set_text(row, column, *text);
        ++column;
    }
}

// One category load on its own thread: requests and reading run there; the category list is
// written on the UI thread, and only while this load belongs to the latest site choice, so an
// overlapping older load can neither mix its rows in nor clear the newer ones.
class CategoryLoad {
public:
    explicit CategoryLoad(unsigned generation) : generation_(generation) {}

    // Shows the category page and empties its list.
    void begin() const {
        on_ui_thread([](gui::Window& window) {
            window.get<gui::PageControl>(高级选择夹_功能).set_current(CATEGORY_PAGE);
            window.get<gui::ListView>(超级列表框_直播分类).clear();
        });
    }

    void append(const std::vector<CategoryRow>& rows) const {
        if (rows.empty()) return;
        on_ui_thread([&rows](gui::Window& window) {
            append_category_rows(window.get<gui::ListView>(超级列表框_直播分类), rows);
        });
    }

private:
    template <typename Work>
    void on_ui_thread(const Work& work) const {
        gui::run_on_ui_thread([this, &work] {
            if (generation_ != g_category_generation) return;
            if (gui::Window* window = main_window()) work(*window);
        });
    }

    unsigned generation_;
};

void load_huya_categories(const CategoryLoad& load) {
    const TextValue base = service_setting(ServiceSetting::HUYA_WEB_BASE);
    load.append(read_huya_categories(http_get_page(huya_categories_url(base))));
}

void load_bilibili_categories(const CategoryLoad& load, int area_index) {
    const TextValue base = service_setting(ServiceSetting::BILIBILI_LIVE_BASE);
    load.append(read_bilibili_categories(http_get_page(bilibili_categories_url(base, area_index)), base));
}

void load_kugou_categories(const CategoryLoad& load) { load.append(kugou_categories()); }

void load_douyu_categories(const CategoryLoad& load) {
    const TextValue base = service_setting(ServiceSetting::DOUYU_WEB_BASE);
    load.append(read_douyu_categories(http_get_compressed_page(douyu_categories_url(base)), base));
}

void load_categories(const TextValue& site_name, unsigned generation) {
    const CategoryLoad load(generation);
    load.begin();
    const LiveSiteEntry* site = find_live_site(site_name);
    if (!site) return;
    switch (site->site) {
        case SITE_HUYA: load_huya_categories(load); break;
        case SITE_BILIBILI:
            for (int area = 0; area < BILIBILI_AREA_COUNT; ++area) load_bilibili_categories(load, area);
            break;
        case SITE_KUGOU: load_kugou_categories(load); break;
        case SITE_DOUYU: load_douyu_categories(load); break;
    }
}

// The thread is given the site by value: the UI thread may choose another one meanwhile.
struct CategoryThreadStart {
    TextValue site;
    unsigned generation;
};

DWORD WINAPI category_thread_entry(void* parameter) {
    const CategoryThreadStart* start = static_cast<CategoryThreadStart*>(parameter);
    load_categories(start->site, start->generation);
    delete start;
    --g_category_loads;
    return 0;
}

std::vector<RoomRow> load_huya_rooms(const TextValue& category_id, int32_t page) {
    const TextValue base = service_setting(ServiceSetting::HUYA_WEB_BASE);
    return read_huya_rooms(http_get_page(huya_rooms_url(base, category_id, page)));
}

std::vector<RoomRow> load_bilibili_rooms(const TextValue& category_address, int32_t page) {
    const TextValue api_base = service_setting(ServiceSetting::BILIBILI_API_BASE);
    const TextValue answer = http_get_page(bilibili_rooms_url(api_base, category_address, page));
    return read_bilibili_rooms(answer, service_setting(ServiceSetting::BILIBILI_LIVE_BASE));
}

std::vector<RoomRow> load_kugou_rooms(const TextValue& category, int32_t page) {
    const TextValue url = kugou_rooms_url(service_setting(ServiceSetting::KUGOU_SERVICE_BASE), category, page);
    if (url.empty()) return {};
    return read_kugou_rooms(http_get_page(url), category);
}

std::vector<RoomRow> load_douyu_rooms(const TextValue& category_address, int32_t page) {
    const TextValue base = service_setting(ServiceSetting::DOUYU_WEB_BASE);
    const TextValue url = douyu_rooms_url(base, http_get_compressed_page(category_address), page);
    if (url.empty()) return {};
    return read_douyu_rooms(http_get_page(url), base);
}

struct ListHandlers {
    gui::ObjectId list;
    void (*double_click)();
    void (*item_changed)();
};

const ListHandlers LIST_HANDLERS[] = {
    {超级列表框_功能, on_site_list_double_click, nullptr},
    {超级列表框_直播分类, on_category_list_double_click, on_category_list_item_changed},
    {超级列表框_主播列表, on_room_list_double_click, on_room_list_item_changed},
    {超级列表框_直播地址, on_stream_list_double_click, nullptr},
};

struct MenuHandler {
    gui::ObjectId item;
    void (*handler)();
};

const MenuHandler MENU_HANDLERS[] = {
    {菜单_刷新分类, on_menu_refresh_categories},
    {菜单_播放, on_menu_play_room},
    {菜单_下一页, on_menu_next_page},
    {菜单_选择清晰度, on_menu_choose_quality},
};

}  // namespace

TextValue http_get_page(const TextValue& url) { return readable_page(url, site_request(url), false); }

SiteActionScope::SiteActionScope() {
    g_site_action_running = true;
    if (gui::Window* window = main_window()) {
        focus_ = GetFocus();
        enable_live_lists(*window, false);
    }
}

SiteActionScope::~SiteActionScope() {
    g_site_action_running = false;
    gui::Window* window = main_window();
    if (!window) return;
    enable_live_lists(*window, true);
    if (focus_ != nullptr && GetFocus() == nullptr && IsWindow(focus_)) SetFocus(focus_);
}

bool site_action_running() { return g_site_action_running; }

void fill_site_list(gui::Window&, gui::ListView& list) {
    list.clear();
    for (const LiveSiteEntry& entry : LIVE_SITES) list.insert_row(entry.display_name, entry.image_index);
}

void select_site(const TextValue& name) {
    if (find_live_site(name)) g_selected_site = name;
    g_room_page = 1;
    gui::wait_handling_events(SITE_CHOICE_WAIT_MS);
    auto* start = new CategoryThreadStart{g_selected_site, ++g_category_generation};
    ++g_category_loads;
    HANDLE thread = CreateThread(nullptr, 0, category_thread_entry, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        --g_category_loads;
        return;
    }
    CloseHandle(thread);
}

int category_loads_running() { return g_category_loads; }

void load_room_list(gui::Window& window, gui::ListView& room_list) {
    const SiteActionScope action;
    auto& categories = window.get<gui::ListView>(超级列表框_直播分类);
    const int category = categories.current();
    g_selected_category = categories.text(category, CATEGORY_NAME_COLUMN);
    const TextValue address = categories.text(category, CATEGORY_ADDRESS_COLUMN);
    const TextValue id = categories.text(category, CATEGORY_ID_COLUMN);
    window.get<gui::PageControl>(高级选择夹_功能).set_current(ROOM_PAGE);
    if (g_room_page == 1) room_list.clear();
    const LiveSiteEntry* site = find_live_site(g_selected_site);
    if (!site) return;
    std::vector<RoomRow> rows;
    switch (site->site) {
        case SITE_HUYA: rows = load_huya_rooms(id, g_room_page); break;
        case SITE_BILIBILI: rows = load_bilibili_rooms(address, g_room_page); break;
        case SITE_KUGOU: rows = load_kugou_rooms(g_selected_category, g_room_page); break;
        case SITE_DOUYU: rows = load_douyu_rooms(address, g_room_page); break;
    }
    if (!main_window()) return;  // closed while the site was awaited
    append_room_rows(room_list, rows);
}

void append_category_rows(gui::ListView& list, const std::vector<CategoryRow>& rows) {
    for (const CategoryRow& row : rows) {
        append_numbered_row(list, {&row.name, &row.address, &row.id, &row.picture, &row.spare});
    }
}

void append_room_rows(gui::ListView& list, const std::vector<RoomRow>& rows) {
    for (const RoomRow& row : rows) {
        append_numbered_row(list, {&row.streamer, &row.title, &row.viewers, &row.key, &row.picture, &row.spare});
    }
}

void on_site_list_double_click() {
    gui::Window* window = main_window();
    if (!window || site_action_running()) return;
    auto& sites = window->get<gui::ListView>(超级列表框_功能);
    select_site(sites.text(sites.current(), 0));
}

void on_category_list_double_click() {
    if (site_action_running()) return;
    g_room_page = 1;
    gui::Window* window = main_window();
    if (!window || window->get<gui::ListView>(超级列表框_直播分类).current() < 0) return;
    load_room_list(*window, window->get<gui::ListView>(超级列表框_主播列表));
}

void on_menu_refresh_categories() { on_category_list_double_click(); }

void on_menu_next_page() {
    gui::Window* window = main_window();
    if (!window || site_action_running()) return;
    auto& rooms = window->get<gui::ListView>(超级列表框_主播列表);
    if (rooms.count() == 0) return;
    ++g_room_page;
    load_room_list(*window, rooms);
}

void on_category_list_item_changed() {}

void on_room_list_item_changed() {
    if (gui::Window* window = main_window()) window->get<gui::ListView>(超级列表框_直播地址).clear();
}

void bind_live_sites(gui::Window& main_window) {
    for (const ListHandlers& handlers : LIST_HANDLERS) {
        auto& list = main_window.get<gui::ListView>(handlers.list);
        auto double_click = handlers.double_click;
        list.on_double_click = [double_click](int, int, int) { double_click(); };
        if (handlers.item_changed) list.on_item_changed = handlers.item_changed;
    }
    for (const MenuHandler& menu : MENU_HANDLERS) {
        if (gui::MenuItem* item = main_window.menu_item(menu.item)) item->on_chosen = menu.handler;
    }
}

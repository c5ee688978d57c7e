// The live sites on the "功能" page, in three steps of one page each: the site list, the chosen
// site's categories (loaded on a thread of their own, so the window stays responsive) and the
// rooms of a category, page by page. Every other load runs on the UI thread, whose window goes on
// answering while a site is awaited; no site request waits longer than its time-out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "player/app/live/site_pages.h"
#include "player/app/live/sites.h"
#include "player/web/types.h"

namespace gui {
class ListView;
class Window;
}  // namespace gui

// The page of the room list: 1 starts a new list, higher pages append.
extern int32_t g_room_page;

// How long one site request may take, connection, request and answer together.
extern int32_t g_site_timeout_seconds;

// Clears the list and inserts the four sites, each with its display name and picture.
void fill_site_list(gui::Window& window, gui::ListView& list);

// Makes the site the chosen one when the name is one of the four (otherwise the choice stays),
// then starts a thread that loads the chosen site's categories and returns at once. A newer
// choice wins: rows of a load that is no longer the latest are dropped.
void select_site(const TextValue& name);
// Category loads started and not yet ended.
int category_loads_running();

// Loads page g_room_page of the selected category's rooms (page 1 empties the list first).
void load_room_list(gui::Window& window, gui::ListView& room_list);

// Appends the rows after those of the list, each numbered on from the rows before it. The
// category and room lists keep their rows themselves and the control asks for the ones it shows,
// so a page of thousands of rows is appended at once.
void append_category_rows(gui::ListView& list, const std::vector<CategoryRow>& rows);
void append_room_rows(gui::ListView& list, const std::vector<RoomRow>& rows);

// The body of a GET of the address, as a text up to its first zero byte; empty when the site has
// not answered within g_site_timeout_seconds, or when that text is longer than a page is read
// (MAX_PAGE_BYTES), which the log then tells with the address after PAGE_TOO_LARGE_PREFIX. Gzip
// bodies are decoded no further than that. On the UI thread the request runs on a thread of its
// own while the window goes on answering, and gives nothing when the program ends meanwhile.
TextValue http_get_page(const TextValue& url);
extern const char PAGE_TOO_LARGE_PREFIX[];

// One room-list load or room resolution of the UI thread. While it waits for a site, the lists
// of the live page take no input (its tabs still turn its pages), and the handlers that would
// start another load or resolution do nothing, so two never overlap and the rows and the current
// media keep to the row that was chosen.
class SiteActionScope {
public:
    SiteActionScope();
    ~SiteActionScope();
    SiteActionScope(const SiteActionScope&) = delete;
    SiteActionScope& operator=(const SiteActionScope&) = delete;

private:
    HWND focus_ = nullptr;  // the control that had the focus, given it back at the end
};

// True while a SiteActionScope lives.
bool site_action_running();

void on_site_list_double_click();
void on_category_list_double_click();
void on_menu_refresh_categories();
void on_menu_next_page();
void on_category_list_item_changed();
void on_room_list_item_changed();

// Sets the events of the page's lists and menus, the stream addresses' included.
void bind_live_sites(gui::Window& main_window);

/*
 * Resolves the chosen room's stream addresses and opens one in the player. A room-list
 * double-click or the play menu calls play_selected_room, which, inside a SiteActionScope, clears
 * the stream list, reads the room's key from the site's key column, fetches that site's room page
 * and appends the streams read from it. open_resolved_stream then opens the first address, logs it
 * and adds it to the record list. Choosing a quality opens the current stream row instead. All of
 * these read the chosen site from g_selected_site, which the site lists set.
 */
#include "player/app/live/live_streams.h"

#include <vector>

#include "platform/gui/gui.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/live/live_sites.h"
#include "player/app/live/site_pages.h"
#include "player/app/lists/media_lists.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"
#include "player/app/settings.h"
#include "player/web/text.h"

// Shown in a message box when resolving left the stream list empty.
const char ROOM_OFFLINE_TEXT[] = "当前主播未在线 或 解析直播地址失败";

namespace {

using namespace forms;

const char ADDRESS_PREFIX[] = "媒体链接地址：";

constexpr int STREAMER_COLUMN = 1;
constexpr int ROOM_TITLE_COLUMN = 2;
// A column of the stream list, whose column 0 holds the caption; not a room-list column.
constexpr int STREAM_ADDRESS_COLUMN = 1;

gui::Window* main_window() { return gui::find_window(MainWindow); }

void append_stream_rows(gui::ListView& list, const std::vector<StreamRow>& rows) {
    for (const StreamRow& row : rows) {
        const int index = list.insert_row(row.caption);
        // A row that could not be inserted gets no address.
        if (index >= 0) list.set_text(index, STREAM_ADDRESS_COLUMN, row.address);
    }
}

// The chosen site's prefix with the title, then the address; nothing for no site.
void log_stream(const TextValue& title, const TextValue& address) {
    const LiveSiteEntry* site = find_live_site(g_selected_site);
    if (!site) return;
    append_log(site->log_prefix + title);
    append_log(ADDRESS_PREFIX + address);
}

}  // namespace

// The room number comes from the key text, read by decimal_integer in play_selected_room.
void resolve_huya_stream(int64_t room_number, gui::Window&, gui::ListView& stream_list) {
    const TextValue base = service_setting(ServiceSetting::HUYA_WEB_BASE);
    append_stream_rows(stream_list, read_huya_streams(http_get_page(huya_room_url(base, room_number))));
}

void resolve_bilibili_stream(const TextValue& room_link, gui::Window&, gui::ListView& stream_list) {
    const TextValue host_mark = service_setting(ServiceSetting::BILIBILI_STREAM_HOST_MARK);
    append_stream_rows(stream_list, read_bilibili_streams(http_get_page(room_link), host_mark));
}

void resolve_kugou_stream(int64_t room_number, gui::Window&, gui::ListView& stream_list) {
    const TextValue page = http_get_page(kugou_room_url(service_setting(ServiceSetting::KUGOU_ROOM_BASE), room_number));
    append_stream_rows(stream_list, read_kugou_streams(page, service_setting(ServiceSetting::KUGOU_STREAM_BASE)));
}

void resolve_douyu_stream(const TextValue& room_page_address, gui::Window&, gui::ListView& stream_list) {
    const TextValue stream_base = service_setting(ServiceSetting::DOUYU_STREAM_BASE);
    append_stream_rows(stream_list, read_douyu_streams(http_get_page(room_page_address), stream_base));
}

void play_selected_room(gui::Window& window, gui::ListView& stream_list) {
    const SiteActionScope action;
    // Compared after the wait to tell whether the user opened or stopped media while the site was
    // awaited.
    const uint64_t media_before = g_media_changes;
    stream_list.clear();
    const LiveSiteEntry* site = find_live_site(g_selected_site);
    // With no chosen site the cleared list stays empty and nothing is opened or shown.
    if (!site) return;
    auto& rooms = window.get<gui::ListView>(超级列表框_主播列表);
    // The caller has checked that a room row is current; which column holds the key differs per
    // site.
    const TextValue key = rooms.text(rooms.current(), site->room_key_column);
    switch (site->site) {
        case SITE_HUYA: resolve_huya_stream(decimal_integer(key), window, stream_list); break;
        case SITE_BILIBILI: resolve_bilibili_stream(key, window, stream_list); break;
        case SITE_KUGOU: resolve_kugou_stream(decimal_integer(key), window, stream_list); break;
        case SITE_DOUYU: resolve_douyu_stream(key, window, stream_list); break;
    }
    // The window answered while the site was awaited: media the user opened or stopped meanwhile
    // stays, and the room's addresses wait in the list for a quality to be chosen.
    if (g_media_changes != media_before && stream_list.count() > 0) return;
    // Reached when no media changed, or when it changed but no address came back. Example: the
    // user opened a file meanwhile and 3 addresses arrived, so this is skipped; with 0 addresses
    // it runs and shows the offline message.
    open_resolved_stream();
}

void open_resolved_stream() {
    gui::Window* window = main_window();
    if (!window) return;
    auto& streams = window->get<gui::ListView>(超级列表框_直播地址);
    if (streams.count() == 0) {
        gui::beep();
        gui::message_box(ROOM_OFFLINE_TEXT, {}, MB_OK, window);
        return;
    }
    auto& rooms = window->get<gui::ListView>(超级列表框_主播列表);
    g_current_title = rooms.text(rooms.current(), STREAMER_COLUMN);
    // Row 0 is opened, whichever quality it is.
    g_current_address = streams.text(0, STREAM_ADDRESS_COLUMN);
    g_player->open(g_current_address);
    // The player has already opened the address; only a known site logs it and records it.
    if (!find_live_site(g_selected_site)) return;
    log_stream(g_current_title, g_current_address);
    append_list_row(window->get<gui::ListView>(超级列表框_记录), g_current_title, g_current_address);
}

void on_room_list_double_click() {
    gui::Window* window = main_window();
    // Does nothing without a window, while a load or resolution runs, or when no room row is
    // current.
    if (!window || site_action_running() || window->get<gui::ListView>(超级列表框_主播列表).current() < 0) return;
    play_selected_room(*window, window->get<gui::ListView>(超级列表框_直播地址));
}

void on_menu_play_room() { on_room_list_double_click(); }

void on_stream_list_double_click() { on_menu_choose_quality(); }

void on_menu_choose_quality() {
    gui::Window* window = main_window();
    if (!window) return;
    auto& rooms = window->get<gui::ListView>(超级列表框_主播列表);
    auto& streams = window->get<gui::ListView>(超级列表框_直播地址);
    // Unlike open_resolved_stream, this logs the room title column and adds nothing to the record
    // list.
    const TextValue title = rooms.text(rooms.current(), ROOM_TITLE_COLUMN);
    const TextValue address = streams.text(streams.current(), STREAM_ADDRESS_COLUMN);
    // No current stream row gives an empty address, so nothing opens.
    if (address.empty()) return;
    g_player->open(address);
    log_stream(title, address);
}

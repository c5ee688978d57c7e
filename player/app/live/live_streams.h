// Playing a room: its page or answer is resolved into one direct stream address per quality,
// which fill the stream-address list; the first is opened as the current media and joins the
// history. Another quality of the list can be played afterwards. Everything runs on the UI
// thread, which goes on handling window events while a room's page is awaited.
#pragma once

#include <cstdint>

#include "player/web/types.h"

namespace gui {
class ListView;
class Window;
}  // namespace gui

// The message of a room that gave no stream address.
extern const char ROOM_OFFLINE_TEXT[];

// Empties the list, then resolves the selected room of the chosen site into it and opens the
// first address, unless the user opened or stopped other media while the room was resolved.
void play_selected_room(gui::Window& window, gui::ListView& stream_list);

// Each appends the room's addresses to the list.
void resolve_huya_stream(int64_t room_number, gui::Window& window, gui::ListView& stream_list);
void resolve_bilibili_stream(const TextValue& room_link, gui::Window& window, gui::ListView& stream_list);
void resolve_kugou_stream(int64_t room_number, gui::Window& window, gui::ListView& stream_list);
void resolve_douyu_stream(const TextValue& room_page_address, gui::Window& window, gui::ListView& stream_list);

// Opens the first address of the list as the current media, logs it and adds it to the history;
// an empty list gets the offline message instead.
void open_resolved_stream();

void on_room_list_double_click();
void on_menu_play_room();
void on_stream_list_double_click();
// Plays the selected address without making it the current media or a history row.
void on_menu_choose_quality();

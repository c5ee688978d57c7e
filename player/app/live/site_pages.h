// What the live sites' pages and answers hold, read into rows; and the addresses the program
// asks them at. Portable: the window side fetches the pages (and gzip-decodes where a site
// compresses) and fills the list views with these rows.
//
// A reader takes a page as the text of its body up to the first zero byte and does its own
// charset work: pages and the Bilibili and Douyu answers are UTF-8; the Huya and Kugou answers
// are JSON whose texts are escapes, read as they are. Every JSON answer is parsed as JSON, so an
// escaped quote or backslash in one title reads right and loses nothing else; a backslash that
// begins no whole escape ("\u" without four hexadecimal digits) stays in its text as it is. A
// list is an array, or an object whose members "0", "1", ... are its elements. A page without the
// markers, an answer that does not parse, a list without elements or a page longer than
// MAX_PAGE_BYTES gives no row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "player/web/types.h"

// No real page lists more than a few hundred categories or rooms; a reader stops after this
// many rows, so a hostile answer cannot keep the list views busy for ever.
constexpr size_t MAX_ROWS_PER_PAGE = 5000;

// The longest page or answer that is read. Real ones stay well below a megabyte; reading one
// costs a few dozen times its size at most (its JSON document above all), so a page of this size
// stays far inside a 32-bit program's address space, and a longer one is not read at all.
constexpr size_t MAX_PAGE_BYTES = size_t{4} << 20;

// True when the page is short enough to be read.
bool page_within_bound(const TextValue& page);

// Columns 1 to 5 of the category list (名称, 地址, 标识, 图片, 备用).
struct CategoryRow {
    TextValue name;
    TextValue address;
    TextValue id;
    TextValue picture;
    TextValue spare;
};

// Columns 1 to 6 of the room list (主播名称, 房间标题, 在线观众, 唯一标识, 图片地址, 备用参数).
struct RoomRow {
    TextValue streamer;
    TextValue title;
    TextValue viewers;
    TextValue key;
    TextValue picture;
    TextValue spare;
};

// A row of the stream-address list: the quality's name and the direct address.
struct StreamRow {
    TextValue caption;
    TextValue address;
};

// The body as a text: its bytes up to the first zero byte.
TextValue page_text(const ByteArray& body);

// Categories.
TextValue huya_categories_url(const TextValue& web_base);
std::vector<CategoryRow> read_huya_categories(const TextValue& page);
// The six parent areas in the order the list shows them; index 0 to 5.
constexpr int BILIBILI_AREA_COUNT = 6;
TextValue bilibili_categories_url(const TextValue& live_base, int area_index);
std::vector<CategoryRow> read_bilibili_categories(const TextValue& page, const TextValue& live_base);
std::vector<CategoryRow> kugou_categories();
TextValue douyu_categories_url(const TextValue& web_base);
// The directory page after gzip decoding.
std::vector<CategoryRow> read_douyu_categories(const TextValue& page, const TextValue& web_base);

// Rooms of a category, page 1 first.
TextValue huya_rooms_url(const TextValue& web_base, const TextValue& category_id, int32_t page);
std::vector<RoomRow> read_huya_rooms(const TextValue& answer);
TextValue bilibili_rooms_url(const TextValue& api_base, const TextValue& category_address, int32_t page);
std::vector<RoomRow> read_bilibili_rooms(const TextValue& answer, const TextValue& live_base);
// Empty for a name that is not one of the Kugou categories.
TextValue kugou_rooms_url(const TextValue& service_base, const TextValue& category, int32_t page);
std::vector<RoomRow> read_kugou_rooms(const TextValue& answer, const TextValue& category);
// From the category page (after gzip decoding); empty when the page names no room-list path.
TextValue douyu_rooms_url(const TextValue& web_base, const TextValue& category_page, int32_t page);
std::vector<RoomRow> read_douyu_rooms(const TextValue& answer, const TextValue& web_base);

// Stream addresses of a room, the default quality first.
TextValue huya_room_url(const TextValue& web_base, int64_t room_number);
std::vector<StreamRow> read_huya_streams(const TextValue& page);
std::vector<StreamRow> read_bilibili_streams(const TextValue& page, const TextValue& host_mark);
TextValue kugou_room_url(const TextValue& room_base, int64_t room_number);
std::vector<StreamRow> read_kugou_streams(const TextValue& page, const TextValue& stream_base);
std::vector<StreamRow> read_douyu_streams(const TextValue& page, const TextValue& stream_base);

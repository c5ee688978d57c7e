// Pages of hostile sizes through every site reader inside a 2 GiB address space, the whole of what
// the 32-bit player has: the test's command sets the limit (ulimit -v) and the program is built
// without the sanitizers, whose shadow memory no such limit leaves room for. This build's values
// and members are larger than the 32-bit build's, so what fits here fits there.
//
// A page past MAX_PAGE_BYTES is not read at all, however it is shaped (a 64 MiB room list of tiny
// elements once cost some 4 GB, a Douyu directory page of that size as well, gzip-decoded); one
// at the bound in the costliest shapes is read.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "player/app/live/site_pages.h"

namespace {

constexpr size_t HOSTILE_PAGE_BYTES = size_t{64} << 20;

// A page of `size` bytes: the head, the item repeated, the tail.
TextValue page_of(const char* head, const char* item, const char* tail, size_t size) {
    const TextValue head_text = head;
    const TextValue item_text = item;
    const TextValue tail_text = tail;
    TextValue page;
    page.reserve(size);
    page += head_text;
    while (page.size() + item_text.size() + tail_text.size() <= size) page += item_text;
    page += tail_text;
    return page;
}

// Each reader with the shape that costs it the most: the most values per byte in its JSON, or
// the most items of its markers.
struct Reader {
    const char* name;
    const char* head;
    const char* item;
    const char* tail;
    size_t (*rows)(const TextValue& page);
};

const Reader READERS[] = {
    {"Huya categories", "", "g-gameCard-item</p>", "",
     [](const TextValue& page) { return read_huya_categories(page).size(); }},
    {"Bilibili categories", "", "href=\"//live.example</span>", "",
     [](const TextValue& page) { return read_bilibili_categories(page, "https://live.example").size(); }},
    {"Douyu categories", "var $DATA = {\"firstCategory\":[{\"secondCategory\":[", "0,", "0]}]} var pageType",
     [](const TextValue& page) { return read_douyu_categories(page, "https://d").size(); }},
    {"Huya rooms", "{\"data\":{\"datas\":[", "0,", "0]}}",
     [](const TextValue& page) { return read_huya_rooms(page).size(); }},
    {"Bilibili rooms", "{\"data\":{\"list\":[", "0,", "0]}}",
     [](const TextValue& page) { return read_bilibili_rooms(page, "b").size(); }},
    {"Kugou rooms", "{\"data\":[", "0,", "0]}",
     [](const TextValue& page) { return read_kugou_rooms(page, "推荐").size(); }},
    {"Kugou hot rooms", "{\"data\":{\"list\":[", "0,", "0]}}",
     [](const TextValue& page) { return read_kugou_rooms(page, "热门").size(); }},
    {"Douyu category page", "\"pagePath\":\"", "/", "\"",
     [](const TextValue& page) { return douyu_rooms_url("https://d", page, 1).empty() ? size_t{0} : 1; }},
    {"Douyu rooms", "{\"data\":{\"rl\":[", "[],", "[]]}}",
     [](const TextValue& page) { return read_douyu_rooms(page, "d").size(); }},
    {"Huya room page", "\"state\":\"ON\" var hyPlayerConfig = {stream:{vMultiStreamInfo:[", "0,", "0]}};",
     [](const TextValue& page) { return read_huya_streams(page).size(); }},
    {"Bilibili room page", "MY_WAIFU__={\"roomInitRes\":{\"data\":{\"play_url\":{\"durl\":[", "{},",
     "{}]}}}}</script><script>", [](const TextValue& page) { return read_bilibili_streams(page, "").size(); }},
    {"Kugou room page", "_id=\"", "1", "\"", [](const TextValue& page) { return read_kugou_streams(page, "k").size(); }},
    {"Douyu room page", "/live/", "a", "_wsAuth=", [](const TextValue& page) { return read_douyu_streams(page, "s").size(); }},
};

TEST(SitePagesInA32BitAddressSpace, APagePastTheBoundIsNotRead) {
    for (const Reader& reader : READERS) {
        EXPECT_EQ(reader.rows(page_of(reader.head, reader.item, reader.tail, HOSTILE_PAGE_BYTES)), 0u) << reader.name;
    }
}

TEST(SitePagesInA32BitAddressSpace, APageAtTheBoundIsRead) {
    for (const Reader& reader : READERS) {
        const TextValue page = page_of(reader.head, reader.item, reader.tail, MAX_PAGE_BYTES);
        ASSERT_TRUE(page_within_bound(page)) << reader.name;
        const size_t rows = reader.rows(page);
        EXPECT_GT(rows, 0u) << reader.name;
        EXPECT_LE(rows, MAX_ROWS_PER_PAGE) << reader.name;
    }
}

}  // namespace

// Pages shaped to cost each site reader the most: the most values per byte in its JSON, or the
// most items of its markers. Shared by the address-space tests and the memory benchmark.
#pragma once

#include <cstddef>
#include <string>

#include "player/app/live/site_pages.h"

// A page of `size` bytes: the head, the item repeated, the tail.
inline TextValue page_of(const char* head, const char* item, const char* tail, size_t size) {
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

// A reader, and its page: the head, the item repeated, the tail.
struct CostliestPage {
    const char* name;
    const char* head;
    const char* item;
    const char* tail;
    size_t (*rows)(const TextValue& page);
};

inline const CostliestPage COSTLIEST_PAGES[] = {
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

inline TextValue page_of(const CostliestPage& shape, size_t size) {
    return page_of(shape.head, shape.item, shape.tail, size);
}

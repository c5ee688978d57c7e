// Fuzz target: the input's first byte chooses a reader ('0' + its index in READERS), the rest is
// the page or answer it reads, or the text an address is built from. Each reader must stay inside
// the input, give at most a page of rows and keep the shape of its rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "player/app/live/site_pages.h"
#include "player/web/text.h"

namespace {

template <typename Row>
void check_page(const std::vector<Row>& rows) {
    if (rows.size() > MAX_ROWS_PER_PAGE) std::abort();
}

void read_bilibili_lines(const TextValue& page) {
    const auto lines = read_bilibili_streams(page, "bilivideo");
    check_page(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].address.find("bilivideo") == TextValue::npos) std::abort();
        if (lines[i].caption != "线路" + std::to_string(i + 1)) std::abort();
    }
}

void build_addresses(const TextValue& text) {
    bilibili_rooms_url("https://api.example", text, 2);
    kugou_rooms_url("https://service.example", text, 2);
    douyu_rooms_url("https://www.example", text, 2);
    decimal_integer(text);
}

using Reader = void (*)(const TextValue&);

const Reader READERS[] = {
    [](const TextValue& page) { check_page(read_huya_categories(page)); },
    [](const TextValue& page) { check_page(read_bilibili_categories(page, "https://live.example")); },
    [](const TextValue& page) { check_page(read_bilibili_categories(page, "http://live.example")); },
    [](const TextValue& page) { check_page(read_douyu_categories(page, "https://www.example")); },
    [](const TextValue& page) { check_page(read_huya_rooms(page)); },
    [](const TextValue& page) { check_page(read_bilibili_rooms(page, "https://live.example")); },
    [](const TextValue& page) { check_page(read_kugou_rooms(page, "热门")); },
    [](const TextValue& page) { check_page(read_kugou_rooms(page, "推荐")); },
    [](const TextValue& page) { check_page(read_douyu_rooms(page, "https://www.example")); },
    build_addresses,
    [](const TextValue& page) { check_page(read_huya_streams(page)); },
    read_bilibili_lines,
    [](const TextValue& page) {
        if (read_kugou_streams(page, "https://k").size() > 1) std::abort();
    },
    [](const TextValue& page) {
        const size_t rows = read_douyu_streams(page, "http://d").size();
        if (rows != 0 && rows != 4) std::abort();
    },
};

constexpr size_t READER_COUNT = sizeof READERS / sizeof READERS[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t reader = static_cast<uint8_t>(data[0] - '0') % READER_COUNT;
    READERS[reader](page_text(ByteArray(data + 1, data + size)));
    return 0;
}

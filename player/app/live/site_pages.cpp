#include "player/app/live/site_pages.h"

#include <algorithm>
#include <string>

#include "player/web/charset.h"
#include "player/web/json.h"
#include "player/web/text.h"

namespace {

// A column read from one JSON element: a member's text, or the JSON text of its value (how the
// numbers of the answers are read). A column without a member stays empty.
struct Member {
    const char* name = nullptr;
    bool as_json = false;
};

struct RoomColumns {
    Member streamer, title, viewers, key, picture, spare;
};

const RoomColumns HUYA_ROOM = {{"nick"}, {"introduction"}, {"totalCount"}, {"profileRoom"}, {"screenshot"}, {}};
const RoomColumns BILIBILI_ROOM = {{"uname"}, {"title"}, {"online", true}, {"uid", true}, {"cover"}, {"link"}};
const RoomColumns KUGOU_ROOM = {{"nickName"}, {"starName"}, {"viewerNum", true}, {"roomId", true}, {"imgPath"}, {}};
const RoomColumns DOUYU_ROOM = {{"nn"}, {"rn"}, {"ol", true}, {"url"}, {"rs1"}, {"uid", true}};

// The Kugou categories in the list's order, each with its room-list path around the page number.
struct KugouCategory {
    const char* name;
    const char* before_page;
    const char* after_page;
};

const KugouCategory KUGOU_CATEGORIES[] = {
    {"推荐", "getHotStarList/", ""},
    {"热门", "getLiveRoomListByType/", "-0-0-1-0"},
    {"女神", "getRoomListByTagsId/20-", "-20"},
    {"男神", "getRoomListByTagsId/21-", "-20"},
    {"虚拟主播", "getRoomListByTagsId/30-", "-20"},
    {"新秀", "getNewerStarList/", ""},
    {"好声音", "getRoomListByTagsId/19-", "-20"},
    {"舞蹈", "getRoomListByTagsId/24-", "-20"},
    {"乐器", "getRoomListByTagsId/25-", "-20"},
    {"DJ", "getRoomListByTagsId/26-", "-20"},
    {"学院认证", "getRoomListByTagsId/29-", "-20"},
};
// Only this category answers with its rooms one level deeper.
const char KUGOU_NESTED_CATEGORY[] = "热门";

const int BILIBILI_PARENT_AREAS[BILIBILI_AREA_COUNT] = {2, 3, 6, 1, 5, 4};

// The Douyu qualities, best first, by the mark that follows the stream name.
const StreamRow DOUYU_QUALITIES[] = {{"蓝光", "_4000"}, {"超清", "_2000"}, {"高清", "_1200"}, {"流畅", "_550"}};

const char HUYA_LIVE_STATE[] = "ON";
const char HUYA_PREFERRED_CDN[] = "AL";

TextValue decimal(int64_t number) { return std::to_string(number); }

TextValue element(const TextValue& list, size_t index) { return list + "[" + std::to_string(index) + "]"; }

// The paths of a list's elements, at most the rows a page may give. Index i of an array is its
// element i, of an object its member named i (how "[i]" reads on each); an object's index that
// names no member, or names a null, is no element and gives no row.
std::vector<TextValue> element_paths(const JsonDocument& document, const TextValue& list, size_t most) {
    const bool array = document.type_of(list) == JSON_ARRAY;
    const auto count = static_cast<size_t>(std::max(document.member_count(list), 0));
    std::vector<TextValue> paths;
    for (size_t i = 0; i < count && paths.size() < most; ++i) {
        TextValue path = element(list, i);
        if (array || document.type_of(path) != JSON_NULL) paths.push_back(std::move(path));
    }
    return paths;
}

std::vector<TextValue> element_paths(const JsonDocument& document, const TextValue& list) {
    return element_paths(document, list, MAX_ROWS_PER_PAGE);
}

// The JSON text of a value: how the numbers of the answers are read.
TextValue json_text(const JsonDocument& document, const TextValue& path) { return document.get_text(path, true); }

TextValue read_member(const JsonDocument& document, const TextValue& element_path, const Member& member) {
    if (member.name == nullptr) return {};
    const TextValue path = element_path + "." + member.name;
    return member.as_json ? json_text(document, path) : document.get_text(path);
}

// The key and the spare column may carry a base address in front of the member's text.
std::vector<RoomRow> read_rooms(const JsonDocument& document, const TextValue& list, const RoomColumns& columns,
                                const TextValue& key_prefix = {}, const TextValue& spare_prefix = {}) {
    std::vector<RoomRow> rows;
    for (const TextValue& room : element_paths(document, list)) {
        rows.push_back({read_member(document, room, columns.streamer),
                        read_member(document, room, columns.title),
                        read_member(document, room, columns.viewers),
                        key_prefix + read_member(document, room, columns.key),
                        read_member(document, room, columns.picture),
                        columns.spare.name ? spare_prefix + read_member(document, room, columns.spare) : TextValue()});
    }
    return rows;
}

// Code page 936 pairs a lead byte with the byte after it when that can end a character; the
// second byte may be 0x5C, which is then no backslash.
bool starts_two_byte_character(const TextValue& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x81 || lead > 0xFE || at + 1 >= text.size()) return false;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    return second >= 0x40 && second <= 0xFE && second != 0x7F;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// True for a backslash at `at` that begins an escape of hexadecimal digits ("\u" takes four,
// "\x" two) without all of them.
bool begins_broken_escape(const TextValue& text, size_t at) {
    const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
    const size_t digits = kind == 'u' ? 4 : kind == 'x' ? 2 : 0;
    for (size_t i = 0; i < digits; ++i) {
        if (at + 2 + i >= text.size() || !is_hex_digit(text[at + 2 + i])) return true;
    }
    return false;
}

// The JSON text with each backslash that begins a broken escape written twice, so that it reads
// as the backslash it is and the escape stays in its text as it came: one cut title must not
// cost the whole answer. Every other text reads as before.
TextValue with_broken_escapes_kept(const TextValue& json) {
    TextValue kept;
    size_t copied = 0;
    for (size_t at = 0; at < json.size();) {
        if (json[at] == '\\') {
            if (begins_broken_escape(json, at)) {
                kept.append(json, copied, at - copied).push_back('\\');
                copied = at;
            }
            ++at;  // the character after a backslash begins no escape of its own
            if (at == json.size()) break;
        }
        at += starts_two_byte_character(json, at) ? 2 : 1;
    }
    if (kept.empty()) return json;
    return kept.append(json, copied);
}

JsonDocument parsed(const TextValue& text) {
    JsonDocument document;
    document.parse(with_broken_escapes_kept(text));
    return document;
}

TextValue trimmed(const TextValue& text) {
    constexpr char SPACES[] = " \t\r\n";
    const size_t first = text.find_first_not_of(SPACES);
    if (first == TextValue::npos) return {};
    return text.substr(first, text.find_last_not_of(SPACES) - first + 1);
}

TextValue replaced(const TextValue& text, const TextValue& find, const TextValue& with) {
    return replace_text_pairs(text, {}, 1, true, find, with);
}

const KugouCategory* find_kugou_category(const TextValue& name) {
    for (const KugouCategory& category : KUGOU_CATEGORIES) {
        if (name == category.name) return &category;
    }
    return nullptr;
}

}  // namespace

TextValue page_text(const ByteArray& body) {
    const auto end = std::find(body.begin(), body.end(), 0);
    return TextValue(body.begin(), end);
}

bool page_within_bound(const TextValue& page) { return page.size() <= MAX_PAGE_BYTES; }

// ---------------------------------------------------------------------------------------------
// Categories

TextValue huya_categories_url(const TextValue& web_base) { return web_base + "/g"; }

std::vector<CategoryRow> read_huya_categories(const TextValue& page) {
    if (!page_within_bound(page)) return {};
    std::vector<TextValue> cards;
    texts_between_all(utf8_to_ansi(page), "g-gameCard-item", "</p>", cards);
    cards.resize(std::min(cards.size(), MAX_ROWS_PER_PAGE));
    std::vector<CategoryRow> rows;
    for (const TextValue& card : cards) {
        // The title keeps its quotes: everything from "title=" to the next ">".
        rows.push_back({text_between(card, "title=", ">"), text_between(card, "href=\"", "\""),
                        text_between(card, "game_id\":\"", "\""), text_between(card, "src=\"", "\""), {}});
    }
    return rows;
}

TextValue bilibili_categories_url(const TextValue& live_base, int area_index) {
    const int parent = BILIBILI_PARENT_AREAS[std::clamp(area_index, 0, BILIBILI_AREA_COUNT - 1)];
    return live_base + "/p/eden/area-tags?parentAreaId=" + decimal(parent) + "&areaId=0";
}

std::vector<CategoryRow> read_bilibili_categories(const TextValue& page, const TextValue& live_base) {
    if (!page_within_bound(page)) return {};
    // The page links its areas without the scheme: href="//host/...".
    constexpr char SECURE_SCHEME[] = "https:";
    const TextValue host = live_base.compare(0, sizeof SECURE_SCHEME - 1, SECURE_SCHEME) == 0
                               ? live_base.substr(sizeof SECURE_SCHEME - 1)
                               : live_base;
    std::vector<TextValue> items;
    texts_between_all(utf8_to_ansi(page), "href=\"" + host, "</span>", items, false, 0, live_base, "</span>");
    items.resize(std::min(items.size(), MAX_ROWS_PER_PAGE));
    std::vector<CategoryRow> rows;
    for (const TextValue& item : items) {
        rows.push_back({text_between(item, "8b4f9214>", "</span>"),
                        "https://" + text_between(item, "https://", "\""), {}, {}, {}});
    }
    return rows;
}

std::vector<CategoryRow> kugou_categories() {
    std::vector<CategoryRow> rows;
    for (const KugouCategory& category : KUGOU_CATEGORIES) rows.push_back({category.name, {}, {}, {}, {}});
    return rows;
}

TextValue douyu_categories_url(const TextValue& web_base) { return web_base + "/directory"; }

std::vector<CategoryRow> read_douyu_categories(const TextValue& page, const TextValue& web_base) {
    if (!page_within_bound(page)) return {};
    // The page's script data ends "[]};": without the semicolon it is JSON.
    const TextValue script = trimmed(text_between(utf8_to_ansi(page), "$DATA =", "var pageType"));
    const JsonDocument document = parsed(replaced(script, "[]};", "[]}"));
    std::vector<CategoryRow> rows;
    for (const TextValue& group : element_paths(document, "firstCategory")) {
        for (const TextValue& p : element_paths(document, group + ".secondCategory", MAX_ROWS_PER_PAGE - rows.size())) {
            rows.push_back({document.get_text(p + ".cate2Name"), web_base + document.get_text(p + ".cate2Url"),
                            json_text(document, p + ".hot"), document.get_text(p + ".cate2Icon"),
                            json_text(document, p + ".count")});
        }
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Rooms

TextValue huya_rooms_url(const TextValue& web_base, const TextValue& category_id, int32_t page) {
    return web_base + "/cache.php?m=LiveList&do=getLiveListByPage&gameId=" + category_id +
           "&tagAll=0&page=" + decimal(page);
}

std::vector<RoomRow> read_huya_rooms(const TextValue& answer) {
    if (!page_within_bound(answer)) return {};
    return read_rooms(parsed(answer), "data.datas", HUYA_ROOM);
}

TextValue bilibili_rooms_url(const TextValue& api_base, const TextValue& category_address, int32_t page) {
    // The link writes its ampersand as "&amp;"; the exact-case "areaId=" is not the one inside
    // "parentAreaId=".
    const TextValue parent = text_between(category_address, "parentAreaId=", "&amp");
    const TextValue area = text_between(category_address, "areaId=", "#");
    return api_base + "/room/v3/area/getRoomList?platform=web&parent_area_id=" + parent + "&cate_id=0&area_id=" +
           area + "&sort_type=online&page=" + decimal(page) + "&page_size=30&tag_version=1";
}

std::vector<RoomRow> read_bilibili_rooms(const TextValue& answer, const TextValue& live_base) {
    if (!page_within_bound(answer)) return {};
    return read_rooms(parsed(utf8_to_ansi(answer)), "data.list", BILIBILI_ROOM, {}, live_base);
}

TextValue kugou_rooms_url(const TextValue& service_base, const TextValue& category, int32_t page) {
    const KugouCategory* found = find_kugou_category(category);
    if (!found) return {};
    return service_base + "/IndexWebPlat/IndexWebService/IndexWebService/" + found->before_page + decimal(page) +
           found->after_page;
}

std::vector<RoomRow> read_kugou_rooms(const TextValue& answer, const TextValue& category) {
    if (!page_within_bound(answer)) return {};
    return read_rooms(parsed(answer), category == KUGOU_NESTED_CATEGORY ? "data.list" : "data", KUGOU_ROOM);
}

TextValue douyu_rooms_url(const TextValue& web_base, const TextValue& category_page, int32_t page) {
    if (!page_within_bound(category_page)) return {};
    const TextValue path = text_between(utf8_to_ansi(category_page), "pagePath\":\"", "\"");
    if (path.empty()) return {};
    return web_base + path + decimal(page);
}

std::vector<RoomRow> read_douyu_rooms(const TextValue& answer, const TextValue& web_base) {
    if (!page_within_bound(answer)) return {};
    return read_rooms(parsed(utf8_to_ansi(answer)), "data.rl", DOUYU_ROOM, web_base);
}

// ---------------------------------------------------------------------------------------------
// Streams

TextValue huya_room_url(const TextValue& web_base, int64_t room_number) {
    return web_base + "/" + decimal(room_number);
}

std::vector<StreamRow> read_huya_streams(const TextValue& page) {
    if (!page_within_bound(page)) return {};
    const TextValue text = utf8_to_ansi(page);
    if (text_between(text, "state\":\"", "\"") != HUYA_LIVE_STATE) return {};
    // The player configuration is a script literal: its line feeds go and its escapes are
    // undone before it is read.
    TextValue config = text_between(text, "var hyPlayerConfig =", "};") + "}";
    config.erase(std::remove(config.begin(), config.end(), '\n'), config.end());
    const JsonDocument document = parsed(js_unescape(config));

    TextValue base;
    for (const TextValue& p : element_paths(document, "stream.data[0].gameStreamInfoList")) {
        if (document.get_text(p + ".sCdnType") != HUYA_PREFERRED_CDN) continue;
        base = document.get_text(p + ".sFlvUrl") + "/" + document.get_text(p + ".sStreamName") + "." +
               document.get_text(p + ".sFlvUrlSuffix") + "?" + document.get_text(p + ".sFlvAntiCode");
        break;
    }
    // The anti code writes its ampersands as "&amp;".
    base = replace_text_pairs(base, {}, 1, false, "amp;", "");

    std::vector<StreamRow> rows;
    for (const TextValue& q : element_paths(document, "stream.vMultiStreamInfo")) {
        const int64_t ratio = decimal_integer(json_text(document, q + ".iBitRate"));
        rows.push_back({document.get_text(q + ".sDisplayName"), ratio != 0 ? base + "&ratio=" + decimal(ratio) : base});
    }
    return rows;
}

std::vector<StreamRow> read_bilibili_streams(const TextValue& page, const TextValue& host_mark) {
    if (!page_within_bound(page)) return {};
    const JsonDocument document =
        parsed("{" + text_between(utf8_to_ansi(page), "MY_WAIFU__={", "</script><script>"));
    std::vector<StreamRow> rows;
    for (const TextValue& address : element_paths(document, "roomInitRes.data['play_url'].durl")) {
        TextValue url = document.get_text(address + ".url");
        // Only the site's preferred stream servers; the kept ones are numbered in turn.
        if (url.find(host_mark) == TextValue::npos) continue;
        rows.push_back({"线路" + decimal(static_cast<int64_t>(rows.size()) + 1), std::move(url)});
    }
    return rows;
}

TextValue kugou_room_url(const TextValue& room_base, int64_t room_number) { return room_base + decimal(room_number); }

std::vector<StreamRow> read_kugou_streams(const TextValue& page, const TextValue& stream_base) {
    if (!page_within_bound(page)) return {};
    const TextValue id = text_between(utf8_to_ansi(page), "_id=\"", "\"");
    if (id.empty()) return {};
    return {{"默认", stream_base + "/live/fx_hifi_" + id + ".flv"}};
}

std::vector<StreamRow> read_douyu_streams(const TextValue& page, const TextValue& stream_base) {
    if (!page_within_bound(page)) return {};
    const TextValue name = text_before(text_between(utf8_to_ansi(page), "/live/", "wsAuth="), "_");
    if (name.empty()) return {};
    std::vector<StreamRow> rows;
    for (const StreamRow& quality : DOUYU_QUALITIES) {
        rows.push_back({quality.caption, stream_base + "/live/" + name + quality.address + ".flv?uuid="});
    }
    return rows;
}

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

TextValue element(const TextValue& array, size_t index) { return array + "[" + std::to_string(index) + "]"; }

// Elements of an array to read, at most the rows a page may give; an answer that has something
// else in the array's place has none.
size_t element_count(const JsonDocument& document, const TextValue& array) {
    if (document.type_of(array) != JSON_ARRAY) return 0;
    return std::min<size_t>(static_cast<size_t>(std::max(document.member_count(array), 0)), MAX_ROWS_PER_PAGE);
}

TextValue read_member(const JsonDocument& document, const TextValue& element_path, const Member& member) {
    if (member.name == nullptr) return {};
    const TextValue path = element_path + "." + member.name;
    return member.as_json ? document.get_object(path).to_text() : document.get_text(path);
}

// The key and the spare column may carry a base address in front of the member's text.
std::vector<RoomRow> read_rooms(const JsonDocument& document, const TextValue& array, const RoomColumns& columns,
                                const TextValue& key_prefix = {}, const TextValue& spare_prefix = {}) {
    std::vector<RoomRow> rows(element_count(document, array));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TextValue room = element(array, i);
        rows[i] = {read_member(document, room, columns.streamer),
                   read_member(document, room, columns.title),
                   read_member(document, room, columns.viewers),
                   key_prefix + read_member(document, room, columns.key),
                   read_member(document, room, columns.picture),
                   columns.spare.name ? spare_prefix + read_member(document, room, columns.spare) : TextValue()};
    }
    return rows;
}

JsonDocument parsed(const TextValue& text) {
    JsonDocument document;
    document.parse(text);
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

// ---------------------------------------------------------------------------------------------
// Categories

TextValue huya_categories_url(const TextValue& web_base) { return web_base + "/g"; }

std::vector<CategoryRow> read_huya_categories(const TextValue& page) {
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
    // The page's script data ends "[]};": without the semicolon it is JSON.
    const TextValue script = trimmed(text_between(utf8_to_ansi(page), "$DATA =", "var pageType"));
    const TextValue data = replaced(script, "[]};", "[]}");
    JsonDocument document;
    if (!document.parse(data)) return {};
    std::vector<CategoryRow> rows;
    const size_t groups = element_count(document, "firstCategory");
    for (size_t i = 0; i < groups && rows.size() < MAX_ROWS_PER_PAGE; ++i) {
        const TextValue group = element("firstCategory", i) + ".secondCategory";
        const size_t count = element_count(document, group);
        for (size_t j = 0; j < count && rows.size() < MAX_ROWS_PER_PAGE; ++j) {
            const TextValue p = element(group, j);
            rows.push_back({document.get_text(p + ".cate2Name"), web_base + document.get_text(p + ".cate2Url"),
                            document.get_object(p + ".hot").to_text(), document.get_text(p + ".cate2Icon"),
                            document.get_object(p + ".count").to_text()});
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
    return read_rooms(parsed(utf8_to_ansi(answer)), "data.list", BILIBILI_ROOM, {}, live_base);
}

TextValue kugou_rooms_url(const TextValue& service_base, const TextValue& category, int32_t page) {
    const KugouCategory* found = find_kugou_category(category);
    if (!found) return {};
    return service_base + "/IndexWebPlat/IndexWebService/IndexWebService/" + found->before_page + decimal(page) +
           found->after_page;
}

std::vector<RoomRow> read_kugou_rooms(const TextValue& answer, const TextValue& category) {
    return read_rooms(parsed(answer), category == KUGOU_NESTED_CATEGORY ? "data.list" : "data", KUGOU_ROOM);
}

TextValue douyu_rooms_url(const TextValue& web_base, const TextValue& category_page, int32_t page) {
    const TextValue path = text_between(utf8_to_ansi(category_page), "pagePath\":\"", "\"");
    if (path.empty()) return {};
    return web_base + path + decimal(page);
}

std::vector<RoomRow> read_douyu_rooms(const TextValue& answer, const TextValue& web_base) {
    return read_rooms(parsed(utf8_to_ansi(answer)), "data.rl", DOUYU_ROOM, web_base);
}

// ---------------------------------------------------------------------------------------------
// Streams

TextValue huya_room_url(const TextValue& web_base, int64_t room_number) {
    return web_base + "/" + decimal(room_number);
}

std::vector<StreamRow> read_huya_streams(const TextValue& page) {
    const TextValue text = utf8_to_ansi(page);
    if (text_between(text, "state\":\"", "\"") != HUYA_LIVE_STATE) return {};
    // The player configuration is a script literal: its line feeds go and its escapes are
    // undone before it is read.
    TextValue config = text_between(text, "var hyPlayerConfig =", "};") + "}";
    config.erase(std::remove(config.begin(), config.end(), '\n'), config.end());
    const JsonDocument document = parsed(js_unescape(config));

    TextValue base;
    const TextValue cdns = "stream.data[0].gameStreamInfoList";
    const size_t cdn_count = element_count(document, cdns);
    for (size_t i = 0; i < cdn_count; ++i) {
        const TextValue p = element(cdns, i);
        if (document.get_text(p + ".sCdnType") != HUYA_PREFERRED_CDN) continue;
        base = document.get_text(p + ".sFlvUrl") + "/" + document.get_text(p + ".sStreamName") + "." +
               document.get_text(p + ".sFlvUrlSuffix") + "?" + document.get_text(p + ".sFlvAntiCode");
        break;
    }
    // The anti code writes its ampersands as "&amp;".
    base = replace_text_pairs(base, {}, 1, false, "amp;", "");

    std::vector<StreamRow> rows;
    const TextValue qualities = "stream.vMultiStreamInfo";
    const size_t quality_count = element_count(document, qualities);
    for (size_t j = 0; j < quality_count; ++j) {
        const TextValue q = element(qualities, j);
        const int64_t ratio = decimal_integer(document.get_object(q + ".iBitRate").to_text());
        rows.push_back({document.get_text(q + ".sDisplayName"), ratio != 0 ? base + "&ratio=" + decimal(ratio) : base});
    }
    return rows;
}

std::vector<StreamRow> read_bilibili_streams(const TextValue& page, const TextValue& host_mark) {
    const JsonDocument document =
        parsed("{" + text_between(utf8_to_ansi(page), "MY_WAIFU__={", "</script><script>"));
    std::vector<StreamRow> rows;
    const TextValue addresses = "roomInitRes.data['play_url'].durl";
    const size_t count = element_count(document, addresses);
    for (size_t i = 0; i < count; ++i) {
        TextValue url = document.get_text(element(addresses, i) + ".url");
        // Only the site's preferred stream servers; the kept ones are numbered in turn.
        if (url.find(host_mark) == TextValue::npos) continue;
        rows.push_back({"线路" + decimal(static_cast<int64_t>(rows.size()) + 1), std::move(url)});
    }
    return rows;
}

TextValue kugou_room_url(const TextValue& room_base, int64_t room_number) { return room_base + decimal(room_number); }

std::vector<StreamRow> read_kugou_streams(const TextValue& page, const TextValue& stream_base) {
    const TextValue id = text_between(utf8_to_ansi(page), "_id=\"", "\"");
    if (id.empty()) return {};
    return {{"默认", stream_base + "/live/fx_hifi_" + id + ".flv"}};
}

std::vector<StreamRow> read_douyu_streams(const TextValue& page, const TextValue& stream_base) {
    const TextValue name = text_before(text_between(utf8_to_ansi(page), "/live/", "wsAuth="), "_");
    if (name.empty()) return {};
    std::vector<StreamRow> rows;
    for (const StreamRow& quality : DOUYU_QUALITIES) {
        rows.push_back({quality.caption, stream_base + "/live/" + name + quality.address + ".flv?uuid="});
    }
    return rows;
}

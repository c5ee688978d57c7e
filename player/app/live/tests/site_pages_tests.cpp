// The live sites' pages and answers read into rows, over small pages shaped like the sites':
// markers, JSON paths, columns, the escapes of titles, and the addresses asked for.
// Pages are UTF-8 (u8 literals); the rows hold code page 936 texts (plain literals).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "player/app/live/site_pages.h"
#include "player/app/live/sites.h"
#include "player/web/charset.h"
#include "player/web/codepage.h"

namespace {

using Columns = std::vector<TextValue>;

// Each row kind becomes a vector of its fields in a fixed order, so a whole table of rows compares
// with one EXPECT_EQ and a failure prints every column; all_columns picks the overload by the row
// type.
Columns columns(const CategoryRow& row) { return {row.name, row.address, row.id, row.picture, row.spare}; }
Columns columns(const RoomRow& row) { return {row.streamer, row.title, row.viewers, row.key, row.picture, row.spare}; }
Columns columns(const StreamRow& row) { return {row.caption, row.address}; }

template <typename Row>
std::vector<Columns> all_columns(const std::vector<Row>& rows) {
    std::vector<Columns> result;
    for (const Row& row : rows) result.push_back(columns(row));
    return result;
}

// Wraps a literal's bytes as a TextValue unchanged, so a page written with u8 literals stays UTF-8
// while the expected rows, written as plain literals, are code page 936.
TextValue u8(const char* text) { return text; }

// U+1F600, which code page 936 lacks, as the platform's conversion writes it ("?" or "??").
const TextValue OUTSIDE_936 = utf8_to_ansi(u8"😀");

// The display names come in this order, but the image indices do not follow it: Douyu, second
// here, takes image 3.
TEST(LiveSites, ListInTheirOrderWithTheirPicturesAndPrefixes) {
    const char* names[] = {"虎牙直播", "斗鱼直播", "酷狗直播", "哔哩哔哩"};
    const int images[] = {0, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(TextValue(LIVE_SITES[i].display_name), names[i]);
        EXPECT_EQ(LIVE_SITES[i].image_index, images[i]);
        EXPECT_EQ(find_live_site(names[i]), &LIVE_SITES[i]);
    }
    // The lookup matches the whole name: an empty name and one with a trailing space are both not
    // found.
    EXPECT_EQ(find_live_site(""), nullptr);
    EXPECT_EQ(find_live_site("虎牙直播 "), nullptr);
    EXPECT_EQ(TextValue(find_live_site("哔哩哔哩")->log_prefix), "Bi站在线直播：");
    // The room-key column differs by site; the Kugou room page test builds its room path from this
    // column.
    EXPECT_EQ(find_live_site("哔哩哔哩")->room_key_column, 6);
    EXPECT_EQ(find_live_site("斗鱼直播")->room_key_column, 4);
}

// page_text stops at the first zero byte, so a page holding a zero keeps only what comes before
// it; an empty array gives an empty text.
TEST(PageText, EndsAtTheFirstZeroByte) {
    EXPECT_EQ(page_text({'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(page_text({}), "");
    EXPECT_EQ(page_text({'x'}), "x");
}

// ---------------------------------------------------------------------------------------------
// Categories

TEST(HuyaCategories, ReadEachGameCard) {
    // Three cards: the first has a quoted title attribute, an id and a picture; the second an
    // unquoted title and neither id nor picture; the third has no image and no name text.
    const TextValue page = u8(
        u8"<ul><li class=\"g-gameCard-item\" data-gid=\"1\"><a href=\"https://h/g/lol\" class=\"x\" "
        u8"report='{\"eid\":\"e\",\"game_id\":\"1\"}'><img src=\"https://h/i/1.png\" title=\"英雄联盟\">"
        u8"<p>英雄联盟</p></a></li>"
        u8"<li class=\"g-gameCard-item\"><a href=\"https://h/g/x\"><img title=星秀><p>星秀</p></a></li>"
        u8"<li class=\"g-gameCard-item\"><a href=\"https://h/g/open\"></a></li></ul>");
    // The name keeps the title attribute's quotes exactly as written ("\"英雄联盟\""), the second
    // card's fields missing from its markup come back empty, and the third card gives no row at
    // all.
    EXPECT_EQ(all_columns(read_huya_categories(page)),
              (std::vector<Columns>{{"\"英雄联盟\"", "https://h/g/lol", "1", "https://h/i/1.png", ""},
                                    {"星秀", "https://h/g/x", "", "", ""}}));
    EXPECT_TRUE(read_huya_categories("<html>no cards</html>").empty());
    // The category page's address is the base followed by "/g".
    EXPECT_EQ(huya_categories_url("https://h"), "https://h/g");
}

TEST(BilibiliCategories, LinksOfTheLiveHostWithTheirNames) {
    // The base fixes both the live host whose links are kept and the scheme given to the pages'
    // protocol-relative links.
    const TextValue base = "https://live.example";
    const TextValue page = u8(
        u8"<a href=\"//live.example/p/eden/area-tags?parentAreaId=2&amp;areaId=86#/2/86\" data-v-1>"
        u8"<span data-v-8b4f9214>英雄联盟</span></a>"
        u8"<a href=\"//other.example/p\"><span data-v-8b4f9214>别处</span></a>"
        u8"<a href=\"//live.example/p/eden/area-tags?parentAreaId=3&amp;areaId=255#/3/255\">"
        u8"<span data-v-8b4f9214>王者荣耀</span></a>");
    // The link to other.example is dropped, and "&amp;" stays as written in the kept addresses;
    // the rows are kept to build a room request below.
    const auto rows = read_bilibili_categories(page, base);
    EXPECT_EQ(all_columns(rows),
              (std::vector<Columns>{
                  {"英雄联盟", "https://live.example/p/eden/area-tags?parentAreaId=2&amp;areaId=86#/2/86", "", "", ""},
                  {"王者荣耀", "https://live.example/p/eden/area-tags?parentAreaId=3&amp;areaId=255#/3/255", "", "", ""}}));
    // The category's link gives the room request: parent 2, area 86 (not the "AreaId=" inside
    // "parentAreaId="), 30 rooms a page.
    EXPECT_EQ(bilibili_rooms_url("https://api.example", rows[0].address, 2),
              "https://api.example/room/v3/area/getRoomList?platform=web&parent_area_id=2&cate_id=0&area_id=86"
              "&sort_type=online&page=2&page_size=30&tag_version=1");
}

TEST(BilibiliCategories, SixParentAreasInTheirOrder) {
    // Index i of the request maps to these parent areas, in this order and not ascending: index 3
    // asks for parent area 1.
    const int parents[BILIBILI_AREA_COUNT] = {2, 3, 6, 1, 5, 4};
    for (int i = 0; i < BILIBILI_AREA_COUNT; ++i) {
        EXPECT_EQ(bilibili_categories_url("https://l", i),
                  "https://l/p/eden/area-tags?parentAreaId=" + std::to_string(parents[i]) + "&areaId=0");
    }
}

TEST(KugouCategories, ElevenFixedNamesEachWithItsRoomList) {
    const struct {
        const char* name;
        const char* path;
    } lists[] = {
        {"推荐", "getHotStarList/3"},           {"热门", "getLiveRoomListByType/3-0-0-1-0"},
        {"女神", "getRoomListByTagsId/20-3-20"}, {"男神", "getRoomListByTagsId/21-3-20"},
        {"虚拟主播", "getRoomListByTagsId/30-3-20"}, {"新秀", "getNewerStarList/3"},
        {"好声音", "getRoomListByTagsId/19-3-20"}, {"舞蹈", "getRoomListByTagsId/24-3-20"},
        {"乐器", "getRoomListByTagsId/25-3-20"}, {"DJ", "getRoomListByTagsId/26-3-20"},
        {"学院认证", "getRoomListByTagsId/29-3-20"},
    };
    // Kugou's categories come from no page: the same eleven rows every time, name only, every
    // other column empty.
    const auto rows = kugou_categories();
    // Asserted first so the loop's indexing into `lists` stays in range.
    ASSERT_EQ(rows.size(), std::size(lists));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(columns(rows[i]), (Columns{lists[i].name, "", "", "", ""}));
        EXPECT_EQ(kugou_rooms_url("https://s", lists[i].name, 3),
                  TextValue("https://s/IndexWebPlat/IndexWebService/IndexWebService/") + lists[i].path);
    }
    // A name outside the fixed list, or an empty one, gives an empty address rather than a guessed
    // request.
    EXPECT_EQ(kugou_rooms_url("https://s", "别的", 1), "");
    EXPECT_EQ(kugou_rooms_url("https://s", "", 1), "");
}

TEST(DouyuCategories, ReadTheDirectoryData) {
    // The rows of every first category's secondCategory come out in page order, even under a first
    // category that has no cate1Name.
    const TextValue page = u8(
        u8"<script>\n  var $DATA = {\"firstCategory\":[{\"cate1Name\":\"网游\",\"secondCategory\":["
        u8"{\"cate2Name\":\"英雄联盟\",\"cate2Url\":\"/g_LOL\",\"cate2Icon\":\"https://i/1.png\",\"hot\":1500000,\"count\":321},"
        u8"{\"cate2Name\":\"穿越火线\",\"cate2Url\":\"/g_CF\",\"hot\":\"8万\"}]},"
        u8"{\"secondCategory\":[{\"cate2Name\":\"科技\",\"cate2Url\":\"/g_kj\",\"hot\":1.5e13,\"count\":0}]}],"
        u8"\"hotWords\":[]};\n  var pageType = \"directory\";</script>");
    // Columns: name, base joined with cate2Url, hot, icon, count. A numeric hot is written as an
    // integer (1.5e13 gives "15000000000000"), a text hot keeps its quotes, and a missing count is
    // empty while a count of 0 gives "0".
    EXPECT_EQ(all_columns(read_douyu_categories(page, "https://d")),
              (std::vector<Columns>{{"英雄联盟", "https://d/g_LOL", "1500000", "https://i/1.png", "321"},
                                    {"穿越火线", "https://d/g_CF", "\"8万\"", "", ""},
                                    {"科技", "https://d/g_kj", "15000000000000", "", "0"}}));
    EXPECT_EQ(douyu_categories_url("https://d"), "https://d/directory");
}

TEST(DouyuCategories, PagesThatGiveNoRow) {
    // Empty, no data, unparsable data, an empty category list and data cut short each give no row.
    const TextValue cases[] = {
        "",
        "<html>no data</html>",
        // Not ending in "[]};": the semicolon stays and the data does not parse.
        u8(u8"var $DATA = {\"firstCategory\":[{\"secondCategory\":[{\"cate2Name\":\"a\"}]}]};\nvar pageType"),
        "var $DATA = {\"firstCategory\":[]};var pageType",
        "var $DATA = {\"firstCategory\":[{\"secondCategory\":[{\"cate2Name\":\"a\"",
    };
    for (const TextValue& page : cases) EXPECT_TRUE(read_douyu_categories(page, "https://d").empty()) << page;
}

// ---------------------------------------------------------------------------------------------
// Rooms

TEST(HuyaRooms, ReadTheRoomListWithEscapedTexts) {
    // An escaped quote, an escaped backslash and a character beyond the BMP in titles: each room
    // keeps its row, and that character reads as "?" as every code page 936 text does.
    const TextValue answer =
        "{\"status\":200,\"data\":{\"page\":1,\"datas\":["
        "{\"nick\":\"\\u5c0f\\u660e\",\"introduction\":\"\\u8bf4\\\"\\u597d\\\"\",\"totalCount\":\"98765\","
        "\"profileRoom\":\"521000\",\"screenshot\":\"https://h/s.jpg\"},"
        "{\"nick\":\"a\",\"introduction\":\"C:\\\\\\u6e38\\\\x\",\"totalCount\":12,\"profileRoom\":\"521001\"},"
        "{\"nick\":\"\\ud83d\\ude00b\",\"introduction\":\"100%\\u597d\"}]}}";
    EXPECT_EQ(all_columns(read_huya_rooms(answer)),
              (std::vector<Columns>{{"小明", "说\"好\"", "98765", "521000", "https://h/s.jpg", ""},
                                    {"a", "C:\\游\\x", "12", "521001", "", ""},
                                    {OUTSIDE_936 + "b", "100%好", "", "", "", ""}}));
    // The game id and page number go into a fixed query on cache.php.
    EXPECT_EQ(huya_rooms_url("https://h", "1", 2),
              "https://h/cache.php?m=LiveList&do=getLiveListByPage&gameId=1&tagAll=0&page=2");
}

TEST(BilibiliRooms, ReadTheRoomListWithNumbersAsJson) {
    // The second room's uid is above 2^31 and the text carries an emoji outside code page 936.
    const TextValue answer = u8(
        u8"{\"code\":0,\"data\":{\"list\":[{\"roomid\":210000,\"uid\":3000000,\"title\":\"说\\\"好\\\"的\","
        u8"\"uname\":\"小明\",\"online\":54321,\"cover\":\"https://c/0.jpg\",\"link\":\"/210000\"},"
        u8"{\"uname\":\"今晚😀\",\"uid\":3493118494}]}}");
    // The key column is uid, not roomid, and the last column is the base joined with link; with no
    // link it is the base alone.
    EXPECT_EQ(all_columns(read_bilibili_rooms(answer, "https://live.example")),
              (std::vector<Columns>{
                  {"小明", "说\"好\"的", "54321", "3000000", "https://c/0.jpg", "https://live.example/210000"},
                  {"今晚" + OUTSIDE_936, "", "", "3493118494", "", "https://live.example"}}));
}

TEST(KugouRooms, HotRoomsOneLevelDeeperThanTheOthers) {
    const TextValue room = "{\"roomId\":1098000,\"nickName\":\"\\u963f\\u72f8\",\"starName\":\"\\u5531\\\\\","
                           "\"viewerNum\":2000,\"imgPath\":\"https://k/0.jpg\"}";
    const std::vector<Columns> expected = {{"阿狸", "唱\\", "2000", "1098000", "https://k/0.jpg", ""}};
    // The same room in the two envelopes: "热门" reads data.list, every other category reads data as
    // the array itself.
    const TextValue nested = "{\"code\":0,\"data\":{\"list\":[" + room + "]}}";
    const TextValue flat = "{\"code\":0,\"data\":[" + room + "]}";
    EXPECT_EQ(all_columns(read_kugou_rooms(nested, "热门")), expected);
    EXPECT_EQ(all_columns(read_kugou_rooms(flat, "推荐")), expected);
    EXPECT_EQ(all_columns(read_kugou_rooms(flat, "学院认证")), expected);
    // An answer in the other category's shape gives no row instead of being read from a guessed
    // place.
    EXPECT_TRUE(read_kugou_rooms(flat, "热门").empty());
    EXPECT_TRUE(read_kugou_rooms(nested, "女神").empty());
}

TEST(DouyuRooms, RoomListPathFromTheCategoryPage) {
    const TextValue category = u8(u8"<script>var $ROOM = {\"pagePath\":\"/gapi/rkc/directory/mixList/2_1/\"};</script>");
    // The room list's address is the base, the category page's pagePath, then the page number; a
    // missing or empty pagePath gives an empty address.
    EXPECT_EQ(douyu_rooms_url("https://d", category, 3), "https://d/gapi/rkc/directory/mixList/2_1/3");
    EXPECT_EQ(douyu_rooms_url("https://d", "<html></html>", 1), "");
    EXPECT_EQ(douyu_rooms_url("https://d", "\"pagePath\":\"\"", 1), "");
    const TextValue answer = u8(
        u8"{\"code\":0,\"data\":{\"rl\":[{\"rid\":288016,\"rn\":\"路径C:\\\\录像\",\"nn\":\"小明\",\"ol\":88000,"
        u8"\"url\":\"/288016\",\"rs1\":\"https://r/0.jpg\",\"uid\":5000}],\"pgcnt\":2}}");
    // For Douyu the key column is base joined with url and the last column is the uid; "\\\\" in
    // the title reads as one backslash.
    EXPECT_EQ(all_columns(read_douyu_rooms(answer, "https://d")),
              (std::vector<Columns>{{"小明", "路径C:\\录像", "88000", "https://d/288016", "https://r/0.jpg", "5000"}}));
}

TEST(Rooms, AnswersThatGiveNoRow) {
    // Besides empty and non-JSON answers: empty lists, a wrong shape, a cut answer, a surplus
    // closing brace and a lone "[" each give no row from any of the four readers.
    const TextValue answers[] = {
        "",
        "<html>502 Bad Gateway</html>",
        "{\"data\":{\"datas\":[],\"list\":[],\"rl\":[]}}",
        "{\"data\":[]}",
        "{\"data\":{\"datas\":[{\"nick\":\"a\"}",  // truncated
        "{\"data\":{\"datas\":[{\"nick\":\"a\"}]}}}",
        "[",
    };
    for (const TextValue& answer : answers) {
        EXPECT_TRUE(read_huya_rooms(answer).empty()) << answer;
        EXPECT_TRUE(read_bilibili_rooms(answer, "b").empty()) << answer;
        EXPECT_TRUE(read_kugou_rooms(answer, "热门").empty()) << answer;
        EXPECT_TRUE(read_douyu_rooms(answer, "d").empty()) << answer;
    }
}

// A JSON answer cut anywhere before its end does not parse: no room at all, never a part.
TEST(Rooms, TruncatedAnswersGiveNoRow) {
    const TextValue answer =
        "{\"data\":{\"datas\":[{\"nick\":\"\\u5c0f\",\"profileRoom\":\"1\"},{\"nick\":\"b\\\"\",\"profileRoom\":\"2\"}]}}";
    ASSERT_EQ(read_huya_rooms(answer).size(), 2u);
    // Every prefix, the empty one included, stops short of the closing braces and must give
    // nothing.
    for (size_t size = 0; size < answer.size(); ++size) {
        EXPECT_TRUE(read_huya_rooms(answer.substr(0, size)).empty()) << size;
    }
}

// One room answer of each site, its room list given as the text `rooms` stands for.
struct RoomReader {
    // Named in failure messages.
    const char* site;
    bool utf8;  // Bilibili and Douyu answer in UTF-8, the others in escapes read as they come
    // Wraps a room list text in the site's answer envelope, members down to where its reader looks
    // for the list.
    TextValue (*answer)(const TextValue& rooms);
    // Calls the site's reader with a fixed base or category, so every site is driven the same way.
    std::vector<RoomRow> (*read)(const TextValue& answer);
};

// Kugou appears twice because its hot category reads a list one level deeper than its other
// categories.
const RoomReader ROOM_READERS[] = {
    {"Huya", false, [](const TextValue& rooms) { return "{\"data\":{\"datas\":" + rooms + "}}"; },
     [](const TextValue& answer) { return read_huya_rooms(answer); }},
    {"Bilibili", true, [](const TextValue& rooms) { return "{\"data\":{\"list\":" + rooms + "}}"; },
     [](const TextValue& answer) { return read_bilibili_rooms(answer, "b"); }},
    {"Kugou hot", false, [](const TextValue& rooms) { return "{\"data\":{\"list\":" + rooms + "}}"; },
     [](const TextValue& answer) { return read_kugou_rooms(answer, "热门"); }},
    {"Kugou", false, [](const TextValue& rooms) { return "{\"data\":" + rooms + "}"; },
     [](const TextValue& answer) { return read_kugou_rooms(answer, "推荐"); }},
    {"Douyu", true, [](const TextValue& rooms) { return "{\"data\":{\"rl\":" + rooms + "}}"; },
     [](const TextValue& answer) { return read_douyu_rooms(answer, "d"); }},
};

// The streamer column of each site's rows, whatever member that site names it by.
std::vector<TextValue> streamers(const std::vector<RoomRow>& rows) {
    std::vector<TextValue> names;
    // The streamer column of each row in order; an element with no name gives an empty entry.
    for (const RoomRow& row : rows) names.push_back(row.streamer);
    return names;
}

// A room with its streamer under every site's member name.
TextValue room(const TextValue& name) {
    // The name is inserted as it is, unescaped, so callers pass text already written as JSON; the
    // same room then fits every site's reader.
    return "{\"nick\":\"" + name + "\",\"uname\":\"" + name + "\",\"nickName\":\"" + name + "\",\"nn\":\"" + name + "\"}";
}

// "[0]" on an object is its member "0": a room list sent as an object with members "0", "1",
// ... gives its rooms in the order of those names; an index the object has no member for (or
// only a null) gives no row.
TEST(Rooms, AListSentAsAnObjectOfNumberedMembers) {
    const struct {
        TextValue rooms;
        std::vector<TextValue> streamers;
    } cases[] = {
        {"{\"0\":" + room("a") + ",\"1\":" + room("b") + ",\"2\":" + room("c") + "}", {"a", "b", "c"}},
        {"{\"1\":" + room("b") + ",\"0\":" + room("a") + "}", {"a", "b"}},
        {"{0:" + room("a") + ",'1':" + room("b") + "}", {"a", "b"}},
        // Two members: the indices 0 and 1 are read, and only 0 is there.
        {"{\"0\":" + room("a") + ",\"5\":" + room("f") + "}", {"a"}},
        {"{\"0\":null,\"1\":" + room("b") + "}", {"b"}},
        {"{\"x\":" + room("x") + ",\"y\":" + room("y") + "}", {}},
        {"{}", {}},
        // An array keeps a row for each element, as it always has.
        {"[" + room("a") + ",null]", {"a", ""}},
        {"\"0\"", {}},
        {"7", {}},
    };
    // Every case runs through every site's envelope and reader, so the numbered-member rule holds
    // for all five.
    for (const RoomReader& reader : ROOM_READERS) {
        for (const auto& c : cases) {
            EXPECT_EQ(streamers(reader.read(reader.answer(c.rooms))), c.streamers) << reader.site << " " << c.rooms;
        }
    }
}

TEST(Categories, AListSentAsAnObjectOfNumberedMembers) {
    // firstCategory is an object of numbered members while one secondCategory is an object and the
    // other an array: both forms read, in numbered order.
    const TextValue page = u8(
        u8"var $DATA = {\"firstCategory\":{\"0\":{\"secondCategory\":{\"0\":{\"cate2Name\":\"英雄联盟\"},"
        u8"\"1\":{\"cate2Name\":\"穿越火线\"}}},\"1\":{\"secondCategory\":[{\"cate2Name\":\"科技\"}]}},\"hotWords\":[]};\nvar pageType");
    std::vector<TextValue> names;
    for (const CategoryRow& row : read_douyu_categories(page, "d")) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<TextValue>{"英雄联盟", "穿越火线", "科技"}));
}

// A title holding "\u" (or "\x") without its hexadecimal digits keeps the escape as it came,
// and every other room of the answer stays; the second byte of a code page 936 character that
// looks like a backslash begins no escape.
TEST(Rooms, ABrokenEscapeStaysInItsTitle) {
    const struct {
        TextValue written;  // inside the JSON quotes
        TextValue read;
    } titles[] = {
        {"ab\\u12", "ab\\u12"},
        {"\\uZZZZ\\u4e2d", "\\uZZZZ中"},
        {"end\\u", "end\\u"},
        {"\\x4", "\\x4"},
        {"\\u4e2\\\"", "\\u4e2\""},
        {"\\\\u12", "\\u12"},  // an escaped backslash, then plain text
        {"錦u12", "錦u12"},
        {"運\\u4e2d", "運中"},
    };
    for (const RoomReader& reader : ROOM_READERS) {
        for (const auto& title : titles) {
            // The UTF-8 sites get the title recoded from code page 936 to UTF-8, so the same
            // characters reach every reader in that site's encoding while the expected text stays
            // code page 936.
            const TextValue name = reader.utf8 ? TextValue(recode_text(title.written, CODE_PAGE_GBK, CODE_PAGE_UTF8))
                                        : title.written;
            // The broken title sits between two plain rooms, so a broken escape must neither drop
            // nor shift its neighbours.
            const TextValue answer = reader.answer("[" + room("a") + "," + room(name) + "," + room("c") + "]");
            EXPECT_EQ(streamers(reader.read(answer)), (std::vector<TextValue>{"a", title.read, "c"}))
                << reader.site << " " << title.written;
        }
    }
}

// A page or answer longer than MAX_PAGE_BYTES is not read, whatever it holds: a room list, a
// directory page and a room page each read at the bound and give nothing one byte past it.
TEST(Pages, OneBytePastTheBoundGivesNoRow) {
    // Pads with spaces to exactly `size` bytes; trailing spaces leave the content unchanged, so
    // only the length decides. `size` must not be below the page's length.
    const auto padded = [](const TextValue& page, size_t size) { return page + TextValue(size - page.size(), ' '); };
    const TextValue rooms = ROOM_READERS[0].answer("[" + room("a") + "]");
    const TextValue directory =
        "var $DATA = {\"firstCategory\":[{\"secondCategory\":[{\"cate2Name\":\"a\"}]}]} var pageType";
    const TextValue douyu_room = "\"rtmp_live\":\"https://cdn/live/288016r_900.xs?wsAuth=0\"";
    for (const size_t size : {MAX_PAGE_BYTES, MAX_PAGE_BYTES + 1}) {
        // At MAX_PAGE_BYTES one row is expected (four for Douyu streams); at MAX_PAGE_BYTES + 1
        // none.
        const size_t expected = size <= MAX_PAGE_BYTES ? 1 : 0;
        EXPECT_EQ(read_huya_rooms(padded(rooms, size)).size(), expected) << size;
        EXPECT_EQ(read_douyu_categories(padded(directory, size), "d").size(), expected) << size;
        EXPECT_EQ(read_douyu_streams(padded(douyu_room, size), "s").size(), 4 * expected) << size;
        // page_within_bound holds at MAX_PAGE_BYTES and fails one byte past it, whatever the text
        // is.
        EXPECT_EQ(page_within_bound(TextValue(size, ' ')), expected == 1);
    }
}

TEST(Rooms, AnAnswerGivesAtMostTheRowsOfAPage) {
    TextValue answer = "{\"data\":{\"list\":[";
    // MAX_ROWS_PER_PAGE + 100 rooms; the first gets no leading comma.
    for (size_t i = 0; i < MAX_ROWS_PER_PAGE + 100; ++i) answer += i ? ",{\"uname\":\"n\"}" : "{\"uname\":\"n\"}";
    answer += "]}}";
    // An overlong list is cut to MAX_ROWS_PER_PAGE rows instead of being dropped.
    EXPECT_EQ(read_bilibili_rooms(answer, "b").size(), MAX_ROWS_PER_PAGE);
}

// ---------------------------------------------------------------------------------------------
// Streams

// A Huya room page: its live state, then the player configuration, a script literal.
TextValue huya_page(const TextValue& state, const TextValue& cdns, const TextValue& qualities) {
    // Live state in TT_ROOM_DATA, then hyPlayerConfig with unquoted keys and a single-quoted value
    // before the stream data, then another script variable after it.
    return "<script>var TT_ROOM_DATA = {\"type\":\"NORMAL\",\"state\":\"" + state +
           "\"};\nvar hyPlayerConfig = {\n  html5: 1,\n  WEBYYSWF: '',\n  stream: {\"data\":[{\"gameStreamInfoList\":[" +
           cdns + "]}],\n\"vMultiStreamInfo\":[" + qualities + "]}\n};\nvar other = {};</script>";
}

TextValue huya_cdn(const TextValue& type, const TextValue& host) {
    // sFlvUrl escapes its slashes as "\/", and the anti-code holds "&amp;", "&AMP;" and "%3D" for
    // the reader to undo.
    return "{\"sCdnType\":\"" + type + "\",\"sStreamName\":\"s-" + type + "\",\"sFlvUrl\":\"http:\\/\\/" + host +
           "\\/src\",\"sFlvUrlSuffix\":\"flv\",\"sFlvAntiCode\":\"wsSecret=1&amp;wsTime=2&AMP;fm=RFdx%3D%3D\"}";
}

const TextValue HUYA_QUALITIES =
    "{\"sDisplayName\":\"\\u84dd\\u5149\",\"iBitRate\":0},{\"sDisplayName\":\"\\u8d85\\u6e05\",\"iBitRate\":2000},"
    "{\"sDisplayName\":\"x\",\"iBitRate\":2500.9}";

TEST(HuyaStreams, TheFirstPreferredCdnWithOneAddressPerQuality) {
    // TX comes first but is skipped, and of the two AL entries only the first (host al) is used.
    const TextValue cdns = huya_cdn("TX", "tx") + "," + huya_cdn("AL", "al") + "," + huya_cdn("AL", "al2");
    // Built as sFlvUrl, "/", sStreamName, ".", suffix, "?", anti-code, with "&amp;" and "&AMP;"
    // read as "&" and "%3D" as "=".
    const TextValue base = "http://al/src/s-AL.flv?wsSecret=1&wsTime=2&fm=RFdx==";
    // Bit rate 0 adds no ratio, 2000 adds "&ratio=2000", and 2500.9 is cut to 2500.
    EXPECT_EQ(all_columns(read_huya_streams(huya_page("ON", cdns, HUYA_QUALITIES))),
              (std::vector<Columns>{{"蓝光", base}, {"超清", base + "&ratio=2000"}, {"x", base + "&ratio=2500"}}));
}

TEST(HuyaStreams, WithoutThePreferredCdnOnlyTheRatiosRemain) {
    // With no AL entry the captions stay and each address is only its ratio part, empty for bit
    // rate 0.
    EXPECT_EQ(all_columns(read_huya_streams(huya_page("ON", huya_cdn("TX", "tx"), HUYA_QUALITIES))),
              (std::vector<Columns>{{"蓝光", ""}, {"超清", "&ratio=2000"}, {"x", "&ratio=2500"}}));
}

TEST(HuyaStreams, OnlyALiveRoomGivesRows) {
    const TextValue cdns = huya_cdn("AL", "al");
    // Only "ON" exactly: case matters and an empty state counts as not live.
    for (const TextValue state : {"OFF", "REPLAY", "on", ""}) {
        EXPECT_TRUE(read_huya_streams(huya_page(state, cdns, HUYA_QUALITIES)).empty()) << state;
    }
    EXPECT_TRUE(read_huya_streams("").empty());
    EXPECT_TRUE(read_huya_streams("\"state\":\"ON\" but no configuration").empty());
    // A room's page is the base, "/", then the room number.
    EXPECT_EQ(huya_room_url("https://h", 521000), "https://h/521000");
}

TextValue bilibili_page(const TextValue& urls) {
    // The play addresses sit in roomInitRes.data.play_url.durl, inside a script followed by
    // another script.
    return "<script>window.__NEPTUNE_IS_MY_WAIFU__={\"roomInitRes\":{\"data\":{\"play_url\":{\"durl\":[" + urls +
           "]}}}}</script><script>window.x=1</script>";
}

TEST(BilibiliStreams, KeptAddressesNumberedInTheirOwnOrder) {
    const TextValue page = bilibili_page(
        "{\"url\":\"https://cdn.other/a\"},{\"url\":\"https://x.bilivideo.com/b\"},{\"url\":\"https://y.bilivideo.com/c\"},"
        "{\"url\":\"https://elsewhere/d\"},{\"url\":\"https://z.bilivideo.com/e\"}");
    // Only addresses containing the filter are kept, numbered 线路1, 线路2, ... in their page order,
    // skipped ones not counted.
    EXPECT_EQ(all_columns(read_bilibili_streams(page, "bilivideo")),
              (std::vector<Columns>{{"线路1", "https://x.bilivideo.com/b"},
                                    {"线路2", "https://y.bilivideo.com/c"},
                                    {"线路3", "https://z.bilivideo.com/e"}}));
    // The filter compares exact bytes; an empty filter keeps all five addresses.
    EXPECT_TRUE(read_bilibili_streams(page, "BILIVIDEO").empty());  // exact bytes
    EXPECT_EQ(read_bilibili_streams(page, "").size(), 5u);
    EXPECT_TRUE(read_bilibili_streams(bilibili_page("{\"url\":\"https://cdn.other/a\"}"), "bilivideo").empty());
    EXPECT_TRUE(read_bilibili_streams("<html></html>", "bilivideo").empty());
}

TEST(KugouStreams, OneDefaultAddressFromTheRoomId) {
    // The data-room_id value gives one row captioned 默认: base, "/live/fx_hifi_", the id, ".flv".
    EXPECT_EQ(all_columns(read_kugou_streams("<div data-room_id=\"1098000\">", "https://k")),
              (std::vector<Columns>{{"默认", "https://k/live/fx_hifi_1098000.flv"}}));
    EXPECT_TRUE(read_kugou_streams("<div id=\"app\">", "https://k").empty());
    // A missing or empty room id gives no row.
    EXPECT_TRUE(read_kugou_streams("<div data-room_id=\"\">", "https://k").empty());
    // The base's trailing slash is not doubled.
    EXPECT_EQ(kugou_room_url("http://k/", 1098000), "http://k/1098000");
}

TEST(DouyuStreams, FourQualitiesOfTheStreamName) {
    // The stream name runs from after "/live/" to the "_900" quality suffix.
    const TextValue page = "\"rtmp_live\":\"https://cdn/live/288016rEVEs4Hy5_900.xs?wsAuth=0d2c&amp;t=1\"";
    const TextValue start = "http://s/live/288016rEVEs4Hy5";
    // Four rows from one name: qualities 4000, 2000, 1200 and 550, each followed by ".flv?uuid=".
    EXPECT_EQ(all_columns(read_douyu_streams(page, "http://s")),
              (std::vector<Columns>{{"蓝光", start + "_4000.flv?uuid="},
                                    {"超清", start + "_2000.flv?uuid="},
                                    {"高清", start + "_1200.flv?uuid="},
                                    {"流畅", start + "_550.flv?uuid="}}));
    // A room page without the stream's address, as a room not live, gives no row.
    EXPECT_TRUE(read_douyu_streams("<div>主播正在休息</div>", "http://s").empty());
    // Texts lacking the rtmp_live member, or the name's quality suffix or wsAuth, give no row.
    EXPECT_TRUE(read_douyu_streams("/live/nameonly.xs?wsAuth=1", "http://s").empty());
    EXPECT_TRUE(read_douyu_streams("/live/name_900.xs?no", "http://s").empty());
}

}  // namespace

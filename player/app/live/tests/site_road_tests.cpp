// The road of one room for each of the four sites, through the real main window against the
// site fixtures: choose the site, see its categories, open a category, page 1 and then "下一页"
// of its rooms, play a room (stream rows, the engine's open, the history row, the log), choose
// another quality, and meet offline rooms.
#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

#include "player/app/live/live_streams.h"
#include "player/app/live/tests/live_window_fixture.h"

namespace {

using namespace forms;

using Stream = std::pair<std::string, std::string>;  // caption, address

// The fixture's rooms in the order of its answers (tools/fixtures/live_sites_server.py).
const char* const STREAMERS[] = {"小明同学", "夏天的风", "老王解说", "阿狸", "大鹅", "橙子酱", "北极熊", "一只猫"};
const char* const ODD_TITLES[] = {"说\"好\"的直播", "路径C:\\游戏\\录像"};

std::string streamer(int index) {
    return std::string(STREAMERS[index % 8]) + (index < 8 ? "" : std::to_string(index));
}

Lines streamers(int count) {
    Lines names;
    for (int i = 0; i < count; ++i) names.push_back(streamer(i));
    return names;
}

struct Road {
    std::string name;
    int site_row;
    const char* site;
    const char* log_prefix;
    Lines category_requests;
    Lines categories;
    int category_row;
    Lines page_requests[2];
    int page_rooms[2];
    int live_row;
    Lines stream_requests;
    std::vector<Stream> streams;
    int quality_row;
    bool quality_by_menu;
    std::vector<int> offline_rows;
};

Road huya_road() {
    const std::string rooms = "huya /cache.php?m=LiveList&do=getLiveListByPage&gameId=1&tagAll=0&page=";
    // The first "AL" entry, after two of other types; "&amp;" undone and "%3D" unescaped.
    const std::string base = fixture_streams() +
                             "/al/1199521000-al.flv?wsSecret=5f1b521000&wsTime=6a2c&ctype=huya_live&fs=bgct&"
                             "fm=RFdxOEJjSjNoNkRK==";
    return {"Huya", 0, "虎牙直播", "虎牙在线直播：",
            {"huya /g"},
            {"\"英雄联盟\"", "\"王者荣耀\"", "\"星秀\"", "\"和平精英\""},
            0,
            {{rooms + "1"}, {rooms + "2"}},
            {4, 2},
            0,
            {"huya /521000"},
            {{"蓝光10M", base}, {"蓝光4M", base + "&ratio=4000"}, {"超清", base + "&ratio=2000"}, {"流畅", base + "&ratio=500"}},
            2,
            true,
            {1, 2}};  // "OFF" and "REPLAY"
}

Road bilibili_road() {
    Lines areas;
    for (const char* parent : {"2", "3", "6", "1", "5", "4"})
        areas.push_back(std::string("bilibili_live /p/eden/area-tags?parentAreaId=") + parent + "&areaId=0");
    const std::string rooms = "bilibili_api /room/v3/area/getRoomList?platform=web&parent_area_id=2&cate_id=0&area_id=86"
                              "&sort_type=online&page=";
    const std::string line = fixture_streams() + "/live-bvc/";
    auto address = [&](int i) {
        return line + std::to_string(i) + "/live_210000_" + std::to_string(i) + ".flv?expires=1700000000&len=0";
    };
    return {"Bilibili", 3, "哔哩哔哩", "Bi站在线直播：",
            areas,
            {"英雄联盟", "穿越火线", "CS:GO", "王者荣耀", "原神", "主机游戏", "视频唱见", "舞见", "唱见电台", "同人绘画"},
            0,
            {{rooms + "1&page_size=30&tag_version=1"}, {rooms + "2&page_size=30&tag_version=1"}},
            {30, 12},
            0,
            {"bilibili_live /210000"},
            {{"线路1", address(1)}, {"线路2", address(2)}, {"线路3", address(4)}},
            2,
            false,
            {2}};  // every address lacks the host mark
}

Road kugou_road() {
    const std::string rooms = "kugou_service /IndexWebPlat/IndexWebService/IndexWebService/getLiveRoomListByType/";
    return {"Kugou", 2, "酷狗直播", "酷狗在线直播：",
            {},
            {"推荐", "热门", "女神", "男神", "虚拟主播", "新秀", "好声音", "舞蹈", "乐器", "DJ", "学院认证"},
            1,
            {{rooms + "1-0-0-1-0"}, {rooms + "2-0-0-1-0"}},
            {3, 2},
            0,
            {"kugou_room /1098000"},
            {{"默认", fixture_base("KUGOU_STREAM_BASE") + "/live/fx_hifi_1098000.flv"}},
            0,  // the only quality there is
            false,
            {1}};
}

Road douyu_road() {
    const std::string rooms = "douyu_web /gapi/rkc/directory/mixList/2_2/";
    const std::string stream = fixture_base("DOUYU_STREAM_BASE") + "/live/288016rEVEs4Hy5";
    return {"Douyu", 1, "斗鱼直播", "斗鱼在线直播：",
            {"douyu_web /directory"},
            {"英雄联盟", "穿越火线", "颜值", "科技"},
            0,
            {{"douyu_web /g_LOL", rooms + "1"}, {"douyu_web /g_LOL", rooms + "2"}},
            {4, 3},
            0,
            {"douyu_web /288016"},
            {{"蓝光", stream + "_4000.flv?uuid="},
             {"超清", stream + "_2000.flv?uuid="},
             {"高清", stream + "_1200.flv?uuid="},
             {"流畅", stream + "_550.flv?uuid="}},
            2,
            true,
            {1}};
}

Road road_of(const std::string& name) {
    if (name == "Huya") return huya_road();
    if (name == "Bilibili") return bilibili_road();
    if (name == "Kugou") return kugou_road();
    return douyu_road();
}

class SiteRoad : public LiveWindowTest, public ::testing::WithParamInterface<std::string> {
protected:
    std::vector<Stream> stream_rows() {
        std::vector<Stream> rows;
        auto& streams = list(超级列表框_直播地址);
        for (int row = 0; row < streams.count(); ++row) rows.push_back({streams.text(row, 0), streams.text(row, 1)});
        return rows;
    }
};

TEST_P(SiteRoad, FromTheSiteToAPlayingRoom) {
    const Road road = road_of(GetParam());
    const Lines site_lines = {road.log_prefix, "媒体链接地址："};
    auto& sites = list(超级列表框_功能);
    auto& categories = list(超级列表框_直播分类);
    auto& rooms = list(超级列表框_主播列表);
    auto& streams = list(超级列表框_直播地址);
    auto& history = list(超级列表框_记录);

    // The site: its categories, numbered, on the "列表" page.
    ASSERT_EQ(sites.text(road.site_row, 0), road.site);
    double_click_row(sites, road.site_row);
    wait_for_category_loads();
    EXPECT_EQ(g_selected_site, road.site);
    EXPECT_EQ(function_page(), 1);
    EXPECT_EQ(new_requests(), road.category_requests);
    EXPECT_EQ(column(categories, 1), road.categories);
    EXPECT_EQ(column(categories, 0), numbers(static_cast<int>(road.categories.size())));

    // A category: page 1 of its rooms on the "主播" page, then "下一页" appends page 2.
    double_click_row(categories, road.category_row);
    EXPECT_EQ(function_page(), 2);
    EXPECT_EQ(g_selected_category, road.categories[road.category_row]);
    EXPECT_EQ(new_requests(), road.page_requests[0]);
    EXPECT_EQ(column(rooms, 1), streamers(road.page_rooms[0]));
    choose_from_menu(rooms, 菜单_下一页);
    EXPECT_EQ(g_room_page, 2);
    EXPECT_EQ(new_requests(), road.page_requests[1]);
    const int all_rooms = road.page_rooms[0] + road.page_rooms[1];
    EXPECT_EQ(column(rooms, 1), streamers(all_rooms));
    EXPECT_EQ(column(rooms, 0), numbers(all_rooms));
    EXPECT_EQ(rooms.text(0, 2), ODD_TITLES[0]);
    EXPECT_EQ(rooms.text(1, 2), ODD_TITLES[1]);
    // A character beyond code page 936 reads as question marks (the platform's conversion makes
    // one of each half of the pair).
    EXPECT_THAT(rooms.text(2, 2), ::testing::MatchesRegex("今晚开心\\?+一起玩"));

    // A live room: its qualities, the first opened as the current media and kept in the history.
    double_click_row(rooms, road.live_row);
    EXPECT_EQ(new_requests(), road.stream_requests);
    ASSERT_EQ(stream_rows(), road.streams);
    const std::string first = road.streams[0].second;
    const std::string name = streamer(road.live_row);
    EXPECT_EQ(opened(), Lines{first});
    EXPECT_EQ(g_current_title, name);
    EXPECT_EQ(g_current_address, first);
    EXPECT_EQ(logged(site_lines), (Lines{road.log_prefix + name, "媒体链接地址：" + first}));
    ASSERT_EQ(history.count(), 1);
    EXPECT_EQ((Lines{history.text(0, 0), history.text(0, 1), history.text(0, 2)}), (Lines{"1", name, first}));

    // Another quality: opened and logged with the room's title; the current media and the
    // history stay.
    const std::string chosen = road.streams[road.quality_row].second;
    if (road.quality_by_menu) {
        click_row(streams, road.quality_row);
        choose_from_menu(streams, 菜单_选择清晰度);
    } else {
        double_click_row(streams, road.quality_row);
    }
    EXPECT_EQ(opened(), (Lines{first, chosen}));
    EXPECT_EQ(logged(site_lines), (Lines{road.log_prefix + name, "媒体链接地址：" + first,
                                         road.log_prefix + std::string(ODD_TITLES[road.live_row]),
                                         "媒体链接地址：" + chosen}));
    EXPECT_EQ(g_current_title, name);
    EXPECT_EQ(g_current_address, first);
    EXPECT_EQ(history.count(), 1);

    // Offline rooms: the message, and nothing opened, logged or kept.
    const Lines log_before = logged(site_lines);
    for (int offline : road.offline_rows) {
        const size_t boxes = shell.boxes.size();
        const int beeps = shell.beeps;
        double_click_row(rooms, offline);
        EXPECT_EQ(streams.count(), 0) << offline;
        ASSERT_EQ(shell.boxes.size(), boxes + 1) << offline;
        EXPECT_EQ(shell.boxes.back().text, ROOM_OFFLINE_TEXT);
        EXPECT_EQ(shell.boxes.back().caption, "信息：");
        EXPECT_EQ(shell.boxes.back().owner, main().hwnd());
        EXPECT_EQ(shell.beeps, beeps + 1);
    }
    EXPECT_EQ(opened(), (Lines{first, chosen}));
    EXPECT_EQ(logged(site_lines), log_before);
    EXPECT_EQ(history.count(), 1);
    EXPECT_EQ(g_current_address, first);
}

INSTANTIATE_TEST_SUITE_P(Sites, SiteRoad, ::testing::Values("Huya", "Bilibili", "Kugou", "Douyu"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

// Start-up reads the settings file and the three list files: each value with its correction,
// the defaults without a file, and the volume the engine plays every opened media at.
#include <windows.h>

#include "player/app/tests/configured_player.h"
#include "player/web/system.h"

namespace {

using namespace forms;
using Lines = std::vector<std::string>;
using SettingsTest = ConfiguredPlayer;

// The stand-in plays an address holding "://" at once, without a file.
const char LIVE_MEDIA[] = "http://127.0.0.1/live.flv";

// With no settings file, start-up yields volume 50, both colours 128, a 1300 by 650 window, render
// mode 4 and the logo under the program folder. It creates the configure folder but writes no
// settings file.
TEST_F(SettingsTest, WithoutASettingsFileStartUpGivesTheDefaultsAndWritesNoFile) {
    start_clean();
    EXPECT_EQ(g_volume, 50);
    EXPECT_EQ(part<gui::Bar>(多功能条_音量条).position(), 50);
    EXPECT_EQ(part<gui::Label>(标签_音量值).caption(), "Volume：50");
    EXPECT_EQ(g_background_colour, 128u);
    EXPECT_EQ(g_text_colour, 128u);
    EXPECT_EQ(main().width(), 1300);
    EXPECT_EQ(main().height(), 650);
    std::string logo = gui::program_directory() + "\\Logo\\Logo.jpg";
    EXPECT_EQ(g_logo_path, logo);
    // Start-up makes exactly two SetConfigA calls, in order: 37 with the logo path, then 201 with
    // the render mode.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"),
              (Lines{"APlayer_SetConfigA 37 " + logo, "APlayer_SetConfigA 201 4"}));
    EXPECT_EQ(g_render_mode, 4);
    EXPECT_TRUE(is_directory(configure_folder()));
    EXPECT_EQ(GetFileAttributesA(settings_file_path().c_str()), INVALID_FILE_ATTRIBUTES);
    // At the default volume no volume change is logged.
    EXPECT_EQ(g_log_text.find("改变媒体音量"), std::string::npos);
    for (gui::ObjectId id : {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录})
        EXPECT_EQ(part<gui::ListView>(id).count(), 0);

    // Every opened media plays at the bar's volume, not muted.
    open_and_play(LIVE_MEDIA);
    // After the open, the engine plays at the bar's 50 rather than silent.
    EXPECT_EQ(g_player->volume(), 50);
}

TEST_F(SettingsTest, StoredValuesAreAppliedAndTheVolumeReachesTheEngineAfterEveryOpen) {
    // Values are stored before start_clean, so start-up reads each of them from the settings file.
    store("音量", "数值", "321");
    store("颜色", "背景颜色", std::to_string(RGB(10, 20, 30)));
    store("颜色", "文本颜色", std::to_string(RGB(200, 210, 220)));
    store("窗口", "宽度", "1100");
    store("窗口", "高度", "600");
    store("Logo", "路径", "C:\\图片\\标志.png");
    store("引擎", "渲染引擎", "3");
    store("服务", "HUYA_WEB_BASE", "http://127.0.0.1:9");
    start_clean();
    // The services' section of the same file is read beside start-up's values.
    EXPECT_EQ(service_setting(ServiceSetting::HUYA_WEB_BASE), "http://127.0.0.1:9");
    // Only the HUYA entry is stored, so the DOUYU entry keeps its built-in address.
    EXPECT_EQ(service_setting(ServiceSetting::DOUYU_WEB_BASE), "https://www.douyu.com");
    EXPECT_EQ(g_volume, 321);
    EXPECT_EQ(part<gui::Bar>(多功能条_音量条).position(), 321);
    EXPECT_EQ(part<gui::Label>(标签_音量值).caption(), "Volume：321");
    EXPECT_NE(g_log_text.find("改变媒体音量：321 原 | 现 321"), std::string::npos) << g_log_text;
    EXPECT_EQ(g_background_colour, RGB(10, 20, 30));
    EXPECT_EQ(g_text_colour, RGB(200, 210, 220));
    EXPECT_EQ(part<gui::PictureBox>(图片框_边框_左上).back_colour(), RGB(10, 20, 30));
    EXPECT_EQ(part<gui::Label>(标签_音量值).text_colour(), RGB(200, 210, 220));
    EXPECT_EQ(ListView_GetTextColor(part<gui::ListView>(超级列表框_收藏).hwnd()), RGB(200, 210, 220));
    EXPECT_EQ(main().width(), 1100);
    EXPECT_EQ(main().height(), 600);
    // A prefix such as "APlayer_SetConfigA 37" narrows the journal to that one item.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA 37"), Lines{"APlayer_SetConfigA 37 C:\\图片\\标志.png"});
    EXPECT_EQ(journal_lines("APlayer_SetConfigA 201"), Lines{"APlayer_SetConfigA 201 3"});

    // The volume is set to 7 after each check, and the next open must bring it back to 321; two
    // rounds prove it is applied on every open, not only the first.
    for (int round = 0; round < 2; ++round) {
        open_and_play(round == 0 ? LIVE_MEDIA : "http://127.0.0.1/other.flv");
        EXPECT_EQ(g_player->volume(), 321) << round;
        g_player->set_volume(7);  // whatever the engine did meanwhile, the next open restores it
    }
}

TEST_F(SettingsTest, ValuesOutOfRangeAreCorrected) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> values;  // (key under its section, value)
        int volume;
        int width;
        int height;
        int render_mode;
        COLORREF background;
    };
    // The cases give these examples: volume 0 becomes 50; width 150 and height 100 become 1300 and
    // 650; black becomes 128; 201 is kept; render mode 0 becomes 4; full-width "１２" reads as 12;
    // 5000 is held to 1000; text gives the defaults.
    const Case cases[] = {
        {"volume 0, width 150, height 100, black", {{"数值", "0"}, {"宽度", "150"}, {"高度", "100"}, {"背景颜色", "0"}}, 50, 1300, 650, 4, 128},
        {"width 201 and height 201 are kept", {{"宽度", "201"}, {"高度", "201"}, {"渲染引擎", "0"}}, 50, 201, 201, 4, 128},
        {"full-width digits", {{"数值", "１２"}, {"宽度", "１０５０"}, {"高度", "５００"}, {"渲染引擎", "２"}}, 12, 1050, 500, 2, 128},
        {"a volume beyond the bar", {{"数值", "5000"}, {"背景颜色", "255"}}, 1000, 1300, 650, 4, 255},
        {"text that is no number", {{"数值", "loud"}, {"宽度", "wide"}, {"渲染引擎", "fast"}}, 50, 1300, 650, 4, 128},
    };
    // Each key is mapped to its section, so a case only has to name keys.
    const std::pair<const char*, const char*> sections[] = {
        {"数值", "音量"}, {"宽度", "窗口"}, {"高度", "窗口"}, {"背景颜色", "颜色"}, {"渲染引擎", "引擎"}};
    for (const Case& c : cases) {
        for (const auto& [key, value] : c.values) {
            for (const auto& [name, section] : sections)
                if (std::string(name) == key) store(section, key, value);
        }
        start_clean();
        EXPECT_EQ(g_volume, c.volume) << c.what;
        EXPECT_EQ(part<gui::Bar>(多功能条_音量条).position(), c.volume) << c.what;
        EXPECT_EQ(part<gui::Label>(标签_音量值).caption(), "Volume：" + std::to_string(c.volume)) << c.what;
        EXPECT_EQ(main().width(), c.width) << c.what;
        EXPECT_EQ(main().height(), c.height) << c.what;
        EXPECT_EQ(g_render_mode, c.render_mode) << c.what;
        EXPECT_EQ(journal_lines("APlayer_SetConfigA 201"), Lines{"APlayer_SetConfigA 201 " + std::to_string(c.render_mode)})
            << c.what;
        EXPECT_EQ(part<gui::PictureBox>(图片框_顶部操作).back_colour(), c.background) << c.what;
        // The fixture is reset between cases, so each case's stored values are read by a fresh
        // start.
        TearDown();
        SetUp();
    }
}

TEST_F(SettingsTest, TheThreeListFilesFillTheirListsAtStartUp) {
    // The configure folder is created first, so the list files can be written before start-up
    // runs.
    CreateDirectoryA(configure_folder().c_str(), nullptr);
    const struct {
        ListFileType file;
        gui::ObjectId list;
        const char* bytes;
        Lines rows;
    } lists[] = {
        {LIST_FILE_PLAY_LIST, 超级列表框_列表, "甲,http://a\r\n乙,http://b\r\n", {"1 甲 http://a", "2 乙 http://b"}},
        {LIST_FILE_FAVOURITES, 超级列表框_收藏, "收藏 一,D:\\a.mp4\r\nbad line\r\n", {"1 收藏一 D:\\a.mp4"}},
        {LIST_FILE_HISTORY, 超级列表框_记录, "", {}},
    };
    for (const auto& list : lists) {
        // CREATE_ALWAYS truncates any leftover file, and strlen keeps the terminating null out of
        // the bytes written.
        HANDLE file = CreateFileA(list_file_path(list.file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(file, list.bytes, static_cast<DWORD>(strlen(list.bytes)), &written, nullptr);
        CloseHandle(file);
    }
    start_clean();
    for (const auto& list : lists) {
        auto& view = part<gui::ListView>(list.list);
        Lines rows;
        for (int row = 0; row < view.count(); ++row)
            rows.push_back(view.text(row, 0) + " " + view.text(row, 1) + " " + view.text(row, 2));
        EXPECT_EQ(rows, list.rows);
    }
}

}  // namespace

// The picture menu's secondary windows on the started program, filled from the stand-in
// engine's track lists: rows, selection and the engine's set operations, the subtitle drop,
// the subtitle menu items, MediaInfoWindow, the windows' layout and their screenshots.
#include <windows.h>

#include "player/app/secondary_windows.h"
#include "player/app/tests/configured_player.h"
#include "player/app/tests/modal_step.h"
#include "platform/gui/testkit/window_shot.h"

namespace {

using namespace forms;
using Lines = std::vector<std::string>;

class SecondaryWindowTest : public ConfiguredPlayer {
protected:
    void SetUp() override {
        ConfiguredPlayer::SetUp();
        start_clean();
        StandIn_ClearJournal();
    }

    void TearDown() override {
        // Every AudioTrackWindow and SubtitleWindow still found is closed, looping until none of
        // that id is left, before the base teardown runs.
        for (gui::ObjectId id : {AudioTrackWindow, SubtitleWindow}) {
            while (gui::Window* window = gui::find_window(id)) window->close();
        }
        ConfiguredPlayer::TearDown();
    }

    static void engine_reports(int item, const char* value) { StandIn_SetItem(g_engine_handle, item, value); }

    // The main window's menu item is fired by calling its handler directly, and the window is then
    // looked up by its id.
    gui::Window& open(gui::ObjectId menu_item, gui::ObjectId window_id) {
        main().menu_item(menu_item)->on_chosen();
        gui::Window* window = gui::find_window(window_id);
        EXPECT_NE(window, nullptr);
        return *window;
    }

    static Lines rows_of(const gui::ListView& list) {
        Lines rows;
        // Each row is read as its first two columns joined by a space, for example "0 a".
        for (int row = 0; row < list.count(); ++row) rows.push_back(list.text(row, 0) + " " + list.text(row, 1));
        return rows;
    }

    // The area of a component in its window's shot.
    static RECT area_in(const gui::Window& window, const gui::Component& component) {
        // The component's screen rectangle is shifted by the window frame's top-left corner,
        // because the shot covers the whole outer window. For example, a frame at (100,50) and a
        // component at (110,80)-(310,200) give (10,30)-(210,150).
        RECT frame;
        RECT area;
        GetWindowRect(window.hwnd(), &frame);
        GetWindowRect(component.hwnd(), &area);
        OffsetRect(&area, -frame.left, -frame.top);
        return area;
    }
};

TEST_F(SecondaryWindowTest, AudioTracksAreListedAndChosenByRow) {
    // Item 402 is split at ';' into three rows, "0 a", "1 " and "2 b": the empty middle name is
    // kept and the trailing empty piece is dropped. Item 403 = "2" makes the last row current.
    engine_reports(402, "a;;b;");
    engine_reports(403, "2");
    gui::Window& tracks = open(菜单_音轨列表, AudioTrackWindow);
    EXPECT_EQ(tracks.caption(), " 音轨   1.0.0.20190811");
    EXPECT_EQ(GetWindow(tracks.hwnd(), GW_OWNER), main().hwnd());
    // The window is owned by the main window, but the main window stays enabled, so the track
    // window is not modal.
    EXPECT_TRUE(IsWindowEnabled(main().hwnd())) << "not modal";
    auto& list = tracks.get<gui::ListView>(超级列表框_音轨);
    EXPECT_EQ(rows_of(list), (Lines{"0 a", "1 ", "2 b"}));
    EXPECT_EQ(list.current(), 2);
    // The list fills the window from the start.
    EXPECT_EQ(list.width(), tracks.client_width());
    EXPECT_EQ(list.height(), tracks.client_height());
    // The second column takes the client width less 100 pixels.
    EXPECT_EQ(list.column_width(1), tracks.client_width() - 100);

    // A double click on row 0 and then the menu item on row 1 each send item 403 with the current
    // row, in that order, leaving the engine on track 1.
    list.set_current(0);
    list.on_double_click(0, 0, 0);
    list.set_current(1);
    tracks.menu_item(菜单_选择音轨)->on_chosen();
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), (Lines{"APlayer_SetConfigA 403 0", "APlayer_SetConfigA 403 1"}));
    EXPECT_EQ(g_player->audio_track(), 1);

    StandIn_ClearJournal();
    // With no current row (-1), neither the menu item nor a double click reaches the engine.
    list.set_current(-1);
    tracks.menu_item(菜单_选择音轨)->on_chosen();
    list.on_double_click(0, 0, 0);
    EXPECT_TRUE(journal_lines("APlayer_SetConfigA").empty());

    list.on_right_click();
    EXPECT_EQ(settings_shell.menus, std::vector<gui::ObjectId>{音轨菜单});
    // Restoring the default sends 0 whatever row is selected.
    tracks.menu_item(菜单_音轨恢复默认)->on_chosen();
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), Lines{"APlayer_SetConfigA 403 0"});
}

TEST_F(SecondaryWindowTest, AnEngineWithoutACurrentAudioTrackShowsAnEmptyList) {
    engine_reports(402, "a;b");
    // A current index of -1 leaves the list empty even though names were reported, yet restoring
    // the default still sends 0.
    engine_reports(403, "-1");
    gui::Window& tracks = open(菜单_音轨列表, AudioTrackWindow);
    EXPECT_EQ(tracks.get<gui::ListView>(超级列表框_音轨).count(), 0);
    tracks.menu_item(菜单_音轨恢复默认)->on_chosen();
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), Lines{"APlayer_SetConfigA 403 0"});
}

TEST_F(SecondaryWindowTest, SubtitlesAreListedChosenAndADroppedFileReachesTheEngine) {
    engine_reports(505, "中文;English;");
    engine_reports(506, "1");
    gui::Window& subtitles = open(菜单_字幕列表, SubtitleWindow);
    EXPECT_EQ(subtitles.caption(), " 字幕   1.0.1.20190812");
    auto& list = subtitles.get<gui::ListView>(超级列表框_字幕);
    EXPECT_EQ(rows_of(list), (Lines{"0 中文", "1 English"}));
    EXPECT_EQ(list.current(), 1);
    EXPECT_EQ(list.width(), subtitles.width());  // the outer size: lower and right edges clipped
    EXPECT_EQ(list.height(), subtitles.height());
    EXPECT_EQ(list.column_width(1), subtitles.width() - 100);
    // The subtitle list's own window is the last one registered with the shell for file drops.
    ASSERT_FALSE(settings_shell.drop_windows.empty());
    EXPECT_EQ(settings_shell.drop_windows.back(), list.hwnd());

    list.set_current(0);
    list.on_double_click(0, 0, 0);
    subtitles.menu_item(菜单_字幕恢复默认)->on_chosen();
    // The double click on row 0 and the restore item each send item 506 with 0.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), (Lines{"APlayer_SetConfigA 506 0", "APlayer_SetConfigA 506 0"}));
    list.on_right_click();
    EXPECT_EQ(settings_shell.menus, std::vector<gui::ObjectId>{字幕菜单});

    StandIn_ClearJournal();
    auto& drop = subtitles.get<gui::DropTarget>(拖放对象1);
    drop.drop("D:\\字幕\\电影.srt");
    // A dropped path goes to the engine unchanged as item 503, and no box is shown.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), Lines{"APlayer_SetConfigA 503 D:\\字幕\\电影.srt"});
    EXPECT_TRUE(settings_shell.boxes.empty());

    // Once item 501 reports "0", a drop no longer reaches the engine; instead one information box
    // and one beep follow.
    engine_reports(501, "0");
    StandIn_ClearJournal();
    drop.drop("D:\\字幕\\另一个.ass");
    EXPECT_TRUE(journal_lines("APlayer_SetConfigA").empty());
    ASSERT_EQ(settings_shell.boxes.size(), 1u);
    EXPECT_EQ(settings_shell.boxes[0].text, "字幕加载功能暂不可用，请稍后再试");
    EXPECT_EQ(settings_shell.boxes[0].caption, "信息：");
    EXPECT_EQ(settings_shell.beeps, 1);
}

TEST_F(SecondaryWindowTest, WithoutACurrentSubtitleTheListIsEmptyButTakesDrops) {
    engine_reports(505, "a;b");
    engine_reports(506, "-1");
    gui::Window& subtitles = open(菜单_字幕列表, SubtitleWindow);
    auto& list = subtitles.get<gui::ListView>(超级列表框_字幕);
    EXPECT_EQ(list.count(), 0);
    ASSERT_FALSE(settings_shell.drop_windows.empty());
    EXPECT_EQ(settings_shell.drop_windows.back(), list.hwnd());
}

TEST_F(SecondaryWindowTest, SubtitleMenuItemsLoadAFileOrTheEmbeddedSubtitles) {
    // The embedded-subtitle item sends 503 with "无". A file dialog answered false sends nothing,
    // and an accepted one sends the chosen path.
    main().menu_item(菜单_内嵌字幕)->on_chosen();
    settings_shell.dialog_answer = false;
    main().menu_item(菜单_加载字幕)->on_chosen();
    settings_shell.dialog_answer = true;
    settings_shell.dialog_file = "C:\\字幕\\a.srt";
    main().menu_item(菜单_加载字幕)->on_chosen();
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), (Lines{"APlayer_SetConfigA 503 无", "APlayer_SetConfigA 503 C:\\字幕\\a.srt"}));
}

TEST_F(SecondaryWindowTest, MediaInfoShowsThePathOfTheMediaModally) {
    open_and_play("http://127.0.0.1/资讯.flv");
    bool ran = false;
    // The media info window is modal, so its checks run as a step inside its modal loop. The step
    // closes the window, after which the main window is expected to be enabled again.
    InModalLoop step([&] {
        ran = true;
        gui::Window& info = *gui::find_window(MediaInfoWindow);
        EXPECT_EQ(info.caption(), "");
        EXPECT_FALSE(IsWindowEnabled(main().hwnd())) << "modal";
        auto& path = info.get<gui::Label>(media_info::透明标签_媒体路径);
        EXPECT_EQ(path.caption(), "媒体路径：http://127.0.0.1/资讯.flv");
        EXPECT_EQ(info.get<gui::Label>(media_info::透明标签_媒体大小).caption(), "");
        WindowShot shot = painted_shot(info.hwnd());
        EXPECT_TRUE(save_shot(shot, "media_info_window"));
        RECT text = area_in(info, path);
        // The paper colour is sampled just right of the path label. More than 100 pixels inside
        // the label that differ from it show that the text was painted.
        COLORREF paper = shot.at(text.right + 2, text.top + 2);
        EXPECT_GT(shot.count_unlike(text, paper), 100);
        info.close();
    });
    main().menu_item(菜单_媒体信息)->on_chosen();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(IsWindowEnabled(main().hwnd()));
}

TEST_F(SecondaryWindowTest, TrackWindowsShowTheirRowsInScreenshots) {
    engine_reports(402, "国语;粤语;English");
    engine_reports(403, "1");
    engine_reports(505, "简体中文;繁體中文;");
    engine_reports(506, "0");
    struct Case {
        gui::ObjectId item;
        gui::ObjectId window;
        gui::ObjectId list;
        const char* name;
    };
    const Case cases[] = {
        {菜单_音轨列表, AudioTrackWindow, 超级列表框_音轨, "audio_track_window"},
        {菜单_字幕列表, SubtitleWindow, 超级列表框_字幕, "subtitle_window"},
    };
    for (const Case& c : cases) {
        gui::Window& window = open(c.item, c.window);
        auto& list = window.get<gui::ListView>(c.list);
        WindowShot shot = painted_shot(window.hwnd());
        EXPECT_TRUE(save_shot(shot, c.name));
        RECT rows = area_in(window, list);
        // For example, the band starts 24 pixels below the list's top, spans three 18-pixel rows
        // (54 pixels) and is 200 pixels wide. The paper is sampled 40 pixels under the band, where
        // no row lies.
        rows.top += 24;  // below the header
        rows.bottom = rows.top + 3 * 18;
        rows.right = rows.left + 200;
        COLORREF paper = shot.at(rows.left + 190, rows.bottom + 40);
        EXPECT_GT(shot.count_unlike(rows, paper), 150) << c.name << ": the rows' text and selection";
        // Each window is closed before the next case, so every shot shows a single secondary
        // window.
        window.close();
    }
}

}  // namespace

// Opening media from the open dialog, a drop on the picture, the clipboard and a list row; resume,
// pause and stop; each with the log lines it writes and the engine calls it makes.
#include "controls_fixture.h"

namespace {

using OpenMediaTest = ControlsTest;

// The title is the file name part of the chosen path. The open logs two lines and makes one engine
// open call, and the media then reaches the playing state.
TEST_F(OpenMediaTest, MenuOpensTheChosenFile) {
    TextValue media = local_media();
    controls_shell.chosen_file = media;
    choose(forms::菜单_打开文件);
    EXPECT_EQ(g_current_title, "engine_test_media.mp4");
    EXPECT_EQ(g_current_address, media);
    EXPECT_EQ(logged(), (Lines{"菜单打开媒体：engine_test_media.mp4", "媒体链接地址：" + media}));
    EXPECT_EQ(journal_lines("APlayer_OpenA"), Lines{"APlayer_OpenA " + media});
    EXPECT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PLAYING; }));
}

// A cancelled dialog leaves no log text, makes no engine call and leaves the address empty.
TEST_F(OpenMediaTest, CancelledDialogDoesNothing) {
    controls_shell.confirm_dialog = false;
    choose(forms::菜单_打开文件);
    EXPECT_EQ(g_log_text, "");
    EXPECT_TRUE(journal_lines("APlayer_OpenA").empty());
    EXPECT_EQ(g_current_address, "");
}

// The dropped text becomes the address unchanged. The title is whatever follows the last
// backslash: a folder path gives an empty title, and two dropped lines keep the CR LF in the
// title.
TEST_F(OpenMediaTest, DroppedTextIsUsedWhole) {
    struct Case {
        const char* dropped;
        const char* title;
    };
    const Case cases[] = {
        {"C:\\媒体\\电影.mkv", "电影.mkv"},
        {"C:\\媒体\\", ""},
        {"C:\\a.mp4\r\nC:\\b.mp4\r\n", "b.mp4\r\n"},  // two files: one address
    };
    auto& target = part<gui::DropTarget>(forms::拖放对象_媒体);
    for (const Case& c : cases) {
        g_log_text.clear();
        StandIn_ClearJournal();
        target.drop(c.dropped);
        EXPECT_EQ(g_current_title, c.title);
        EXPECT_EQ(g_current_address, c.dropped);
        // Position 24 is where the message's 3-space separator starts on the first log line, right
        // after the time text and filler, so the drop line must be logged first.
        EXPECT_EQ(g_log_text.find(std::string("   拖拽打开媒体：") + c.title + "\r\n"), 24u) << c.dropped;
        EXPECT_NE(g_log_text.find(std::string("   媒体链接地址：") + c.dropped + "\r\n"), std::string::npos);
        EXPECT_EQ(journal_lines("APlayer_OpenA").size(), 1u) << c.dropped;
    }
}

// Even an empty clipboard is opened under the title 无标题, and each open adds a history row whose
// first column counts from 1.
TEST_F(OpenMediaTest, LinkButtonOpensTheClipboardAndAddsAHistoryRow) {
    auto& history = part<gui::ListView>(forms::超级列表框_记录);
    const char* clipboards[] = {"http://127.0.0.1:8080/live.flv", ""};
    int row = 0;
    for (const char* clipboard : clipboards) {
        g_log_text.clear();
        StandIn_ClearJournal();
        controls_shell.clipboard = clipboard;
        click(forms::超级按钮_链接);
        EXPECT_EQ(g_current_title, "无标题");
        EXPECT_EQ(g_current_address, clipboard);
        EXPECT_EQ(logged(), (Lines{"手动打开媒体：无标题", std::string("媒体链接地址：") + clipboard}));
        EXPECT_EQ(journal_lines("APlayer_OpenA"), Lines{std::string("APlayer_OpenA ") + clipboard});
        ASSERT_EQ(history.count(), row + 1);
        EXPECT_EQ(history.text(row, 0), std::to_string(row + 1));
        EXPECT_EQ(history.text(row, 1), "无标题");
        EXPECT_EQ(history.text(row, 2), clipboard);
        ++row;
    }
}

// With no current row nothing is opened. Rows are numbered in column 0, so the second row shows
// "2".
TEST_F(OpenMediaTest, ListRowOpensOnlyWhenSelected) {
    auto& list = part<gui::ListView>(forms::超级列表框_列表);
    append_list_row(list, "第一", "C:\\one.mp4");
    append_list_row(list, "第二", "http://127.0.0.1/two.flv");
    EXPECT_EQ(list.text(1, 0), "2");
    play_list_row(*window, list);
    EXPECT_TRUE(journal_lines("APlayer_OpenA").empty());
    EXPECT_EQ(g_current_address, "");

    list.set_current(1);
    play_list_row(*window, list);
    EXPECT_EQ(g_current_title, "第二");
    EXPECT_EQ(g_current_address, "http://127.0.0.1/two.flv");
    EXPECT_EQ(journal_lines("APlayer_OpenA"), Lines{"APlayer_OpenA http://127.0.0.1/two.flv"});
    EXPECT_EQ(g_log_text, "");  // the lists log their own actions
}

TEST_F(OpenMediaTest, PauseResumeAndStopLogTheMedia) {
    TextValue media = local_media();
    part<gui::DropTarget>(forms::拖放对象_媒体).drop(media);
    ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PLAYING; }));
    g_log_text.clear();
    StandIn_ClearJournal();

    click(forms::超级按钮_暂停);
    ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PAUSED; }));
    EXPECT_TRUE(shown(forms::超级按钮_继续));
    click(forms::超级按钮_继续);
    ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PLAYING; }));
    click(forms::超级按钮_停止);
    ASSERT_TRUE(pump_until([] { return g_engine_state == 0; }));

    // The prefix "APlayer_P" matches both Pause and Play, which must come in that order.
    EXPECT_EQ(journal_lines("APlayer_P"), (Lines{"APlayer_Pause", "APlayer_Play"}));
    EXPECT_EQ(journal_lines("APlayer_Close"), Lines{"APlayer_Close"});
    Lines media_lines;
    for (const char* prefix : {"手动暂停媒体：", "手动继续媒体：", "手动关闭媒体："}) {
        media_lines.push_back(prefix + TextValue("engine_test_media.mp4"));
        media_lines.push_back("媒体链接地址：" + media);
    }
    Lines messages;
    // Engine state lines are dropped, so only the two lines written for each manual action are
    // compared.
    for (const std::string& message : logged())
        if (message.find("引擎状态代码：") != 0) messages.push_back(message);
    EXPECT_EQ(messages, media_lines);
    EXPECT_EQ(g_current_title, "");
    EXPECT_EQ(g_current_address, "");
}

// Each click logs 无媒体 as the title and makes no engine call.
TEST_F(OpenMediaTest, StopWithNothingOpenOnlyLogs) {
    for (int round = 0; round < 2; ++round) click(forms::超级按钮_停止);
    EXPECT_EQ(logged(), (Lines{"手动关闭媒体：无媒体", "手动关闭媒体：无媒体"}));
    EXPECT_TRUE(engine_journal().empty());
}

}  // namespace

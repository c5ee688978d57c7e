// MediaEditWindow on a real main window: typed lines added to the play list or put into the
// selected row, the last row selected and the list file rewritten; the window's layout and a
// screenshot of it.
#include "player/app/lists/media_edit_window.h"
#include "player/app/lists/tests/media_lists_fixture.h"
#include "player/app/tests/modal_step.h"
#include "platform/gui/testkit/window_shot.h"

namespace {

using namespace forms;
using EditWindowTest = MediaListsTest;

// Only valid while the edit window is open, that is, inside an InModalLoop step, since the found
// window is dereferenced without a check.
gui::Window& edit_window() { return *gui::find_window(MediaEditWindow); }
gui::EditBox& edit_box() { return edit_window().get<gui::EditBox>(编辑框_媒体); }

void save_click() {
    auto& save = edit_window().get<gui::StyledButton>(超级按钮_保存);
    // BM_CLICK is sent, not posted, so the save has finished before the step returns.
    SendMessageA(save.hwnd(), BM_CLICK, 0, 0);
}

TEST_F(EditWindowTest, AddingAppendsEveryLineOfTwoFieldsAndSelectsTheLastRow) {
    fill(超级列表框_列表, {{"原有", "http://before"}});
    list(超级列表框_列表).set_current(0);
    bool ran = false;
    // The step runs inside the modal loop that the following choose enters, so it is set up first;
    // choose returns only once the window is gone.
    InModalLoop step([&] {
        ran = true;
        EXPECT_EQ(edit_window().caption(), " 格式例子  湖南卫视,http://live.example.com/hunantv/index.m3u8");
        EXPECT_EQ(edit_box().content(), "");
        EXPECT_FALSE(window->get<gui::ListView>(超级列表框_列表).enabled() && IsWindowEnabled(window->hwnd()))
            << "MainWindow waits while the modal window is open";
        edit_box().set_content("甲 ,http://a\r\nno comma\r\n\r\n乙,http://b,extra\r\n,http://c");
        save_click();
    });
    choose(菜单_添加媒体);
    ASSERT_TRUE(ran);
    EXPECT_EQ(g_edit_mode, 0);
    EXPECT_EQ(gui::find_window(MediaEditWindow), nullptr);
    EXPECT_EQ(shown(超级列表框_列表),
              (Lines{"1 原有 http://before", "2 甲 http://a", "3 乙 http://b", "4  http://c"}));
    // Four rows now, so the zero-based last row is 3.
    EXPECT_EQ(list(超级列表框_列表).current(), 3);
    EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), "原有,http://before\r\n甲,http://a\r\n乙,http://b\r\n,http://c\r\n");
    EXPECT_EQ(g_log_text, "");
}

TEST_F(EditWindowTest, ModifyingPutsTheFirstLineIntoTheSelectedRowAndAppendsTheOthers) {
    fill(超级列表框_列表, {{"第一", "http://one"}, {"第二", "http://two"}, {"第三", "http://three"}});
    list(超级列表框_列表).set_current(1);
    InModalLoop step([&] {
        EXPECT_EQ(edit_box().content(), "第二,http://two");
        // The first line replaces the selected second row, with the space inside "新 名" dropped,
        // and the second line is appended as a fourth row.
        edit_box().set_content("新 名,http://new\r\n加,http://add");
        save_click();
    });
    choose(菜单_修改媒体);
    EXPECT_EQ(g_edit_mode, 1);
    EXPECT_EQ(shown(超级列表框_列表), (Lines{"1 第一 http://one", "2 新名 http://new", "3 第三 http://three",
                                             "4 加 http://add"}));
    EXPECT_EQ(list(超级列表框_列表).current(), 3);
    // The file is compared with the rows as the list now holds them, so its format is not restated
    // here.
    EXPECT_EQ(file_of(LIST_FILE_PLAY_LIST), list_file_text(list_rows(list(超级列表框_列表))));

    // A first line without a comma leaves the selected row as it was.
    list(超级列表框_列表).set_current(0);
    // Row 0 is selected; its first line has no comma, so that row stays and "又" becomes the fifth
    // row, index 4.
    InModalLoop again([&] {
        edit_box().set_content("only a title\r\n又,http://more");
        save_click();
    });
    choose(菜单_修改媒体);
    EXPECT_EQ(list(超级列表框_列表).text(0, 1), "第一");
    EXPECT_EQ(list(超级列表框_列表).text(4, 1), "又");
}

TEST_F(EditWindowTest, ClosingTheWindowChangesNothing) {
    fill(超级列表框_列表, {{"第一", "http://one"}});
    InModalLoop step([&] {
        edit_box().set_content("甲,http://a");
        edit_window().close();
    });
    choose(菜单_添加媒体);
    EXPECT_EQ(shown(超级列表框_列表), Lines{"1 第一 http://one"});
    // SetUp removed the list files and loading writes none, so a file here would mean the closed
    // window saved.
    EXPECT_FALSE(file_exists_of(LIST_FILE_PLAY_LIST));
}

TEST_F(EditWindowTest, TheTextFillsTheWindowAboveAFullWidthSaveButtonAndItsTextShows) {
    InModalLoop step([&] {
        gui::Window& edit = edit_window();
        auto& text = edit_box();
        auto& save = edit.get<gui::StyledButton>(超级按钮_保存);
        edit.set_width(900);
        edit.set_height(420);
        text.set_content("湖南卫视,http://live.example.com/hunantv/index.m3u8\r\n纪录片,D:\\视频\\纪录片.mp4");
        EXPECT_EQ(text.rect().left, 0);
        EXPECT_EQ(text.rect().top, 0);
        EXPECT_EQ(text.width(), edit.client_width());
        // The 32 pixels below the edit box are the save button's height.
        EXPECT_EQ(text.height(), edit.client_height() - 32);
        EXPECT_EQ(save.rect().left, 0);
        EXPECT_EQ(save.rect().top, text.height());
        EXPECT_EQ(save.width(), text.width());

        WindowShot shot = painted_shot(edit.hwnd());
        EXPECT_TRUE(save_shot(shot, "media_edit_window"));
        POINT origin = {0, 0};
        ClientToScreen(edit.hwnd(), &origin);
        RECT frame;
        GetWindowRect(edit.hwnd(), &frame);
        // The shot covers the whole window frame, so client coordinates are shifted by the offset
        // of the client origin from the frame corner.
        int dx = origin.x - frame.left;
        int dy = origin.y - frame.top;
        // The two lines of text in the edit box, and the caption on the button.
        RECT lines = {dx + 4, dy + 2, dx + 400, dy + 40};
        // The pixel at (600, 200) lies in the empty part of the box; over 100 pixels unlike it in
        // the top-left area mean the two lines were painted.
        EXPECT_GT(shot.count_unlike(lines, shot.at(dx + 600, dy + 200)), 100);
        RECT button = {dx + save.left(), dy + save.top(), dx + save.left() + save.width(), dy + save.top() + save.height()};
        COLORREF face = shot.at(button.left + 5, button.top + 5);
        EXPECT_GT(shot.count_unlike(button, face), 40);
        // Closing the window ends the modal loop so that choose below can return.
        edit.close();
    });
    choose(菜单_添加媒体);
}

}  // namespace

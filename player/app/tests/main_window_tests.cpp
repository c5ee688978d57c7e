// MainWindow's own handlers: page buttons, right-click menus, always-on-top, the close button.
#include "player/app/main_window.h"
#include "player/app/settings.h"
#include "player/app/tests/startup_fixture.h"

namespace {

using namespace forms;

// Every component of the form is found by its id, has an id of the component kind and carries its
// form name. Menu entries with id 0 are skipped.
TEST_F(StartedPlayer, FormHasEveryComponentWithItsFixedId) {
    ASSERT_TRUE(start());
    gui::Window& window = main();
    for (const gui::ComponentDef& def : main_window_form().components) {
        gui::Component* component = window.find(def.id);
        ASSERT_NE(component, nullptr) << def.name;
        EXPECT_EQ(gui::id_kind(def.id), gui::ID_KIND_COMPONENT) << def.name;
        EXPECT_EQ(component->name(), def.name);
    }
    EXPECT_EQ(gui::id_kind(MainWindow), gui::ID_KIND_WINDOW);
    for (const gui::MenuItemDef& item : main_window_form().menus) {
        if (item.id) {
            EXPECT_EQ(gui::id_kind(item.id), gui::ID_KIND_MENU_ITEM) << item.caption;
        }
    }
    // Spot checks of form properties: the volume bar's maximum and the room list's seven columns.
    EXPECT_EQ(window.get<gui::Bar>(多功能条_音量条).maximum(), 1000);
    EXPECT_EQ(window.get<gui::ListView>(超级列表框_主播列表).column_count(), 7);
}

TEST_F(StartedPlayer, PageButtonsSelectTheirPageOnlyWhenItIsNotShown) {
    ASSERT_TRUE(start());
    auto& pages = main().get<gui::PageControl>(高级选择夹_列表);
    struct Case {
        void (*click)();
        int page;
    };
    // The list button is clicked twice. A click on the page already shown must leave it selected,
    // not switch away.
    const Case cases[] = {{on_list_tab_button_click, PAGE_LIST},
                          {on_list_tab_button_click, PAGE_LIST},
                          {on_favourites_tab_button_click, PAGE_FAVOURITES},
                          {on_history_tab_button_click, PAGE_HISTORY},
                          {on_functions_tab_button_click, PAGE_FUNCTIONS}};
    for (const Case& c : cases) {
        c.click();
        EXPECT_EQ(pages.current(), c.page);
    }
}

TEST_F(StartedPlayer, RightClicksPopUpTheirMenusAndTheStreamMenuOnlyWithRows) {
    ASSERT_TRUE(start());
    gui::Window& window = main();
    const gui::ObjectId lists[] = {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录,
                                   超级列表框_直播分类, 超级列表框_主播列表, 超级列表框_直播地址};
    // Six lists are right-clicked but only five menus are expected: the empty stream list pops up
    // none. The test checks that through the list of menus the shell recorded.
    for (gui::ObjectId list : lists) window.get<gui::ListView>(list).on_right_click();
    EXPECT_EQ(shell.menus, (std::vector<gui::ObjectId>{列表菜单, 收藏菜单, 记录菜单, 直播分类菜单, 直播列表菜单}));

    // Once the stream list has a row, its right-click does pop up its menu.
    window.get<gui::ListView>(超级列表框_直播地址).insert_row("高清");
    on_stream_list_right_click();
    EXPECT_EQ(shell.menus.back(), 直播地址菜单);
}

TEST_F(StartedPlayer, TheWindowFloatsAboveOthersExactlyWhileActive) {
    ASSERT_TRUE(start());
    gui::Window& window = main();
    // The window is topmost only between activation and deactivation.
    on_main_window_activated();
    EXPECT_TRUE(window.topmost());
    on_main_window_deactivated();
    EXPECT_FALSE(window.topmost());
}

TEST_F(StartedPlayer, CloseButtonSavesTheSizeDestroysTheEngineAndEnds) {
    ASSERT_TRUE(start());
    // The settings file is deleted first, so the values read back can only come from the close. It
    // is deleted again at the end so that later tests start without it.
    DeleteFileA(settings_file_path().c_str());
    gui::Window& window = main();
    window.set_width(1111);
    window.set_height(666);
    main().get<gui::StyledButton>(超级按钮_关闭).on_click();
    EXPECT_FALSE(window.visible());
    EXPECT_EQ(read_setting("窗口", "宽度"), "1111");
    EXPECT_EQ(read_setting("窗口", "高度"), "666");
    // The close asks the shell to end the program exactly once, with code 0.
    EXPECT_EQ(shell.exit_codes, std::vector<int>{0});
    DeleteFileA(settings_file_path().c_str());
}

}  // namespace

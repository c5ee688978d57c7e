// Picture enhancement and comparison refuse a repeated or unavailable switch with a beep and an
// ownerless box; the sound effect switches unchecked; the about box names the engine's version.
#include "controls_fixture.h"

namespace {

using OptionTest = ControlsTest;

// The engine item read to tell whether picture options are available at all.
constexpr int ITEM_PICTURE_OPTIONS = 301;

// Each case sets availability and the current state, chooses the menu item and expects either one
// write or one refusal. Switching on writes 1 only from 0 and switching off writes 0 only from 1;
// when unavailable, both options refuse with the same enhancement text.
TEST_F(OptionTest, PictureOptionsSwitchOrRefuse) {
    struct Case {
        gui::ObjectId menu;
        const char* available;
        int item;
        const char* current;
        const char* written;  // nullptr: refused
        const char* refusal;
    };
    const Case cases[] = {
        {forms::菜单_画质增强, "1", 305, "0", "1", nullptr},
        {forms::菜单_画质增强, "1", 305, "1", nullptr, "画质增强已开启，请勿重复操作"},
        {forms::菜单_画质恢复, "1", 305, "1", "0", nullptr},
        {forms::菜单_画质恢复, "1", 305, "0", nullptr, "画质增强未开启，无法进行操作"},
        {forms::菜单_画质增强, "0", 305, "0", nullptr, "画质增强功能暂不可用，请稍后再试"},
        {forms::菜单_画质对比, "1", 306, "0", "1", nullptr},
        {forms::菜单_画质对比, "1", 306, "1", nullptr, "画质对比已开启，请勿重复操作"},
        {forms::菜单_关闭对比, "1", 306, "1", "0", nullptr},
        {forms::菜单_关闭对比, "1", 306, "0", nullptr, "画质对比未开启，无法进行操作"},
        {forms::菜单_关闭对比, "0", 306, "1", nullptr, "画质增强功能暂不可用，请稍后再试"},
    };
    for (const Case& c : cases) {
        StandIn_SetItem(g_engine_handle, ITEM_PICTURE_OPTIONS, c.available);
        StandIn_SetItem(g_engine_handle, c.item, c.current);
        StandIn_ClearJournal();
        controls_shell.boxes.clear();
        controls_shell.owners.clear();
        controls_shell.beeps = 0;
        choose(c.menu);
        Lines writes = journal_lines("APlayer_SetConfigA");
        std::string context = std::to_string(c.item) + " " + c.current + " " + c.available;
        if (c.written) {
            EXPECT_EQ(writes, Lines{"APlayer_SetConfigA " + std::to_string(c.item) + " " + c.written}) << context;
            EXPECT_TRUE(controls_shell.boxes.empty()) << context;
            continue;
        }
        EXPECT_TRUE(writes.empty()) << context;
        ASSERT_EQ(controls_shell.boxes.size(), 1u) << context;
        EXPECT_EQ(controls_shell.boxes[0].text, c.refusal);
        EXPECT_EQ(controls_shell.boxes[0].caption, "信息：");
        // A refusal box has no owner, unlike the about box.
        EXPECT_EQ(controls_shell.owners[0], nullptr);
        EXPECT_EQ(controls_shell.beeps, 1);
    }
    // Neither switches nor refusals write to the log.
    EXPECT_EQ(g_log_text, "");
}

// Item 407 is written without reading its state, so choosing the same item twice writes 1 twice.
TEST_F(OptionTest, SoundEffectSwitchesWithoutCheck) {
    for (gui::ObjectId menu : {forms::菜单_开启音效, forms::菜单_开启音效, forms::菜单_关闭音效}) choose(menu);
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"),
              (Lines{"APlayer_SetConfigA 407 1", "APlayer_SetConfigA 407 1", "APlayer_SetConfigA 407 0"}));
    EXPECT_TRUE(controls_shell.boxes.empty());
}

TEST_F(OptionTest, AboutBoxShowsTheEngineVersion) {
    choose(forms::菜单_关于程序);
    ASSERT_EQ(controls_shell.boxes.size(), 1u);
    EXPECT_EQ(controls_shell.boxes[0].text, "APlayer：1.0.0.1");
    EXPECT_EQ(controls_shell.boxes[0].caption, "信息：");
    // The about box is owned by the main window and comes with one beep.
    EXPECT_EQ(controls_shell.owners[0], window->hwnd());
    EXPECT_EQ(controls_shell.beeps, 1);
}

}  // namespace

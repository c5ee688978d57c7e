// The volume bar: every change, by any route, logs old and new value, sets the label, the
// engine and the settings file, and shows the hint for three ticks; the wheel moves it by 5
// within 0 to 1000.
#include "controls_fixture.h"
#include "player/app/settings.h"

namespace {

using VolumeTest = ControlsTest;

TEST_F(VolumeTest, ChangeReachesLogLabelEngineSettingAndHint) {
    auto& bar = part<gui::Bar>(forms::多功能条_音量条);
    bar.set_position(737);
    EXPECT_EQ(logged(), Lines{"改变媒体音量：500 原 | 现 737"});
    EXPECT_EQ(g_volume, 737);
    EXPECT_EQ(part<gui::Label>(forms::标签_音量值).caption(), "Volume：737");
    EXPECT_EQ(journal_lines("APlayer_SetVolume"), Lines{"APlayer_SetVolume 737"});
    EXPECT_EQ(g_player->volume(), 737);
    EXPECT_EQ(read_setting("音量", "数值"), "737");
    EXPECT_EQ(journal_lines("APlayer_SetConfigA 612"), Lines{"APlayer_SetConfigA 612 Volume：737"});
    EXPECT_EQ(g_hint_countdown, 3);

    // The same position again is no change.
    g_log_text.clear();
    StandIn_ClearJournal();
    bar.set_position(737);
    EXPECT_EQ(g_log_text, "");
    EXPECT_TRUE(engine_journal().empty());
}

TEST_F(VolumeTest, WheelStepsStayWithinTheBar) {
    struct Case {
        int start;
        int delta;  // wheel delta as the system sends it
        int position;
    };
    const Case cases[] = {
        {500, WHEEL_DELTA, 505},  {500, -WHEEL_DELTA, 495}, {998, WHEEL_DELTA, 1000},
        {1000, WHEEL_DELTA, 1000}, {3, -WHEEL_DELTA, 0},     {0, -WHEEL_DELTA, 0},
        {500, 2 * WHEEL_DELTA, 500},  // two notches at once do nothing
    };
    auto& bar = part<gui::Bar>(forms::多功能条_音量条);
    for (const Case& c : cases) {
        bar.set_position(c.start);
        g_log_text.clear();
        SendMessageA(bar.hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), 0);
        EXPECT_EQ(bar.position(), c.position) << c.start << " " << c.delta;
        EXPECT_EQ(g_volume, c.position);
        Lines expected;
        if (c.position != c.start)
            expected.push_back("改变媒体音量：" + std::to_string(c.start) + " 原 | 现 " + std::to_string(c.position));
        EXPECT_EQ(logged(), expected);
    }
}

TEST_F(VolumeTest, ProgramWritesAreKeptWithinTheRange) {
    auto& bar = part<gui::Bar>(forms::多功能条_音量条);
    bar.set_position(1500);
    EXPECT_EQ(g_volume, 1000);
    bar.set_position(-20);
    EXPECT_EQ(g_volume, 0);
    EXPECT_EQ(journal_lines("APlayer_SetVolume"), (Lines{"APlayer_SetVolume 1000", "APlayer_SetVolume 0"}));
}

}  // namespace

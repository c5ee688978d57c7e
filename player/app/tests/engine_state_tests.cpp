// Engine states as the stand-in reports them, through its callbacks on the UI thread, driving
// the play, pause and resume buttons, the progress bar, its label and timer.
#include "engine_fixture.h"

namespace {

using EngineStateTest = EngineWindowTest;

// The values index BUTTONS, so their order must match the array's order.
enum Shown { PLAY, PAUSE, RESUME };

const gui::ObjectId BUTTONS[] = {forms::超级按钮_播放, forms::超级按钮_暂停, forms::超级按钮_继续};

class EngineStateTestHelpers : public EngineStateTest {
protected:
    // Exactly the chosen button of the three must be shown, and the other two hidden.
    void expect_button(Shown which, const std::string& context) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(shown(BUTTONS[i]), i == which) << context << " button " << i;
    }
    // The bar and its label are checked together; a period of 0 means the progress timer is
    // stopped.
    void expect_progress(bool bar_shown, int period, int duration, const std::string& context) {
        EXPECT_EQ(shown(forms::多功能条_进度条), bar_shown) << context;
        EXPECT_EQ(shown(forms::标签_进度), bar_shown) << context;
        EXPECT_EQ(timer(forms::时钟_进度条).period(), period) << context;
        EXPECT_EQ(g_play_duration, duration) << context;
    }
    void fire(int state) {
        ASSERT_EQ(StandIn_FireState(g_engine_handle, state), 0);
        ASSERT_TRUE(pump_until([state] { return g_engine_state == state; }));
    }
};

constexpr int NINETY_MINUTES = 90 * 60 * 1000;

TEST_F(EngineStateTestHelpers, LocalMediaRunsTheBarThroughOpenPausePlayAndClose) {
    TextValue media = local_media();
    open_and_wait(media, ENGINE_STATE_PLAYING);
    expect_button(PAUSE, "playing");
    expect_progress(true, 1000, NINETY_MINUTES, "playing");
    EXPECT_EQ(window->get<gui::Bar>(forms::多功能条_进度条).maximum(), NINETY_MINUTES);

    g_player->pause();
    ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PAUSED; }));
    expect_button(RESUME, "paused");
    expect_progress(true, 0, NINETY_MINUTES, "paused");

    g_player->play();
    ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PLAYING; }));
    expect_button(PAUSE, "resumed");
    expect_progress(true, 1000, NINETY_MINUTES, "resumed");

    g_player->close();
    ASSERT_TRUE(pump_until([] { return g_engine_state == 0; }));
    expect_button(PLAY, "closed");
    expect_progress(false, 0, 0, "closed");

    // Every change was logged with both codes, in the order the engine reported them.
    const char* const changes[] = {"0 原 | 现 1", "1 原 | 现 5", "5 原 | 现 2", "2 原 | 现 3",
                                   "3 原 | 现 5", "5 原 | 现 6", "6 原 | 现 0"};
    size_t at = 0;
    for (const char* change : changes) {
        // Each search starts where the previous change was found, so the changes must appear in
        // this order; the line break keeps one change from matching the start of a longer one.
        at = g_log_text.find(std::string("引擎状态代码：") + change + "\r\n", at);
        EXPECT_NE(at, std::string::npos) << change;
    }
}

TEST_F(EngineStateTestHelpers, LiveStreamWithoutDurationHidesTheBar) {
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    ASSERT_TRUE(shown(forms::多功能条_进度条));
    // Opening a live stream right after local media checks that the bar shown for the first media
    // is hidden again.
    open_and_wait("http://127.0.0.1:1/live.flv", ENGINE_STATE_PLAYING);
    expect_button(PAUSE, "live");
    expect_progress(false, 0, 0, "live");
}

TEST_F(EngineStateTestHelpers, EachStateCodeSetsButtonsAndProgressAsItsRuleSays) {
    struct Case {
        int state;
        Shown button;
        bool bar_shown;  // starting from a playing media with its bar shown
        int period;
        int duration;
    };
    const Case cases[] = {
        {0, PLAY, false, 0, 0},
        {1, PLAY, false, 0, 0},
        {2, PAUSE, true, 0, NINETY_MINUTES},
        {3, RESUME, true, 0, NINETY_MINUTES},
        {4, PLAY, true, 0, 0},  // the duration goes, the bar stays as it was
        {6, PAUSE, false, 0, 0},
    };
    TextValue media = local_media();
    for (const Case& c : cases) {
        // Each case starts from a fresh playing open, and the relayout count must grow by exactly
        // one whatever the code.
        open_and_wait(media, ENGINE_STATE_PLAYING);
        int relayouts = display.relayouts;
        fire(c.state);
        std::string context = "state " + std::to_string(c.state);
        expect_button(c.button, context);
        expect_progress(c.bar_shown, c.period, c.duration, context);
        EXPECT_EQ(display.relayouts, relayouts + 1) << context;
    }
}

TEST_F(EngineStateTestHelpers, UnknownStateCodesChangeNothingButStillRelayout) {
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    g_player->pause();
    ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PAUSED; }));
    // Codes outside the known ones, negative and large included, leave the paused buttons, the bar
    // and the duration as they were.
    for (int state : {7, -1, 100}) {
        int relayouts = display.relayouts;
        fire(state);
        expect_button(RESUME, "state " + std::to_string(state));
        expect_progress(true, 0, NINETY_MINUTES, "state " + std::to_string(state));
        EXPECT_EQ(display.relayouts, relayouts + 1);
    }
}

TEST_F(EngineStateTestHelpers, PlayingReappliesTheChosenVolumeOnlyWhenItDiffers) {
    g_volume = 300;
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    EXPECT_EQ(journal_lines("APlayer_SetVolume"), std::vector<std::string>{"APlayer_SetVolume 300"});
    EXPECT_EQ(g_player->volume(), 300);
    StandIn_ClearJournal();
    g_player->pause();
    g_player->play();
    // Playing again reads the engine volume once, and since it still equals g_volume nothing is
    // set; settle lets any remaining messages run before the check.
    ASSERT_TRUE(pump_until([] { return journal_lines("APlayer_GetVolume").size() == 1; }));
    settle();
    EXPECT_TRUE(journal_lines("APlayer_SetVolume").empty());
}

TEST_F(EngineStateTestHelpers, MissingFileOpensAndFallsBackToNothing) {
    g_player->open("C:\\no\\such\\media.mp4");
    // g_engine_state already starts at 0, so waiting for it would pass at once; the logged change
    // from 1 to 0 marks the failed open instead.
    ASSERT_TRUE(pump_until([] { return g_log_text.find("1 原 | 现 0") != std::string::npos; }));
    expect_button(PLAY, "failed open");
    expect_progress(false, 0, 0, "failed open");
}

TEST_F(EngineStateTestHelpers, EndOfMediaStopsTheTimerAndKeepsTheBar) {
    // A media of 300 ms ends quickly while playing, reaching state 4 with the position at its end.
    StandIn_SetMediaDuration(300);
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    ASSERT_TRUE(pump_until([] { return g_engine_state == 4; }));
    expect_button(PLAY, "finished");
    expect_progress(true, 0, 0, "finished");
    EXPECT_EQ(g_player->position(), 300);
}

TEST_F(EngineStateTestHelpers, ProgressTickShowsPositionDurationAndPercentage) {
    struct Case {
        int duration;
        int position;
        const char* caption;
    };
    // The percentage is position over duration times 100, to two decimals with trailing zeros
    // dropped: 65000 of 5400000 is 1.2037, shown as 1.2; 1000 of 3000 is 33.333, shown as 33.33; a
    // full 100.00 is shown as 100.
    const Case cases[] = {
        {NINETY_MINUTES, 65000, "00:01:05/01:30:00/1.2%"},
        {NINETY_MINUTES, 0, "00:00:00/01:30:00/0%"},
        {NINETY_MINUTES, NINETY_MINUTES, "01:30:00/01:30:00/100%"},
        {8000, 1, "00:00:00/00:00:08/0.01%"},     // 0.0125 rounds half away from zero
        {200000, 1, "00:00:00/00:03:20/0%"},      // 0.0005
        {3000, 1000, "00:00:01/00:00:03/33.33%"},
        {3000, 2000, "00:00:02/00:00:03/66.67%"},
    };
    TextValue media = local_media();
    auto& bar = window->get<gui::Bar>(forms::多功能条_进度条);
    for (const Case& c : cases) {
        StandIn_SetMediaDuration(c.duration);
        open_and_wait(media, ENGINE_STATE_PLAYING);
        // Pausing stops the progress timer, so only the tick below runs and the position it reads
        // is the one just set.
        g_player->pause();
        ASSERT_TRUE(pump_until([] { return g_engine_state == ENGINE_STATE_PAUSED; }));
        g_player->set_position(c.position);
        // The tick is called directly because the paused timer does not fire; it copies the engine
        // position into g_play_position and the bar and writes the caption.
        on_progress_timer_tick();
        EXPECT_EQ(g_play_position, c.position);
        EXPECT_EQ(bar.position(), c.position);
        EXPECT_EQ(window->get<gui::Label>(forms::标签_进度).caption(), c.caption);
    }
}

}  // namespace

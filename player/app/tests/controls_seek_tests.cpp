// Seeking: the progress bar seeks only when it moved 5000 ms or more from the last position, and
// logs both times; a seek by seconds starts from the last position, unclamped and unlogged.
#include "controls_fixture.h"

namespace {

using SeekTest = ControlsTest;

constexpr int ONE_MINUTE = 60 * 1000;

TEST_F(SeekTest, ProgressBarSeeksFromFiveSeconds) {
    struct Case {
        int moved;
        const char* logged;  // nullptr: no seek
    };
    const Case cases[] = {
        {4999, nullptr},
        {5000, "鼠标快进媒体：00:01:00 原 | 现 00:01:05"},
        {-4999, nullptr},
        {-5000, "鼠标后退媒体：00:01:00 原 | 现 00:00:55"},
        {-ONE_MINUTE, "鼠标后退媒体：00:01:00 原 | 现 00:00:00"},
        {60 * ONE_MINUTE, "鼠标快进媒体：00:01:00 原 | 现 01:01:00"},
    };
    auto& bar = part<gui::Bar>(forms::多功能条_进度条);
    bar.set_maximum(90 * ONE_MINUTE);
    for (const Case& c : cases) {
        g_play_position = ONE_MINUTE;
        bar.set_position(ONE_MINUTE);  // where the progress timer would have put it
        g_log_text.clear();
        StandIn_ClearJournal();
        bar.set_position(ONE_MINUTE + c.moved);
        Lines seeks = journal_lines("APlayer_SetPosition");
        if (!c.logged) {
            EXPECT_TRUE(seeks.empty()) << c.moved;
            EXPECT_EQ(g_log_text, "") << c.moved;
            continue;
        }
        EXPECT_EQ(seeks, Lines{"APlayer_SetPosition " + std::to_string(ONE_MINUTE + c.moved)});
        EXPECT_EQ(logged(), Lines{c.logged});
    }
}

TEST_F(SeekTest, ProgressTimerWritesNeverSeek) {
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    g_log_text.clear();
    g_player->set_position(20 * ONE_MINUTE);
    StandIn_ClearJournal();
    timer(forms::时钟_进度条).fire();  // the bar jumps far, to the engine's position
    EXPECT_GE(part<gui::Bar>(forms::多功能条_进度条).position(), 20 * ONE_MINUTE);
    EXPECT_TRUE(journal_lines("APlayer_SetPosition").empty());
    EXPECT_EQ(g_log_text, "");
}

// The new media's duration, written as the bar's maximum below the old position, pulls the bar
// in without a user's move: nothing seeks the new media to its end.
TEST_F(SeekTest, AShorterMediaAfterALongerOneStartsWhereItStarts) {
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    g_player->set_position(60 * ONE_MINUTE);
    timer(forms::时钟_进度条).fire();
    ASSERT_GE(part<gui::Bar>(forms::多功能条_进度条).position(), 60 * ONE_MINUTE);  // it plays on
    StandIn_SetMediaDuration(10 * ONE_MINUTE);
    StandIn_ClearJournal();
    g_log_text.clear();
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    EXPECT_EQ(part<gui::Bar>(forms::多功能条_进度条).maximum(), 10 * ONE_MINUTE);
    EXPECT_TRUE(journal_lines("APlayer_SetPosition").empty());
    EXPECT_EQ(g_log_text.find("鼠标后退媒体："), std::string::npos);
    EXPECT_LT(g_player->position(), ONE_MINUTE);
}

TEST_F(SeekTest, SecondsCountFromTheLastKnownPosition) {
    struct Case {
        int position;
        int seconds;
    };
    const Case cases[] = {
        {ONE_MINUTE, 5},
        {ONE_MINUTE, -5},
        {0, -30},          // a stale or zero position is not corrected
        {ONE_MINUTE, 600}, // nor is a target past the end
    };
    for (const Case& c : cases) {
        g_play_position = c.position;
        StandIn_ClearJournal();
        seek_relative(c.seconds);
        EXPECT_EQ(journal_lines("APlayer_SetPosition"),
                  Lines{"APlayer_SetPosition " + std::to_string(c.position + c.seconds * 1000)})
            << c.position << " " << c.seconds;
    }
    EXPECT_EQ(g_log_text, "");
}

TEST_F(SeekTest, ZeroSecondsWithTheBarInPlaceDoesNothing) {
    g_play_position = part<gui::Bar>(forms::多功能条_进度条).position();
    seek_relative(0);
    EXPECT_TRUE(journal_lines("APlayer_SetPosition").empty());
    EXPECT_EQ(g_log_text, "");
}

}  // namespace

// The hint over the picture: buffering progress from the engine, the items it writes, and the
// countdown in whole ticks of the hint timer, which never stops once started.
#include "engine_fixture.h"

namespace {

using EngineHintTest = EngineWindowTest;

// Each hint writes these four items in this order: 602 set to 1, then 606 and 607 with the
// position, which is 10 and 10 for buffering, then 612 with the text.
const std::vector<std::string> hint_writes(const char* text) {
    return {"APlayer_SetConfigA 602 1", "APlayer_SetConfigA 606 10",
            "APlayer_SetConfigA 607 10", std::string("APlayer_SetConfigA 612 ") + text};
}

TEST_F(EngineHintTest, BufferingShowsAHintForThreeTicks) {
    ASSERT_EQ(StandIn_FireBuffering(g_engine_handle, 50), 0);
    ASSERT_TRUE(pump_until([] { return g_hint_countdown == 3; }));
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), hint_writes("缓冲进度：50%"));
    EXPECT_EQ(timer(forms::时钟_销毁提示).period(), 1000);
    EXPECT_EQ(g_log_text, "");  // buffering is not logged

    StandIn_ClearJournal();
    // Ticks one and two only count down from 3 to 1 and write nothing to the engine.
    for (int tick = 1; tick <= 2; ++tick) {
        timer(forms::时钟_销毁提示).fire();
        EXPECT_TRUE(journal_lines("APlayer_SetConfigA").empty()) << tick;
    }
    // The third tick brings the countdown to 0 and hides the hint with a single write.
    timer(forms::时钟_销毁提示).fire();
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"),
              std::vector<std::string>{"APlayer_SetConfigA 602 0"});
    EXPECT_FALSE(g_player->hint_visible());

    // The timer keeps running and the countdown goes on below 0 without effect.
    StandIn_ClearJournal();
    for (int tick = 0; tick < 3; ++tick) timer(forms::时钟_销毁提示).fire();
    EXPECT_EQ(g_hint_countdown, -3);
    EXPECT_TRUE(journal_lines("APlayer_SetConfigA").empty());
    EXPECT_EQ(timer(forms::时钟_销毁提示).period(), 1000);
}

TEST_F(EngineHintTest, OpeningReportsBufferingBeforePlaying) {
    open_and_wait(local_media(), ENGINE_STATE_PLAYING);
    EXPECT_EQ(journal_lines("APlayer_SetConfigA 612"),
              (std::vector<std::string>{"APlayer_SetConfigA 612 缓冲进度：0%",
                                        "APlayer_SetConfigA 612 缓冲进度：50%",
                                        "APlayer_SetConfigA 612 缓冲进度：100%"}));
    // Only the first hint had to make the hint visible.
    EXPECT_EQ(journal_lines("APlayer_SetConfigA 602").size(), 1u);
}

TEST_F(EngineHintTest, SecondHintRestartsTheCountdownOnTheRunningTimer) {
    // The first hint starts at 3 and one tick leaves 2; the second hint sets 2 outright instead of
    // adding to what is left, so two more ticks hide it.
    show_player_hint(10, 10, "一", 3);
    timer(forms::时钟_销毁提示).fire();
    show_player_hint(10, 10, "二", 2);
    EXPECT_EQ(g_hint_countdown, 2);
    StandIn_ClearJournal();
    timer(forms::时钟_销毁提示).fire();
    EXPECT_TRUE(g_player->hint_visible());
    timer(forms::时钟_销毁提示).fire();
    EXPECT_FALSE(g_player->hint_visible());
}

TEST_F(EngineHintTest, OmittedOrZeroArgumentsTakeTheirDefaults) {
    struct Case {
        Optional<int> x, y, seconds;
        const char* position;  // "x y" as written
        int countdown;
    };
    // Only zero or an omitted argument takes a default, position 10 and one second; a negative x
    // or negative seconds passes through, so -2 seconds leaves the countdown at -2.
    const Case cases[] = {
        {0, 0, 0, "10 10", 1},
        {{}, {}, {}, "10 10", 1},
        {25, 40, 5, "25 40", 5},
        {-3, 0, -2, "-3 10", -2},
    };
    for (const Case& c : cases) {
        StandIn_ClearJournal();
        show_player_hint(c.x, c.y, "提示", c.seconds);
        // at(0) throws when no such item was written, which fails the case instead of reading from
        // an empty list.
        std::string x_line = journal_lines("APlayer_SetConfigA 606").at(0);
        std::string y_line = journal_lines("APlayer_SetConfigA 607").at(0);
        // Each line ends with its written value after the last space; the two values are joined as
        // x then y.
        EXPECT_EQ(x_line.substr(x_line.rfind(' ') + 1) + " " + y_line.substr(y_line.rfind(' ') + 1),
                  c.position);
        EXPECT_EQ(g_hint_countdown, c.countdown);
    }
}

TEST_F(EngineHintTest, EngineWithoutHintsIsNotAsked) {
    ASSERT_EQ(StandIn_SetItem(g_engine_handle, 601, "0"), 0);
    show_player_hint(10, 10, "提示", 1);
    EXPECT_EQ(journal_lines("APlayer_SetConfigA"), std::vector<std::string>{});
    EXPECT_EQ(g_hint_countdown, 1);
    // Hiding asks only whether the hint is shown.
    StandIn_ClearJournal();
    g_player->hide_hint();
    EXPECT_EQ(engine_journal(), std::vector<std::string>{"APlayer_GetConfigA 602"});
}

// Pixels of the engine window, as drawn, that have the hint's yellow.
int hint_pixels(const RECT& area) {
    // GetPixel reads what is drawn on the window's device context, so the window must be shown and
    // painted first; a pixel counts when red is above 180, green above 140 and blue below 90.
    HDC dc = GetDC(g_player_window);
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            if (GetRValue(c) > 180 && GetGValue(c) > 140 && GetBValue(c) < 90) ++count;
        }
    ReleaseDC(g_player_window, dc);
    return count;
}

TEST_F(EngineHintTest, EngineDrawsTheHintAtItsPositionWhileShown) {
    window->set_visible(true);
    auto redraw = [] {
        RedrawWindow(g_player_window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        settle();
    };
    // The first area begins where the hint is placed and spans 80 by 20 pixels; the second lies
    // wholly above and to the left of it.
    const RECT at_hint{100, 60, 180, 80};
    const RECT elsewhere{10, 10, 90, 30};
    g_player->show_hint(100, 60, "提示文字");
    redraw();
    EXPECT_GT(hint_pixels(at_hint), 0);
    EXPECT_EQ(hint_pixels(elsewhere), 0);
    g_player->hide_hint();
    redraw();
    EXPECT_EQ(hint_pixels(at_hint), 0);
}

}  // namespace

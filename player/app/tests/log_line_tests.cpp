// Log lines: the time text of each kind and the filler that keeps the separator in one column.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <ctime>

#include "player/app/log.h"

namespace {

TEST(LogLine, FillerKeepsTheSeparatorInOneColumn) {
    struct Case {
        LogTime time;
        int32_t kind;
        const char* line;
    };
    const Case cases[] = {
        {{2019, 11, 23, 9, 5, 3}, 1, "2019年11月23日  9:5:3      消息"},
        {{2019, 12, 31, 23, 59, 59}, 1, "2019年12月31日  23:59:59   消息"},
        {{2019, 1, 1, 1, 2, 3}, 1, "2019年1月1日  1:2:3        消息"},
        {{2019, 1, 1, 0, 0, 0}, 0, ""},  // at midnight kind 0 has too few digits
        {{2019, 11, 23, 9, 5, 0}, 0, "2019年11月23日9时5分       消息"},
        {{2019, 11, 23, 9, 5, 3}, 2, "9时5分3秒      消息"},
        {{2019, 11, 23, 19, 5, 3}, 3, "19:5:3     消息"},
        {{2019, 11, 23, 9, 5, 3}, 4, "2019/11/23  9:5:3      消息"},
        {{2019, 11, 23, 9, 5, 3}, 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(make_log_line("消息", {}, c.time, c.kind), c.line) << c.kind;
}

TEST(LogLine, SeparatorAndEmptyMessage) {
    LogTime time{2019, 11, 23, 9, 5, 3};
    EXPECT_EQ(make_log_line("", {}, time, 1), "2019年11月23日  9:5:3      ");
    EXPECT_EQ(make_log_line("m", TextValue(" | "), time, 1), "2019年11月23日  9:5:3    | m");
}

// The C runtime's TZ variable moves its own clock by hours; the log keeps the system's.
TEST(LogLine, TimeIsTheSystemsLocalTimeWhateverTz) {
    ASSERT_EQ(_putenv("TZ=QRV-11"), 0);
    _tzset();
    for (int attempt = 0; attempt < 3; ++attempt) {
        SYSTEMTIME before = {};
        GetLocalTime(&before);
        LogTime logged = current_log_time();
        SYSTEMTIME after = {};
        GetLocalTime(&after);
        if (before.wMinute != after.wMinute) continue;  // taken across a minute's turn
        EXPECT_EQ(logged.year, before.wYear);
        EXPECT_EQ(logged.month, before.wMonth);
        EXPECT_EQ(logged.day, before.wDay);
        EXPECT_EQ(logged.hour, before.wHour);
        EXPECT_EQ(logged.minute, before.wMinute);
        break;
    }
    _putenv("TZ=");
    _tzset();
}

TEST(LogLine, AppendedLinesEndWithCrLf) {
    g_log_text.clear();
    append_log("第一");
    append_log("第二");
    size_t first = g_log_text.find("   第一\r\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(g_log_text.find("   第二\r\n", first), std::string::npos);
    EXPECT_EQ(g_log_text.substr(g_log_text.size() - 2), "\r\n");
}

}  // namespace

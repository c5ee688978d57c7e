// The text of the fatal run-time error box.
#include <gtest/gtest.h>

#include "runtime_error.h"

namespace {

// A zero code and an empty message each drop their line. Every part given adds a blank line and
// its own line, and a negative code is shown as is.
TEST(RuntimeErrorText, ShowsCodeAndMessageWhenGiven) {
    const struct {
        int32_t code;
        TextValue message;
        TextValue expected;
    } cases[] = {
        {0, "", "运行时出错!\r\n"},
        {3, "", "运行时出错!\r\n\r\n错误代码：3\r\n"},
        {0, "无法找到", "运行时出错!\r\n\r\n错误信息：无法找到\r\n"},
        {-2, "m", "运行时出错!\r\n\r\n错误代码：-2\r\n\r\n错误信息：m\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime_error_text(c.code, c.message), c.expected);
}

}  // namespace

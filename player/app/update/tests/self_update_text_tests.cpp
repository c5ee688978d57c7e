// Texts of the self-update: header lines, addresses, percentages and the batch files,
// byte-exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/app/update/self_update_text.h"

using ::testing::ElementsAre;

namespace {

TEST(SelfUpdateText, SplitLimited) {
    struct Case {
        TextValue text;
        TextValue separator;
        int32_t count;
        std::vector<TextValue> parts;
    };
    const Case cases[] = {
        {"token:abc", ":", 2, {"token", "abc"}},
        {"a:b:c", ":", 2, {"a", "b:c"}},
        {"Referer=/", ":", 2, {"Referer=/", ""}},
        {"a,b,c", "", 2, {"a", "b,c"}},
        {"a", ",", 3, {"a", "", ""}},
        {"", ",", 1, {""}},
        {"a,b", ",", 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<TextValue> parts = {"stale"};
        split_limited(c.text, c.separator, parts, c.count);
        EXPECT_EQ(parts, c.parts) << c.text;
    }
}

TEST(SelfUpdateText, PercentagesUseWideCounts) {
    EXPECT_EQ(percent_of(1000, 640), 64);
    EXPECT_EQ(percent_of(1000, 1000), 100);
    EXPECT_EQ(percent_of(0, 5), 0);
    // 30 MB: the product overflows 32 bits.
    EXPECT_EQ(percent_of(30000000, 29999999), 99);
    EXPECT_EQ(percent_of(100000000000LL, 64000000000LL), 64);  // 100 GB
}

TEST(SelfUpdateText, DefaultDownloadHeaders) {
    const TextValue agent = "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0\r\n";
    EXPECT_EQ(add_default_download_headers("token:wbqf"),
              "token:wbqf\r\nAccept:*/*\r\nContent-Type:application/x-www-form-urlencoded\r\n" + agent);
    EXPECT_EQ(add_default_download_headers(""), "Accept:*/*\r\nContent-Type:application/x-www-form-urlencoded\r\n" + agent);
    EXPECT_EQ(add_default_download_headers("Accept:x\r\n"),
              "Accept:x\r\nContent-Type:application/x-www-form-urlencoded\r\n" + agent);
}

TEST(SelfUpdateText, DownloadHeaderFieldsLeaveOutLinesThatAreNoHeader) {
    const TextValue ordinary = add_default_download_headers("Referer=/");
    EXPECT_EQ(ordinary,
              "Referer=/\r\nAccept:*/*\r\nContent-Type:application/x-www-form-urlencoded\r\n"
              "User-Agent:Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0\r\n");
    const std::vector<HeaderField> fields = download_header_fields(ordinary);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "Accept");
    EXPECT_EQ(fields[0].value, "*/*");
    EXPECT_EQ(fields[2].name, "User-Agent");
    EXPECT_EQ(fields[2].value, "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0");

    const std::vector<HeaderField> token = download_header_fields("token:wb:qf\r\ntoken=wbqf\r\n:x\r\nX: y ");
    ASSERT_EQ(token.size(), 2u);
    EXPECT_EQ(token[0].name, "token");
    EXPECT_EQ(token[0].value, "wb:qf");  // the value keeps every further ":"
    EXPECT_EQ(token[1].name, "X");
    EXPECT_EQ(token[1].value, " y ");
}

TEST(SelfUpdateText, OnlySecureDownloadAddresses) {
    EXPECT_EQ(download_address("https://h/a"), "https://h/a");
    EXPECT_EQ(download_address("h/a"), "https://h/a");
    EXPECT_EQ(download_address("h/a?u=http://x"), "https://h/a?u=http://x");
    EXPECT_EQ(download_address("http://h/a"), "");
    EXPECT_EQ(download_address("ftp://h/a"), "");
    EXPECT_EQ(download_address("HTTPS://h/a"), "");
    EXPECT_EQ(download_address(""), "");
}

TEST(SelfUpdateText, RestartBatchIsWrittenByteExact) {
    EXPECT_EQ(restart_batch_text("C:\\PROGRA~1\\player.exe", "C:\\PROGRA~1\\Restart.bat", 2),
              "@echo off \r\n@ping 127.0.0.1 -n 2 >nul\r\nstart \"\" \"C:\\PROGRA~1\\player.exe\"\r\n"
              "del \"C:\\PROGRA~1\\Restart.bat\"");
    EXPECT_EQ(restart_batch_text("C:\\100%\\p.exe", "C:\\100%\\Restart.bat", 0),
              "@echo off \r\n@ping 127.0.0.1 -n 2 >nul\r\nstart \"\" \"C:\\100%%\\p.exe\"\r\n"
              "del \"C:\\100%%\\Restart.bat\"");
    EXPECT_EQ(restart_batch_text("C:\\a\"b\\p.exe", "C:\\Restart.bat", 2), "");
}

TEST(SelfUpdateText, ReplaceBatchIsWrittenByteExact) {
    EXPECT_EQ(replace_batch_text("C:\\p\\临时主程序", "C:\\p\\player.exe", 4242, "C:\\T\\replace_4242_1.bat"),
              "@echo off\r\n@ping 127.0.0.1 -n 3 >nul\r\ntaskkill /f /pid 4242\r\n"
              "copy /y \"C:\\p\\临时主程序\" \"C:\\p\\player.exe\"\r\nstart \"\" \"C:\\p\\player.exe\"\r\n"
              "del \"C:\\T\\replace_4242_1.bat\"\r\n");
    EXPECT_EQ(replace_batch_text("C:\\%PATH%\\n", "C:\\%PATH%\\p.exe", 1, "C:\\T\\r.bat"),
              "@echo off\r\n@ping 127.0.0.1 -n 3 >nul\r\ntaskkill /f /pid 1\r\n"
              "copy /y \"C:\\%%PATH%%\\n\" \"C:\\%%PATH%%\\p.exe\"\r\nstart \"\" \"C:\\%%PATH%%\\p.exe\"\r\n"
              "del \"C:\\T\\r.bat\"\r\n");
    for (const TextValue bad : {"C:\\a\"b", "C:\\a\r\nb", "C:\\a\nb"}) {
        EXPECT_EQ(replace_batch_text(bad, "C:\\p.exe", 1, "C:\\r.bat"), "");
        EXPECT_EQ(replace_batch_text("C:\\n", bad, 1, "C:\\r.bat"), "");
        EXPECT_EQ(replace_batch_text("C:\\n", "C:\\p.exe", 1, bad), "");
    }
}

}  // namespace

// Texts of the self-update: header lines, addresses, percentages and the batch files,
// byte-exact.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/app/update/self_update_text.h"

using ::testing::ElementsAre;

namespace {

// split_limited always leaves exactly count parts and replaces what the vector held. The last part
// keeps the rest of the text, so "a:b:c" with count 2 gives "a" and "b:c". Missing parts are
// filled with empty texts, so "a" with count 3 gives "a", "", "". Count 0 gives none. In these
// cases an empty separator still splits "a,b,c" at its first comma.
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
        // Starting from "stale" shows that the parts are replaced rather than appended to.
        std::vector<TextValue> parts = {"stale"};
        split_limited(c.text, c.separator, parts, c.count);
        EXPECT_EQ(parts, c.parts) << c.text;
    }
}

// The first argument is the total and the second the count done. The result is cut down, not
// rounded: 29999999 * 100 / 30000000 is 99.99999…, which gives 99. A total of 0 gives 0 instead of
// a division.
TEST(SelfUpdateText, PercentagesUseWideCounts) {
    EXPECT_EQ(percent_of(1000, 640), 64);
    EXPECT_EQ(percent_of(1000, 1000), 100);
    EXPECT_EQ(percent_of(0, 5), 0);
    // 30 MB: the product overflows 32 bits.
    EXPECT_EQ(percent_of(30000000, 29999999), 99);
    EXPECT_EQ(percent_of(100000000000LL, 64000000000LL), 64);  // 100 GB
}

// The defaults come after the given lines, and a given line without "\r\n" gets one. A given
// Accept line takes the place of the default Accept, while Content-Type and User-Agent are still
// added. Empty input gives only the three defaults.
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
    // "Referer=/" stays in the header text but gives no field because it has no ":", so three
    // fields are left.
    const std::vector<HeaderField> fields = download_header_fields(ordinary);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0].name, "Accept");
    EXPECT_EQ(fields[0].value, "*/*");
    EXPECT_EQ(fields[2].name, "User-Agent");
    EXPECT_EQ(fields[2].value, "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0");

    // ":x" has an empty name and is dropped. "X: y " keeps its spaces in the value. The last line
    // is read even without "\r\n".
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

// With a wait argument of 2 or 0, the pause line is the same "-n 2". "%" is doubled so that the
// command processor does not expand it. A path holding a quote gives no text.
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
    // The folder ends in 錦 (E5 5C): its second byte is no separator, so one is added for cd.
    const TextValue folder = "C:\\p\xE5\x5C";
    ReplaceBatch batch;
    batch.source = folder + "\\临时主程序";
    batch.program = folder + "\\player.exe";
    batch.backup = folder + "\\upd1A.tmp";
    batch.process_id = 4242;
    batch.kill_after_seconds = 30;
    batch.batch_path = "C:\\T\\replace_4242_1.bat";
    const TextValue p = "\"" + batch.program + "\"";
    const TextValue b = "\"" + batch.backup + "\"";
    // The loop tries once a second to delete the backup, which fails while the program holds it
    // open. After 30 rounds the process is killed, and after 60 the batch skips to its own
    // deletion without starting anything. At replace, if the program cannot be moved aside, the
    // old one is started. If the new one cannot be moved in, the backup is moved back.
    EXPECT_EQ(replace_batch_text(batch),
              "@echo off\r\nset waited=0\r\n:wait\r\ndel " + b + " >nul 2>nul\r\nif not exist " + b +
                  " goto replace\r\nset /a waited+=1\r\nif %waited% EQU 30 taskkill /f /pid 4242 >nul 2>nul\r\n"
                  "if %waited% GEQ 60 goto end\r\n@ping 127.0.0.1 -n 2 >nul\r\ngoto wait\r\n:replace\r\n"
                  "move /y " + p + " " + b + " >nul 2>nul\r\nif exist " + p + " goto start\r\n"
                  "move /y \"" + batch.source + "\" " + p + " >nul 2>nul\r\n"
                  "if not exist " + p + " move /y " + b + " " + p + " >nul 2>nul\r\n"
                  "if exist " + p + " del " + b + " >nul 2>nul\r\n:start\r\ncd /d \"" + folder + "\\\"\r\n"
                  "start \"\" " + p + "\r\n:end\r\ndel \"C:\\T\\replace_4242_1.bat\"\r\n");

    // "%" is doubled in every path; a path no quotes can hold gives no batch file.
    ReplaceBatch percent = batch;
    percent.program = "C:\\%PATH%\\p.exe";
    EXPECT_NE(replace_batch_text(percent).find("start \"\" \"C:\\%%PATH%%\\p.exe\""), TextValue::npos);
    EXPECT_NE(replace_batch_text(percent).find("cd /d \"C:\\%%PATH%%\\\""), TextValue::npos);
    for (const TextValue bad : {"C:\\a\"b", "C:\\a\r\nb", "C:\\a\nb"}) {
        // Each unsafe text is put into each of the four path fields in turn through a member
        // pointer.
        for (TextValue ReplaceBatch::*path :
             {&ReplaceBatch::source, &ReplaceBatch::program, &ReplaceBatch::backup, &ReplaceBatch::batch_path}) {
            ReplaceBatch unsafe = batch;
            unsafe.*path = bad;
            EXPECT_EQ(replace_batch_text(unsafe), "") << testing::PrintToString(bad);
        }
    }
}

// A name counts when it is the prefix, then one to four hexadecimal digits, then ".tmp", with
// letter case ignored. Five digits, no digits, a non-hexadecimal "g" or any extra text before or
// after fails.
TEST(SelfUpdateText, TemporaryFileNames) {
    struct Case {
        TextValue name;
        bool temporary;
    };
    const Case cases[] = {
        {"upd1.tmp", true},     {"updA1b2.tmp", true}, {"UPDffff.TMP", true},  {"upd12345.tmp", false},
        {"upd.tmp", false},     {"update.tmp", false}, {"upd1g.tmp", false},   {"upd1.tmp.txt", false},
        {"xupd1.tmp", false},   {"lst1.tmp", false},   {"upd1.tm", false},     {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_temporary_file_name(c.name, "upd"), c.temporary) << c.name;
    EXPECT_TRUE(is_temporary_file_name("lst3F.tmp", "lst"));
    // With an empty prefix, "upd1.tmp" is not taken as temporary.
    EXPECT_FALSE(is_temporary_file_name("upd1.tmp", ""));
}

}  // namespace

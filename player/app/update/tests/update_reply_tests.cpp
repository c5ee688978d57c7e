// The update service's replies as the client reads them: outcomes, records and error texts.
// Reply bodies are UTF-8 (u8 literals); the texts read from them are code page 936.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "player/app/update/update_reply.h"

using ::testing::IsEmpty;

namespace {

// Copies each char of the text as one byte, so the u8 literals below reach the readers as UTF-8.
ByteArray bytes_of(const std::string& text) { return ByteArray(text.begin(), text.end()); }

// Runs read_check_reply once on a body and keeps every output. The members start at values the
// cases never expect the reader to write, so a "-" or 7 still in place shows that output was left
// untouched.
struct Check {
    int32_t result = 99;
    std::vector<UpdateFileRecord> files;
    TextValue param = "-";
    int32_t flush = 7;
    int32_t tip = 7;
    TextValue mark = "-";
    TextValue error = "-";

    explicit Check(const std::string& body) {
        // The output pointers go in the order files, param, flush, tip, mark, error. A shorter
        // list is accepted too, as the call with only files further down shows.
        result = read_check_reply(bytes_of(body), {&files, &param, &flush, &tip, &mark, &error});
    }
};

// Result 1 offers an update, 0 means nothing to update and -1 is a failure with an error text. A
// state-0 reply whose msg is a no-update text, whether plain, longer or %u-escaped, gives 0 and
// leaves error alone. Any other state-0 msg becomes the error, and a missing msg gives an empty
// one.
TEST(UpdateReply, CheckOutcomes) {
    struct Case {
        std::string body;
        int32_t result;
        TextValue error;  // "-": untouched
    };
    // State must be a number: the string "1" fails with "未知错误" even though a list follows. An
    // empty body gives "无数据返回" and unparsable text gives "数据解析失败".
    const Case cases[] = {
        {u8R"({"state":1,"list":[]})", 1, "-"},
        {u8R"({"state":1})", 1, "-"},
        {u8R"({"state":0,"msg":"无须更新"})", 0, "-"},
        {u8R"({"state":0,"msg":"文件一致,无须更新"})", 0, "-"},
        {u8R"({"state":0,"msg":"%u65E0%u987B%u66F4%u65B0"})", 0, "-"},  // escaped as the script does
        {u8R"({"state":0,"msg":"密钥无效"})", -1, "密钥无效"},
        {u8R"({"state":0})", -1, ""},
        {u8R"({"state":"1","list":[{"pathName":"/a"}]})", -1, "未知错误"},
        {u8R"({"state":2})", -1, "未知错误"},
        {u8R"({"list":[]})", -1, "未知错误"},
        {"", -1, "无数据返回"},
        {"not json", -1, "数据解析失败"},
        {"\xEF\xBB\xBF" u8R"({"state":0,"msg":"无须更新"})", 0, "-"},  // a byte-order mark is no text
        // Bodies that are not well-formed UTF-8 are not read at all.
        {"{\"state\":0,\"msg\":\"\xC0\xAE\"}", -1, "数据解析失败"},
        {"{\"state\":0,\"msg\":\"\xED\xA0\x80\"}", -1, "数据解析失败"},
        {"{\"state\":1,\"list\":[{\"pathName\":\"\xFF\"}]}", -1, "数据解析失败"},
    };
    for (const Case& c : cases) {
        const Check check(c.body);
        EXPECT_EQ(check.result, c.result) << c.body;
        EXPECT_EQ(check.error, c.error) << c.body;
        // No case yields a record, not even the failing ones that carry a list.
        EXPECT_THAT(check.files, IsEmpty()) << c.body;
    }
}

// Forward slashes in pathName become backslashes. A record without pathName is still appended,
// with an empty path and its url kept.
TEST(UpdateReply, CheckRecordsAndMembers) {
    const Check check(u8R"({"state":1,"param":"p","flush":"1","tip":1,"mark":"m1",
        "list":[{"pathName":"/Configure/a.txt","url":"https://h/a","md5":"0123456789ABCDEF0123456789abcdef"},
                {"pathName":"/播放/中.dll","url":"h/b","md5":"x"},
                {"url":"only url"}]})");
    ASSERT_EQ(check.result, 1);
    EXPECT_EQ(check.param, "p");
    EXPECT_EQ(check.flush, 1);
    EXPECT_EQ(check.tip, 1);
    EXPECT_EQ(check.mark, "m1");
    EXPECT_EQ(check.error, "-");
    ASSERT_EQ(check.files.size(), 3u);
    EXPECT_EQ(check.files[0].path_name, "\\Configure\\a.txt");
    EXPECT_EQ(check.files[0].url, "https://h/a");
    EXPECT_EQ(check.files[0].md5, "0123456789ABCDEF0123456789abcdef");  // as sent: upper case stays
    EXPECT_EQ(check.files[1].path_name, "\\播放\\中.dll");
    EXPECT_EQ(check.files[2].path_name, "");
    EXPECT_EQ(check.files[2].url, "only url");

    struct Flag {
        std::string member;
        int32_t value;
    };
    // Flush counts as 1 for "1" as text or number and for 1.0. "yes", true and 0 give 0. Tip is
    // never sent here, yet it reads 0 rather than the starting 7, so an absent flag is written as
    // 0.
    const Flag flags[] = {{u8R"("1")", 1}, {"1", 1}, {"0", 0}, {u8R"("yes")", 0}, {"true", 0}, {"1.0", 1}};
    for (const Flag& f : flags) {
        const Check flagged(u8R"({"state":1,"flush":)" + f.member + "}");
        EXPECT_EQ(flagged.flush, f.value) << f.member;
        EXPECT_EQ(flagged.tip, 0) << f.member;
    }
    // Records are appended to what the caller's array holds.
    std::vector<UpdateFileRecord> files = {{"\\kept", "", ""}};
    // Only the files output is passed; the record already in the array stays at index 0 and the
    // new one follows it.
    read_check_reply(bytes_of(u8R"({"state":1,"list":[{"pathName":"/new"}]})"), {&files});
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].path_name, "\\new");
}

// A log reply gives 1 for state 1 and for a non-numeric state, with msg as the log. State 0 gives
// 0 with msg as the error. On failure the log is left untouched.
TEST(UpdateReply, LogVersionAndSourceReplies) {
    struct LogCase {
        std::string body;
        int32_t result;
        TextValue log;
        TextValue error;
    };
    const LogCase logs[] = {
        {u8R"({"state":1,"msg":"1.修复\r\n2.新增"})", 1, "1.修复\r\n2.新增", "-"},
        {u8R"({"state":"x","msg":"any other state"})", 1, "any other state", "-"},
        {u8R"({"state":0,"msg":"拒绝"})", 0, "-", "拒绝"},
        {"", -1, "-", "无数据返回"},
        {"[", -1, "-", "数据解析失败"},
    };
    for (const LogCase& c : logs) {
        TextValue log = "-";
        TextValue error = "-";
        EXPECT_EQ(read_log_reply(bytes_of(c.body), log, error), c.result) << c.body;
        EXPECT_EQ(log, c.log) << c.body;
        EXPECT_EQ(error, c.error) << c.body;
    }

    TextValue name, version, error;
    EXPECT_EQ(read_version_reply(bytes_of(u8R"({"state":1,"msg":{"name":"播放器","version":"4.3"}})"), name,
                                 version, error),
              1);
    EXPECT_EQ(name, "播放器");
    EXPECT_EQ(version, "4.3");
    // Unlike the check and log readers, an empty version reply counts as unparsable rather than as
    // no data.
    EXPECT_EQ(read_version_reply({}, name, version, error), -1);
    EXPECT_EQ(error, "数据解析失败");  // no test for an empty reply here
    EXPECT_EQ(read_version_reply(bytes_of(u8R"({"state":0,"msg":"无"})"), name, version, error), 0);
    EXPECT_EQ(error, "无");
    // An unknown state puts the whole reply body, read as text, into error.
    EXPECT_EQ(read_version_reply(bytes_of(u8R"({"state":3,"x":"中"})"), name, version, error), -1);
    EXPECT_EQ(error, "{\"state\":3,\"x\":\"中\"}");

    std::vector<UpdateFileRecord> source, destination;
    EXPECT_EQ(read_source_reply(bytes_of(u8R"({"state":1,"srclist":[{"pathName":"/a/b","md5":"m"}],
                                              "dstlist":[{"pathName":"/c"},{"pathName":"/d"}]})"),
                                source, destination, error),
              1);
    ASSERT_EQ(source.size(), 1u);
    // The source reply keeps the path as sent, forward slashes included, unlike the check reply.
    EXPECT_EQ(source[0].path_name, "/a/b");  // as sent
    EXPECT_EQ(source[0].md5, "m");
    ASSERT_EQ(destination.size(), 2u);
    EXPECT_EQ(destination[1].path_name, "/d");
}

// The cases mark the edges: four-byte forms up to U+10FFFF pass. Overlong forms, surrogates,
// values above U+10FFFF, stray or missing continuation bytes and five-byte forms fail. The empty
// input counts as well-formed.
TEST(UpdateReply, WellFormedUtf8) {
    struct Case {
        std::string bytes;
        bool well_formed;
    };
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {u8"中文", true},
        {"\xF0\x9F\x98\x80", true},      // U+1F600
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {"\xC0\xAF", false},             // overlong "/"
        {"\xE0\x80\xAF", false},         // overlong "/"
        {"\xF0\x80\x80\xAF", false},     // overlong "/"
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\x80", false},                 // lone continuation
        {"\xE4\xB8", false},             // cut
        {"\xE4\x41\x41", false},         // not a continuation
        {"\xF8\x88\x80\x80\x80", false}, // five bytes
    };
    for (const Case& c : cases) EXPECT_EQ(is_well_formed_utf8(bytes_of(c.bytes)), c.well_formed) << c.bytes;
}

// Every occurrence of the secret is replaced by "***", and an empty secret masks nothing.
TEST(UpdateReply, SecretsAreMaskedInTexts) {
    const TextValue key = "3b0c9a51f7e2d846c05ab19e7d3f6a28";
    EXPECT_EQ(without_secret("key=" + key + "&again=" + key, key), "key=***&again=***");
    EXPECT_EQ(without_secret("nothing", key), "nothing");
    EXPECT_EQ(without_secret("text", ""), "text");
}

}  // namespace

// The self-update of the real program in a scratch program folder, with the system's command
// processor running the batch files: files and the program replaced and the program started
// again; failed, cut and tampered downloads that leave every old file as it was; the question
// answered Yes or No; a program that cannot be replaced starts again as it was; what an update
// cut short leaves is removed at the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "player/app/forms.h"
#include "player/app/tests/player_process.h"
#include "player/app/update/tests/probes.h"
#include "player/app/update/tests/update_process_fixture.h"

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

using namespace forms;

constexpr DWORD WINDOW_WAIT_MS = 60000;
constexpr DWORD RESTART_WAIT_MS = 90000;  // the batch file's pause, the kill, the copy and a start-up

// The text of a message box: its static controls' texts.
std::string box_text(HWND box) {
    std::string text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM data) -> BOOL {
            char name[32] = {};
            GetClassNameA(child, name, sizeof(name));
            const std::string line = control_text(child);
            if (_stricmp(name, "Static") == 0 && !line.empty()) *reinterpret_cast<std::string*>(data) += line;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The temporary folder, without its final "\".
std::string temp_folder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetTempPathA(sizeof(path), path);
    return std::string(path, length > 0 ? length - 1 : 0);
}

class SelfUpdateProcess : public UpdateProcess {
protected:
    void SetUp() override {
        UpdateProcess::SetUp();
        scenario = update_service::unique_name(test_stem());
        program = folder + "\\player.exe";
        old_program = read_file(program);
        // The new program: the same program with bytes after its image, which the loader ignores.
        new_program = old_program + "\r\nnew build\r\n";
        update_service::write_served_file(scenario + ".exe", new_program);
    }
    void TearDown() override { end_programs_in(folder); }

    // Starts the program on the scenario's replies and waits for the update window.
    HWND start(Child& child) {
        configure(update_service::base(scenario));
        EXPECT_TRUE(child.started);
        return update_window(child, WINDOW_WAIT_MS);
    }
    void click_update(HWND window) { PostMessageA(control(window, 按钮_更新), BM_CLICK, 0, 0); }

    std::vector<std::string> states(HWND window) {
        std::vector<std::string> column;
        for (const auto& row : list_rows(control(window, 超级列表框_文件), 7)) column.push_back(row[UPDATE_COLUMN_STATE]);
        return column;
    }

    std::string scenario;
    std::string program;
    std::string old_program;
    std::string new_program;
};

// The same update in a plain program folder and in one whose name ends in 錦, whose second byte is
// 0x5C: every path is joined and split by characters, so nothing lands beside the folder.
class SelfUpdateInFolder : public SelfUpdateProcess, public ::testing::WithParamInterface<const char*> {
protected:
    std::string program_folder_name() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Folders, SelfUpdateInFolder, ::testing::Values("program", "錦"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("Plain") : std::string("EndingInByte5C");
                         });

TEST_P(SelfUpdateInFolder, FilesAndTheProgramAreReplacedAndTheProgramStartsAgain) {
    write_file(folder + "\\a.txt", "old a");
    update_service::write_scenario(scenario, u8R"({"check":{"json":{"state":1,"list":[
        {"pathName":"/a.txt","url":"{base}/files/a","md5":")" + md5_of("new a") + u8R"("},
        {"pathName":"/Configure/新目录/b.txt","url":"{base}/files/b","md5":")" + md5_of("new b") + u8R"("},
        {"pathName":"/player.exe","url":"{base}/files/p","md5":")" + md5_of(new_program) + u8R"("},
        {"pathName":"/../sentinel.txt","url":"{base}/files/s","md5":")" + md5_of("overwritten") + u8R"("}]}},
        "files":{"a":{"text":"new a"},"b":{"text":"new b"},"p":{"file":")" + scenario + u8R"(.exe","token":"wbqf"},
        "s":{"text":"overwritten"}}})");
    Child child(folder, box_log);
    HWND window = start(child);
    ASSERT_NE(window, nullptr);
    click_update(window);

    // The program ends after its notice; the batch file waits for that, puts the new program in
    // place and starts it in its own folder.
    EXPECT_EQ(child.wait_exit(WINDOW_WAIT_MS), 0u);
    EXPECT_EQ(read_file(box_log), "[温馨提示]\n程序更新完毕，点击确定后程序将自动替换更新文件并重启\n");
    DWORD restarted = 0;
    EXPECT_NE(find_program_window(program, main_window_form().caption, RESTART_WAIT_MS, child.id(), &restarted),
              nullptr);
    EXPECT_EQ(read_file(folder + "\\a.txt"), "new a");
    EXPECT_EQ(read_file(folder + "\\Configure\\新目录\\b.txt"), "new b");
    EXPECT_TRUE(read_file(program) == new_program);
    EXPECT_FALSE(exists(folder + "\\临时主程序"));  // removed by the new program's start
    EXPECT_EQ(read_file(sentinel), "untouched");
    EXPECT_THAT(files_matching(folder, "*.tmp"), ::testing::IsEmpty());
    EXPECT_THAT(files_matching(parent, "*"),
                UnorderedElementsAre(program_folder_name(), "sentinel.txt", "boxes.txt"));
    EXPECT_EQ(_stricmp(read_process_parameters(restarted).current_folder.c_str(), (folder + "\\").c_str()), 0)
        << read_process_parameters(restarted).current_folder;

    // The program comes last and only its download carries the token; the record outside the
    // folder is never asked for. The restarted program checks again once its window shows.
    for (const DWORD start = GetTickCount();
         update_service::requests(scenario).size() < 5 && GetTickCount() - start < WINDOW_WAIT_MS; Sleep(50)) {
    }
    std::vector<std::string> paths;
    for (const auto& request : update_service::requests(scenario)) {
        paths.push_back(request.path);
        const bool program_download = request.path == "/" + scenario + "/files/p";
        EXPECT_EQ(request.header("token"), program_download ? "wbqf" : "") << request.path;
    }
    const std::string base = "/" + scenario;
    EXPECT_THAT(paths, ElementsAre(base + "/check", base + "/files/a", base + "/files/b", base + "/files/p",
                                   base + "/check"));

    // The batch file deleted itself.
    const std::string batch = "replace_" + std::to_string(child.id()) + "_*.bat";
    for (int i = 0; i < 100 && !files_matching(temp_folder(), batch).empty(); ++i) Sleep(100);
    EXPECT_THAT(files_matching(temp_folder(), batch), ::testing::IsEmpty());
}

TEST_F(SelfUpdateProcess, AFailedDownloadLeavesTheOldFileAndAsks) {
    struct Case {
        const char* name;
        std::string list;   // the records of the check
        std::string files;  // the download replies
        const char* question;
        bool asked_service;
    };
    const std::string a = R"({"pathName":"/a.txt","url":"{base}/files/a","md5":")" + md5_of("new a") + R"("})";
    const std::string p = R"({"pathName":"/player.exe","url":"{base}/files/p","md5":")" + md5_of(new_program) + R"("})";
    const std::string served = R"("file":")" + scenario + R"(.exe")";
    const char* file_failed = "更新文件失败，是否重新启动程序？";
    const char* program_failed = "主程序更新失败，是否重新启动程序？";
    const Case cases[] = {
        {"not_found", a, R"({"a":{"status":404,"text":"new a"}})", file_failed, true},
        {"tampered", a, R"({"a":{"text":"evil a"}})", file_failed, true},
        {"cut", a, R"({"a":{"text":"new a","cut":2}})", file_failed, true},
        {"longer_length", a, R"({"a":{"text":"new a","length":50}})", file_failed, true},
        {"no_length", a, R"({"a":{"text":"new a","length":null}})", file_failed, true},
        {"plain_address", R"({"pathName":"/a.txt","url":"http://127.0.0.1/x","md5":")" + md5_of("new a") + R"("})",
         R"({})", file_failed, false},
        {"program_tampered", p, R"({"p":{"text":"evil program"}})", program_failed, true},
        {"program_cut", p, R"({"p":{)" + served + R"(,"cut":4096}})", program_failed, true},
        {"program_wrong_token", p, R"({"p":{)" + served + R"(,"token":"other"}})", program_failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder + "\\a.txt", "old a");
        update_service::write_scenario(scenario, R"({"check":{"json":{"state":1,"list":[)" + c.list +
                                                     R"(]}},"files":)" + c.files + "}");
        const size_t requests_before = update_service::requests(scenario).size();
        Child child(folder, "");  // real message boxes, answered here
        HWND window = start(child);
        ASSERT_NE(window, nullptr);
        click_update(window);
        HWND box = find_top_window(child.id(), "温馨提示", WINDOW_WAIT_MS);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box_text(box), c.question);
        EXPECT_THAT(states(window), ElementsAre("失败"));
        EXPECT_EQ(read_file(folder + "\\a.txt"), "old a");
        EXPECT_TRUE(read_file(program) == old_program);
        EXPECT_FALSE(exists(folder + "\\临时主程序"));
        EXPECT_THAT(files_matching(folder, "*.tmp"), ::testing::IsEmpty());
        // The check, and the download unless its address was refused.
        EXPECT_EQ(update_service::requests(scenario).size() - requests_before, c.asked_service ? 2u : 1u);

        // No ends the program at once; nothing starts it again.
        PostMessageA(GetDlgItem(box, IDNO), BM_CLICK, 0, 0);
        EXPECT_EQ(child.wait_exit(WINDOW_WAIT_MS), 0u);
        EXPECT_FALSE(exists(folder + "\\Restart.bat"));
    }
    EXPECT_EQ(read_file(sentinel), "untouched");
}

TEST_F(SelfUpdateProcess, YesRestartsTheProgramThroughItsBatchFile) {
    write_file(folder + "\\a.txt", "old a");
    update_service::write_scenario(scenario, R"({"check":{"json":{"state":1,"list":[
        {"pathName":"/a.txt","url":"{base}/files/a","md5":")" + md5_of("new a") + R"("}]}},
        "files":{"a":{"text":"evil a"}}})");
    Child child(folder, box_log);  // the logged question is answered with its default, Yes
    HWND window = start(child);
    ASSERT_NE(window, nullptr);
    click_update(window);
    EXPECT_EQ(child.wait_exit(WINDOW_WAIT_MS), 0u);
    EXPECT_EQ(read_file(box_log), "[温馨提示]\n更新文件失败，是否重新启动程序？\n");
    // The program starts again and finds the same update to offer.
    EXPECT_NE(find_program_window(program, update_check_window_form().caption, RESTART_WAIT_MS, child.id(), nullptr),
              nullptr);
    EXPECT_EQ(read_file(folder + "\\a.txt"), "old a");
    for (int i = 0; i < 100 && exists(folder + "\\Restart.bat"); ++i) Sleep(100);
    EXPECT_FALSE(exists(folder + "\\Restart.bat"));
}

TEST_F(SelfUpdateProcess, UpdatedFilesWithoutTheProgramRestartIt) {
    write_file(folder + "\\a.txt", "old a");
    update_service::write_scenario(scenario, R"({"check":{"json":{"state":1,"list":[
        {"pathName":"/a.txt","url":"{base}/files/a","md5":")" + md5_of("new a") + R"("}]}},
        "files":{"a":{"text":"new a"}}})");
    Child child(folder, box_log);
    HWND window = start(child);
    ASSERT_NE(window, nullptr);
    click_update(window);
    EXPECT_EQ(child.wait_exit(WINDOW_WAIT_MS), 0u);
    EXPECT_EQ(read_file(box_log), "[温馨提示]\n程序更新完毕，点击确定后程序将自动重启\n");
    EXPECT_NE(find_program_window(program, main_window_form().caption, RESTART_WAIT_MS, child.id(), nullptr), nullptr);
    EXPECT_EQ(read_file(folder + "\\a.txt"), "new a");
    for (int i = 0; i < 100 && exists(folder + "\\Restart.bat"); ++i) Sleep(100);
    EXPECT_FALSE(exists(folder + "\\Restart.bat"));
}

TEST_F(SelfUpdateProcess, AProgramThatCannotBeReplacedStartsAgainAsItWas) {
    update_service::write_scenario(scenario, R"({"check":{"json":{"state":1,"list":[
        {"pathName":"/player.exe","url":"{base}/files/p","md5":")" + md5_of(new_program) + R"("}]}},
        "files":{"p":{"file":")" + scenario + R"(.exe","token":"wbqf"}}})");
    Child child(folder, box_log);
    HWND window = start(child);
    ASSERT_NE(window, nullptr);
    // Held open for reading only: the program can start from it, but it cannot be moved aside.
    HANDLE held = CreateFileA(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    click_update(window);
    EXPECT_EQ(child.wait_exit(WINDOW_WAIT_MS), 0u);
    // The old program starts again, removes the temporary file and offers the update anew.
    EXPECT_NE(find_program_window(program, update_check_window_form().caption, RESTART_WAIT_MS, child.id(), nullptr),
              nullptr);
    CloseHandle(held);
    EXPECT_TRUE(read_file(program) == old_program);
    EXPECT_FALSE(exists(folder + "\\临时主程序"));
}

TEST_F(SelfUpdateProcess, WhatAnUpdateCutShortLeftIsRemovedAtTheNextStart) {
    // The downloaded program, the downloads' and the list saves' temporary files go; names of
    // another form, other folders' files and a folder stay.
    const char* const left[] = {"临时主程序", "upd1A2B.tmp", "updab.tmp", "Configure\\lst3F.tmp"};
    const char* const kept[] = {"update.tmp", "upd12345.tmp", "lst1.tmp", "Configure\\upd1.tmp", "Configure\\lst.tmp"};
    for (const char* name : left) write_file(folder + "\\" + name, "left");
    for (const char* name : kept) write_file(folder + "\\" + name, "kept");
    CreateDirectoryA((folder + "\\upd2.tmp").c_str(), nullptr);
    configure("");
    Child child(folder, box_log);
    ASSERT_NE(main_window(child, WINDOW_WAIT_MS), nullptr);
    for (const char* name : left) EXPECT_FALSE(exists(folder + "\\" + name)) << name;
    for (const char* name : kept) EXPECT_EQ(read_file(folder + "\\" + name), "kept") << name;
    EXPECT_TRUE(exists(folder + "\\upd2.tmp"));
}

}  // namespace

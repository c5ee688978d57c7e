// File and folder routines on the real file system, with Chinese folder names (code page 936)
// and names whose second byte is a backslash.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <fstream>
#include <set>

#include "player/web/system.h"
#include "player/web/tests/extension_cases.h"
#include "player/web/text.h"

namespace {

const TextValue TEST_FOLDER = "\xB2\xE2\xCA\xD4";  // 测试
const TextValue LIST_FOLDER = "\xC4\xBF\xC2\xBC";  // 目录
const TextValue BACKSLASH_FOLDER = "\x95\x5C";     // 昞, second byte 0x5C

// A fresh folder under the temporary folder for each test, removed afterwards.
class FileRoutines : public testing::Test {
protected:
    // The root folder's name holds the process id and the test name, so that tests and parallel
    // runs never share a folder.
    void SetUp() override {
        char temp[MAX_PATH] = {};
        ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
        // GetTempPathA returns a path ending in a backslash, so the name is appended directly.
        root = TextValue(temp) + "text_routines_" + std::to_string(GetCurrentProcessId()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // A tree left behind by an earlier run under the same name is removed first, so that
        // CreateDirectoryA can succeed.
        remove_tree(root);
        ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    }

    void TearDown() override { remove_tree(root); }

    static void remove_tree(const TextValue& path) {
        // SHFileOperation wants a list ended by two zero bytes.
        TextValue from = path;
        // push_back adds one zero byte and c_str supplies the second, which ends the list.
        from.push_back('\0');
        SHFILEOPSTRUCTA operation{};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from.c_str();
        // With FOF_NO_UI no prompt or progress box can block SetUp or TearDown.
        operation.fFlags = FOF_NO_UI;
        SHFileOperationA(&operation);
    }

    // The temporary stream is closed at the end of the statement, so the one-byte file is complete
    // before the next call.
    static void write_file(const TextValue& path) { std::ofstream(path, std::ios::binary) << "x"; }

    // The names in a folder.
    static std::set<TextValue> entries(const TextValue& folder) {
        std::set<TextValue> names;
        WIN32_FIND_DATAA found;
        // The pattern "\\*" matches every entry, and found already holds the first of them.
        HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const TextValue name = found.cFileName;
            // The "." and ".." entries are not names of the folder's contents, so they are left
            // out.
            if (name != "." && name != "..") names.insert(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
        return names;
    }

    TextValue root;
};

TEST_F(FileRoutines, MakeDirectoryPathCreatesEveryMissingFolder) {
    const struct {
        const char* what;
        TextValue relative;
        TextValue made;
    } cases[] = {
        {"without a trailing separator", "\\" + TEST_FOLDER + "\\a\\" + LIST_FOLDER,
         "\\" + TEST_FOLDER + "\\a\\" + LIST_FOLDER},
        {"with a trailing separator", "\\b\\" + LIST_FOLDER + "\\", "\\b\\" + LIST_FOLDER},
        {"last byte 0x5C inside a character", "\\c\\" + BACKSLASH_FOLDER,
         "\\c\\" + BACKSLASH_FOLDER},
        {"second byte 0x5C in the middle", "\\" + BACKSLASH_FOLDER + "d\\e",
         "\\" + BACKSLASH_FOLDER + "d\\e"},
        {"a lone 0x80 (the euro sign) before a separator", "\\f\x80\\g", "\\f\x80\\g"},
        {"already there", "", ""},
    };
    // file_exists is also true for folders, so both tests must hold for each made folder; the
    // "already there" case makes the root itself, which exists already.
    for (const auto& c : cases) {
        EXPECT_TRUE(make_directory_path(root + c.relative)) << c.what;
        EXPECT_TRUE(is_directory(root + c.made)) << c.what;
        EXPECT_TRUE(file_exists(root + c.made)) << c.what;
    }
    // A name with byte 0x5C inside a character is one folder, not two.
    EXPECT_EQ(entries(root + "\\c"), std::set<TextValue>{BACKSLASH_FOLDER});
    // A split at the 0x5C byte inside a character would add an entry for the lead byte alone at
    // the top level; the set allows none.
    EXPECT_EQ(entries(root), (std::set<TextValue>{TEST_FOLDER, "b", "c", BACKSLASH_FOLDER + "d", "f\x80"}));
}

TEST_F(FileRoutines, MakeDirectoryPathFailsWhereAFileStands) {
    // A file stands where a folder is needed, so the folder cannot be created and the final
    // is_directory test fails.
    write_file(root + "\\" + TEST_FOLDER);
    EXPECT_FALSE(make_directory_path(root + "\\" + TEST_FOLDER + "\\sub"));
    // An empty path is refused before anything is created.
    EXPECT_FALSE(make_directory_path(""));
}

TEST_F(FileRoutines, TellsFilesFromFolders) {
    const TextValue file = root + "\\" + TEST_FOLDER + ".txt";
    write_file(file);
    const struct {
        TextValue path;
        bool exists;
        bool folder;
    } cases[] = {
        {file, true, false},
        {root, true, true},
        {root + "\\", true, true},
        {root + "\\missing", false, false},
        {root + "\\" + LIST_FOLDER + "\\missing.txt", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_exists(c.path), c.exists) << c.path;
        EXPECT_EQ(is_directory(c.path), c.folder) << c.path;
    }
}

TEST_F(FileRoutines, DeleteFileRemovesOnlyFiles) {
    const TextValue file = root + "\\" + BACKSLASH_FOLDER + ".txt";
    write_file(file);
    ASSERT_TRUE(file_exists(file));
    delete_file(file);
    EXPECT_FALSE(file_exists(file));
    delete_file(file);  // a second, failing deletion is ignored
    // DeleteFileA does not remove folders; the failure is ignored and the root stays.
    delete_file(root);  // folders are not files
    EXPECT_TRUE(is_directory(root));
}

TEST(PathExtensionOnWindows, AgreesWithThePlatformFinder) {
    for (const ExtensionCase& c : EXTENSION_CASES) {
        // The shared table is checked against PathFindExtensionA, so that the portable
        // expectations match the platform's own finder.
        EXPECT_EQ(path_extension(c.path), TextValue(PathFindExtensionA(c.path.c_str()))) << c.path;
    }
}

}  // namespace

// Which record paths an update may use, and which one is the program itself.
#include <gtest/gtest.h>

#include "player/app/update/update_paths.h"

namespace {

TEST(UpdatePaths, SafePathNames) {
    struct Case {
        TextValue path_name;
        bool safe;
    };
    const Case cases[] = {
        {"\\a.txt", true},
        {"\\Configure\\a.txt", true},
        {"\\播放器.exe", true},
        {"\\dir.v2\\a b.txt", true},
        {"\\.hidden", true},
        {"\\a..b", true},
        {"\\conform.txt", true},
        {"\\COM10", true},
        {"\\昞\\a", true},  // 昞 is 95 5C: its second byte is no separator
        {"\\昞", true},
        {"", false},
        {"a.txt", false},
        {"\\", false},
        {"\\a\\", false},
        {"\\a\\\\b", false},
        {"\\.", false},
        {"\\..", false},
        {"\\a\\..\\..\\x", false},
        {"\\...", false},
        {"\\.. ", false},
        {"\\a.", false},
        {"\\a ", false},
        {"\\a:b", false},
        {"\\c:\\x", false},
        {"\\\\server\\share", false},
        {"\\a/b", false},
        {"\\a?", false},
        {"\\a*", false},
        {"\\a|b", false},
        {"\\a\"b", false},
        {"\\a<b>", false},
        {"\\a\tb", false},
        {"\\a\r\nb", false},
        {"\\CON", false},
        {"\\con.txt", false},
        {"\\sub\\Nul", false},
        {"\\AUX.tar.gz", false},
        {"\\prn ", false},
        {"\\COM1", false},
        {"\\lpt9.log", false},
        {"\\CON .txt", false},
        {"\\conin$", false},
        {"\\CONOUT$.x", false},
        {"\\a\xB1", false},  // a first byte without its second
        // Bytes that form no character of the code page: 0x80 and 0xFF lead nothing, and a lead
        // byte before a byte that cannot follow it stands alone.
        {"\\\x81\x40", true},
        {"\\\xFE\xFE", true},
        {"\\\xFF.", false},
        {"\\a\x80", false},
        {"\\\x81.", false},
        {"\\\x81\x7F", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_safe_path_name(c.path_name), c.safe) << c.path_name;
}

TEST(UpdatePaths, JoinedPathsStayUnderTheFolderAndTheLimit) {
    EXPECT_EQ(join_program_path("C:\\p", "\\Configure\\a.txt"), "C:\\p\\Configure\\a.txt");
    EXPECT_EQ(join_program_path("C:\\p", "\\..\\x"), "");
    const TextValue folder = "C:\\p";
    const TextValue longest = "\\" + TextValue(UPDATE_PATH_LIMIT - folder.size() - 1, 'a');
    EXPECT_EQ(join_program_path(folder, longest).size(), UPDATE_PATH_LIMIT);
    EXPECT_EQ(join_program_path(folder, longest + "a"), "");
}

TEST(UpdatePaths, TheProgramItselfIsNamedByItsOwnFileName) {
    struct Case {
        TextValue path_name;
        bool main;
    };
    const Case cases[] = {
        {"\\player.exe", true},
        {"\\PLAYER.EXE", true},
        {"\\sub\\player.exe", false},
        {"\\player.exe.bak", false},
        {"\\播放器.exe", false},  // a name with the old marker is an ordinary file
        {"player.exe", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(names_main_program(c.path_name, "player.exe"), c.main) << c.path_name;
    EXPECT_FALSE(names_main_program("\\", ""));
}

}  // namespace

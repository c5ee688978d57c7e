// player.exe started over stored list files it does not read whole (a play list grown just past
// the limit by its last row, favourites of 64 MiB of commas that another program wrote): the
// start-up boxes say each file is kept, and the actions that save those lists, chosen from
// their menus as a user would, leave both files byte for byte as they were, while the history,
// whose file was read, is saved as ever. And player.exe in program folders of long paths, around
// the lengths where the list files can no longer be opened by their code page 936 paths and
// where the platform's temporary name no longer fits beside them: a file that cannot be opened
// is kept, the others are saved, and no save leaves a file of its own behind.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "player/app/lists/list_file.h"
#include "player/app/lists/media_edit_window.h"
#include "player/app/tests/player_process.h"

namespace {

using namespace forms;

constexpr DWORD WAIT_MS = 30000;

// Rows of Chinese titles and stream addresses, as the program writes them, until the file is
// past the limit by its last row.
std::string grown_play_list() {
    std::string bytes;
    for (int row = 1; bytes.size() <= LIST_FILE_SIZE_LIMIT; ++row) {
        bytes += "第" + std::to_string(row) + "个直播间,http://127.0.0.1/live/" + std::to_string(row) +
                 "/index.m3u8\r\n";
    }
    return bytes;
}

bool wait_until(const std::function<bool()>& condition) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < WAIT_MS; Sleep(50)) {
        if (condition()) return true;
    }
    return condition();
}

// Files at paths of any length, through the calls that take UTF-16 paths. A file that cannot be
// read reads as "(none)".
const std::string NO_FILE = "(none)";

std::string read_long(const std::string& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NO_FILE;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool write_long(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size();
    CloseHandle(file);
    return whole;
}

// The names in a folder, "." and ".." left out.
std::set<std::string> folder_entries(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.insert(narrow(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A program folder whose path is `length` UTF-16 units long, made below the parent of folders of
// at most `segment` characters taken in turn from `characters`, with player.exe and the engine.
std::string make_long_program_folder(const std::string& parent, size_t length, const std::wstring& characters,
                                     size_t segment) {
    std::wstring folder = wide(parent);
    CreateDirectoryW(folder.c_str(), nullptr);
    size_t next = 0;
    while (folder.size() < length) {
        const size_t left = length - folder.size() - 1;  // behind the separator
        // Room is left for a further folder of one character at least.
        const size_t part = left > segment ? std::min(segment, left - 2) : left;
        folder += L'\\';
        for (size_t i = 0; i < part; ++i) folder += characters[next++ % characters.size()];
        CreateDirectoryW(folder.c_str(), nullptr);
    }
    for (const char* file : {"player.exe", "APlayerCaller.dll"}) {
        const std::wstring from = wide(gui::program_directory() + "\\" + file);
        CopyFileW(from.c_str(), (folder + L"\\" + wide(file)).c_str(), FALSE);
    }
    return narrow(folder);
}

int row_count(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class RunningPlayer {
public:
    RunningPlayer(const std::string& folder, const std::string& box_log) : child_(folder, box_log) {
        if (child_.started) main_ = find_main_window(child_.id(), 60000);
        if (main_) settled_main_window(main_);
    }

    HWND main() const { return main_; }
    HWND control(gui::ObjectId id) const { return find_control(main_, id); }

    // The list's page shown by its tab, a right click on its first row, and the n-th item of
    // the pop-up menu chosen with the keyboard.
    bool choose(gui::ObjectId tab, gui::ObjectId list, int item) {
        PostMessageA(control(tab), BM_CLICK, 0, 0);
        HWND view = control(list);
        RECT header = {};
        GetWindowRect(reinterpret_cast<HWND>(SendMessageA(view, LVM_GETHEADER, 0, 0)), &header);
        const LPARAM first_row = MAKELPARAM(10, header.bottom - header.top + 3);
        PostMessageA(view, WM_RBUTTONDOWN, MK_RBUTTON, first_row);
        PostMessageA(view, WM_RBUTTONUP, 0, first_row);
        HWND menu = find_class_window(child_.id(), "#32768", WAIT_MS);
        if (!menu) return false;
        for (int step = 0; step < item; ++step) PostMessageA(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageA(menu, WM_KEYDOWN, VK_RETURN, 0);
        return wait_until([menu] { return !IsWindowVisible(menu); });
    }

    // Lines typed into MediaEditWindow and saved.
    bool add_media(const std::string& lines) {
        if (!choose(超级按钮_列表_1, 超级列表框_列表, 1)) return false;
        HWND edit = find_top_window(child_.id(), media_edit_window_form().caption, WAIT_MS);
        if (!edit) return false;
        SendMessageA(find_control(edit, 编辑框_媒体, media_edit_window_form()), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(lines.c_str()));
        PostMessageA(find_control(edit, 超级按钮_保存, media_edit_window_form()), BM_CLICK, 0, 0);
        return wait_until([edit] { return !IsWindow(edit); });
    }

    DWORD close() {
        PostMessageA(control(超级按钮_关闭), BM_CLICK, 0, 0);
        return child_.wait_exit(WAIT_MS);
    }

private:
    Child child_;
    HWND main_ = nullptr;
};

TEST(ListFilesProcess, StoredListFilesNotReadWholeAtStartUpAreNeverRewrittenThatRun) {
    const std::string folder = make_program_folder("player_list_keep", {"player.exe", "APlayerCaller.dll"});
    const std::string configure = folder + "\\Configure";
    CreateDirectoryA(configure.c_str(), nullptr);
    const std::string play_list = configure + "\\" + list_file_name(LIST_FILE_PLAY_LIST);
    const std::string favourites = configure + "\\" + list_file_name(LIST_FILE_FAVOURITES);
    const std::string history = configure + "\\" + list_file_name(LIST_FILE_HISTORY);
    const std::string box_log = folder + "\\boxes.txt";
    const std::string grown = grown_play_list();
    const std::string commas(std::string(64 << 20, ','));
    const std::string old_history = "旧记录,http://127.0.0.1/old.flv\r\n";
    write_file(play_list, grown);
    write_file(favourites, commas);
    write_file(history, old_history);
    DeleteFileA(box_log.c_str());
    {
        RunningPlayer player(folder, box_log);
        ASSERT_NE(player.main(), nullptr);
        const std::string kept = "\r\n该文件保持原样，本次运行中对此列表的改动不会保存。\n";
        EXPECT_EQ(read_file(box_log), "[信息：]\n列表文件超过 16 MB，未导入：" + play_list + kept +
                                          "[信息：]\n列表文件超过 16 MB，未导入：" + favourites + kept);
        HWND history_view = player.control(超级列表框_记录);
        ASSERT_EQ(row_count(history_view), 1);

        // Two rows typed in, one a duplicate in capitals; the first made a favourite and played.
        ASSERT_TRUE(player.add_media("新直播,http://127.0.0.1/new.flv\r\n重复,HTTP://127.0.0.1/NEW.flv"));
        EXPECT_EQ(row_count(player.control(超级列表框_列表)), 2);
        ASSERT_TRUE(player.choose(超级按钮_列表_1, 超级列表框_列表, 3));  // 收藏媒体
        EXPECT_TRUE(wait_until([&] { return row_count(player.control(超级列表框_收藏)) == 1; }));
        ASSERT_TRUE(player.choose(超级按钮_列表_1, 超级列表框_列表, 4));  // 播放媒体
        EXPECT_TRUE(wait_until([&] { return row_count(history_view) == 2; }));
        const std::string removed = "检测并删除重复数据   1   条";
        ASSERT_TRUE(player.choose(超级按钮_列表_1, 超级列表框_列表, 7));  // 重复检测
        EXPECT_TRUE(wait_until([&] { return occurrences(read_file(box_log), removed) == 1; }));
        ASSERT_TRUE(player.choose(超级按钮_收藏_2, 超级列表框_收藏, 4));  // 删除重复
        EXPECT_TRUE(wait_until([&] { return occurrences(read_file(box_log), "检测并删除重复数据") == 2; }));
        ASSERT_TRUE(player.choose(超级按钮_记录_3, 超级列表框_记录, 3));  // 保存记录
        const std::string saved_history = old_history + "新直播,http://127.0.0.1/new.flv\r\n";
        // Polled by its size: a read at the moment of the save would make its replacement fail.
        EXPECT_TRUE(wait_until([&] { return file_size(history) == static_cast<long long>(saved_history.size()); }));
        EXPECT_EQ(read_file(history), saved_history);
        EXPECT_EQ(player.close(), 0u);
    }
    EXPECT_TRUE(read_file(play_list) == grown) << "列表.txt rewritten: " << read_file(play_list).size() << " bytes";
    EXPECT_TRUE(read_file(favourites) == commas) << "收藏.txt rewritten: " << read_file(favourites).size() << " bytes";
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((configure + "\\lst*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << found.cFileName;
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    for (const std::string& path : {play_list, favourites, history, box_log}) DeleteFileA(path.c_str());
}

// One program folder of a long path and the list files stored in it: the rows each holds, or -1
// for none.
struct LongFolder {
    size_t length;  // of the folder's path, in UTF-16 units
    size_t segment;
    std::wstring characters;
    int rows[3];  // play list, favourites, history
};

std::string stored_rows(int list, int rows) {
    std::string text;
    for (int row = 1; row <= rows; ++row) {
        const std::string n = std::to_string(list) + "_" + std::to_string(row);
        text += "旧" + n + ",http://127.0.0.1/old" + n + ".flv\r\n";
    }
    return text;
}

// Starts player.exe in the folder over its stored list files and saves each list through the
// menus: a row typed in, the first row made a favourite and played, the history saved. A stored
// file the system cannot open by its code page 936 path is kept: a box names it, and it stays as
// it was; every other list is written with its rows and the new ones. Nothing else is left in
// the Configure folder: no save leaves a file of its own behind.
void check_long_folder(const std::string& parent, const LongFolder& c) {
    const std::string folder = make_long_program_folder(parent, c.length, c.characters, c.segment);
    const std::string what = "a program folder of " + std::to_string(c.length) + " UTF-16 units, " +
                             std::to_string(folder.size()) + " bytes";
    ASSERT_EQ(wide(folder).size(), c.length) << what;
    const std::string configure = folder + "\\Configure";
    ASSERT_TRUE(CreateDirectoryW(wide(configure).c_str(), nullptr)) << what;
    const ListFileType types[] = {LIST_FILE_PLAY_LIST, LIST_FILE_FAVOURITES, LIST_FILE_HISTORY};
    const gui::ObjectId views[] = {超级列表框_列表, 超级列表框_收藏, 超级列表框_记录};
    std::string paths[3];
    std::string before[3];
    bool kept[3] = {};
    for (int list = 0; list < 3; ++list) {
        paths[list] = configure + "\\" + list_file_name(types[list]);
        if (c.rows[list] < 0) continue;
        before[list] = stored_rows(list, c.rows[list]);
        ASSERT_TRUE(write_long(paths[list], before[list])) << what;
        // The oracle: what the system's own calls by a code page 936 path make of it.
        HANDLE file = CreateFileA(paths[list].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        kept[list] = file == INVALID_HANDLE_VALUE;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    const std::set<std::string> stored = folder_entries(configure);
    const std::string box_log = parent + "\\boxes.txt";
    DeleteFileA(box_log.c_str());
    const std::string added = "新直播,http://127.0.0.1/new.flv\r\n";
    std::string first_row = added;
    if (!kept[0] && c.rows[0] > 0) first_row = stored_rows(0, 1);
    {
        RunningPlayer player(folder, box_log);
        ASSERT_NE(player.main(), nullptr) << what;
        std::string boxes;
        for (int list = 0; list < 3; ++list) {
            if (kept[list]) {
                boxes += "[信息：]\n列表文件无法读取，未导入：" + paths[list] +
                         "\r\n该文件保持原样，本次运行中对此列表的改动不会保存。\n";
            }
            const int shown = kept[list] ? 0 : std::max(c.rows[list], 0);
            EXPECT_EQ(row_count(player.control(views[list])), shown) << what << ", list " << list;
        }
        EXPECT_EQ(read_file(box_log), boxes) << what;

        HWND play_list_view = player.control(超级列表框_列表);
        const int rows = row_count(play_list_view);
        ASSERT_TRUE(player.add_media(added)) << what;
        EXPECT_TRUE(wait_until([&] { return row_count(play_list_view) == rows + 1; })) << what;
        const int favourites = row_count(player.control(超级列表框_收藏));
        ASSERT_TRUE(player.choose(超级按钮_列表_1, 超级列表框_列表, 3)) << what;  // 收藏媒体 of the first row
        EXPECT_TRUE(wait_until([&] { return row_count(player.control(超级列表框_收藏)) == favourites + 1; })) << what;
        const int history = row_count(player.control(超级列表框_记录));
        ASSERT_TRUE(player.choose(超级按钮_列表_1, 超级列表框_列表, 4)) << what;  // 播放媒体
        EXPECT_TRUE(wait_until([&] { return row_count(player.control(超级列表框_记录)) == history + 1; })) << what;
        ASSERT_TRUE(player.choose(超级按钮_记录_3, 超级列表框_记录, 3)) << what;  // 保存记录
        EXPECT_EQ(player.close(), 0u) << what;
    }
    const std::string appended[] = {added, first_row, first_row};
    std::set<std::string> expected = stored;
    for (int list = 0; list < 3; ++list) {
        const std::string after = kept[list] ? before[list] : before[list] + appended[list];
        EXPECT_EQ(read_long(paths[list]), after) << what << ", list " << list << (kept[list] ? " (kept)" : "");
        expected.insert(list_file_name(types[list]));
    }
    std::set<std::string> entries = folder_entries(configure);
    entries.erase("配置.ini");  // the settings the program may write
    EXPECT_EQ(entries, expected) << what;
}

// Under Wine: up to 237 characters, the platform's temporary name "lstXXXX.tmp" beside the lists
// fits under MAX_PATH; beyond, it comes back cut, and a file of the cut name was left by every
// save. Up to 243, the list files themselves can be opened by their code page 936 paths (the 17
// characters of "\\Configure\\列表.txt" behind the folder); beyond, they were taken as absent
// and replaced by the first save.
TEST(ListFilesProcess, ListFilesInAProgramFolderOfALongPath) {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string parent = std::string(temp) + "player_long_" + std::to_string(GetCurrentProcessId());
    remove_tree(wide(parent));  // left by an earlier run of the same process id
    constexpr size_t LAST_WHOLE_TEMPORARY = 237;
    constexpr size_t LAST_READ = 243;
    for (size_t length : {LAST_WHOLE_TEMPORARY, LAST_WHOLE_TEMPORARY + 1, size_t{240}, LAST_READ, LAST_READ + 1,
                          size_t{246}}) {
        const std::string path = std::string(length, 'a') + "\\Configure\\" + list_file_name(LIST_FILE_PLAY_LIST);
        EXPECT_EQ(wide(path).size() <= 260, length <= LAST_READ) << "the limit moved";
        check_long_folder(parent, {length, 100, L"a", {2, 1, -1}});
        remove_tree(wide(parent));
    }
}

// The family that tools/fixtures/long_program_folders.py makes: lengths from 225 to 248 UTF-16
// units, of ASCII letters, Chinese characters or both, in folders of 12 to 100 characters, with
// any of the three list files stored or not.
TEST(ListFilesProcess, ListFilesInRandomProgramFoldersOfLongPaths) {
    std::ifstream family(LONG_PROGRAM_FOLDERS_FILE, std::ios::binary);
    ASSERT_TRUE(family) << LONG_PROGRAM_FOLDERS_FILE;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string parent = std::string(temp) + "player_family_" + std::to_string(GetCurrentProcessId());
    remove_tree(wide(parent));
    int folders = 0;
    for (std::string line; std::getline(family, line);) {
        std::istringstream fields(line);
        LongFolder c = {};
        std::string characters;
        fields >> c.length >> c.segment >> c.rows[0] >> c.rows[1] >> c.rows[2] >> characters;
        ASSERT_FALSE(fields.fail()) << line;
        const int size = MultiByteToWideChar(CP_UTF8, 0, characters.data(), static_cast<int>(characters.size()), nullptr, 0);
        c.characters.resize(static_cast<size_t>(size));
        MultiByteToWideChar(CP_UTF8, 0, characters.data(), static_cast<int>(characters.size()), &c.characters[0], size);
        check_long_folder(parent, c);
        remove_tree(wide(parent));
        ++folders;
    }
    EXPECT_GT(folders, 0);
}

}  // namespace

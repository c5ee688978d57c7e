// player.exe started over stored list files it does not read whole (a play list grown just past
// the limit by its last row, favourites of 64 MiB of commas that another program wrote): the
// start-up boxes say each file is kept, and the actions that save those lists, chosen from
// their menus as a user would, leave both files byte for byte as they were, while the history,
// whose file was read, is saved as ever.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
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
        EXPECT_TRUE(wait_until([&] { return read_file(history) == saved_history; })) << read_file(history);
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

}  // namespace

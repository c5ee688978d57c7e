// The three media lists of MainWindow's right panel (play list, favourites, history) and their
// files in the Configure folder: appending, saving, importing, renumbering and duplicate
// removal on the list views, and the handlers of the lists' menus, double clicks, the play
// button and the play list's drop target. Everything runs on the UI thread.
#pragma once

#include <windows.h>

#include <functional>

#include "player/app/lists/list_file.h"
#include "player/web/types.h"

namespace gui {
class ListView;
class Window;
}  // namespace gui

// The list-view columns of a row.
constexpr int LIST_NUMBER_COLUMN = 0;
constexpr int LIST_TITLE_COLUMN = 1;
constexpr int LIST_ADDRESS_COLUMN = 2;

// Program folder + "\Configure\" + the list file's name.
TextValue list_file_path(ListFileType type);

// Appends (row count + 1, title, address); saves nothing. Gives the new row's index.
int append_list_row(gui::ListView& list_view, const TextValue& title, const TextValue& address);
// The rows as the list view holds them.
std::vector<MediaListRow> list_rows(const gui::ListView& list_view);
// Writes the whole list file of the type from the list view. The text goes to a new file in
// the same folder first, which then takes the list file's place in one step: a failed write
// leaves the previous file as it was, and nothing of the save's own stays behind. True when the
// file was replaced. A file that start-up did not read whole is not written: the first save
// skipped logs LIST_FILE_KEPT_LOG + path, or LIST_FILE_UNREADABLE_LOG + path when none of it
// could be read. A save that fails logs LIST_FILE_NOT_SAVED_LOG + path, once until a save works
// again; the list keeps its rows for the next save.
bool save_list_file(const gui::ListView& list_view, ListFileType type);
// Appends the rows of a ".txt" or ".dpl" list file (field count 2 in every use); a missing
// file or another extension adds nothing. Never clears and never saves. A file above
// LIST_FILE_SIZE_LIMIT, or one that cannot be read, adds nothing and a box says so; when
// memory runs out the rows added so far stay and a box says so. The rows after a zero byte
// are left out without a box. No exception leaves it.
void import_list_file(const TextValue& path, int field_count, gui::ListView& list_view);
// Start-up's import of a stored list file into its list view. A file not read whole (also one
// whose text a zero byte ends early, as UTF-16 text, and one that is there but cannot be opened:
// held open by another program, a folder of that name, a path too long to open) is kept as it
// is for the rest of the run, since its list lacks rows the file holds: a box says why, and on
// a further line that the file is kept (LIST_FILE_KEPT_TEXT), and save_list_file leaves the
// file alone. Only a file the system says is not there counts as absent.
void load_list_file(ListFileType type, gui::ListView& list_view);
// The boxes' texts, each followed by the file's path.
extern const char LIST_FILE_TOO_LARGE_TEXT[];
extern const char LIST_FILE_NO_MEMORY_TEXT[];
extern const char LIST_FILE_UNREADABLE_TEXT[];
extern const char LIST_FILE_ZERO_BYTE_TEXT[];
extern const char LIST_FILE_KEPT_TEXT[];
extern const char LIST_FILE_KEPT_LOG[];
extern const char LIST_FILE_UNREADABLE_LOG[];
extern const char LIST_FILE_NOT_SAVED_LOG[];
// Column 0 of row i := i + 1.
void renumber_list_rows(gui::ListView& list_view);
// Keeps each address's first row, shows the count and the time taken in a box owned by
// MainWindow, and gives the count.
int remove_duplicate_rows(gui::ListView& list_view);
// "检测并删除重复数据   n   条     耗时：s   秒", s the milliseconds as seconds rounded to two
// decimals.
TextValue duplicate_removal_text(int removed, DWORD milliseconds);
// Mode 0 appends a row per usable line; mode 1 puts the first line into the selected row and
// appends the others.
void apply_media_edit_text(int mode, const TextValue& text, gui::ListView& list_view);

// How a list file's bytes reach the disk: the handle of the new file and the bytes; true when
// all of them were written. Empty: the system's WriteFile. Tests put in one that fails.
using ListFileWriter = std::function<bool(HANDLE file, const TextValue& bytes)>;
extern ListFileWriter g_list_file_writer;

void on_menu_play_media();
void on_play_list_double_click();
void on_play_button_click();
void on_menu_play_favourite();
void on_favourites_list_double_click();
void on_menu_play_history();
void on_history_list_double_click();
void on_menu_favourite_media();
void on_menu_favourite_history();
void on_menu_delete_media();
void on_menu_remove_favourite();
void on_menu_clear_list();
void on_menu_clear_favourites();
void on_menu_clear_history();
void on_menu_check_duplicates();
void on_menu_delete_duplicates();
void on_menu_save_history();
void on_menu_add_media();
void on_menu_modify_media();
void on_list_file_dropped(const TextValue& text);

// Sets the events above on MainWindow's menus, lists, play button and drop target.
void bind_media_lists(gui::Window& main_window);

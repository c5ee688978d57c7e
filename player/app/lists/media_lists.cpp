#include "player/app/lists/media_lists.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <exception>
#include <string>

#include "platform/gui/gui.h"
#include "player/app/controls.h"
#include "player/app/forms.h"
#include "player/app/globals.h"
#include "player/app/lists/media_edit_window.h"
#include "player/app/log.h"
#include "player/app/player_engine.h"
#include "player/app/settings.h"
#include "player/web/system.h"
#include "player/web/text.h"

ListFileWriter g_list_file_writer;

const char LIST_FILE_TOO_LARGE_TEXT[] = "列表文件超过 16 MB，未导入：";
const char LIST_FILE_NO_MEMORY_TEXT[] = "内存不足，列表文件未能全部导入：";
const char LIST_FILE_UNREADABLE_TEXT[] = "列表文件无法读取，未导入：";
const char LIST_FILE_ZERO_BYTE_TEXT[] = "列表文件含有零字节（如 UTF-16 编码的文本），其后的内容未导入：";
const char LIST_FILE_KEPT_TEXT[] = "该文件保持原样，本次运行中对此列表的改动不会保存。";
const char LIST_FILE_KEPT_LOG[] = "列表文件未完整读入，本次不保存：";
const char LIST_FILE_UNREADABLE_LOG[] = "列表文件无法读取，未保存：";
const char LIST_FILE_NOT_SAVED_LOG[] = "列表文件无法写入，未保存：";
static_assert(LIST_FILE_SIZE_LIMIT == uint64_t{16} << 20, "the box names the limit");

namespace {

using namespace forms;

const char ADDRESS_PREFIX[] = "媒体链接地址：";
const char COUNT_SUFFIX[] = " 条";
constexpr int LIST_FIELD_COUNT = 2;
constexpr DWORD IO_CHUNK = 1u << 30;
// Temporary names a save may take beside a list: four hexadecimal digits.
constexpr DWORD TEMPORARY_NAMES = 0x10000;

// One of the three lists and the file it is kept in.
struct MediaList {
    gui::ObjectId view;
    ListFileType file;
};

constexpr MediaList PLAY_LIST = {超级列表框_列表, LIST_FILE_PLAY_LIST};
constexpr MediaList FAVOURITES = {超级列表框_收藏, LIST_FILE_FAVOURITES};
constexpr MediaList HISTORY = {超级列表框_记录, LIST_FILE_HISTORY};

// What the run knows of each stored list file. One that start-up did not read whole is left as
// it is for the run: its list lacks rows the file holds, so writing the list would lose them.
struct StoredFile {
    const char* kept_log = nullptr;  // kept: what the first save skipped logs before the path
    bool kept_logged = false;        // a save skipped has been logged
    bool failure_logged = false;     // the failure of the saves since the last that worked is logged
};
StoredFile g_stored_files[3];

gui::Window* main_window() { return gui::find_window(MainWindow); }

gui::ListView* list_view(const MediaList& list) {
    gui::Window* window = main_window();
    return window ? &window->get<gui::ListView>(list.view) : nullptr;
}

MediaListRow row_at(const gui::ListView& view, int row) {
    return {view.text(row, LIST_TITLE_COLUMN), view.text(row, LIST_ADDRESS_COLUMN)};
}

void log_row(const char* prefix, const MediaListRow& row) {
    append_log(prefix + row.title);
    append_log(ADDRESS_PREFIX + row.address);
}

void log_count(const char* prefix, int count) { append_log(prefix + std::to_string(count) + COUNT_SUFFIX); }

void add_history_row() {
    if (gui::ListView* history = list_view(HISTORY)) append_list_row(*history, g_current_title, g_current_address);
}

// Plays the selected row of a list; the history gains a row unless the list is the history.
void play_selected(const MediaList& list, const char* log_prefix) {
    gui::Window* window = main_window();
    gui::ListView* view = list_view(list);
    if (!window || !view) return;
    int row = view->current();
    if (row < 0) return;
    MediaListRow media = row_at(*view, row);
    play_list_row(*window, *view);
    log_row(log_prefix, media);
    if (list.view != HISTORY.view) add_history_row();
}

void favourite_selected(const MediaList& source, const char* log_prefix) {
    gui::ListView* view = list_view(source);
    gui::ListView* favourites = list_view(FAVOURITES);
    if (!view || !favourites) return;
    int row = view->current();
    if (row < 0) return;
    MediaListRow media = row_at(*view, row);
    append_list_row(*favourites, media.title, media.address);
    save_list_file(*favourites, FAVOURITES.file);
    log_row(log_prefix, media);
}

void delete_selected(const MediaList& list, const char* log_prefix) {
    gui::ListView* view = list_view(list);
    if (!view) return;
    int row = view->current();
    if (row < 0) return;
    MediaListRow media = row_at(*view, row);
    view->delete_row(row);
    save_list_file(*view, list.file);
    renumber_list_rows(*view);
    log_row(log_prefix, media);
}

// Only the user's Yes empties the list and its file.
void clear_list(const MediaList& list, const char* question, const char* log_prefix) {
    gui::ListView* view = list_view(list);
    if (!view) return;
    int count = view->count();
    if (count < 1) return;
    gui::beep();
    if (gui::message_box(question, "", MB_YESNO, nullptr) != IDYES) return;
    view->clear();
    save_list_file(*view, list.file);
    log_count(log_prefix, count);
}

void remove_duplicates(const MediaList& list, const char* log_prefix) {
    gui::ListView* view = list_view(list);
    if (!view) return;
    int removed = remove_duplicate_rows(*view);
    save_list_file(*view, list.file);
    renumber_list_rows(*view);
    log_count(log_prefix, removed);
}

// The whole file, unless it is larger than an import reads: its size is checked before any
// byte is read, so a large media file dropped on the list costs nothing.
ListImport read_file_bytes(const TextValue& path, TextValue& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ListImport::UNREADABLE;
    LARGE_INTEGER size = {};
    bool read = GetFileSizeEx(file, &size) != FALSE;
    if (read && static_cast<uint64_t>(size.QuadPart) > LIST_FILE_SIZE_LIMIT) {
        CloseHandle(file);
        return ListImport::TOO_LARGE;
    }
    if (read) bytes.resize(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (read && done < bytes.size()) {
        DWORD got = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, IO_CHUNK));
        read = ReadFile(file, &bytes[done], chunk, &got, nullptr) != FALSE;
        if (got == 0) break;  // the file shrank meanwhile: what it still holds
        done += got;
    }
    bytes.resize(read ? std::min(done, bytes.size()) : 0);
    CloseHandle(file);
    return read ? ListImport::READ : ListImport::UNREADABLE;
}

// The path in UTF-16, as the calls that take code page 936 paths read it; empty for none.
std::wstring wide_path(const TextValue& path) {
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 1) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], length);
    wide.pop_back();  // the terminating zero
    return wide;
}

// True only when the system says no file or folder of that name is there; a name it cannot tell
// about (a folder that may not be searched, say) is not absent. It is asked in UTF-16, as the
// calls that take code page 936 paths refuse a path longer than MAX_PATH before they look.
bool surely_absent(const TextValue& path) {
    const std::wstring wide = wide_path(path);
    if (wide.empty()) return false;
    if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The rows of the file appended to the list view, and whether it was read whole. The caller has
// made sure that the file may be there.
ListImport read_list_file(const TextValue& path, int field_count, gui::ListView& list_view) {
    // The extension decides before anything is read: a media file dropped by mistake is not
    // read whole only to be ignored.
    TextValue extension = path_extension(path);
    if (!is_list_file_extension(extension)) return ListImport::READ;
    try {
        TextValue bytes;
        ListImport result = read_file_bytes(path, bytes);
        if (result != ListImport::READ) return result;
        return read_list_rows(bytes, extension, field_count, [&list_view](ImportedRow& imported) {
            int row = append_list_row(list_view, imported.row.title, imported.row.address);
            if (imported.extra_column > 0) list_view.set_text(row, imported.extra_column, imported.extra);
        });
    } catch (const std::exception&) {
        return ListImport::NO_MEMORY;  // the file's bytes themselves did not fit
    }
}

// The box of an import that did not read the file whole, with a further line when given.
void report_import(ListImport result, const TextValue& path, const TextValue& note = {}) {
    static const struct {
        ListImport result;
        const char* text;
    } BOXES[] = {
        {ListImport::TOO_LARGE, LIST_FILE_TOO_LARGE_TEXT},
        {ListImport::NO_MEMORY, LIST_FILE_NO_MEMORY_TEXT},
        {ListImport::UNREADABLE, LIST_FILE_UNREADABLE_TEXT},
        {ListImport::ZERO_BYTE, LIST_FILE_ZERO_BYTE_TEXT},
    };
    TextValue what = path;
    if (!note.empty()) what += "\r\n" + note;
    for (const auto& box : BOXES) {
        if (box.result == result) gui::message_box(box.text + what, "", MB_OK, nullptr);
    }
}

// True when the list file is kept as it is; the first time, the log says why it is not saved.
bool skip_kept_file(ListFileType type) {
    StoredFile& file = g_stored_files[type];
    if (!file.kept_log) return false;
    if (!file.kept_logged) append_log(file.kept_log + list_file_path(type));
    file.kept_logged = true;
    return true;
}

// A file that cannot be written (read-only, or held open by another program) fails every save
// alike: the log says so once, until a save works again. The rows stay in the list, and the
// next save that works writes them all.
void note_save_result(ListFileType type, bool saved) {
    StoredFile& file = g_stored_files[type];
    if (!saved && !file.failure_logged) append_log(LIST_FILE_NOT_SAVED_LOG + list_file_path(type));
    file.failure_logged = !saved;
}

bool write_bytes(HANDLE file, const TextValue& bytes) {
    if (g_list_file_writer) return g_list_file_writer(file, bytes);
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, IO_CHUNK));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// A new file beside the list, named as the platform names its temporary files ("lst", four
// hexadecimal digits, ".tmp": start-up removes those a save left when the program was ended in
// its midst) and made with CREATE_NEW, so the name in hand is the very file made. The platform's
// own GetTempFileName is not used: in a folder near MAX_PATH long it cuts the name, and some
// systems make a file of the cut name and hand back a name without its end, which nothing can
// then remove.
HANDLE create_temporary_file(const std::wstring& folder, std::wstring& name) {
    const DWORD first = GetTickCount();
    for (DWORD attempt = 0; attempt < TEMPORARY_NAMES; ++attempt) {
        wchar_t digits[8] = {};
        swprintf(digits, 8, L"%04X", static_cast<unsigned>((first + attempt) % TEMPORARY_NAMES));
        name = folder + L"\\lst" + digits + L".tmp";
        HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_SHARING_VIOLATION) break;
    }
    return INVALID_HANDLE_VALUE;
}

// The new text goes to a file of its own in the same folder, which then replaces the old file
// in one step; until then the old file stays whole, whatever happens to the write, and a save
// that does not get so far removes the file it made. Paths go to the system in UTF-16, where a
// path is not held to MAX_PATH by the calls themselves.
bool replace_file(const TextValue& folder, const TextValue& path, const TextValue& bytes) {
    const std::wstring wide_folder = wide_path(folder);
    const std::wstring wide_list = wide_path(path);
    if (wide_folder.empty() || wide_list.empty()) return false;
    // A read-only file is the user's to keep as it is. Windows refuses to replace one; not
    // every system that runs the program does, so the save asks first.
    const DWORD attributes = GetFileAttributesW(wide_list.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
    std::wstring temporary;
    HANDLE file = create_temporary_file(wide_folder, temporary);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = write_bytes(file, bytes) && FlushFileBuffers(file);
    CloseHandle(file);
    if (written && MoveFileExW(temporary.c_str(), wide_list.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace

TextValue list_file_path(ListFileType type) { return configure_folder() + "\\" + list_file_name(type); }

int append_list_row(gui::ListView& list_view, const TextValue& title, const TextValue& address) {
    int row = list_view.insert_row(std::to_string(list_view.count() + 1));
    list_view.set_text(row, LIST_TITLE_COLUMN, title);
    list_view.set_text(row, LIST_ADDRESS_COLUMN, address);
    return row;
}

std::vector<MediaListRow> list_rows(const gui::ListView& list_view) {
    std::vector<MediaListRow> rows;
    int count = list_view.count();
    rows.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int row = 0; row < count; ++row) rows.push_back(row_at(list_view, row));
    return rows;
}

bool save_list_file(const gui::ListView& list_view, ListFileType type) {
    if (skip_kept_file(type)) return false;
    const bool saved = replace_file(configure_folder(), list_file_path(type), list_file_text(list_rows(list_view)));
    note_save_result(type, saved);
    return saved;
}

void import_list_file(const TextValue& path, int field_count, gui::ListView& list_view) {
    if (!file_exists(path)) return;
    const ListImport result = read_list_file(path, field_count, list_view);
    // A dropped file's text ends at its first zero byte without a word: nothing of it is lost,
    // as the file itself is never written.
    report_import(result == ListImport::ZERO_BYTE ? ListImport::READ : result, path);
}

void load_list_file(ListFileType type, gui::ListView& list_view) {
    const TextValue path = list_file_path(type);
    // A file that is there but cannot be read is kept as one read in part is: the first save
    // would otherwise replace it with the rows of an empty list.
    const ListImport result =
        surely_absent(path) ? ListImport::READ : read_list_file(path, LIST_FIELD_COUNT, list_view);
    const char* kept_log = nullptr;
    if (result != ListImport::READ)
        kept_log = result == ListImport::UNREADABLE ? LIST_FILE_UNREADABLE_LOG : LIST_FILE_KEPT_LOG;
    g_stored_files[type] = {kept_log, false, false};
    report_import(result, path, LIST_FILE_KEPT_TEXT);
}

void renumber_list_rows(gui::ListView& list_view) {
    int count = list_view.count();
    for (int row = 0; row < count; ++row) list_view.set_text(row, LIST_NUMBER_COLUMN, std::to_string(row + 1));
}

TextValue duplicate_removal_text(int removed, DWORD milliseconds) {
    // Hundredths of a second, halves away from zero, shown as a single-precision value.
    float seconds = static_cast<float>((std::uint64_t{milliseconds} + 5) / 10) / 100.0f;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.6g", static_cast<double>(seconds));
    return "检测并删除重复数据   " + std::to_string(removed) + "   条     耗时：" + shown + "   秒";
}

int remove_duplicate_rows(gui::ListView& list_view) {
    // Whole ticks: a start held as a single-precision value would be off by up to a tenth of a
    // second once the system has run for a day.
    DWORD start = GetTickCount();
    DuplicateSearch search = remove_duplicate_addresses(list_rows(list_view));
    list_view.clear();
    for (const MediaListRow& row : search.kept) append_list_row(list_view, row.title, row.address);
    TextValue text = duplicate_removal_text(search.removed, GetTickCount() - start);
    gui::beep();
    gui::message_box(text, "", MB_OK, main_window());
    return search.removed;
}

void apply_media_edit_text(int mode, const TextValue& text, gui::ListView& list_view) {
    std::vector<Optional<MediaListRow>> lines = media_edit_rows(text);
    for (size_t line = 0; line < lines.size(); ++line) {
        if (line == 0 && mode == 1) {
            // The row chosen when the window opened; without one the line changes nothing.
            int row = list_view.current();
            if (lines[0] && row >= 0) {
                list_view.set_text(row, LIST_TITLE_COLUMN, lines[0]->title);
                list_view.set_text(row, LIST_ADDRESS_COLUMN, lines[0]->address);
            }
            continue;
        }
        if (lines[line]) append_list_row(list_view, lines[line]->title, lines[line]->address);
    }
}

void on_menu_play_media() { play_selected(PLAY_LIST, "播放列表媒体："); }
void on_play_list_double_click() { on_menu_play_media(); }

void on_play_button_click() {
    gui::ListView* view = list_view(PLAY_LIST);
    if (!view || view->count() < 1) return;
    MediaListRow first = row_at(*view, 0);
    g_current_title = first.title;
    g_current_address = first.address;
    log_row("自动打开媒体：", first);
    g_player->open(g_current_address);
    add_history_row();
}

void on_menu_play_favourite() { play_selected(FAVOURITES, "播放收藏媒体："); }
void on_favourites_list_double_click() { on_menu_play_favourite(); }
void on_menu_play_history() { play_selected(HISTORY, "播放记录媒体："); }
void on_history_list_double_click() { on_menu_play_history(); }

void on_menu_favourite_media() { favourite_selected(PLAY_LIST, "收藏列表媒体："); }
void on_menu_favourite_history() { favourite_selected(HISTORY, "收藏记录媒体："); }
void on_menu_delete_media() { delete_selected(PLAY_LIST, "删除列表媒体："); }
void on_menu_remove_favourite() { delete_selected(FAVOURITES, "删除收藏媒体："); }

void on_menu_clear_list() { clear_list(PLAY_LIST, "即将清空播放列表，是否继续？", "清空列表媒体："); }
void on_menu_clear_favourites() { clear_list(FAVOURITES, "即将清空收藏列表，是否继续？", "清空收藏媒体："); }
void on_menu_clear_history() { clear_list(HISTORY, "即将清空历史记录，是否继续？", "清空历史记录："); }

void on_menu_check_duplicates() { remove_duplicates(PLAY_LIST, "删除重复媒体：播放列表 "); }
void on_menu_delete_duplicates() { remove_duplicates(FAVOURITES, "删除重复媒体：收藏列表 "); }

void on_menu_save_history() {
    gui::ListView* view = list_view(HISTORY);
    if (!view || view->count() < 1) return;
    save_list_file(*view, HISTORY.file);
    log_count("保存记录媒体：", view->count());
}

void on_menu_add_media() { open_media_edit_window(0); }

void on_menu_modify_media() {
    gui::ListView* view = list_view(PLAY_LIST);
    if (view && view->current() >= 0) open_media_edit_window(1);
}

void on_list_file_dropped(const TextValue& text) {
    gui::ListView* view = list_view(PLAY_LIST);
    if (!view) return;
    import_list_file(text, LIST_FIELD_COUNT, *view);
    save_list_file(*view, PLAY_LIST.file);
}

void bind_media_lists(gui::Window& main_window) {
    static const struct {
        gui::ObjectId item;
        void (*handler)();
    } MENU_HANDLERS[] = {
        {菜单_添加媒体, on_menu_add_media},         {菜单_修改媒体, on_menu_modify_media},
        {菜单_收藏媒体, on_menu_favourite_media},   {菜单_播放媒体, on_menu_play_media},
        {菜单_删除媒体, on_menu_delete_media},      {菜单_清空列表, on_menu_clear_list},
        {菜单_重复检测, on_menu_check_duplicates},  {菜单_播放收藏, on_menu_play_favourite},
        {菜单_取消收藏, on_menu_remove_favourite},  {菜单_清空收藏, on_menu_clear_favourites},
        {菜单_删除重复, on_menu_delete_duplicates}, {菜单_播放记录, on_menu_play_history},
        {菜单_收藏记录, on_menu_favourite_history}, {菜单_保存记录, on_menu_save_history},
        {菜单_清空记录, on_menu_clear_history},
    };
    static const struct {
        gui::ObjectId view;
        void (*handler)();
    } DOUBLE_CLICKS[] = {
        {超级列表框_列表, on_play_list_double_click},
        {超级列表框_收藏, on_favourites_list_double_click},
        {超级列表框_记录, on_history_list_double_click},
    };
    for (const auto& menu : MENU_HANDLERS) {
        if (gui::MenuItem* item = main_window.menu_item(menu.item)) item->on_chosen = menu.handler;
    }
    for (const auto& click : DOUBLE_CLICKS) {
        auto handler = click.handler;
        main_window.get<gui::ListView>(click.view).on_double_click = [handler](int, int, int) { handler(); };
    }
    main_window.get<gui::StyledButton>(超级按钮_播放).on_click = on_play_button_click;
    main_window.get<gui::DropTarget>(拖放对象_列表).on_files_dropped = on_list_file_dropped;
}

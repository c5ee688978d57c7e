// Media lists as rows of texts, apart from any window: the list-file text, the import of ".txt"
// and ".dpl" play lists, the lines typed into the edit window, and the joined text that
// duplicate removal searches. Portable (bytes in, rows out), so the native build tests and
// fuzzes it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "player/web/types.h"

// One row of a media list. The list views also show a row number, which no file stores.
struct MediaListRow {
    TextValue title;
    TextValue address;
};

inline bool operator==(const MediaListRow& a, const MediaListRow& b) {
    return a.title == b.title && a.address == b.address;
}
inline bool operator!=(const MediaListRow& a, const MediaListRow& b) { return !(a == b); }

// The three list files, kept in the Configure folder beside the program.
enum ListFileType {
    LIST_FILE_PLAY_LIST = 0,
    LIST_FILE_FAVOURITES = 1,
    LIST_FILE_HISTORY = 2,
};

// "列表.txt", "收藏.txt" or "记录.txt".
const char* list_file_name(ListFileType type);

// Title "," address CR LF for every row, the last one included; no byte-order mark, no header.
TextValue list_file_text(const std::vector<MediaListRow>& rows);

// Every ASCII space and every full-width space (A1 A1) taken out, titles and addresses alike.
TextValue remove_spaces(const TextValue& text);

// True for the extensions an import reads: ".txt" and ".dpl" exactly as written, and none at all
// (read as ".txt"). ".TXT" is not one of them.
bool is_list_file_extension(const TextValue& extension);

// A row an import appends. With a field count of 3 to 5 a ".txt" line's last field also goes to
// the column of that number.
struct ImportedRow {
    MediaListRow row;
    int extra_column = 0;  // 0: none
    TextValue extra;
};

// The largest list file an import reads. Lists that users keep are far smaller (100,000 rows of
// long addresses fit), and a list view of the rows of a file this size, at its densest (a
// 3-byte line per row), still fits a 32-bit program's address space.
constexpr uint64_t LIST_FILE_SIZE_LIMIT = uint64_t{16} << 20;

enum class ListImport {
    READ,        // every row that fits was handed on (maybe none)
    TOO_LARGE,   // more than LIST_FILE_SIZE_LIMIT bytes: nothing read
    ZERO_BYTE,   // a zero byte ended the text before the file's end (UTF-16 text, say): the
                 // rows before it were handed on, none after it
    NO_MEMORY,   // memory ran out: the rows handed on before stay
    UNREADABLE,  // the file is there but could not be opened or read: nothing read
};

// Hands on the rows of a list file's bytes in file order, read as the extension says: the text
// up to the first zero byte (ZERO_BYTE when bytes other than zero follow it), every space
// removed, lines ended by CR LF, LF or CR. ".txt": lines of exactly field_count (held within 2
// to 5) comma separated fields; ".dpl": numbered "file" records with the "title" record that
// follows them. Lines that do not fit are skipped; any other extension gives no row. Besides
// the bytes it holds one line at a time, and a failed allocation (also in `row`) ends it with
// NO_MEMORY instead of an exception.
ListImport read_list_rows(std::string_view bytes, const TextValue& extension, int field_count,
                          const std::function<void(ImportedRow&)>& row);

// The rows read_list_rows hands on, gathered.
std::vector<ImportedRow> import_list_rows(const TextValue& bytes, const TextValue& extension,
                                          int field_count);

// The lines of the edit window's text (spaces removed), in order: a row for a line of at least
// two comma-separated fields (the first two; an address cut at its first comma), nothing for
// any other line. No line at all when nothing but spaces was typed.
std::vector<Optional<MediaListRow>> media_edit_rows(const TextValue& text);

// What duplicate removal keeps: a row whose address is not found, ignoring case, anywhere in
// the text joined from the rows kept so far (CR LF, the title, ",,," and the address of each,
// so a title can hold a later row's address). An empty address is found as soon as a row was
// kept. The kept rows come back as they were. Time and memory grow with the bytes of the rows,
// not with their square.
struct DuplicateSearch {
    std::vector<MediaListRow> kept;
    int removed = 0;
};
DuplicateSearch remove_duplicate_addresses(const std::vector<MediaListRow>& rows);

#include "player/app/lists/list_file.h"

// Code page 936 texts are written as byte escapes: the fuzz build's compiler keeps literals in
// UTF-8.

#include <algorithm>

#include "player/web/charset.h"
#include "player/web/text.h"

namespace {

const TextValue LINE_BREAK = "\r\n";
const TextValue FIELD_SEPARATOR = ",";
const TextValue JOIN_SEPARATOR = ",,,";
const TextValue FULL_WIDTH_SPACE = "\xA1\xA1";

constexpr int MIN_FIELD_COUNT = 2;
constexpr int MAX_FIELD_COUNT = 5;

const char* const LIST_FILE_NAMES[] = {
    "\xC1\xD0\xB1\xED.txt",  // 列表.txt
    "\xCA\xD5\xB2\xD8.txt",  // 收藏.txt
    "\xBC\xC7\xC2\xBC.txt",  // 记录.txt
};

TextValue up_to_zero_byte(const TextValue& bytes) { return bytes.substr(0, bytes.find('\0')); }

std::vector<ImportedRow> import_txt(const TextValue& text, int field_count) {
    const auto wanted = static_cast<size_t>(std::clamp(field_count, MIN_FIELD_COUNT, MAX_FIELD_COUNT));
    std::vector<ImportedRow> rows;
    for (const TextValue& line : split_text(text, LINE_BREAK)) {
        if (line.empty()) continue;
        std::vector<TextValue> fields = split_text(line, FIELD_SEPARATOR);
        if (fields.size() != wanted) continue;
        ImportedRow row;
        row.row = {fields[0], fields[1]};
        if (wanted > 2) {
            row.extra_column = static_cast<int>(wanted);
            row.extra = fields.back();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// A ".dpl" title is percent-encoded UTF-8 when its bytes look like UTF-8; otherwise it is
// taken as it stands.
TextValue dpl_title(const TextValue& title) {
    if (!is_utf8_text(ByteArray(title.begin(), title.end()))) return title;
    return percent_decode(title, true);
}

// Records are "number*kind*value". A "file" record adds a row unless it repeats the number of
// the record that added the last one; a "title" record names that row, and only while the
// last "file" record seen is the one that added it.
std::vector<ImportedRow> import_dpl(const TextValue& text) {
    std::vector<ImportedRow> rows;
    Optional<TextValue> added_by;    // number of the record that added the last row
    Optional<TextValue> last_file;   // number of the last "file" record seen
    for (const TextValue& line : split_text(text, LINE_BREAK)) {
        if (line.empty()) continue;
        const TextValue kind = text_between(line, "*", "*");
        const TextValue number = text_before(line, "*");
        if (kind == "file") {
            last_file = number;
            if (added_by == number) continue;
            TextValue path = text_after_last(line, "*file*");
            if (path.empty()) continue;
            ImportedRow row;
            row.row.address = std::move(path);
            rows.push_back(std::move(row));
            added_by = number;
        } else if (kind == "title") {
            if (!added_by || last_file != added_by) continue;
            const TextValue title = text_after_last(line, "*title*");
            if (!title.empty()) rows.back().row.title = dpl_title(title);
        }
    }
    return rows;
}

}  // namespace

const char* list_file_name(ListFileType type) {
    const auto index = static_cast<size_t>(type);
    return index < std::size(LIST_FILE_NAMES) ? LIST_FILE_NAMES[index] : LIST_FILE_NAMES[0];
}

TextValue list_file_text(const std::vector<MediaListRow>& rows) {
    TextValue text;
    for (const MediaListRow& row : rows) text += row.title + FIELD_SEPARATOR + row.address + LINE_BREAK;
    return text;
}

TextValue remove_spaces(const TextValue& text) {
    return replace_text_pairs(text, {}, 1, true, " ", "", FULL_WIDTH_SPACE, "");
}

bool is_list_file_extension(const TextValue& extension) {
    return extension.empty() || extension == ".txt" || extension == ".dpl";
}

std::vector<ImportedRow> import_list_rows(const TextValue& bytes, const TextValue& extension,
                                          int field_count) {
    if (!is_list_file_extension(extension)) return {};
    const TextValue text = remove_spaces(up_to_zero_byte(bytes));
    return extension == ".dpl" ? import_dpl(text) : import_txt(text, field_count);
}

std::vector<Optional<MediaListRow>> media_edit_rows(const TextValue& text) {
    std::vector<Optional<MediaListRow>> lines;
    for (const TextValue& line : split_text(remove_spaces(text), LINE_BREAK)) {
        std::vector<TextValue> fields = split_text(line, FIELD_SEPARATOR);
        if (fields.size() < 2) {
            lines.emplace_back();
        } else {
            lines.emplace_back(MediaListRow{fields[0], fields[1]});
        }
    }
    return lines;
}

DuplicateSearch remove_duplicate_addresses(const std::vector<MediaListRow>& rows) {
    DuplicateSearch search;
    TextValue joined;
    for (const MediaListRow& row : rows) {
        const bool found = row.address.empty() ? !joined.empty() : find_text(joined, row.address, 1, true) != -1;
        if (found) {
            ++search.removed;
            continue;
        }
        joined += LINE_BREAK + row.title + JOIN_SEPARATOR + row.address;
        search.kept.push_back(row);
    }
    return search;
}

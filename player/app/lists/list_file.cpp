#include "player/app/lists/list_file.h"

// Code page 936 texts are written as byte escapes: the fuzz build's compiler keeps literals in
// UTF-8.

#include <algorithm>
#include <new>
#include <stdexcept>

#include "player/web/charset.h"
#include "player/web/text.h"

namespace {

const TextValue LINE_BREAK = "\r\n";
const TextValue FIELD_SEPARATOR = ",";
const TextValue FULL_WIDTH_SPACE = "\xA1\xA1";

constexpr int MIN_FIELD_COUNT = 2;
constexpr int MAX_FIELD_COUNT = 5;

const char* const LIST_FILE_NAMES[] = {
    "\xC1\xD0\xB1\xED.txt",  // 列表.txt
    "\xCA\xD5\xB2\xD8.txt",  // 收藏.txt
    "\xBC\xC7\xC2\xBC.txt",  // 记录.txt
};

// The lines of a list file's text, one at a time and each with its spaces taken out. The text
// ends at its first zero byte. A line ends at CR, at LF or at both: lines that are empty are
// skipped by every reader, so CR LF needs no case of its own. Line ends and spaces count only
// where a character starts; a byte of 0x80 or more takes the byte after it along, and a CR so
// taken keeps its LF from ending the line, as when only CR LF ended lines.
class ListLines {
public:
    explicit ListLines(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    // The next line that is not empty; false at the end of the text.
    bool next(TextValue& line) {
        line.clear();
        while (at_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            // The LF of a CR LF whose CR went with a character's first byte ends no line.
            const bool line_end = byte == '\r' || (byte == '\n' && (line.empty() || line.back() != '\r'));
            if (line_end) {
                ++at_;
                if (!line.empty()) return true;
                continue;
            }
            if (byte < 0x80 && byte != ' ') {
                line.append(plain_run());
                continue;
            }
            const size_t length = byte >= 0x80 ? std::min<size_t>(2, text_.size() - at_) : 1;
            const std::string_view character = text_.substr(at_, length);
            if (character != " " && character != FULL_WIDTH_SPACE) line.append(character);
            at_ += length;
        }
        return !line.empty();
    }

private:
    // This byte and those after it up to the next line end, space or byte of 0x80 or more.
    std::string_view plain_run() {
        const size_t from = at_++;
        while (at_ < text_.size()) {
            const auto byte = static_cast<unsigned char>(text_[at_]);
            if (byte >= 0x80 || byte == ' ' || byte == '\r' || byte == '\n') break;
            ++at_;
        }
        return text_.substr(from, at_ - from);
    }

    std::string_view text_;
    size_t at_ = 0;
};

// The comma-separated fields of a line as split_text gives them, when there are exactly
// `wanted` of them; a line of many more is given up at the first one too many.
bool split_fields(const TextValue& line, size_t wanted, std::vector<std::string_view>& fields) {
    fields.clear();
    const std::string_view text(line);
    size_t from = 0;
    for (size_t at = 0; at < text.size(); at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1) {
        if (text[at] != ',') continue;
        if (fields.size() == wanted) return false;
        fields.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    if (from < text.size()) {
        if (fields.size() == wanted) return false;
        fields.push_back(text.substr(from));
    }
    return fields.size() == wanted;
}

void read_txt(ListLines& lines, int field_count, const std::function<void(ImportedRow&)>& emit) {
    const auto wanted = static_cast<size_t>(std::clamp(field_count, MIN_FIELD_COUNT, MAX_FIELD_COUNT));
    std::vector<std::string_view> fields;
    fields.reserve(wanted);
    TextValue line;
    while (lines.next(line)) {
        if (!split_fields(line, wanted, fields)) continue;
        ImportedRow row;
        row.row = {TextValue(fields[0]), TextValue(fields[1])};
        if (wanted > 2) {
            row.extra_column = static_cast<int>(wanted);
            row.extra = fields.back();
        }
        emit(row);
    }
}

// A ".dpl" title is percent-encoded UTF-8 when its bytes look like UTF-8; otherwise it is
// taken as it stands.
TextValue dpl_title(const TextValue& title) {
    if (!is_utf8_text(ByteArray(title.begin(), title.end()))) return title;
    return percent_decode(title, true);
}

// Records are "number*kind*value". A "file" record adds a row unless it repeats the number of
// the record that added the last one; a "title" record names that row, and only while the
// last "file" record seen is the one that added it. A row is handed on once the next one is
// added or the text ends, as a title may still follow until then.
void read_dpl(ListLines& lines, const std::function<void(ImportedRow&)>& emit) {
    Optional<ImportedRow> pending;  // the last row added
    Optional<TextValue> added_by;    // number of the record that added it
    Optional<TextValue> last_file;   // number of the last "file" record seen
    TextValue line;
    while (lines.next(line)) {
        const TextValue kind = text_between(line, "*", "*");
        const TextValue number = text_before(line, "*");
        if (kind == "file") {
            last_file = number;
            if (added_by == number) continue;
            TextValue path = text_after_last(line, "*file*");
            if (path.empty()) continue;
            if (pending) emit(*pending);
            pending.emplace();
            pending->row.address = std::move(path);
            added_by = number;
        } else if (kind == "title") {
            if (!added_by || last_file != added_by) continue;
            const TextValue title = text_after_last(line, "*title*");
            if (!title.empty()) pending->row.title = dpl_title(title);
        }
    }
    if (pending) emit(*pending);
}

// True when bytes other than zero follow the zero byte that ends the text: a file of UTF-16
// text, or one with a zero byte written into it, holds more than its text gives. Zero bytes
// alone at the end hold nothing.
bool text_ends_early(std::string_view bytes) {
    const size_t zero = bytes.find('\0');
    return zero != std::string_view::npos && bytes.find_first_not_of('\0', zero) != std::string_view::npos;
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

ListImport read_list_rows(std::string_view bytes, const TextValue& extension, int field_count,
                          const std::function<void(ImportedRow&)>& row) {
    if (bytes.size() > LIST_FILE_SIZE_LIMIT) return ListImport::TOO_LARGE;
    if (!is_list_file_extension(extension)) return ListImport::READ;
    try {
        ListLines lines(bytes);
        if (extension == ".dpl") {
            read_dpl(lines, row);
        } else {
            read_txt(lines, field_count, row);
        }
    } catch (const std::bad_alloc&) {
        return ListImport::NO_MEMORY;
    } catch (const std::length_error&) {
        return ListImport::NO_MEMORY;
    }
    return text_ends_early(bytes) ? ListImport::ZERO_BYTE : ListImport::READ;
}

std::vector<ImportedRow> import_list_rows(const TextValue& bytes, const TextValue& extension,
                                          int field_count) {
    std::vector<ImportedRow> rows;
    read_list_rows(bytes, extension, field_count, [&rows](ImportedRow& row) { rows.push_back(std::move(row)); });
    return rows;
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

// Feeds arbitrary bytes to the list-file readers as a ".txt" or ".dpl" file, to the edit
// window's lines and to duplicate removal, and checks what every row must be; the ".txt" reading
// and duplicate removal also against plain readings of their rules that are slow on long
// texts (split at CR LF and at commas, a search of the joined text for every row).
#include <cstddef>
#include <cstdint>

#include "player/app/lists/list_file.h"
#include "player/web/text.h"

namespace {

const TextValue EXTENSIONS[] = {".txt", ".dpl", "", ".TXT"};

bool has(const TextValue& text, const TextValue& part) { return text.find(part) != TextValue::npos; }

// Every byte of 0x80 or more starts a character whose second byte is no separator, so a
// separator is never taken as part of a character.
bool well_formed(const TextValue& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (static_cast<unsigned char>(text[at]) < 0x80) continue;
        if (at + 1 >= text.size() || static_cast<unsigned char>(text[at + 1]) < 0x40) return false;
        ++at;
    }
    return true;
}

// Imported ".txt" fields hold no space, CR, LF or comma; ".dpl" paths no space, CR or LF (a
// title may decode to anything).
void check_rows(const std::vector<ImportedRow>& rows, bool txt) {
    for (const ImportedRow& row : rows) {
        for (const TextValue* text : {&row.row.title, &row.row.address, &row.extra}) {
            if (!txt && text != &row.row.address) continue;
            if (has(*text, "\r") || has(*text, "\n") || has(*text, " ")) __builtin_trap();
            if (txt && has(*text, ",")) __builtin_trap();
        }
    }
}

std::vector<MediaListRow> plain_txt_rows(const TextValue& bytes) {
    std::vector<MediaListRow> rows;
    for (const TextValue& line : split_text(remove_spaces(bytes.substr(0, bytes.find('\0'))), "\r\n")) {
        std::vector<TextValue> fields = split_text(line, ",");
        if (fields.size() == 2) rows.push_back({fields[0], fields[1]});
    }
    return rows;
}

// True when every CR is followed by LF and every LF follows a CR: the texts whose lines ended
// only at CR LF before lone CR and LF ended them too.
bool only_cr_lf(const TextValue& text) {
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] != '\n')) return false;
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) return false;
    }
    return true;
}

DuplicateSearch plain_duplicate_search(const std::vector<MediaListRow>& rows) {
    DuplicateSearch search;
    TextValue joined;
    for (const MediaListRow& row : rows) {
        const bool found = row.address.empty() ? !joined.empty() : find_text(joined, row.address, 1, true) != -1;
        if (found) {
            ++search.removed;
            continue;
        }
        joined += "\r\n" + row.title + ",,," + row.address;
        search.kept.push_back(row);
    }
    return search;
}

// Rows of any bytes: 0x01 ends a row, 0x02 ends its title.
std::vector<MediaListRow> raw_rows(const TextValue& bytes) {
    std::vector<MediaListRow> rows;
    for (const TextValue& part : split_text(bytes, "\x01")) {
        const size_t cut = part.find('\x02');
        rows.push_back(cut == TextValue::npos ? MediaListRow{{}, part}
                                              : MediaListRow{part.substr(0, cut), part.substr(cut + 1)});
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    const TextValue bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const TextValue& extension = EXTENSIONS[control & 3];
    const int field_count = (control >> 2) & 7;

    const bool checked = well_formed(bytes);
    std::vector<ImportedRow> imported = import_list_rows(bytes, extension, field_count);
    if (checked) check_rows(imported, extension != ".dpl");
    if (extension == ".TXT" && !imported.empty()) __builtin_trap();
    // Not read whole exactly when something but zero bytes follows the zero byte ending the text.
    const size_t zero = bytes.find('\0');
    const bool ends_early = zero != TextValue::npos && bytes.find_first_not_of('\0', zero) != TextValue::npos;
    const ListImport result = read_list_rows(bytes, extension, field_count, [](ImportedRow&) {});
    if (result != (ends_early && extension != ".TXT" ? ListImport::ZERO_BYTE : ListImport::READ)) __builtin_trap();

    const TextValue spaceless = remove_spaces(bytes.substr(0, bytes.find('\0')));
    if (only_cr_lf(spaceless)) {
        std::vector<MediaListRow> now;
        for (const ImportedRow& row : import_list_rows(bytes, ".txt", 2)) now.push_back(row.row);
        if (now != plain_txt_rows(bytes)) __builtin_trap();
    }

    // What a ".txt" import of two fields gives, saved and imported again, comes back unchanged.
    std::vector<MediaListRow> rows;
    for (const ImportedRow& row : import_list_rows(bytes, ".txt", 2)) rows.push_back(row.row);
    std::vector<ImportedRow> again = import_list_rows(list_file_text(rows), ".txt", 2);
    size_t kept = 0;
    for (const MediaListRow& row : rows) {
        if (!checked) break;
        if (row.address.empty()) continue;  // its line ends with its only comma
        if (kept >= again.size() || again[kept].row != row)
            __builtin_trap();
        ++kept;
    }
    if (checked && kept != again.size()) __builtin_trap();

    for (const Optional<MediaListRow>& line : media_edit_rows(bytes)) {
        if (checked && line && (has(line->title, ",") || has(line->address, ","))) __builtin_trap();
    }

    // Duplicate removal keeps rows as they were, in their order, and counts the others.
    DuplicateSearch search = remove_duplicate_addresses(rows);
    if (search.kept.size() + static_cast<size_t>(search.removed) != rows.size()) __builtin_trap();
    size_t next = 0;
    for (const MediaListRow& row : search.kept) {
        while (next < rows.size() && rows[next] != row) ++next;
        if (next++ >= rows.size()) __builtin_trap();
    }

    // Rows of any bytes, a lead byte at the end of an address included: the search of the
    // joined text keeps and removes the same rows.
    const std::vector<MediaListRow> raw = raw_rows(bytes);
    DuplicateSearch fast = remove_duplicate_addresses(raw);
    DuplicateSearch plain = plain_duplicate_search(raw);
    if (fast.kept != plain.kept || fast.removed != plain.removed) __builtin_trap();

    decimal_integer(bytes);
    return 0;
}

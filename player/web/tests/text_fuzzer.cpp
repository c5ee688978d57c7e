// Feeds arbitrary bytes to the text routines: a text, markers and numbers carved from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "player/web/text.h"

namespace {

// Splits the input on 0xFF bytes into pieces; missing pieces are empty.
struct Pieces {
    const uint8_t* data;
    size_t size;

    TextValue next() {
        const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
        const size_t length = end ? static_cast<size_t>(end - data) : size;
        TextValue piece(reinterpret_cast<const char*>(data), length);
        const size_t used = end ? length + 1 : length;
        data += used;
        size -= used;
        return piece;
    }

    int32_t number() {
        int32_t value = 0;
        const size_t take = size < sizeof value ? size : sizeof value;
        std::memcpy(&value, data, take);
        data += take;
        size -= take;
        return value;
    }
};

// Small positions reach the interesting places of short texts more often than random ones.
int32_t small(int32_t value) {
    return value % 64;
}

// True when the 1-based position starts a character: the walk from the first byte lands on it.
bool starts_character(const TextValue& text, int32_t position) {
    size_t at = 0;
    while (at + 1 < static_cast<size_t>(position)) {
        at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
    }
    return at + 1 == static_cast<size_t>(position);
}

// A position found for `needle` must start a character and hold the needle's bytes (exactly
// when case is kept).
void check_found(const TextValue& text, const TextValue& needle, int32_t at, bool ignore_case) {
    if (at == -1) return;
    if (at < 1 || static_cast<size_t>(at) - 1 + needle.size() > text.size()) __builtin_trap();
    if (!starts_character(text, at)) __builtin_trap();
    if (!ignore_case && text.compare(static_cast<size_t>(at) - 1, needle.size(), needle) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pieces in{data, size};
    const int32_t number = in.number();
    const bool flag = (number & 1) != 0;
    const TextValue text = in.next();
    const TextValue a = in.next();
    const TextValue b = in.next();

    const int32_t at = find_text(text, a, small(number), flag);
    check_found(text, a, at, flag);
    if (at != -1 && at < small(number)) __builtin_trap();
    const int32_t last = find_last_text(text, a, small(number >> 8), flag);
    check_found(text, a, last, flag);

    const TextValue between = text_between(text, a, b, small(number), flag);
    if (text.find(between) == TextValue::npos) __builtin_trap();
    const TextValue before = text_before(text, a, small(number), flag);
    if (text.compare(0, before.size(), before) != 0) __builtin_trap();
    const TextValue after = text_after_last(text, a, small(number >> 8), flag);
    if (after.size() > text.size() ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        __builtin_trap();

    // Without prefix, suffix or kept markers every item is a piece of the text.
    std::vector<TextValue> items;
    const int32_t count = texts_between_all(text, a, b, items, flag, small(number >> 4), {}, {}, false,
                                            false, small(number));
    if (count != static_cast<int32_t>(items.size())) __builtin_trap();
    for (const TextValue& item : items) {
        if (text.find(item) == TextValue::npos) __builtin_trap();
    }
    texts_between_all(text, a, b, items, flag, 0, b, a, true, true);

    replace_text_pairs(text, number >> 16 & 7, small(number >> 8), flag, a, b, b, a, "\\", "/");
    // With an empty find text or a count of zero nothing may change.
    if (replace_text_pairs(text, {}, 1, flag, "", b) != text) __builtin_trap();
    if (replace_text_pairs(text, 0, 1, flag, a, b) != text) __builtin_trap();

    const TextValue extension = path_extension(text);
    if (!extension.empty() &&
        (extension[0] != '.' ||
         text.compare(text.size() - extension.size(), extension.size(), extension) != 0))
        __builtin_trap();
    format_milliseconds(number, number >> 30 & 3);

    // A path is its folder, a separator and its name again; a separator found starts a character.
    const TextValue folder = path_folder(text);
    const TextValue name = path_name(text);
    const std::vector<size_t> separators = path_separators(text);
    if (separators.empty() ? !folder.empty() || name != text : folder + "\\" + name != text) __builtin_trap();
    for (size_t at : separators) {
        if (text[at] != '\\' || code_page_characters(text.substr(0, at)).size() + 1 !=
                                      code_page_characters(text.substr(0, at + 1)).size())
            __builtin_trap();
    }
    // A separator put after a lone lead byte would pair with it: only texts of whole characters.
    const std::vector<TextValue> characters = code_page_characters(text);
    const bool lone_lead = !characters.empty() && characters.back().size() == 1 &&
                           static_cast<unsigned char>(characters.back()[0]) >= 0x81 &&
                           static_cast<unsigned char>(characters.back()[0]) <= 0xFE;
    const TextValue with_separator = folder_with_separator(text);
    if (!lone_lead && (!path_name(with_separator).empty() ||
                       path_folder(with_separator) != with_separator.substr(0, with_separator.size() - 1)))
        __builtin_trap();

    // The parts and the separators between them make the text again.
    const std::vector<TextValue> parts = split_text(text, a);
    if (!a.empty() && !parts.empty()) {
        TextValue joined;
        for (size_t i = 0; i < parts.size(); ++i) joined += (i ? a : TextValue()) + parts[i];
        if (joined != text && joined + a != text) __builtin_trap();
    }
    decimal_integer(text);
    return 0;
}

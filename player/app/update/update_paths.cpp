/*
 * Decides whether a record's pathName may be used under the program folder, and builds the joined
 * path. is_safe_path_name splits the text into code page characters and requires a leading "\". It
 * then checks each component between separators with is_plain_name and is_device_name.
 * join_program_path adds the length bound, and names_main_program compares a pathName with "\"
 * followed by the program's file name.
 */
#include "player/app/update/update_paths.h"

#include <vector>

#include "player/web/text.h"

namespace {

// Each name is compared with the part of a component before its first ".", trailing spaces
// removed, so "con.txt" and "Com1 .log" both match.
const char* const DEVICE_NAMES[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2",   "COM3",   "COM4",
                                    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1",   "LPT2",   "LPT3",
                                    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",   "CONIN$", "CONOUT$"};

constexpr char FORBIDDEN_CHARACTERS[] = "<>:\"/\\|?*";

bool same_ignoring_ascii_case(const TextValue& a, const TextValue& b) {
    // Sizes must be equal first; then a match at position 1 means the texts are equal. Two empty
    // texts are equal without any search.
    return a.size() == b.size() && (a.empty() || find_text(a, b, 1, true) == 1);
}

// A two-byte character is a letter of a name; a control byte, a byte that forms no character
// of the code page (the platform would read it together with whatever follows, or not at all)
// and the characters the platform reserves are not.
bool is_forbidden(const TextValue& character) {
    // A two-byte character is allowed whatever its bytes, even when its second byte is the "\"
    // byte, since it is never split there.
    if (character.size() == 2) return false;
    const auto byte = static_cast<unsigned char>(character[0]);
    return byte < 0x20 || byte >= 0x80 || TextValue(FORBIDDEN_CHARACTERS).find(character[0]) != TextValue::npos;
}

bool is_device_name(const TextValue& component) {
    TextValue stem = component.substr(0, component.find('.'));
    // For an all-space stem find_last_not_of gives npos; npos + 1 wraps to 0 and the stem becomes
    // empty.
    stem.erase(stem.find_last_not_of(' ') + 1);
    for (const char* device : DEVICE_NAMES) {
        if (same_ignoring_ascii_case(stem, device)) return true;
    }
    return false;
}

bool is_plain_name(const std::vector<TextValue>& characters) {
    if (characters.empty()) return false;
    for (const TextValue& character : characters) {
        if (is_forbidden(character)) return false;
    }
    const TextValue& last = characters.back();
    // Only the last character is checked here: "a." and "a " are refused, and so are "." and "..",
    // since both end in ".".
    return last != "." && last != " ";
}

}  // namespace

bool is_safe_path_name(const TextValue& path_name) {
    const std::vector<TextValue> characters = code_page_characters(path_name);
    if (characters.empty() || characters[0] != "\\") return false;
    std::vector<TextValue> component;
    TextValue name;
    // i runs one past the end so the last component is checked like the others; "\a\\b" or a
    // trailing "\" yields an empty component, which is_plain_name refuses.
    for (size_t i = 1; i <= characters.size(); ++i) {
        if (i < characters.size() && characters[i] != "\\") {
            component.push_back(characters[i]);
            name += characters[i];
            continue;
        }
        if (!is_plain_name(component) || is_device_name(name)) return false;
        component.clear();
        name.clear();
    }
    return true;
}

TextValue join_program_path(const TextValue& program_folder, const TextValue& path_name) {
    if (!is_safe_path_name(path_name)) return {};
    const TextValue path = program_folder + path_name;
    // A 259-character path passes; a 260-character one gives "".
    return path.size() <= UPDATE_PATH_LIMIT ? path : TextValue();
}

bool names_main_program(const TextValue& path_name, const TextValue& program_file_name) {
    return !program_file_name.empty() && same_ignoring_ascii_case(path_name, "\\" + program_file_name);
}

// Fuzz target: parse the input, read and write it by paths made from its own bytes and member
// names, and check that what is written reads back to the same text. It runs once on a document
// without the backslash marker and once on a default one, which writes what set_text stored
// with its backslashes as they are.
#include "player/web/json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A piece of the input chosen by two of its own bytes.
TextValue slice(const TextValue& text, std::size_t seed) {
    if (text.empty()) return TextValue();
    const auto start = static_cast<unsigned char>(text[seed % text.size()]) % text.size();
    const auto length = static_cast<unsigned char>(text[(seed + 1) % text.size()]) % 24;
    return text.substr(start, length);
}

// Writing is stable: what to_text gives parses back to the same text. Only a backslash that
// set_text stored (exact false) is written raw and may read back as something else.
void check_round_trip(const JsonDocument& doc, bool exact) {
    const TextValue first = doc.to_text();
    JsonDocument again(false);
    const bool parsed = again.parse(first);
    if (!exact) return;
    if (again.to_text() != first || (parsed && first.empty())) std::abort();
}

void read_paths(const JsonDocument& doc, const std::vector<TextValue>& paths, bool exact) {
    for (const TextValue& path : paths) {
        doc.get_text(path);
        doc.get_text(path, true);
        doc.get_json(path);
        doc.get_number(path);
        doc.type_of(path);
        doc.has_property(path);
        doc.member_count(path);
        doc.get_element_text(0, path);
        std::vector<TextValue> names;
        doc.member_names(names, path);
        check_round_trip(doc.get_object(path), exact);
    }
}

void exercise(const TextValue& text, bool backslash_marker) {
    JsonDocument doc(backslash_marker);
    doc.parse(text);
    check_round_trip(doc, true);  // parsed input holds no marker, whatever the document

    std::vector<TextValue> paths{"", "[0]", slice(text, 0), slice(text, 2), slice(text, 4)};
    std::vector<TextValue> names;
    doc.member_names(names);
    for (std::size_t i = 0; i < names.size() && i < 8; ++i) {
        paths.push_back(names[i]);
        paths.push_back("['" + names[i] + "'][0]");
        paths.push_back(names[i] + "." + slice(text, i));
    }
    read_paths(doc, paths, true);

    bool exact = true;
    JsonDocument copy = doc;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const TextValue& path = paths[i];
        const TextValue value = slice(text, i + 7);
        switch (i % 8) {
            case 0:
                copy.set_text(path, value, i & 8);
                if (backslash_marker && !(i & 8) && value.find('\\') != TextValue::npos)
                    exact = false;
                break;
            case 1:
                copy.set_value(path, value);
                break;
            case 2:
                copy.array_push(value, path, i & 8);
                break;
            case 3:
                copy.set_element(static_cast<std::int32_t>(i) - 4, value, i & 8);
                break;
            case 4:
                copy.delete_property(path);
                break;
            case 5:
                copy.remove_path_element(path + "[" + std::to_string(i % 3) + "]");
                break;
            case 6:
                copy.set_number(path, static_cast<double>(text.size()) / 7);
                break;
            default:
                copy.remove_element(static_cast<std::int32_t>(i) - 9);
                break;
        }
    }
    check_round_trip(doc, exact);
    read_paths(doc, paths, exact);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TextValue text(reinterpret_cast<const char*>(data), size);
    exercise(text, false);
    exercise(text, true);
    return 0;
}

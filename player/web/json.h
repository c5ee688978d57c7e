// JsonDocument: a JSON value tree read and written by path.
//
// Parsing takes a JSON text or a JavaScript object or array literal made only of data (bare or
// quoted member names, single- or double-quoted texts, comments); nothing is ever evaluated.
// Paths use JavaScript member syntax: "data.list[3].title", "roomInitRes.data['play_url']".
// Texts cross this interface in code page 936 and are held as Unicode inside; a text ends at its
// first zero byte.
//
// How a path joins the root differs by operation:
//   bracket (set_text, get_text, get_object, delete_property): "[2]" follows the root directly,
//       any other path follows a "." ("data.list" is root.data.list, "" follows nothing);
//   dot (set_value, set_number, get_number, get_json, has_property): always root + "." + path,
//       so "[2]" follows nothing;
//   empty (array_push, get_element, get_element_text, type_of): "" is the root itself, any
//       other path follows a ".";
//   empty, then bracket (member_count, member_names): "" is the root, "[2]" root[2].
// Reading an absent value gives "", 0, false or JSON_NULL; a path that cannot be followed gives
// the same, and JSON_OTHER from type_of.
#pragma once

#include "types.h"

#include <cstdint>
#include <memory>
#include <vector>

enum JsonType : int {
    JSON_OTHER = -1,  // a path that cannot be followed
    JSON_NULL = 0,    // null, or an absent last member
    JSON_BOOLEAN = 1,
    JSON_NUMBER = 2,
    JSON_OBJECT = 4,
    JSON_ARRAY = 5,
    JSON_STRING = 6,
};

// Deepest nesting of objects and arrays a document holds; a parse or a write that would go
// deeper fails.
constexpr int JSON_MAX_DEPTH = 256;

struct JsonTree;

class JsonDocument {
public:
    // A new document holds an empty object. Without the backslash marker, to_text leaves the
    // character U+2400 as it is (the update-service client's documents).
    explicit JsonDocument(bool backslash_marker = true);
    // A copy is a second holder of the same tree: changes through one show through the other.
    JsonDocument(const JsonDocument&) = default;
    JsonDocument& operator=(const JsonDocument&) = default;
    ~JsonDocument();

    // The root becomes the value the text holds; on failure it becomes null (an empty text
    // leaves no value). True when the new root is neither null nor without value.
    bool parse(const TextValue& text);
    // Compact JSON text of the root; "" without value. Each U+2400 of a text that set_text
    // stored is written as the backslash it holds. In every JSON text (to_text, get_json and the
    // as_json reads) a character code page 936 cannot hold is written as a \u escape (a pair
    // beyond U+FFFF), so the text reads back to the same tree.
    TextValue to_text() const;

    // Each write stores nothing when the path cannot be followed or the value does not parse.
    // set_text holds each backslash of a plain text as U+2400, which only to_text turns back.
    void set_text(const TextValue& path, const TextValue& value, bool value_is_json = false);
    void set_value(const TextValue& path, const TextValue& value);
    void set_number(const TextValue& path, double number);
    double get_number(const TextValue& path) const;
    TextValue get_json(const TextValue& path) const;
    // A text as it is, a number in the 13-digit form of number_to_text; with as_json the
    // compact JSON text of the value.
    TextValue get_text(const TextValue& path, bool as_json = false) const;
    // A new, independent document holding a copy of the value (without value when absent).
    JsonDocument get_object(const TextValue& path) const;
    std::int32_t member_count(const TextValue& path = TextValue()) const;
    void array_push(const TextValue& value, const TextValue& path = TextValue(), bool raw = false);
    JsonDocument get_element(std::int32_t index, const TextValue& path = TextValue()) const;
    TextValue get_element_text(std::int32_t index, const TextValue& path = TextValue(),
                               bool as_json = false) const;
    void set_element(std::int32_t index, const TextValue& value, bool raw = false);
    void remove_element(std::int32_t index);
    // Removes element index of the array at name, for a path "name[index]" (a negative index
    // counts from the end).
    void remove_path_element(const TextValue& path);
    void delete_property(const TextValue& path);
    // JSON_NULL and JSON_OBJECT give an empty object, JSON_ARRAY an empty array.
    void reset(int type);
    // True when the new root is a true boolean or a non-zero number.
    bool set_root(const TextValue& value, bool raw = false);
    bool has_property(const TextValue& path) const;
    std::int32_t member_names(std::vector<TextValue>& names,
                              const TextValue& path = TextValue()) const;
    JsonType type_of(const TextValue& path = TextValue()) const;
    void clear();

private:
    std::shared_ptr<JsonTree> tree_;
};

// A number as text with up to 13 significant digits, "%.13g" style; the exponent form carries a
// sign and at least three digits ("1.234567890123e+013"). Independent of the C locale.
TextValue number_to_text(double number);

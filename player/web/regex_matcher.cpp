/*
 * Wraps the platform's script regular-expression object. create stores the subject, builds a new
 * object, sets its options and pattern, and runs Execute to keep the match collection, which
 * match_count, match_text, submatch_text and submatch_count then read. Indices here are 1-based
 * and become the object's 0-based Item indices. Positions come back in UTF-16 units and are turned
 * into code page 936 byte offsets. Each matcher, copies included, initialises COM when built and
 * balances that when destroyed.
 */
#include "regex_matcher.h"

#include <algorithm>
#include <string>

#include "codepage.h"
#include "system.h"
#include "text.h"

namespace {

void set_position(int32_t* byte_position, int32_t value) {
    if (byte_position) *byte_position = value;
}

// The object counts positions in UTF-16 units; program texts are code page 936 bytes.
int32_t byte_offset(const TextValue& subject, int32_t unit_offset) {
    // Converts by re-encoding the prefix: for subject "a中b" and unit offset 2, the prefix "a中" is
    // 3 bytes, so the result is 3.
    const std::u16string units = to_utf16(subject, CODE_PAGE_GBK);
    if (unit_offset <= 0) return 0;
    // Clamping to the text's length keeps an offset past the end from reading beyond the units.
    const size_t count = std::min(units.size(), static_cast<size_t>(unit_offset));
    return static_cast<int32_t>(
        from_utf16(std::u16string_view(units).substr(0, count), CODE_PAGE_GBK).size());
}

}  // namespace

// com_ready records whether initialisation succeeded, so the destructor undoes only what was done.
RegexMatcher::RegexMatcher() : com_ready(com_initialise()) {}

RegexMatcher::RegexMatcher(const RegexMatcher& other)
    : com_ready(com_initialise()),
      regexp(other.regexp),
      matches(other.matches),
      subject(other.subject) {}

// Keeps this object's own com_ready, because its constructor already initialised COM on this
// thread.
RegexMatcher& RegexMatcher::operator=(const RegexMatcher& other) {
    regexp = other.regexp;
    matches = other.matches;
    subject = other.subject;
    return *this;
}

RegexMatcher::~RegexMatcher() {
    // The objects go before COM does.
    release();
    if (com_ready) com_uninitialise();
}

void RegexMatcher::release() {
    regexp = DispatchRef();
    matches = DispatchRef();
}

bool RegexMatcher::create(const TextValue& pattern, const TextValue& subject, bool case_sensitive,
                          bool multiline, bool global, bool quote_marker) {
    // Releasing first means a failed create leaves no earlier matches behind.
    release();
    this->subject = subject;
    regexp = create_automation_object(L"VBScript.RegExp");
    const TextValue compiled =
        quote_marker
            ? replace_text_pairs(pattern, {}, 1, true, "#\xD2\xFD\xBA\xC5", "\"")  // "#引号"
            : pattern;
    put_property(regexp, L"IgnoreCase", Variant::from_bool(!case_sensitive));
    put_property(regexp, L"Multiline", Variant::from_bool(multiline));
    put_property(regexp, L"Global", Variant::from_bool(global));
    put_property(regexp, L"Pattern", Variant::from_text(compiled));
    // The object compiles the pattern only when it first runs it, so a bad pattern shows here.
    matches = call_method(regexp, L"Execute", {Variant::from_text(subject)}).to_object();
    // False when Execute yields no match collection.
    return static_cast<bool>(matches);
}

TextValue RegexMatcher::pattern() const {
    return get_property(regexp, L"Pattern").to_text();
}

TextValue RegexMatcher::replace(const TextValue& replacement) const {
    return call_method(regexp, L"Replace",
                       {Variant::from_text(subject), Variant::from_text(replacement)})
        .to_text();
}

int32_t RegexMatcher::match_count() const {
    return get_property(matches, L"Count").to_int();
}

DispatchRef RegexMatcher::match_at(int32_t match_index) const {
    // Zero and negative indices give an empty reference, which the callers treat as out of range.
    if (match_index < 1) return {};
    return get_property(matches, L"Item", {Variant::from_int(match_index - 1)}).to_object();
}

TextValue RegexMatcher::match_text(int32_t match_index, int32_t* byte_position) const {
    const DispatchRef match = match_at(match_index);
    if (!match) {
        set_position(byte_position, -1);
        return {};
    }
    if (byte_position) {
        *byte_position = byte_offset(subject, get_property(match, L"FirstIndex").to_int());
    }
    return get_property(match, L"Value").to_text();
}

TextValue RegexMatcher::submatch_text(int32_t match_index, int32_t group_index,
                                      int32_t* byte_position) const {
    // Set up front so every early return reports -1.
    set_position(byte_position, -1);
    const DispatchRef match = match_at(match_index);
    if (!match || group_index < 1) return {};
    const DispatchRef groups = get_property(match, L"SubMatches").to_object();
    const TextValue text =
        get_property(groups, L"Item", {Variant::from_int(group_index - 1)}).to_text();
    if (byte_position) {
        const int32_t from = byte_offset(subject, get_property(match, L"FirstIndex").to_int());
        // The +1 and -1 convert between 0-based offsets and find_text's 1-based positions. The
        // search finds the group's text at its first occurrence from the match's start on.
        const int32_t found = find_text(subject, text, from + 1);
        *byte_position = found < 0 ? -1 : found - 1;
    }
    return text;
}

int32_t RegexMatcher::submatch_count() const {
    // Reads only the first match's groups.
    const DispatchRef groups = get_property(match_at(1), L"SubMatches").to_object();
    return get_property(groups, L"Count").to_int();
}

#include "text.h"

// Code page 936 texts are written as byte escapes: they keep their bytes whatever the
// compiler's execution character set.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

namespace {

// Searches step over every byte of 0x80 or more together with the byte after it.
bool is_lead_byte(unsigned char byte) {
    return byte >= 0x80;
}

// Code page 936 itself leads two-byte characters with 0x81 to 0xFE only; 0x80 and 0xFF stand
// alone, as in the platform's own character walk.
bool is_code_page_lead_byte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

unsigned char fold_ascii(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// True when `needle` matches `text` at the 0-based offset `at`, which starts a character. The
// second byte of a two-byte character is compared exactly even when it looks like a letter:
// folding it would match a different Chinese character.
bool matches_at(const TextValue& text, size_t at, const TextValue& needle, bool ignore_case) {
    if (needle.size() > text.size() - at) return false;
    bool second_byte = false;
    for (size_t i = 0; i < needle.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[at + i]);
        const auto b = static_cast<unsigned char>(needle[i]);
        const bool fold = ignore_case && !second_byte;
        if (fold ? fold_ascii(a) != fold_ascii(b) : a != b) return false;
        second_byte = !second_byte && is_lead_byte(a);
    }
    return true;
}

// Calls `visit` with the 0-based offset of every character start in [from, to) until it
// returns true; the character walk always begins at the first byte of the text.
template <typename Visit>
void for_each_character(const TextValue& text, size_t from, size_t to, Visit visit,
                        bool (*leads)(unsigned char) = is_lead_byte) {
    size_t at = 0;
    while (at < to) {
        if (at >= from && visit(at)) return;
        at += leads(static_cast<unsigned char>(text[at])) ? 2 : 1;
    }
}

int32_t to_position(size_t offset) {
    return static_cast<int32_t>(offset + 1);
}

size_t to_offset(int32_t position) {
    return position < 1 ? 0 : static_cast<size_t>(position) - 1;
}

TextValue replace_all_exact(const TextValue& text, const TextValue& find, const TextValue& with) {
    TextValue result;
    size_t from = 0;
    for (size_t at = text.find(find); at != TextValue::npos; at = text.find(find, from)) {
        result.append(text, from, at - from).append(with);
        from = at + find.size();
    }
    return result.append(text, from, TextValue::npos);
}

TextValue expand_quote_marker(const TextValue& marker) {
    return replace_all_exact(marker, "#\xD2\xFD\xBA\xC5", "\"");  // "#引号"
}

// One find/replacement pair of replace_text_pairs.
TextValue replace_pair(const TextValue& text, const TextValue& find, const TextValue& with,
                       Optional<int32_t> count, int32_t start_position, bool case_sensitive) {
    if (find.empty()) return text;
    int64_t remaining = count ? *count : INT64_MAX;
    TextValue result;
    size_t copied = 0;
    for_each_character(text, to_offset(start_position), text.size(), [&](size_t at) {
        if (remaining <= 0) return true;
        if (at < copied || !matches_at(text, at, find, !case_sensitive)) return false;
        result.append(text, copied, at - copied).append(with);
        copied = at + find.size();
        --remaining;
        return false;
    });
    return result.append(text, copied, TextValue::npos);
}

// Searches that go on through one text, each at or after the one before: the walk over the
// characters resumes where the last search stopped instead of at the first byte, so a loop of
// searches stays linear in the text's length.
class CharacterWalk {
public:
    explicit CharacterWalk(const TextValue& text) : text_(text) {}

    // The offset of the first character at or after `from` where the needle matches, or npos.
    size_t find(const TextValue& needle, size_t from, bool ignore_case) {
        while (at_ < from && at_ < text_.size()) at_ += step(at_);
        for (; at_ < text_.size(); at_ += step(at_)) {
            if (matches_at(text_, at_, needle, ignore_case)) return at_;
        }
        return TextValue::npos;
    }

private:
    size_t step(size_t at) const { return is_lead_byte(static_cast<unsigned char>(text_[at])) ? 2 : 1; }

    const TextValue& text_;
    size_t at_ = 0;
};

}  // namespace

int32_t find_text(const TextValue& text, const TextValue& needle, int32_t start_position,
                  bool ignore_case) {
    if (needle.empty()) return -1;
    int32_t found = -1;
    for_each_character(text, to_offset(start_position), text.size(), [&](size_t at) {
        if (!matches_at(text, at, needle, ignore_case)) return false;
        found = to_position(at);
        return true;
    });
    return found;
}

int32_t find_last_text(const TextValue& text, const TextValue& needle,
                       Optional<int32_t> limit_position, bool ignore_case) {
    if (needle.empty()) return -1;
    // The marker must end before the limit: its last byte sits at most at limit - 1.
    size_t end = text.size();
    if (limit_position) {
        if (*limit_position <= 1) return -1;
        end = std::min(end, static_cast<size_t>(*limit_position) - 1);
    }
    if (needle.size() > end) return -1;
    int32_t found = -1;
    for_each_character(text, 0, end - needle.size() + 1, [&](size_t at) {
        if (matches_at(text, at, needle, ignore_case)) found = to_position(at);
        return false;
    });
    return found;
}

TextValue text_between(const TextValue& text, const TextValue& start_marker,
                       const TextValue& end_marker, int32_t start_position, bool ignore_case) {
    const TextValue start = expand_quote_marker(start_marker);
    const TextValue end = expand_quote_marker(end_marker);
    const int32_t start_at = find_text(text, start, start_position, ignore_case);
    if (start_at < 0) return {};
    const size_t cut = to_offset(start_at) + start.size();
    const int32_t end_at = find_text(text, end, to_position(cut), ignore_case);
    if (end_at < 0) return {};
    return text.substr(cut, to_offset(end_at) - cut);
}

TextValue text_before(const TextValue& text, const TextValue& marker, int32_t start_position,
                      bool ignore_case) {
    const int32_t at = find_text(text, marker, start_position, ignore_case);
    return at < 0 ? TextValue() : text.substr(0, to_offset(at));
}

TextValue text_after_last(const TextValue& text, const TextValue& marker,
                          Optional<int32_t> limit_position, bool ignore_case) {
    const int32_t at = find_last_text(text, marker, limit_position, ignore_case);
    return at < 0 ? TextValue() : text.substr(to_offset(at) + marker.size());
}

TextValue replace_text_pairs(const TextValue& text, Optional<int32_t> count, int32_t start_position,
                             bool case_sensitive, const TextValue& find1,
                             const TextValue& replacement1, const TextValue& find2,
                             const TextValue& replacement2, const TextValue& find3,
                             const TextValue& replacement3, const TextValue& find4,
                             const TextValue& replacement4, const TextValue& find5,
                             const TextValue& replacement5) {
    const std::array<std::pair<const TextValue*, const TextValue*>, 5> pairs = {{
        {&find1, &replacement1},
        {&find2, &replacement2},
        {&find3, &replacement3},
        {&find4, &replacement4},
        {&find5, &replacement5},
    }};
    TextValue result = text;
    for (const auto& [find, with] : pairs) {
        result = replace_pair(result, *find, *with, count, start_position, case_sensitive);
    }
    return result;
}

std::vector<TextValue> split_text(const TextValue& text, const TextValue& separator) {
    if (text.empty()) return {};
    if (separator.empty()) return {text};
    std::vector<TextValue> parts;
    size_t from = 0;
    for_each_character(text, 0, text.size(), [&](size_t at) {
        if (at < from || !matches_at(text, at, separator, false)) return false;
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
        return false;
    });
    if (from < text.size()) parts.push_back(text.substr(from));
    return parts;
}

namespace {

constexpr unsigned char FULL_WIDTH_ROW = 0xA3;       // full-width digits are A3 B0 to A3 B9
constexpr unsigned char FULL_WIDTH_ZERO = 0xB0;
constexpr unsigned char FULL_WIDTH_SPACE = 0xA1;     // the full-width space is A1 A1

unsigned char byte_at(const TextValue& text, size_t at) {
    return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
}

bool is_ascii_digit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// The digit at the offset and its length in bytes; length 0 when there is none.
std::pair<int, size_t> digit_at(const TextValue& text, size_t at) {
    const unsigned char byte = byte_at(text, at);
    if (is_ascii_digit(byte)) return {byte - '0', 1};
    const unsigned char second = byte_at(text, at + 1);
    if (byte == FULL_WIDTH_ROW && second >= FULL_WIDTH_ZERO && second <= FULL_WIDTH_ZERO + 9)
        return {second - FULL_WIDTH_ZERO, 2};
    return {0, 0};
}

// Far beyond any exponent that matters for a 64-bit integer, and far from overflowing.
constexpr int64_t MAX_EXPONENT = 100000;

// The number a text begins with, in ASCII: blanks skipped, full-width digits made ASCII, cut at
// the first byte that cannot go on ("\xA3\xB1.5e3x" gives "1.5e3").
std::string leading_number(const TextValue& text) {
    size_t at = 0;
    for (;;) {
        const unsigned char byte = byte_at(text, at);
        if (byte == ' ' || byte == '\t') {
            ++at;
        } else if (byte == FULL_WIDTH_SPACE && byte_at(text, at + 1) == FULL_WIDTH_SPACE) {
            at += 2;
        } else {
            break;
        }
    }
    std::string number;
    const auto sign = [&] {
        if (byte_at(text, at) == '-' || byte_at(text, at) == '+') number += text[at++];
    };
    const auto digits = [&] {
        for (;;) {
            const auto [digit, length] = digit_at(text, at);
            if (length == 0) break;
            number += static_cast<char>('0' + digit);
            at += length;
        }
    };
    sign();
    digits();
    if (byte_at(text, at) == '.') {
        number += text[at++];
        digits();
    }
    if (byte_at(text, at) == 'e' || byte_at(text, at) == 'E') {
        number += text[at++];
        sign();
        digits();
    }
    return number;
}

}  // namespace

int64_t decimal_integer(const TextValue& text) {
    const std::string number = leading_number(text);
    size_t at = 0;
    const bool negative = byte_at(number, 0) == '-';
    if (negative || byte_at(number, 0) == '+') ++at;
    const size_t digits_start = at;
    // Digits before the value's decimal point: the integer digits after any leading zeros, less
    // the zeros that open a fraction, plus the exponent.
    int64_t magnitude = 0;
    bool significant = false;
    for (; is_ascii_digit(byte_at(number, at)); ++at) {
        significant = significant || number[at] != '0';
        if (significant) ++magnitude;
    }
    const size_t integer_end = at;
    if (byte_at(number, at) == '.') {
        for (++at; is_ascii_digit(byte_at(number, at)); ++at) {
            if (!significant && number[at] == '0') --magnitude;
            significant = significant || number[at] != '0';
        }
    }
    const bool has_digits = integer_end > digits_start || at > integer_end + 1;
    if (!has_digits || !significant) return 0;
    if (byte_at(number, at) == 'e' || byte_at(number, at) == 'E') {
        size_t e = at + 1;
        const bool exponent_negative = byte_at(number, e) == '-';
        if (exponent_negative || byte_at(number, e) == '+') ++e;
        int64_t exponent = 0;
        const size_t exponent_start = e;
        for (; is_ascii_digit(byte_at(number, e)); ++e)
            exponent = std::min<int64_t>(exponent * 10 + (number[e] - '0'), MAX_EXPONENT);
        if (e > exponent_start) {
            magnitude += exponent_negative ? -exponent : exponent;
            at = e;
        }
    }
    if (magnitude <= 0) return 0;  // below 1
    constexpr int64_t LARGEST = std::numeric_limits<int64_t>::max();
    constexpr int64_t SMALLEST = std::numeric_limits<int64_t>::min();
    if (magnitude > 19) return negative ? SMALLEST : LARGEST;
    double value = 0;
    std::from_chars(number.data() + digits_start, number.data() + at, value);
    value = std::trunc(negative ? -value : value);
    if (value >= 9223372036854775807.0) return LARGEST;
    if (value <= -9223372036854775808.0) return SMALLEST;
    return static_cast<int64_t>(value);
}

int32_t decimal_int32(const TextValue& text) {
    return static_cast<int32_t>(std::clamp<int64_t>(decimal_integer(text), INT32_MIN, INT32_MAX));
}

TextValue path_extension(const TextValue& path) {
    size_t dot = TextValue::npos;
    for_each_character(
        path, 0, path.size(),
        [&](size_t at) {
            const char byte = path[at];
            if (byte == '\\' || byte == ' ') {
                dot = TextValue::npos;
            } else if (byte == '.') {
                dot = at;
            }
            return false;
        },
        is_code_page_lead_byte);
    return dot == TextValue::npos ? TextValue() : path.substr(dot);
}

namespace {

// The length of the character at the offset under the code page's own rule (see
// code_page_characters).
size_t code_page_character_length(const TextValue& text, size_t at) {
    const auto second = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    const bool pair = is_code_page_lead_byte(static_cast<unsigned char>(text[at])) && second >= 0x40 &&
                      second <= 0xFE && second != 0x7F;
    return pair ? 2 : 1;
}

}  // namespace

std::vector<TextValue> code_page_characters(const TextValue& text) {
    std::vector<TextValue> characters;
    for (size_t at = 0; at < text.size();) {
        const size_t length = code_page_character_length(text, at);
        characters.push_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

std::vector<size_t> path_separators(const TextValue& path) {
    std::vector<size_t> separators;
    for (size_t at = 0; at < path.size(); at += code_page_character_length(path, at)) {
        if (path[at] == '\\') separators.push_back(at);
    }
    return separators;
}

TextValue path_folder(const TextValue& path) {
    const std::vector<size_t> separators = path_separators(path);
    return separators.empty() ? TextValue() : path.substr(0, separators.back());
}

TextValue path_name(const TextValue& path) {
    const std::vector<size_t> separators = path_separators(path);
    return separators.empty() ? path : path.substr(separators.back() + 1);
}

TextValue folder_with_separator(const TextValue& folder) {
    const std::vector<size_t> separators = path_separators(folder);
    const bool ends_with_one = !separators.empty() && separators.back() + 1 == folder.size();
    return ends_with_one ? folder : folder + "\\";
}

namespace {

// At least two digits: a single digit gets a leading "0".
TextValue two_digits(int64_t value) {
    TextValue digits = std::to_string(value);
    return digits.size() < 2 ? "0" + digits : digits;
}

struct ClockStyle {
    const char* after_hours;
    const char* after_minutes;
    const char* after_seconds;
};

const ClockStyle CLOCK_STYLES[] = {
    {":", ":", ""}, {"\xCA\xB1", "\xB7\xD6", "\xC3\xEB"},  // 时, 分, 秒
};

}  // namespace

TextValue format_milliseconds(int32_t milliseconds, int32_t style) {
    if (style < 0 || style >= static_cast<int32_t>(std::size(CLOCK_STYLES))) return {};
    const ClockStyle& clock = CLOCK_STYLES[style];
    // 64 bits so that the magnitude of the most negative count still fits.
    const int64_t magnitude = std::llabs(static_cast<int64_t>(milliseconds));
    const int64_t hours = magnitude / 3600000;
    const int64_t minutes = magnitude % 3600000 / 60000;
    const int64_t seconds = magnitude % 60000 / 1000;
    TextValue result = milliseconds <= -1000 ? "-" : "";
    result += two_digits(hours) + clock.after_hours;
    result += two_digits(minutes) + clock.after_minutes;
    result += two_digits(seconds) + clock.after_seconds;
    return result;
}

int32_t texts_between_all(const TextValue& text, const TextValue& start_marker,
                          const TextValue& end_marker, std::vector<TextValue>& out,
                          bool ignore_case, int32_t max_length, const TextValue& prefix,
                          const TextValue& suffix, bool keep_start_marker, bool keep_end_marker,
                          int32_t start_position) {
    out.clear();
    if (start_marker.empty() || end_marker.empty()) return 0;
    CharacterWalk starts(text);
    CharacterWalk ends(text);
    size_t end = TextValue::npos;  // the first end marker at or after the last search position
    size_t total = 0;
    for (size_t from = to_offset(start_position);;) {
        const size_t start = starts.find(start_marker, from, ignore_case);
        if (start == TextValue::npos) break;
        from = start + start_marker.size();
        // Overlapping items share their end marker: search again only once it lies behind.
        if (end == TextValue::npos || end < from) end = ends.find(end_marker, from, ignore_case);
        if (end == TextValue::npos) break;
        const size_t size = (keep_start_marker ? start_marker.size() : 0) + prefix.size() +
                            (end - from) + suffix.size() + (keep_end_marker ? end_marker.size() : 0);
        if (max_length > 0 && size >= static_cast<size_t>(max_length)) continue;
        total += size;
        if (total > TEXTS_BETWEEN_ALL_LIMIT) break;
        TextValue item;
        item.reserve(size);
        if (keep_start_marker) item += start_marker;
        item.append(prefix).append(text, from, end - from).append(suffix);
        if (keep_end_marker) item += end_marker;
        out.push_back(std::move(item));
    }
    return static_cast<int32_t>(out.size());
}

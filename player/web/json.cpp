// JsonDocument: the value tree, its parser, its writer and path resolution.
//
// Texts are held as UTF-8 inside (a lone surrogate from a \u escape keeps its three-byte form),
// so that ASCII texts and paths need no conversion at all; code page 936 is met only at the
// interface, through the code-page seam.
#include "json.h"

#include "codepage.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------------------------
// Value tree

enum class Kind : std::uint8_t { UNDEFINED, NULL_VALUE, BOOLEAN, NUMBER, TEXT, ARRAY, OBJECT };

// Open-addressed table of member positions, for objects with many members: slot = position + 1.
struct MemberIndex {
    std::vector<std::uint32_t> slots;
};

struct Member;

struct Value {
    Kind kind = Kind::UNDEFINED;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Member> children;  // object members; array elements carry empty names
    std::unique_ptr<MemberIndex> index;

    Value() = default;
    explicit Value(Kind k) : kind(k) {}
    Value(Value&&) = default;
    Value& operator=(Value&&) = default;

    bool has_value() const { return kind != Kind::UNDEFINED && kind != Kind::NULL_VALUE; }
    bool is_container() const { return kind == Kind::ARRAY || kind == Kind::OBJECT; }
};

struct Member {
    std::string name;
    Value value;
};

Value make_text(std::string text)
{
    Value value(Kind::TEXT);
    value.text = std::move(text);
    return value;
}

// The tree never grows deeper than JSON_MAX_DEPTH, which bounds this recursion.
Value clone(const Value& source)
{
    Value copy(source.kind);
    copy.boolean = source.boolean;
    copy.number = source.number;
    copy.text = source.text;
    copy.children.reserve(source.children.size());
    for (const Member& member : source.children)
        copy.children.push_back(Member{member.name, clone(member.value)});
    if (source.index)
        copy.index = std::make_unique<MemberIndex>(*source.index);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Member lookup: a linear scan for small objects, a hash table past a threshold. The seed is
// per process so that a server cannot aim its member names at one chain.

constexpr std::size_t INDEXED_MEMBER_COUNT = 16;

std::uint64_t hash_seed()
{
    static const std::uint64_t seed = [] {
        std::uint64_t value = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        value ^= reinterpret_cast<std::uintptr_t>(&value);
        return value | 1;
    }();
    return seed;
}

std::uint64_t mix(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t hash_name(std::string_view name)
{
    std::uint64_t h = hash_seed() ^ name.size();
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, name.data() + i, 8);
        h = mix(h ^ chunk);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, name.data() + i, name.size() - i);
    return mix(h ^ tail);
}

void index_insert(MemberIndex& index, std::string_view name, std::uint32_t position)
{
    const std::size_t mask = index.slots.size() - 1;
    for (std::size_t slot = hash_name(name) & mask;; slot = (slot + 1) & mask) {
        if (index.slots[slot] == 0) {
            index.slots[slot] = position + 1;
            return;
        }
    }
}

void rebuild_index(Value& object)
{
    if (object.children.size() < INDEXED_MEMBER_COUNT) {
        object.index.reset();
        return;
    }
    std::size_t size = 64;
    while (size < object.children.size() * 2)
        size *= 2;
    if (!object.index)
        object.index = std::make_unique<MemberIndex>();
    object.index->slots.assign(size, 0);
    for (std::size_t i = 0; i < object.children.size(); ++i)
        index_insert(*object.index, object.children[i].name, static_cast<std::uint32_t>(i));
}

Member* find_member(Value& object, std::string_view name)
{
    if (object.index) {
        const auto& slots = object.index->slots;
        const std::size_t mask = slots.size() - 1;
        for (std::size_t slot = hash_name(name) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
            Member& member = object.children[slots[slot] - 1];
            if (member.name == name)
                return &member;
        }
        return nullptr;
    }
    for (Member& member : object.children) {
        if (member.name == name)
            return &member;
    }
    return nullptr;
}

// The member of that name; a new one is added at the end. A repeated name keeps its place.
Value& member_slot(Value& object, std::string_view name)
{
    if (Member* member = find_member(object, name))
        return member->value;
    const auto position = static_cast<std::uint32_t>(object.children.size());
    object.children.push_back(Member{std::string(name), Value()});
    if (object.index && object.children.size() * 2 <= object.index->slots.size())
        index_insert(*object.index, name, position);
    else if (object.children.size() >= INDEXED_MEMBER_COUNT)
        rebuild_index(object);
    return object.children.back().value;
}

void remove_member(Value& object, std::size_t position)
{
    object.children.erase(object.children.begin() + static_cast<std::ptrdiff_t>(position));
    if (object.index)
        rebuild_index(object);
}

// ---------------------------------------------------------------------------------------------
// UTF-8 <-> UTF-16 inside the tree, and code page 936 at the interface

bool is_ascii(std::string_view text)
{
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, text.data() + i, 8);
        if (chunk & 0x8080808080808080ULL)
            return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string utf16_to_utf8(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size() * 3);
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (is_high_surrogate(code) && i + 1 < units.size() && is_low_surrogate(units[i + 1]))
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00u);
        append_utf8(out, code);
    }
    return out;
}

// Decodes one character of the tree's UTF-8 at pos and moves past it. Malformed bytes (the tree
// never holds any) decode as U+FFFD one byte at a time.
std::uint32_t next_code(std::string_view text, std::size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80)
        return lead;
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || lead > 0xF4 || pos + static_cast<std::size_t>(extra) > text.size())
        return 0xFFFD;
    std::uint32_t code = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if ((byte & 0xC0) != 0x80)
            return 0xFFFD;
        code = (code << 6) | (byte & 0x3F);
    }
    pos += static_cast<std::size_t>(extra);
    return code;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string units;
    units.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::uint32_t code = next_code(text, pos);
        if (code >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
    }
    return units;
}

// A text is zero-terminated: whatever follows a zero byte is not part of it.
std::string_view text_of(const TextValue& text)
{
    return std::string_view(text.data(), std::min(text.size(), std::strlen(text.c_str())));
}

// Code page 936 text as the tree's Unicode; ASCII passes through unchanged.
class UnicodeText {
public:
    explicit UnicodeText(const TextValue& text) : view_(text_of(text))
    {
        if (!is_ascii(view_)) {
            storage_ = utf16_to_utf8(to_utf16(view_, CODE_PAGE_GBK));
            view_ = storage_;
        }
    }
    std::string_view view() const { return view_; }
    std::string take() const { return std::string(view_); }

private:
    std::string storage_;
    std::string_view view_;
};

// The tree's Unicode as code page 936; a character the code page lacks becomes its default.
TextValue to_code_page(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    if (is_ascii(text))
        return TextValue(text);
    return from_utf16(utf8_to_utf16(text), CODE_PAGE_GBK);
}

// ---------------------------------------------------------------------------------------------
// Numbers

struct Digits {
    bool negative = false;
    char digits[32] = {};
    int count = 0;
    int exponent = 0;  // of the first digit
};

// The decimal digits and exponent of to_chars' scientific form ("-d.ddde+XX").
Digits scientific_digits(double number, int precision)
{
    char buffer[64];
    const auto result = precision < 0
        ? std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific)
        : std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific,
                        precision);
    Digits out;
    const char* p = buffer;
    const char* end = result.ptr;
    if (p < end && *p == '-') {
        out.negative = true;
        ++p;
    }
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.' && out.count < static_cast<int>(sizeof out.digits))
            out.digits[out.count++] = *p;
    }
    if (p < end)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), end, out.exponent);
    return out;
}

void append_exponent(std::string& out, int exponent, int min_digits)
{
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    out.append(static_cast<std::size_t>(std::max(0, min_digits - static_cast<int>(digits.size()))),
               '0');
    out += digits;
}

double parse_decimal(std::string_view text);

// Rounded to 13 significant digits, as the "%.13g" text of the number reads back.
double round_13(double number)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific, 12);
    return parse_decimal(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// ECMAScript's Number-to-String: the shortest digits that read back, laid out by magnitude.
void append_js_number(std::string& out, double number)
{
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    if (number == 0) {
        out.push_back('0');
        return;
    }
    const Digits d = scientific_digits(number, -1);
    const int k = d.count;
    const int n = d.exponent + 1;
    const std::string_view digits(d.digits, static_cast<std::size_t>(k));
    if (d.negative)
        out.push_back('-');
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out += digits.substr(0, static_cast<std::size_t>(n));
        out.push_back('.');
        out += digits.substr(static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out += digits.substr(1);
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        out += std::to_string(std::abs(n - 1));
    }
}

// ---------------------------------------------------------------------------------------------
// Parser: one value of JSON or JavaScript data-literal syntax over the tree's UTF-8.

enum CharClass : std::uint8_t {
    CHAR_SPACE = 1,        // white space between tokens
    CHAR_NAME = 2,         // letters, digits, "_", "$" and every non-ASCII byte
    CHAR_DIGIT = 4,
    CHAR_TEXT_STOP = 8,    // ends a plain run inside quotes
};

struct CharTable {
    std::uint8_t classes[256] = {};
    constexpr CharTable()
    {
        for (char c : {' ', '\t', '\r', '\n', '\v', '\f'})
            classes[static_cast<unsigned char>(c)] |= CHAR_SPACE;
        for (int c = 0; c < 256; ++c) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            const bool digit = c >= '0' && c <= '9';
            if (letter || digit || c == '_' || c == '$' || c >= 0x80)
                classes[c] |= CHAR_NAME;
            if (digit)
                classes[c] |= CHAR_DIGIT;
        }
        for (char c : {'"', '\'', '\\', '\r', '\n'})
            classes[static_cast<unsigned char>(c)] |= CHAR_TEXT_STOP;
    }
    bool is(char c, CharClass cls) const { return (classes[static_cast<unsigned char>(c)] & cls) != 0; }
};

constexpr CharTable CHARS;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Magnitude of a decimal literal that to_chars found out of range: infinite or zero.
double out_of_range_value(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::size_t pos = negative ? 1 : 0;
    long long magnitude = 0;  // position of the first significant digit relative to the point
    bool seen_point = false, seen_digit = false;
    for (; pos < text.size() && text[pos] != 'e' && text[pos] != 'E'; ++pos) {
        if (text[pos] == '.') {
            seen_point = true;
        } else if (!seen_digit && text[pos] == '0') {
            if (seen_point)
                --magnitude;
        } else {
            seen_digit = true;
            if (!seen_point)
                ++magnitude;
        }
    }
    long long exponent = 0;
    if (pos < text.size()) {
        ++pos;
        const bool exponent_negative = pos < text.size() && text[pos] == '-';
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
            ++pos;
        for (; pos < text.size() && exponent < 1000000000; ++pos)
            exponent = exponent * 10 + (text[pos] - '0');
        if (exponent_negative)
            exponent = -exponent;
    }
    const double value = magnitude + exponent > 0 ? HUGE_VAL : 0.0;
    return negative ? -value : value;
}

// A checked decimal literal: optional "-", digits, fraction, exponent.
double parse_decimal(std::string_view text)
{
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return out_of_range_value(text);
    return value;
}

class Parser {
public:
    explicit Parser(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Exactly one value with nothing but white space and comments around it.
    bool parse_document(Value& out)
    {
        if (!skip_space() || p_ == end_ || !parse_value(out, 0) || !skip_space())
            return false;
        return p_ == end_;
    }

    // A quoted text whose opening quote is at the cursor, as in a path's brackets.
    bool parse_quoted(std::string& out) { return p_ < end_ && parse_string(out); }

    int depth() const { return max_depth_; }
    const char* position() const { return p_; }

private:
    bool skip_space()
    {
        while (p_ < end_) {
            if (CHARS.is(*p_, CHAR_SPACE)) {
                ++p_;
            } else if (*p_ == '/' && end_ - p_ >= 2 && p_[1] == '/') {
                while (p_ < end_ && *p_ != '\n' && *p_ != '\r')
                    ++p_;
            } else if (*p_ == '/' && end_ - p_ >= 2 && p_[1] == '*') {
                const char* close = nullptr;
                for (const char* q = p_ + 2; q + 1 < end_; ++q) {
                    if (q[0] == '*' && q[1] == '/') {
                        close = q;
                        break;
                    }
                }
                if (close == nullptr)
                    return false;
                p_ = close + 2;
            } else {
                return true;
            }
        }
        return true;
    }

    bool take(char c)
    {
        if (!skip_space() || p_ == end_ || *p_ != c)
            return false;
        ++p_;
        return true;
    }

    bool parse_value(Value& out, int depth)
    {
        switch (*p_) {
        case '{':
            return parse_object(out, depth + 1);
        case '[':
            return parse_array(out, depth + 1);
        case '"':
        case '\'':
            out.kind = Kind::TEXT;
            return parse_string(out.text);
        default:
            break;
        }
        if (CHARS.is(*p_, CHAR_DIGIT) || *p_ == '-' || *p_ == '+' || *p_ == '.') {
            out.kind = Kind::NUMBER;
            return parse_number(out.number);
        }
        return parse_word(out);
    }

    bool enter(int depth)
    {
        if (depth > JSON_MAX_DEPTH)
            return false;
        max_depth_ = std::max(max_depth_, depth);
        ++p_;
        return true;
    }

    bool parse_object(Value& out, int depth)
    {
        out.kind = Kind::OBJECT;
        if (!enter(depth) || !skip_space())
            return false;
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        std::string name;
        for (;;) {
            name.clear();
            if (!skip_space() || p_ == end_ || !parse_name(name) || !take(':') || !skip_space() ||
                p_ == end_)
                return false;
            Value& slot = member_slot(out, name);
            slot = Value();
            if (!parse_value(slot, depth) || !skip_space() || p_ == end_)
                return false;
            const char c = *p_++;
            if (c == '}')
                return true;
            if (c != ',')
                return false;
        }
    }

    bool parse_array(Value& out, int depth)
    {
        out.kind = Kind::ARRAY;
        if (!enter(depth) || !skip_space())
            return false;
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!skip_space() || p_ == end_)
                return false;
            out.children.emplace_back();
            if (!parse_value(out.children.back().value, depth) || !skip_space() || p_ == end_)
                return false;
            const char c = *p_++;
            if (c == ']')
                return true;
            if (c != ',')
                return false;
        }
    }

    // A member name: a quoted text, a bare name, or a decimal number whose digits are the name.
    bool parse_name(std::string& out)
    {
        if (*p_ == '"' || *p_ == '\'')
            return parse_string(out);
        if (CHARS.is(*p_, CHAR_DIGIT)) {
            const char* start = p_;
            double ignored;
            if (!parse_number(ignored))
                return false;
            out.assign(start, p_);
            return true;
        }
        const char* start = p_;
        while (p_ < end_ && CHARS.is(*p_, CHAR_NAME))
            ++p_;
        out.assign(start, p_);
        return p_ != start;
    }

    bool parse_word(Value& out)
    {
        const char* start = p_;
        while (p_ < end_ && CHARS.is(*p_, CHAR_NAME))
            ++p_;
        const std::string_view word(start, static_cast<std::size_t>(p_ - start));
        if (word == "true" || word == "false") {
            out.kind = Kind::BOOLEAN;
            out.boolean = word == "true";
            return true;
        }
        if (word == "null") {
            out.kind = Kind::NULL_VALUE;
            return true;
        }
        return false;
    }

    bool parse_hex(int digits, std::uint32_t& out)
    {
        if (end_ - p_ < digits)
            return false;
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const int v = hex_value(*p_++);
            if (v < 0)
                return false;
            out = out * 16 + static_cast<std::uint32_t>(v);
        }
        return true;
    }

    // \uXXXX, joined with a following \uXXXX low surrogate into one character.
    bool parse_unicode_escape(std::string& out)
    {
        std::uint32_t unit;
        if (!parse_hex(4, unit))
            return false;
        if (is_high_surrogate(unit) && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const char* back = p_;
            p_ += 2;
            std::uint32_t low;
            if (parse_hex(4, low) && is_low_surrogate(low)) {
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return true;
            }
            p_ = back;
        }
        append_utf8(out, unit);
        return true;
    }

    bool parse_escape(std::string& out)
    {
        if (p_ == end_)
            return false;
        const char c = *p_++;
        std::uint32_t code;
        switch (c) {
        case 'b': out.push_back('\b'); return true;
        case 'f': out.push_back('\f'); return true;
        case 'n': out.push_back('\n'); return true;
        case 'r': out.push_back('\r'); return true;
        case 't': out.push_back('\t'); return true;
        case 'v': out.push_back('\v'); return true;
        case 'u': return parse_unicode_escape(out);
        case 'x':
            if (!parse_hex(2, code))
                return false;
            append_utf8(out, code);
            return true;
        case '\r':
        case '\n':
            return false;  // a line break inside quotes
        default:
            // Any other character stands for itself; a non-ASCII one is copied as the plain run.
            if (static_cast<unsigned char>(c) >= 0x80)
                --p_;
            else
                out.push_back(c);
            return true;
        }
    }

    bool parse_string(std::string& out)
    {
        const char quote = *p_++;
        for (;;) {
            const char* run = p_;
            while (p_ < end_ && !CHARS.is(*p_, CHAR_TEXT_STOP))
                ++p_;
            out.append(run, p_);
            if (p_ == end_)
                return false;
            const char c = *p_++;
            if (c == quote)
                return true;
            if (c == '\r' || c == '\n')
                return false;
            if (c != '\\')
                out.push_back(c);  // the other quote
            else if (!parse_escape(out))
                return false;
        }
    }

    bool skip_digits()
    {
        const char* start = p_;
        while (p_ < end_ && CHARS.is(*p_, CHAR_DIGIT))
            ++p_;
        return p_ != start;
    }

    // Optional sign, digits with optional fraction (".5" and "5." as in JavaScript), exponent.
    bool parse_number(double& out)
    {
        const char* start = p_;
        const bool plus = *p_ == '+';
        if (*p_ == '+' || *p_ == '-')
            ++p_;
        bool digits = skip_digits();
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            digits = skip_digits() || digits;
        }
        if (!digits)
            return false;
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (!skip_digits())
                return false;
        }
        if (plus)
            ++start;
        out = parse_decimal(std::string_view(start, static_cast<std::size_t>(p_ - start)));
        return true;
    }

    const char* p_;
    const char* end_;
    int max_depth_ = 0;
};

// The value a text holds; false (and out untouched) when it does not parse.
bool parse_unicode(std::string_view text, Value& out, int& depth)
{
    Parser parser(text);
    Value value;
    if (!parser.parse_document(value))
        return false;
    out = std::move(value);
    depth = parser.depth();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Writer: compact JSON text.

bool needs_unicode_escape(std::uint32_t code)
{
    struct Range {
        std::uint32_t first, last;
    };
    static constexpr Range RANGES[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0604},
        {0x070F, 0x070F}, {0x17B4, 0x17B5}, {0x200C, 0x200F}, {0x2028, 0x202F},
        {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFF},
    };
    for (const Range& range : RANGES) {
        if (code >= range.first && code <= range.last)
            return true;
    }
    return false;
}

void append_quoted(std::string& out, std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t run = pos;
        while (pos < text.size()) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7F)
                break;
            ++pos;
        }
        out.append(text.data() + run, pos - run);
        if (pos == text.size())
            break;
        const std::size_t start = pos;
        const std::uint32_t code = next_code(text, pos);
        switch (code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (needs_unicode_escape(code)) {
                out += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4)
                    out.push_back(HEX[(code >> shift) & 0xF]);
            } else {
                out.append(text.data() + start, pos - start);
            }
        }
    }
    out.push_back('"');
}

// Bounded by the tree's depth limit.
void append_json(std::string& out, const Value& value)
{
    switch (value.kind) {
    case Kind::UNDEFINED:
    case Kind::NULL_VALUE:
        out += "null";
        return;
    case Kind::BOOLEAN:
        out += value.boolean ? "true" : "false";
        return;
    case Kind::NUMBER:
        append_js_number(out, value.number);
        return;
    case Kind::TEXT:
        append_quoted(out, value.text);
        return;
    case Kind::ARRAY: {
        out.push_back('[');
        bool first = true;
        for (const Member& element : value.children) {
            if (!first)
                out.push_back(',');
            first = false;
            append_json(out, element.value);
        }
        out.push_back(']');
        return;
    }
    case Kind::OBJECT: {
        out.push_back('{');
        bool first = true;
        for (const Member& member : value.children) {
            if (member.value.kind == Kind::UNDEFINED)
                continue;
            if (!first)
                out.push_back(',');
            first = false;
            append_quoted(out, member.name);
            out.push_back(':');
            append_json(out, member.value);
        }
        out.push_back('}');
        return;
    }
    }
}

// The JSON text of a value; "" when there is none.
std::string json_text(const Value* value)
{
    std::string out;
    if (value != nullptr && value->kind != Kind::UNDEFINED)
        append_json(out, *value);
    return out;
}

// What a value reads as text: texts as they are, numbers in the 13-digit form.
TextValue value_as_text(const Value* value)
{
    if (value == nullptr)
        return TextValue();
    switch (value->kind) {
    case Kind::TEXT:
        return to_code_page(value->text);
    case Kind::NUMBER:
        return number_to_text(value->number);
    case Kind::BOOLEAN:
        return value->boolean ? "true" : "false";
    case Kind::ARRAY:
    case Kind::OBJECT:
        return to_code_page(json_text(value));
    default:
        return TextValue();
    }
}

// ---------------------------------------------------------------------------------------------
// Paths

// How a caller's path joins the root (see the operations in json.h).
enum class Join {
    BRACKET,        // "[..." follows the root directly, anything else follows a "."
    DOT,            // always follows a "."
    EMPTY,          // "" is the root itself, anything else follows a "."
    EMPTY_BRACKET,  // "" is the root itself, otherwise as BRACKET
};

struct PathStep {
    enum { NAME, QUOTED, INDEX } kind = NAME;
    std::string_view name;  // for an index: its canonical decimal text
    std::uint64_t index = 0;
};

// JavaScript keys up to this are array indices; larger numbers name plain properties.
constexpr std::uint64_t MAX_ARRAY_INDEX = 0xFFFFFFFEull;
// A write may extend an array by at most this many elements.
constexpr std::uint64_t MAX_ARRAY_GROWTH = 1u << 20;

// Reads the steps of a joined path one at a time.
class PathCursor {
public:
    PathCursor(std::string_view path, Join join) : path_(path)
    {
        const bool empty_is_root = join == Join::EMPTY || join == Join::EMPTY_BRACKET;
        const bool bracket_direct = join == Join::BRACKET || join == Join::EMPTY_BRACKET;
        root_only_ = empty_is_root && path.empty();
        implied_dot_ = !(bracket_direct && !path.empty() && path[0] == '[');
    }

    bool done() const { return root_only_ || (pos_ == path_.size() && !implied_dot_); }

    // False when the rest of the path does not read as a step.
    bool next(PathStep& step)
    {
        if (implied_dot_) {
            implied_dot_ = false;
            return read_name(step);
        }
        if (pos_ >= path_.size())
            return false;
        const char c = path_[pos_++];
        if (c == '.')
            return read_name(step);
        if (c == '[')
            return read_bracket(step);
        return false;
    }

private:
    bool read_name(PathStep& step)
    {
        const std::size_t start = pos_;
        while (pos_ < path_.size() && CHARS.is(path_[pos_], CHAR_NAME))
            ++pos_;
        step.kind = PathStep::NAME;
        step.name = path_.substr(start, pos_ - start);
        return pos_ != start;
    }

    bool read_bracket(PathStep& step)
    {
        if (pos_ < path_.size() && (path_[pos_] == '"' || path_[pos_] == '\'')) {
            Parser parser(path_.substr(pos_));
            scratch_.clear();
            if (!parser.parse_quoted(scratch_))
                return false;
            pos_ += static_cast<std::size_t>(parser.position() - (path_.data() + pos_));
            step.kind = PathStep::QUOTED;
            step.name = scratch_;
        } else {
            const std::size_t start = pos_;
            while (pos_ < path_.size() && CHARS.is(path_[pos_], CHAR_DIGIT))
                ++pos_;
            if (pos_ == start)
                return false;
            std::size_t first = start;
            while (first + 1 < pos_ && path_[first] == '0')
                ++first;
            step.kind = PathStep::INDEX;
            step.name = path_.substr(first, pos_ - first);
            step.index = 0;
            for (char c : step.name)
                step.index = std::min<std::uint64_t>(step.index * 10 + static_cast<unsigned>(c - '0'),
                                                     MAX_ARRAY_INDEX + 1);
        }
        if (pos_ >= path_.size() || path_[pos_] != ']')
            return false;
        ++pos_;
        return true;
    }

    std::string_view path_;
    std::size_t pos_ = 0;
    bool root_only_ = false;
    bool implied_dot_ = true;
    std::string scratch_;
};

// The array index a step names, if it names one.
bool element_index(const PathStep& step, std::uint64_t& index)
{
    if (step.kind == PathStep::INDEX) {
        index = step.index;
        return index <= MAX_ARRAY_INDEX;
    }
    if (step.kind != PathStep::QUOTED || step.name.empty() || step.name.size() > 10)
        return false;
    if (step.name.size() > 1 && step.name[0] == '0')
        return false;
    index = 0;
    for (char c : step.name) {
        if (!CHARS.is(c, CHAR_DIGIT))
            return false;
        index = index * 10 + static_cast<unsigned>(c - '0');
    }
    return index <= MAX_ARRAY_INDEX;
}

// Grows an array to size elements; the gap reads as null.
void extend_array(Value& array, std::size_t size)
{
    while (array.children.size() < size)
        array.children.push_back(Member{std::string(), Value(Kind::NULL_VALUE)});
}

// One step down; nullptr when it gives no value.
Value* step_into(Value& value, const PathStep& step)
{
    if (value.kind == Kind::OBJECT) {
        Member* member = find_member(value, step.name);
        return member ? &member->value : nullptr;
    }
    std::uint64_t index;
    if (value.kind == Kind::ARRAY && element_index(step, index) && index < value.children.size())
        return &value.children[index].value;
    return nullptr;
}

struct Found {
    Value* value = nullptr;  // nullptr: absent
    bool blocked = false;    // the path cannot be followed
};

Found resolve(Value& root, std::string_view path, Join join)
{
    PathCursor cursor(path, join);
    Found found{&root, false};
    PathStep step;
    while (!cursor.done()) {
        if (found.value == nullptr || !found.value->has_value() || !cursor.next(step))
            return Found{nullptr, true};
        found.value = step_into(*found.value, step);
    }
    return found;
}

// The slot a write at the path stores into, created when missing; nullptr when the write
// cannot be carried out. depth receives the number of steps below the root.
Value* write_slot(Value& root, std::string_view path, Join join, int& depth)
{
    PathCursor cursor(path, join);
    Value* value = &root;
    PathStep step;
    depth = 0;
    while (!cursor.done()) {
        if (!value->has_value() || !cursor.next(step))
            return nullptr;
        ++depth;
        if (!cursor.done()) {
            value = step_into(*value, step);
            if (value == nullptr)
                return nullptr;
            continue;
        }
        if (value->kind == Kind::OBJECT)
            return &member_slot(*value, step.name);
        std::uint64_t index;
        if (value->kind != Kind::ARRAY || !element_index(step, index) ||
            index >= value->children.size() + MAX_ARRAY_GROWTH)
            return nullptr;
        extend_array(*value, static_cast<std::size_t>(index) + 1);
        return &value->children[static_cast<std::size_t>(index)].value;
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// JsonDocument

struct JsonTree {
    Value root{Kind::OBJECT};
    bool backslash_marker = true;
};

namespace {

// The value a write stores: a text, or the parse of a JSON value. Empty: nothing to store.
struct Operand {
    bool valid = false;
    Value value;
    int depth = 0;
};

Operand text_operand(const TextValue& text)
{
    Operand operand;
    operand.valid = true;
    operand.value = make_text(UnicodeText(text).take());
    return operand;
}

Operand parsed_operand(const TextValue& text)
{
    Operand operand;
    operand.valid = parse_unicode(UnicodeText(text).view(), operand.value, operand.depth);
    return operand;
}

// Stores the operand at the path when the path can be followed and the tree stays within depth.
void store(Value& root, std::string_view path, Join join, Operand&& operand)
{
    if (!operand.valid)
        return;
    int depth = 0;
    Value* slot = write_slot(root, path, join, depth);
    if (slot != nullptr && depth + operand.depth <= JSON_MAX_DEPTH)
        *slot = std::move(operand.value);
}

std::string decimal_text(std::int64_t number) { return std::to_string(number); }

// The element of an array by index, or the member of an object named by the index's text.
Value* element_of(Value* container, std::int64_t index)
{
    if (container == nullptr)
        return nullptr;
    if (container->kind == Kind::ARRAY) {
        if (index < 0 || static_cast<std::uint64_t>(index) >= container->children.size())
            return nullptr;
        return &container->children[static_cast<std::size_t>(index)].value;
    }
    if (container->kind == Kind::OBJECT) {
        Member* member = find_member(*container, decimal_text(index));
        return member ? &member->value : nullptr;
    }
    return nullptr;
}

}  // namespace

JsonDocument::JsonDocument(bool backslash_marker) : tree_(std::make_shared<JsonTree>())
{
    tree_->backslash_marker = backslash_marker;
}

JsonDocument::~JsonDocument() = default;

bool JsonDocument::parse(const TextValue& text)
{
    Value& root = tree_->root;
    root = Value(Kind::NULL_VALUE);
    const UnicodeText unicode(text);
    if (unicode.view().empty()) {
        root = Value();
        return false;
    }
    int depth = 0;
    parse_unicode(unicode.view(), root, depth);
    return root.has_value();
}

TextValue JsonDocument::to_text() const
{
    std::string text = json_text(&tree_->root);
    if (tree_->backslash_marker) {
        static constexpr std::string_view MARKER = "\xE2\x90\x80";  // U+2400
        std::size_t out = 0;
        for (std::size_t in = 0; in < text.size();) {
            if (text.compare(in, MARKER.size(), MARKER) == 0) {
                text[out++] = '\\';
                in += MARKER.size();
            } else {
                text[out++] = text[in++];
            }
        }
        text.resize(out);
    }
    return to_code_page(text);
}

void JsonDocument::set_text(const TextValue& path, const TextValue& value, bool value_is_json)
{
    Operand operand;
    if (value_is_json) {
        operand = parsed_operand(value.empty() ? TextValue("{}") : value);
    } else {
        const UnicodeText unicode(value);
        std::string text;
        for (char c : unicode.view()) {
            if (c == '\\')
                text += "\xE2\x90\x80";
            else
                text.push_back(c);
        }
        operand.valid = true;
        operand.value = make_text(std::move(text));
    }
    store(tree_->root, UnicodeText(path).view(), Join::BRACKET, std::move(operand));
}

void JsonDocument::set_value(const TextValue& path, const TextValue& value)
{
    Operand operand;
    if (text_of(value).empty())
        operand.valid = true;  // a member without value
    else
        operand = parsed_operand(value);
    store(tree_->root, UnicodeText(path).view(), Join::DOT, std::move(operand));
}

void JsonDocument::set_number(const TextValue& path, double number)
{
    if (!std::isfinite(number))
        return;
    Operand operand;
    operand.valid = true;
    operand.value = Value(Kind::NUMBER);
    operand.value.number = round_13(number);
    store(tree_->root, UnicodeText(path).view(), Join::DOT, std::move(operand));
}

double JsonDocument::get_number(const TextValue& path) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::DOT);
    return found.value && found.value->kind == Kind::NUMBER ? found.value->number : 0;
}

TextValue JsonDocument::get_json(const TextValue& path) const
{
    return to_code_page(json_text(resolve(tree_->root, UnicodeText(path).view(), Join::DOT).value));
}

TextValue JsonDocument::get_text(const TextValue& path, bool as_json) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::BRACKET);
    return as_json ? to_code_page(json_text(found.value)) : value_as_text(found.value);
}

JsonDocument JsonDocument::get_object(const TextValue& path) const
{
    JsonDocument document(tree_->backslash_marker);
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::BRACKET);
    document.tree_->root = found.value ? clone(*found.value) : Value();
    return document;
}

std::int32_t JsonDocument::member_count(const TextValue& path) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY_BRACKET);
    if (found.value == nullptr || !found.value->is_container())
        return 0;
    return static_cast<std::int32_t>(std::min<std::size_t>(found.value->children.size(), INT32_MAX));
}

void JsonDocument::array_push(const TextValue& value, const TextValue& path, bool raw)
{
    Operand operand;
    if (!raw)
        operand = text_operand(value);
    else if (!text_of(value).empty())
        operand = parsed_operand(value);
    if (raw && !text_of(value).empty() && !operand.valid)
        return;  // a raw value that does not parse changes nothing, not even the array
    int depth = 0;
    Value* slot = write_slot(tree_->root, UnicodeText(path).view(), Join::EMPTY, depth);
    if (slot == nullptr || depth + 1 + operand.depth > JSON_MAX_DEPTH)
        return;
    if (slot->kind != Kind::ARRAY)
        *slot = Value(Kind::ARRAY);
    if (operand.valid)
        slot->children.push_back(Member{std::string(), std::move(operand.value)});
}

JsonDocument JsonDocument::get_element(std::int32_t index, const TextValue& path) const
{
    JsonDocument document(tree_->backslash_marker);
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY);
    const Value* element = element_of(found.value, index);
    document.tree_->root = element ? clone(*element) : Value();
    return document;
}

TextValue JsonDocument::get_element_text(std::int32_t index, const TextValue& path,
                                         bool as_json) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY);
    const Value* element = element_of(found.value, index);
    return as_json ? to_code_page(json_text(element)) : value_as_text(element);
}

void JsonDocument::set_element(std::int32_t index, const TextValue& value, bool raw)
{
    Operand operand = raw ? (text_of(value).empty() ? Operand() : parsed_operand(value))
                          : text_operand(value);
    Value& root = tree_->root;
    if (!operand.valid || 1 + operand.depth > JSON_MAX_DEPTH)
        return;
    if (root.kind == Kind::OBJECT) {
        member_slot(root, decimal_text(index)) = std::move(operand.value);
    } else if (root.kind == Kind::ARRAY && index >= 0 &&
               static_cast<std::uint64_t>(index) < root.children.size() + MAX_ARRAY_GROWTH) {
        extend_array(root, static_cast<std::size_t>(index) + 1);
        root.children[static_cast<std::size_t>(index)].value = std::move(operand.value);
    }
}

void JsonDocument::remove_element(std::int32_t index)
{
    Value& root = tree_->root;
    if (root.kind != Kind::ARRAY)
        return;
    const auto size = static_cast<std::int64_t>(root.children.size());
    const std::int64_t position = index < 0 ? size + index : index;
    if (position < 0 || position >= size)
        return;
    root.children.erase(root.children.begin() + static_cast<std::ptrdiff_t>(position));
}

void JsonDocument::remove_path_element(const TextValue& path)
{
    // name[index]: the name is what comes before the first "[", the index what lies between it
    // and the next "]". Searched in Unicode, so a trail byte of a two-byte character never counts.
    const UnicodeText unicode(path);
    const std::string_view text = unicode.view();
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos)
        return;
    const std::size_t close = text.find(']', open + 1);
    if (close == std::string_view::npos || close == open + 1)
        return;
    const std::string_view name = text.substr(0, open);
    const std::string_view index_text = text.substr(open + 1, close - open - 1);
    Value* array = resolve(tree_->root, name, Join::BRACKET).value;
    if (array == nullptr || array->kind != Kind::ARRAY)
        return;
    std::int32_t index = 0;
    const char* end = index_text.data() + index_text.size();
    const auto parsed = std::from_chars(index_text.data(), end, index);
    if (parsed.ec != std::errc() || parsed.ptr != end)
        return;
    const auto size = static_cast<std::int64_t>(array->children.size());
    const std::int64_t position = index < 0 ? size + index : index;
    if (position < 0 || position >= size)
        return;
    array->children.erase(array->children.begin() + static_cast<std::ptrdiff_t>(position));
}

void JsonDocument::delete_property(const TextValue& path)
{
    const UnicodeText unicode(path);
    PathCursor cursor(unicode.view(), Join::BRACKET);
    Value* parent = &tree_->root;
    PathStep step;
    while (!cursor.done()) {
        if (!parent->has_value() || !cursor.next(step))
            return;
        if (cursor.done())
            break;
        parent = step_into(*parent, step);
        if (parent == nullptr)
            return;
    }
    if (parent->kind == Kind::OBJECT) {
        if (Member* member = find_member(*parent, step.name))
            remove_member(*parent, static_cast<std::size_t>(member - parent->children.data()));
        return;
    }
    if (Value* element = step_into(*parent, step))
        *element = Value(Kind::NULL_VALUE);
}

void JsonDocument::reset(int type)
{
    if (type == JSON_NULL || type == JSON_OBJECT)
        tree_->root = Value(Kind::OBJECT);
    else if (type == JSON_ARRAY)
        tree_->root = Value(Kind::ARRAY);
}

bool JsonDocument::set_root(const TextValue& value, bool raw)
{
    Operand operand = raw ? (text_of(value).empty() ? Operand() : parsed_operand(value))
                          : text_operand(value);
    if (!operand.valid)
        return false;
    Value& root = tree_->root;
    root = std::move(operand.value);
    return (root.kind == Kind::BOOLEAN && root.boolean) ||
           (root.kind == Kind::NUMBER && root.number != 0);
}

bool JsonDocument::has_property(const TextValue& path) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::DOT);
    return found.value != nullptr && found.value->has_value();
}

std::int32_t JsonDocument::member_names(std::vector<TextValue>& names, const TextValue& path) const
{
    names.clear();
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY_BRACKET);
    if (found.value == nullptr || !found.value->is_container())
        return 0;
    const bool array = found.value->kind == Kind::ARRAY;
    names.reserve(found.value->children.size());
    for (std::size_t i = 0; i < found.value->children.size(); ++i)
        names.push_back(array ? decimal_text(static_cast<std::int64_t>(i))
                              : to_code_page(found.value->children[i].name));
    return static_cast<std::int32_t>(std::min<std::size_t>(names.size(), INT32_MAX));
}

JsonType JsonDocument::type_of(const TextValue& path) const
{
    const Found found = resolve(tree_->root, UnicodeText(path).view(), Join::EMPTY);
    if (found.blocked)
        return JSON_OTHER;
    if (found.value == nullptr)
        return JSON_NULL;
    static constexpr JsonType TYPES[] = {JSON_NULL,   JSON_NULL,   JSON_BOOLEAN, JSON_NUMBER,
                                         JSON_STRING, JSON_ARRAY,  JSON_OBJECT};
    return TYPES[static_cast<int>(found.value->kind)];
}

void JsonDocument::clear() { tree_->root = Value(Kind::OBJECT); }

TextValue number_to_text(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number < 0 ? "-Infinity" : "Infinity";
    const Digits d = scientific_digits(number, 12);
    std::string digits(d.digits, static_cast<std::size_t>(d.count));
    std::string out = d.negative ? "-" : "";
    const int exponent = d.exponent;
    if (exponent < -4 || exponent >= 13) {
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        append_exponent(out, exponent, 3);
        return out;
    }
    // Fixed form with 12 - exponent decimals, trailing zeros dropped.
    std::string whole, fraction;
    if (exponent >= 0) {
        whole = digits.substr(0, static_cast<std::size_t>(exponent) + 1);
        fraction = digits.substr(static_cast<std::size_t>(exponent) + 1);
    } else {
        whole = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    out += whole;
    if (!fraction.empty())
        out += "." + fraction;
    return out;
}

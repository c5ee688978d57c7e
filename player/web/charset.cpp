// Charset conversions and encodings; see charset.h. Portable: code pages go through the
// codepage.h seam, so the native sanitizer and fuzzer builds run the same code.
#include "charset.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "text.h"

namespace {

// Windows numbers UTF-16LE as code page 1200; the code-page calls do not take it, so the
// charset routines read and write it themselves.
constexpr unsigned CODE_PAGE_UTF16LE = 1200;

// The stream object marks the text it writes in these charsets; skip is how callers drop it.
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_BYTE_ORDER_MARK = "\xFF\xFE";

struct Charset {
    std::string_view name;  // lower case; names are compared ignoring ASCII case
    unsigned code_page;
    std::string_view byte_order_mark;
};

constexpr Charset CHARSETS[] = {
    {"utf-8", CODE_PAGE_UTF8, UTF8_BYTE_ORDER_MARK},
    {"gbk", CODE_PAGE_GBK, {}},
    {"gb2312", CODE_PAGE_GBK, {}},
    {"cp936", CODE_PAGE_GBK, {}},
    {"unicode", CODE_PAGE_UTF16LE, UTF16LE_BYTE_ORDER_MARK},
    {"utf-16", CODE_PAGE_UTF16LE, UTF16LE_BYTE_ORDER_MARK},
    {"us-ascii", 20127, {}},
    {"iso-8859-1", 28591, {}},
    {"windows-1252", 1252, {}},
};

constexpr std::string_view DEFAULT_SOURCE_CHARSET = "utf-8";
constexpr std::string_view DEFAULT_TARGET_CHARSET = "gbk";

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    }
    return true;
}

const Charset* find_charset(const TextValue& name, std::string_view default_name) {
    const std::string_view wanted = name.empty() ? default_name : std::string_view(name);
    for (const auto& charset : CHARSETS) {
        if (same_name(charset.name, wanted)) return &charset;
    }
    return nullptr;
}

std::string_view as_chars(const ByteArray& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

ByteArray as_bytes(std::string_view chars) { return ByteArray(chars.begin(), chars.end()); }

// The text up to its first zero, as a zero-terminated text would read.
std::string_view up_to_zero(std::string_view text) { return text.substr(0, text.find('\0')); }
std::u16string_view up_to_zero(std::u16string_view units) {
    return units.substr(0, units.find(u'\0'));
}

std::u16string units_from_le_bytes(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                         static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

std::string le_bytes_from_units(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::u16string decode_charset(std::string_view bytes, const Charset& charset) {
    if (!charset.byte_order_mark.empty() && bytes.substr(0, charset.byte_order_mark.size()) ==
                                                charset.byte_order_mark) {
        bytes.remove_prefix(charset.byte_order_mark.size());
    }
    if (charset.code_page == CODE_PAGE_UTF16LE) return units_from_le_bytes(bytes);
    return to_utf16(bytes, charset.code_page);
}

std::string encode_charset(std::u16string_view units, const Charset& charset) {
    std::string bytes(charset.byte_order_mark);
    if (charset.code_page == CODE_PAGE_UTF16LE) return bytes + le_bytes_from_units(units);
    return bytes + from_utf16(units, charset.code_page);
}

// UTF-16 as a program text: code page 936, ending at the first zero character.
TextValue units_to_text(std::u16string_view units) {
    return from_utf16(up_to_zero(units), CODE_PAGE_GBK);
}

int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    return -1;
}

// The value of `count` hexadecimal digits at `at` of a byte text or UTF-16 text, or -1 when
// there are not that many.
template <typename Text>
long hex_digits_at(const Text& text, size_t at, size_t count) {
    using Unit = std::make_unsigned_t<typename Text::value_type>;
    if (at > text.size() || text.size() - at < count) return -1;
    long value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = hex_value(static_cast<Unit>(text[at + i]));
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

bool is_utf8_text(const ByteArray& bytes) {
    if (bytes.empty()) return false;
    if (as_chars(bytes).substr(0, UTF8_BYTE_ORDER_MARK.size()) == UTF8_BYTE_ORDER_MARK) {
        return true;
    }
    const auto continuations = [&](size_t at, size_t count) {
        if (bytes.size() - at < count) return false;
        for (size_t i = 0; i < count; ++i) {
            if ((bytes[at + i] & 0xC0) != 0x80) return false;
        }
        return true;
    };
    size_t at = 0;
    while (at < bytes.size()) {
        const uint8_t lead = bytes[at];
        if (lead < 0x80) {
            ++at;
        } else if ((lead & 0xE0) == 0xC0 && continuations(at + 1, 1)) {
            at += 2;  // a two-byte sequence decides nothing
        } else if ((lead & 0xF0) == 0xE0) {
            return continuations(at + 1, 2);
        } else if ((lead & 0xF8) == 0xF0) {
            return continuations(at + 1, 3);
        } else {
            return false;
        }
    }
    return false;
}

TextValue percent_decode(const TextValue& text, bool from_utf8) {
    TextValue decoded;
    decoded.reserve(text.size());
    for (size_t at = 0; at < text.size(); ++at) {
        const long value = text[at] == '%' ? hex_digits_at(text, at + 1, 2) : -1;
        if (value < 0) {
            decoded.push_back(text[at]);
        } else {
            decoded.push_back(static_cast<char>(value));
            at += 2;
        }
    }
    return from_utf8 ? utf8_to_ansi(decoded) : decoded;
}

// The same as utf8_to_wide followed by wide_to_codepage (a text without zero bytes decodes to
// no zero unit), without their byte-array copies: pages pass through here whole.
TextValue utf8_to_ansi(const TextValue& utf8) {
    return recode_text(up_to_zero(utf8), CODE_PAGE_UTF8, CODE_PAGE_GBK);
}

ByteArray utf8_to_wide(const TextValue& text, unsigned code_page) {
    std::u16string units = to_utf16(up_to_zero(text), code_page);
    units.push_back(u'\0');
    return as_bytes(le_bytes_from_units(units));
}

TextValue wide_to_codepage(const ByteArray& wide, unsigned code_page) {
    return from_utf16(up_to_zero(units_from_le_bytes(as_chars(wide))), code_page);
}

namespace {

// js_unescape protects CR LF and the apostrophe while the text is read as a single-quoted
// script string, and puts them back afterwards.
const TextValue CR_LF = "\r\n";
const TextValue LINE_BREAK_MARK = "{$}";
const TextValue APOSTROPHE = "'";
const TextValue APOSTROPHE_MARK = "\xA1\xAF";  // "’" in code page 936

bool is_line_terminator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u'\x2028' || c == u'\x2029';
}

// The character a backslash followed by `c` stands for, for the single-letter escapes.
Optional<char16_t> single_escape(char16_t c) {
    struct Escape {
        char16_t letter;
        char16_t value;
    };
    static constexpr Escape ESCAPES[] = {{u'b', u'\b'}, {u'f', u'\f'}, {u'n', u'\n'},
                                         {u'r', u'\r'}, {u't', u'\t'}, {u'v', u'\v'}};
    for (const auto& escape : ESCAPES) {
        if (escape.letter == c) return escape.value;
    }
    return {};
}

bool is_octal_digit(char16_t c) { return c >= u'0' && c <= u'7'; }

// A legacy octal escape at `at` (just after the backslash): up to three digits when the first
// is 0-3, up to two when it is 4-7, so the value stays at most 255. Advances `at` past it.
char16_t octal_escape(const std::u16string& body, size_t& at) {
    const size_t most = body[at] <= u'3' ? 3 : 2;
    unsigned value = 0;
    for (size_t taken = 0; taken < most && at < body.size() && is_octal_digit(body[at]); ++taken) {
        value = value * 8 + (body[at++] - u'0');
    }
    return static_cast<char16_t>(value);
}

// Reads `body` as the inside of a single-quoted script string literal; nothing when it is not
// one (a line terminator, or a backslash at its very end).
Optional<std::u16string> decode_string_body(const std::u16string& body) {
    std::u16string decoded;
    decoded.reserve(body.size());
    size_t at = 0;
    while (at < body.size()) {
        const char16_t c = body[at++];
        if (is_line_terminator(c)) return {};
        if (c != u'\\') {
            decoded.push_back(c);
            continue;
        }
        if (at == body.size() || is_line_terminator(body[at])) return {};
        const char16_t e = body[at];
        if (const auto value = single_escape(e)) {
            decoded.push_back(*value);
            ++at;
        } else if (is_octal_digit(e)) {
            decoded.push_back(octal_escape(body, at));
        } else if (const long code = e == u'x' ? hex_digits_at(body, at + 1, 2) : -1; code >= 0) {
            decoded.push_back(static_cast<char16_t>(code));
            at += 3;
        } else {
            decoded.push_back(e);  // any other character stands for itself: \/ \" \\ \'
            ++at;
        }
    }
    return decoded;
}

// The script unescape function: "%uXXXX" and "%XX"; every other character, "%" included,
// stays.
std::u16string script_unescape(const std::u16string& text) {
    std::u16string result;
    result.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        long code = -1;
        size_t length = 1;
        if (text[at] == u'%') {
            if (at + 1 < text.size() && text[at + 1] == u'u') {
                code = hex_digits_at(text, at + 2, 4);
                length = 6;
            }
            if (code < 0) {
                code = hex_digits_at(text, at + 1, 2);
                length = 3;
            }
        }
        if (code < 0) {
            result.push_back(text[at]);
            length = 1;
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
        at += length;
    }
    return result;
}

}  // namespace

TextValue js_unescape(const TextValue& text) {
    // A backslash or "u" may be the second byte of a two-byte character; the text routines
    // never match there, and the script string is read in UTF-16, where it is no backslash.
    TextValue prepared = replace_text_pairs(text, {}, 1, true, CR_LF, LINE_BREAK_MARK, "\\u", "%u",
                                            APOSTROPHE, APOSTROPHE_MARK);
    if (!prepared.empty() && prepared[0] == '\r') prepared.erase(0, 1);

    const std::u16string body = to_utf16(up_to_zero(prepared), CODE_PAGE_GBK);
    TextValue result;
    if (const auto decoded = decode_string_body(body)) {
        result = units_to_text(script_unescape(*decoded));
    }
    if (result.empty()) {
        // Not a valid string body, or nothing came of it: the prepared text as it stands.
        result = units_to_text(body);
    }
    return replace_text_pairs(result, {}, 1, true, APOSTROPHE_MARK, APOSTROPHE, LINE_BREAK_MARK,
                              CR_LF);
}

TextValue unicode_bytes_to_text(const ByteArray& bytes) {
    std::string_view chars = as_chars(bytes);
    if (chars.substr(0, UTF16LE_BYTE_ORDER_MARK.size()) == UTF16LE_BYTE_ORDER_MARK) {
        chars.remove_prefix(UTF16LE_BYTE_ORDER_MARK.size());
    }
    return units_to_text(units_from_le_bytes(chars));
}

ByteArray convert_charset(const ByteArray& bytes, const TextValue& source_charset,
                          const TextValue& target_charset, Optional<size_t> skip) {
    const Charset* source = find_charset(source_charset, DEFAULT_SOURCE_CHARSET);
    const Charset* target = find_charset(target_charset, DEFAULT_TARGET_CHARSET);
    if (source == nullptr || target == nullptr) return {};
    // The text is held in code page 936 between reading and writing, like every program text.
    const TextValue text = units_to_text(decode_charset(as_chars(bytes), *source));
    const std::string converted = encode_charset(to_utf16(text, CODE_PAGE_GBK), *target);
    const size_t offset = skip.value_or(0);
    if (offset > converted.size()) return {};
    return as_bytes(std::string_view(converted).substr(offset));
}

TextValue base64_encode(const ByteArray& bytes) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    TextValue text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - at);
        uint32_t group = static_cast<uint32_t>(bytes[at]) << 16;
        if (count > 1) group |= static_cast<uint32_t>(bytes[at + 1]) << 8;
        if (count > 2) group |= bytes[at + 2];
        for (size_t i = 0; i < 4; ++i) {
            text.push_back(i <= count ? ALPHABET[(group >> (18 - 6 * i)) & 0x3F] : '=');
        }
    }
    return text;
}

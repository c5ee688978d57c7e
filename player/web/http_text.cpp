/*
 * Turns request and response text into the pieces the HTTP routines need: method names, time-outs
 * in milliseconds, header lines, URL host, port and path, cookie lists and the status line.
 * Request headers are one text of lines joined by CR LF; they are tidied (normalise_header_names),
 * completed (add_missing_*_default_headers) and, for the COM routine, folded into one field per
 * name by request_header_fields. Response header text is searched line by line through
 * response_header_values, which collect_response_cookies and announces_length_beyond build on.
 * Both cookie merges keep the new items first and share merge_cookie_items. Several helpers treat
 * a high byte as the first of a two-byte character.
 */
#include "player/web/http_text.h"

#include <array>
#include <unordered_set>

#include "player/web/charset.h"
#include "player/web/text.h"

namespace {

constexpr char CRLF[] = "\r\n";
constexpr char ITEM_SEPARATOR[] = "; ";

// Indexed by HttpMethod; normalise_method maps any value outside 0 to 7 to 0, so method_name only
// ever reads an element of this array and falls back to "GET".
constexpr std::array<const char*, 8> METHOD_NAMES = {
    "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};

// ascii_lower skips the byte after any byte of 0x80 or above, so the second byte of a two-byte
// character is never lower-cased even when it lies in 'A' to 'Z'.
bool is_lead_byte(unsigned char byte) {
    return byte >= 0x80;
}

bool is_ascii_lower(unsigned char byte) {
    return byte >= 'a' && byte <= 'z';
}

// Lower-cases ASCII letters; the second byte of a two-byte character is left alone.
TextValue ascii_lower(const TextValue& text) {
    TextValue result = text;
    for (size_t i = 0; i < result.size(); ++i) {
        const auto byte = static_cast<unsigned char>(result[i]);
        if (is_lead_byte(byte)) {
            ++i;
        } else if (byte >= 'A' && byte <= 'Z') {
            result[i] = static_cast<char>(byte + ('a' - 'A'));
        }
    }
    return result;
}

TextValue trim_spaces(const TextValue& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == TextValue::npos) return {};
    // Only ASCII spaces are removed, not tabs: "  a b " gives first 2 and last 4, so substr(2, 3)
    // is "a b".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool contains_ignoring_case(const TextValue& text, const TextValue& needle) {
    // find_text gives a 1-based position, so anything above 0 means the needle is there; the last
    // argument asks for ASCII case to be ignored.
    return find_text(text, needle, 1, true) > 0;
}

bool starts_with(const TextValue& text, const TextValue& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const TextValue& text, const TextValue& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Splits at every exact occurrence of the separator.
std::vector<TextValue> split_text(const TextValue& text, const TextValue& separator,
                                  bool keep_empty) {
    std::vector<TextValue> items;
    size_t from = 0;
    // The test is <= so that text ending in a separator yields a final empty item, kept only with
    // keep_empty: "a\r\n\r\nb" split at CR LF without it gives "a" and "b".
    while (from <= text.size()) {
        size_t at = text.find(separator, from);
        if (at == TextValue::npos) at = text.size();
        if (keep_empty || at > from) items.push_back(text.substr(from, at - from));
        // After the last item, at is the text's size, so from passes it and the loop ends.
        from = at + separator.size();
    }
    return items;
}

TextValue join_items(const std::vector<TextValue>& items, const TextValue& separator) {
    TextValue result;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) result += separator;
        result += items[i];
    }
    return result;
}

// Trimmed of spaces and, when it ends with ";", given a space so that it splits at "; ".
TextValue tidy_cookie_list(const TextValue& list) {
    TextValue tidy = trim_spaces(list);
    // "a=1; b=2;" becomes "a=1; b=2; ", which splits at "; " into "a=1", "b=2" and an empty item
    // that is dropped; without the space the last item would be "b=2;".
    if (ends_with(tidy, ";")) tidy += ' ';
    return tidy;
}

// Only the first letter of each "-"-separated part of a header name changes. A "-" is never
// the second byte of a code page 936 character, so the byte after it starts a character.
TextValue capitalise_header_name(const TextValue& name) {
    TextValue result = name;
    for (size_t i = 0; i < result.size(); ++i) {
        const auto byte = static_cast<unsigned char>(result[i]);
        // Letters after the first of a part stay as they are: "x-my-header" becomes "X-My-Header",
        // and "CONTENT-type" becomes "CONTENT-Type".
        const bool part_start = i == 0 || result[i - 1] == '-';
        if (part_start && is_ascii_lower(byte)) result[i] = static_cast<char>(byte - ('a' - 'A'));
    }
    return result;
}

TextValue host_between_scheme_and_slash(const TextValue& lowered_url) {
    if (starts_with(lowered_url, "https://")) return text_between(lowered_url, "https://", "/");
    const TextValue with_scheme =
        find_text(lowered_url, "http://") > 0 ? lowered_url : "http://" + lowered_url;
    return text_between(with_scheme, "http://", "/");
}

TextValue last_two_labels(const TextValue& host) {
    const std::vector<TextValue> labels = split_text(host, ".", true);
    if (labels.size() < 2) return host;
    return labels[labels.size() - 2] + "." + labels.back();
}

// The decimal number at the start of the text; digits beyond the range of a port saturate.
int32_t leading_number(const TextValue& text) {
    int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        // Once above 99999 the value stays 999999, so a long run of digits cannot overflow
        // int32_t; "8080abc" gives 8080.
        value = value > 99999 ? 999999 : value * 10 + (c - '0');
    }
    return value;
}

// Where the host search of url_path begins: after the scheme, so that a host such as "t" is
// not found inside "http://".
int32_t host_search_start(const TextValue& url) {
    for (const TextValue scheme : {"https://", "http://"}) {
        if (find_text(url, scheme, 1, true) == 1) return static_cast<int32_t>(scheme.size()) + 1;
    }
    return 1;
}

// The header name of a raw response line is the text before its first ":".
bool is_header_named(const TextValue& line, const TextValue& name) {
    // The name must fill the whole text before the colon, so a line "Set-Cookie2: x" does not
    // count as "Set-Cookie".
    return line.size() > name.size() && line[name.size()] == ':' &&
           find_text(line, name, 1, true) == 1;
}

// The new items, then the old items whose names the new ones lack, without removed cookies and
// without repeats, joined with "; ".
CookieList merge_cookie_items(const std::vector<TextValue>& old_items,
                              const std::vector<TextValue>& new_items);

}  // namespace

HttpMethod normalise_method(HttpMethod method) {
    return method < 0 || method >= static_cast<HttpMethod>(METHOD_NAMES.size()) ? 0 : method;
}

const char* method_name(HttpMethod method) {
    return METHOD_NAMES[static_cast<size_t>(normalise_method(method))];
}

// Zero or a negative count falls back to HTTP_REQUEST_TIMEOUT_SECONDS; callers test
// KEEP_PLATFORM_TIMEOUTS before calling.
int32_t request_timeout_seconds(int32_t seconds) { return seconds > 0 ? seconds : HTTP_REQUEST_TIMEOUT_SECONDS; }

int32_t request_timeout_milliseconds(int32_t seconds) {
    // Multiplied in 64 bits and capped: 3,000,000 seconds would be 3,000,000,000 ms, so INT32_MAX
    // is returned.
    const long long milliseconds = static_cast<long long>(request_timeout_seconds(seconds)) * 1000;
    return milliseconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(milliseconds);
}

TextValue capitalise_first_letter(const TextValue& text) {
    TextValue result = text;
    if (!result.empty() && is_ascii_lower(static_cast<unsigned char>(result[0]))) {
        result[0] = static_cast<char>(result[0] - ('a' - 'A'));
    }
    return result;
}

TextValue normalise_header_names(const TextValue& headers) {
    std::vector<TextValue> lines;
    // Empty lines and lines without ":" are dropped; only the part before the first colon is
    // capitalised, and the output has no trailing CR LF.
    for (const TextValue& line : split_text(headers, CRLF, false)) {
        const size_t colon = line.find(':');
        if (colon == TextValue::npos) continue;
        lines.push_back(capitalise_header_name(line.substr(0, colon)) + line.substr(colon));
    }
    return join_items(lines, CRLF);
}

TextValue header_value(const TextValue& line) {
    const size_t colon = line.find(':');
    return colon == TextValue::npos ? TextValue() : trim_spaces(line.substr(colon + 1));
}

TextValue header_name(const TextValue& line) {
    const size_t colon = line.find(':');
    return colon == TextValue::npos ? TextValue() : trim_spaces(line.substr(0, colon));
}

bool has_header_named(const TextValue& headers, const TextValue& name) {
    // Unlike contains_ignoring_case, a match needs the name itself before a line's colon (spaces
    // trimmed, case ignored), so a mention inside another header's value does not count.
    const TextValue wanted = ascii_lower(name);
    for (const TextValue& line : split_text(headers, CRLF, false)) {
        if (line.find(':') != TextValue::npos && ascii_lower(header_name(line)) == wanted) return true;
    }
    return false;
}

bool announces_length_beyond(const TextValue& headers, uint64_t limit) {
    for (const TextValue& value : response_header_values(headers, "Content-Length")) {
        // A value with anything but digits is skipped rather than taken as too large.
        if (value.empty() || value.find_first_not_of("0123456789") != TextValue::npos) continue;
        // Digits beyond what a length holds announce more than any bound.
        const int64_t length = decimal_length(value);
        // With the 32 MiB bound of 33554432 bytes, "Content-Length: 40000000" answers true and
        // "1024" false.
        if (length < 0 || static_cast<uint64_t>(length) > limit) return true;
    }
    return false;
}

TextValue url_host(const TextValue& url, bool last_two_labels_only, bool keep_port) {
    TextValue lowered = ascii_lower(url);
    if (!ends_with(lowered, "/")) lowered += '/';
    TextValue host = host_between_scheme_and_slash(lowered);
    if (last_two_labels_only) host = last_two_labels(host);
    if (!keep_port) host = host.substr(0, host.find(':'));
    return host;
}

int32_t url_port(const TextValue& url) {
    const TextValue host = url_host(url, false, true);
    // "a.com:8080" gives 8080; with no colon the scheme decides, 443 for a URL starting "https" in
    // any case, else 80.
    const size_t colon = host.rfind(':');
    if (colon != TextValue::npos) return leading_number(host.substr(colon + 1));
    return starts_with(ascii_lower(url.substr(0, 5)), "https") ? 443 : 80;
}

TextValue url_path(const TextValue& url) {
    const int32_t host_at = find_text(url, url_host(url), host_search_start(url), true);
    if (host_at < 1) return "/";
    const int32_t slash_at = find_text(url, "/", host_at);
    return slash_at < 1 ? TextValue("/") : url.substr(static_cast<size_t>(slash_at) - 1);
}

TextValue cookie_name(const TextValue& item) {
    // An item without "=" is its own name.
    return trim_spaces(item.substr(0, item.find('=')));
}

bool find_cookie(const std::vector<TextValue>& items, const TextValue& name) {
    for (const TextValue& item : items) {
        if (cookie_name(item) == name) return true;
    }
    return false;
}

// Both arguments are tidied in place, and old_list also receives the merged list it returns.
CookieList merge_cookies(CookieList& old_list, CookieList& new_list) {
    old_list = tidy_cookie_list(old_list);
    new_list = tidy_cookie_list(new_list);
    old_list = merge_cookie_items(split_text(old_list, ITEM_SEPARATOR, false),
                                  split_text(new_list, ITEM_SEPARATOR, false));
    return old_list;
}

namespace {

CookieList merge_cookie_items(const std::vector<TextValue>& old_items,
                              const std::vector<TextValue>& new_items) {
    // New items come first, so a new value wins: old "a=1; b=2" with new "a=3" gives "a=3; b=2".
    // Old "a=1; b=2" with new "b=deleted" gives merged "b=deleted", "a=1", then only "a=1"
    // survives, so a deletion also removes the old value.
    std::vector<TextValue> merged = new_items;
    for (const TextValue& item : old_items) {
        if (!find_cookie(new_items, cookie_name(item))) merged.push_back(item);
    }
    std::vector<TextValue> kept;
    for (const TextValue& item : merged) {
        if (!ends_with(item, "=deleted")) kept.push_back(item);
    }
    // Only exact repeats go; two new items with one name and different values both stay.
    return distinct_items(join_items(kept, ITEM_SEPARATOR), ITEM_SEPARATOR, true);
}

}  // namespace

TextValue distinct_items(const TextValue& text, const TextValue& separator,
                         bool split_by_separator) {
    // Without separator splitting, the text is split into characters and the distinct ones are
    // joined with the separator.
    const std::vector<TextValue> items = split_by_separator && !separator.empty()
                                             ? split_text(text, separator, false)
                                             : split_characters(text);
    std::unordered_set<TextValue> seen;
    std::vector<TextValue> kept;
    for (const TextValue& item : items) {
        // The first occurrence is kept and the order is preserved.
        if (seen.insert(item).second) kept.push_back(item);
    }
    return join_items(kept, separator);
}

std::vector<TextValue> split_characters(const TextValue& text) {
    std::vector<TextValue> characters;
    size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        // A byte of 0x81 or above takes the next byte with it, and CR LF counts as one character;
        // a lead byte at the very end stands alone.
        const bool pair = at + 1 < text.size() &&
                          (byte >= 0x81 || (byte == '\r' && text[at + 1] == '\n'));
        const size_t length = pair ? 2 : 1;
        characters.push_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

int32_t find_in_text_array(const std::vector<TextValue>& items, const TextValue& text) {
    for (size_t i = 0; i < items.size(); ++i) {
        // 1-based position; -1 when the text is not there.
        if (items[i] == text) return static_cast<int32_t>(i) + 1;
    }
    return -1;
}

uint8_t* post_data_pointer(ByteArray& bytes) {
    return bytes_data_pointer(bytes);
}

TextValue request_user_agent(const TextValue& request_headers) {
    if (!contains_ignoring_case(request_headers, "User-Agent:")) return DEFAULT_USER_AGENT;
    const TextValue agent =
        trim_spaces(text_between(request_headers + CRLF, "User-Agent:", CRLF));
    return agent.empty() ? header_value(request_headers) : agent;
}

namespace {

struct DefaultLine {
    const char* name;
    TextValue line;
    bool wanted;
};

// The order is the order the lines are added in; Content-Type is added only for POST and
// User-Agent only when agent_line is set.
std::vector<DefaultLine> default_lines(const TextValue& url, HttpMethod method, bool agent_line) {
    return {
        {"Accept", "Accept: */*", true},
        {"Referer", "Referer: " + url, true},
        {"Accept-Language", "Accept-Language: zh-cn", true},
        {"User-Agent", TextValue("User-Agent: ") + DEFAULT_USER_AGENT, agent_line},
        {"Content-Type", "Content-Type: application/x-www-form-urlencoded",
         normalise_method(method) == HTTP_METHOD_POST},
    };
}

}  // namespace

void add_missing_default_headers(TextValue& request_headers, const TextValue& url,
                                 HttpMethod method) {
    const std::vector<DefaultLine> defaults = default_lines(url, method, false);
    // Empty headers start with the Accept line itself, so the text does not open with a blank
    // line; the loop then finds Accept present and appends the rest, each after a CR LF.
    if (request_headers.empty()) request_headers = defaults[0].line;
    for (const DefaultLine& entry : defaults) {
        // Presence is any occurrence of "Name:" ignoring case, even inside another header's value.
        if (entry.wanted && !contains_ignoring_case(request_headers, entry.name + TextValue(":"))) {
            request_headers += CRLF + entry.line;
        }
    }
}

void add_missing_com_default_headers(TextValue& request_headers, const TextValue& url,
                                     HttpMethod method) {
    // Added lines begin with CR LF even when the headers were empty; the resulting empty first
    // line is dropped when the text is later split at CR LF.
    for (const DefaultLine& entry : default_lines(url, method, true)) {
        if (entry.wanted && !has_header_named(request_headers, entry.name)) {
            request_headers += CRLF + entry.line;
        }
    }
}

namespace {

// A character-wise copy without ASCII spaces and full-width spaces. The two bytes of a
// full-width space go only where they form one character, and a space after a byte that leads
// no character is a space of its own.
TextValue without_spaces(const TextValue& text) {
    TextValue result;
    for (const TextValue& character : code_page_characters(text)) {
        if (character != " " && character != "\xA1\xA1") result += character;
    }
    return result;
}

}  // namespace

CookieList merge_cookies_com(CookieList& old_list, CookieList& new_list) {
    old_list = without_spaces(old_list);
    new_list = without_spaces(new_list);
    // With the spaces gone the lists split at ";" alone; the merged result is joined with "; " by
    // merge_cookie_items.
    old_list = merge_cookie_items(split_text(old_list, ";", false), split_text(new_list, ";", false));
    return old_list;
}

std::vector<HeaderField> request_header_fields(const TextValue& headers) {
    std::vector<HeaderField> fields;
    std::vector<TextValue> lowered_names;
    for (const TextValue& line : split_text(headers, CRLF, false)) {
        const TextValue name = header_name(line);
        const TextValue value = header_value(line);
        // Only the exact-case line "Connection: keep-alive" is dropped; other Connection values
        // pass.
        if (name.empty() || (name == "Connection" && value == "keep-alive")) continue;
        const TextValue lowered = ascii_lower(name);
        const int32_t known = find_in_text_array(lowered_names, lowered);
        if (known < 0) {
            fields.push_back({name, value});
            lowered_names.push_back(lowered);
            continue;
        }
        HeaderField& field = fields[static_cast<size_t>(known) - 1];
        if (value.empty()) continue;
        // A repeated name (case ignored) is folded into the first field, which keeps its spelling:
        // "Accept: a" then "accept: b" gives Accept "a, b"; Cookie values are joined with "; ".
        // Empty repeats add nothing, and a first field with an empty value takes the next value
        // without a separator.
        if (!field.value.empty()) field.value += lowered == "cookie" ? ITEM_SEPARATOR : ", ";
        field.value += value;
    }
    return fields;
}

void append_cookie_header(TextValue& request_headers, const CookieList& cookies) {
    if (cookies.empty()) return;
    const bool has_name = find_text(cookies, "Cookie:") > 0;
    // A list that already contains "Cookie:" is appended as it stands; an empty list adds no line.
    request_headers += CRLF + (has_name ? cookies : "Cookie: " + cookies);
}

CookieList collect_response_cookies(const TextValue& response_headers) {
    std::vector<TextValue> cookies;
    for (const TextValue& value : response_header_values(response_headers, "Set-Cookie")) {
        // Only the name=value before the first ";" is kept: "Set-Cookie: a=1; Path=/" gives "a=1".
        cookies.push_back(trim_spaces(value.substr(0, value.find(';'))));
    }
    return join_items(cookies, ITEM_SEPARATOR);
}

std::vector<TextValue> response_header_values(const TextValue& response_headers, const TextValue& name) {
    std::vector<TextValue> values;
    if (name.empty()) return values;
    for (const TextValue& line : split_text(response_headers, CRLF, false)) {
        if (is_header_named(line, name)) values.push_back(trim_spaces(line.substr(name.size() + 1)));
    }
    return values;
}

int32_t response_status(const TextValue& response_headers) {
    if (!starts_with(response_headers, "HTTP/")) return 0;
    const size_t space = response_headers.find(' ');
    // The first space must lie on the status line; with no CR LF at all, find gives npos and any
    // space qualifies.
    if (space == TextValue::npos || space > response_headers.find(CRLF)) return 0;
    const TextValue code = response_headers.substr(space + 1, 3);
    const bool three_digits = code.size() == 3 && code.find_first_not_of("0123456789") == TextValue::npos;
    const size_t after = space + 4;
    const bool ends = after >= response_headers.size() || response_headers[after] == ' ' || response_headers[after] == '\r';
    // "HTTP/1.1 200 OK\r\n" has its space at 8, code "200", and a space at 12, so 200; "HTTP/1.1
    // 2000" fails the end test and gives 0.
    return three_digits && ends ? std::stoi(code) : 0;
}

int64_t decimal_length(const TextValue& text) {
    // 18 digits stay below 9.22e18, the int64_t limit, so the loop cannot overflow; 19 or more
    // digits give -1.
    if (text.empty() || text.size() > 18) return -1;  // 18 digits cannot overflow
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_header_name(const TextValue& name) {
    // Letters, digits and these symbols are the token characters HTTP allows in a field name; an
    // empty name is refused.
    constexpr char SYMBOLS[] = "!#$%&'*+-.^_`|~";
    for (const char c : name) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && (c == '\0' || TextValue(SYMBOLS).find(c) == TextValue::npos)) return false;
    }
    return !name.empty();
}

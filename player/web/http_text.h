// Text work of the HTTP request routines: header lines, URL parts and cookie lists.
// Portable: no Windows API, so the native (sanitizer and fuzzer) build compiles it too.
#pragma once

#include <cstdint>
#include <vector>

#include "player/web/types.h"

// Cookies as one text of name=value items separated by "; ". An item ending with "=deleted"
// stands for a cookie the server removed.
using CookieList = TextValue;

// 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT.
using HttpMethod = int32_t;
constexpr HttpMethod HTTP_METHOD_GET = 0;
constexpr HttpMethod HTTP_METHOD_POST = 1;

constexpr const char DEFAULT_USER_AGENT[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// A value outside 0 to 7 is taken as GET.
HttpMethod normalise_method(HttpMethod method);
const char* method_name(HttpMethod method);

// The time-out of a request, in seconds: HTTP_REQUEST_TIMEOUT_SECONDS when omitted or 0 or less;
// KEEP_PLATFORM_TIMEOUTS leaves the platform's own.
constexpr int32_t HTTP_REQUEST_TIMEOUT_SECONDS = 15;
constexpr int32_t KEEP_PLATFORM_TIMEOUTS = -1;
// The seconds a time-out option stands for (KEEP_PLATFORM_TIMEOUTS not handled here).
int32_t request_timeout_seconds(int32_t seconds);
// The same in milliseconds; large values saturate.
int32_t request_timeout_milliseconds(int32_t seconds);

// The text with its first byte upper-cased when it is an ASCII letter.
TextValue capitalise_first_letter(const TextValue& text);

// Drops the lines without ":" and upper-cases the first letter of each "-"-separated part of
// every header name ("content-TYPE" becomes "Content-TYPE"); the rest of a line is kept as it
// is. Lines are joined with CR LF, without a final one.
TextValue normalise_header_names(const TextValue& headers);

// The text after the first ":", trimmed of spaces; empty when there is no ":".
TextValue header_value(const TextValue& line);

// The text before the first ":", trimmed of spaces; empty when there is no ":".
TextValue header_name(const TextValue& line);

// True when one of the CR LF separated lines has exactly that header name, ASCII case ignored.
bool has_header_named(const TextValue& headers, const TextValue& name);


// The URL's host, lower-cased; with last_two_labels only its last two dot-separated labels.
// The port is cut off unless keep_port.
TextValue url_host(const TextValue& url, bool last_two_labels = false, bool keep_port = false);

// The port after the host's last ":", else 443 for "https" and 80 for anything else.
int32_t url_port(const TextValue& url);

// The path with query from the first "/" after the host; "/" when there is none.
TextValue url_path(const TextValue& url);

// The name of a cookie item: its text before the first "=" (all of it without "="), trimmed.
TextValue cookie_name(const TextValue& item);

// True when one of the items has exactly that name.
bool find_cookie(const std::vector<TextValue>& items, const TextValue& name);

// The new items, then the old items whose names the new list lacks, without removed cookies
// and without repeats. Both lists are first trimmed of spaces and, when they end with ";",
// given a space; the caller's variables take these forms, and old_list then the result.
CookieList merge_cookies(CookieList& old_list, CookieList& new_list);

// The items of the text without repeats, in first-seen order, joined by the separator; the
// items are split at the separator, or taken character by character when split_by_separator
// is false. Empty items are dropped.
TextValue distinct_items(const TextValue& text, const TextValue& separator,
                         bool split_by_separator);

// The characters of the text: a byte of 0x81 or more together with the byte after it, a CR
// directly followed by LF, or any other single byte. The last byte always stands alone.
std::vector<TextValue> split_characters(const TextValue& text);

// 1-based index of the first element exactly equal to the text; -1 when there is none.
int32_t find_in_text_array(const std::vector<TextValue>& items, const TextValue& text);

// Address of the first byte, for the platform's request calls; null when the array is empty.
uint8_t* post_data_pointer(ByteArray& bytes);

// The agent a request announces: the value of a "User-Agent:" line of the header text, else
// DEFAULT_USER_AGENT.
TextValue request_user_agent(const TextValue& request_headers);

// Appends each default header line whose name the text lacks (ASCII case ignored): the
// accepted types, a Referer of the URL itself, the accepted language and, for a POST, the
// form content type. An empty text starts with the accepted types line.
void add_missing_default_headers(TextValue& request_headers, const TextValue& url,
                                 HttpMethod method);

// The COM request routine's form of the default lines: each line whose name no line of the text
// has (ASCII case ignored) is appended after a CR LF, even to an empty text: the accepted types,
// a Referer of the URL, the accepted language, DEFAULT_USER_AGENT and, for a POST, the form
// content type.
void add_missing_com_default_headers(TextValue& request_headers, const TextValue& url,
                                     HttpMethod method);

// One header of a request: a name and its value.
struct HeaderField {
    TextValue name;
    TextValue value;
};

// The header lines of a text separated by CR LF as fields, for a request object that takes one
// header at a time and keeps the last value given for a name: empty lines, lines with an empty
// name and the line "Connection: keep-alive" are left out; lines that share a name (ASCII case
// ignored) become one field with the name as first written and the non-empty values joined by
// ", " ("; " for Cookie).
std::vector<HeaderField> request_header_fields(const TextValue& headers);

// merge_cookies for lists whose items are separated by ";" with or without spaces: every space
// (ASCII and the full-width one, whole characters only) is removed from both lists first, and
// the caller's new list keeps that form. The old list's variable receives the result.
CookieList merge_cookies_com(CookieList& old_list, CookieList& new_list);

// Appends the cookies as a "Cookie: " line, or as they are when they already hold "Cookie:".
// Nothing is appended for an empty list.
void append_cookie_header(TextValue& request_headers, const CookieList& cookies);

// The cookies of the Set-Cookie lines of a raw response header text, without their
// attributes; the header name is matched without regard to case.
CookieList collect_response_cookies(const TextValue& response_headers);

// The values of the raw response header lines of that name, in order, each trimmed of spaces.
// A line counts when it starts with the name (ASCII case ignored) directly followed by ":", so
// a name is never found inside another header's name or value.
std::vector<TextValue> response_header_values(const TextValue& response_headers, const TextValue& name);

// The status code of the status line that starts a raw response header text ("HTTP/1.1 200
// OK"); 0 when there is none.
int32_t response_status(const TextValue& response_headers);

// The non-negative decimal number of at most 18 digits that is the whole text (a
// Content-Length); -1 for anything else.
int64_t decimal_length(const TextValue& text);

// True when a Content-Length line of the raw response headers announces more than the limit,
// however many digits it has. A value that is not all digits announces nothing.
bool announces_length_beyond(const TextValue& response_headers, uint64_t limit);

// True when the text may be the name of a header line: one or more of the characters a token of
// the protocol is made of (letters, digits and !#$%&'*+-.^_`|~).
bool is_header_name(const TextValue& name);

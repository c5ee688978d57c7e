// Feeds arbitrary bytes to the header, URL and cookie text routines and checks the properties
// the request routine relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/web/http_text.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool ends_with(const TextValue& text, const TextValue& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The input is split at its first zero byte into two texts (old and new cookie lists, or a
// header text and a URL).
void split_input(const uint8_t* data, size_t size, TextValue& first, TextValue& second) {
    const TextValue all(reinterpret_cast<const char*>(data), size);
    const size_t zero = all.find('\0');
    first = all.substr(0, zero);
    second = zero == TextValue::npos ? TextValue() : all.substr(zero + 1);
}

void check_headers(const TextValue& headers, const TextValue& url) {
    const TextValue normalised = normalise_header_names(headers);
    require(normalise_header_names(normalised) == normalised);
    header_value(headers);
    request_user_agent(headers);
    collect_response_cookies(headers);
    TextValue completed = normalised;
    add_missing_default_headers(completed, url, static_cast<HttpMethod>(headers.size() % 3));
    append_cookie_header(completed, url);
    TextValue com_completed = headers;
    add_missing_com_default_headers(com_completed, url, static_cast<HttpMethod>(headers.size() % 3));
    for (const char* name : {"Accept", "Referer", "Accept-Language", "User-Agent"}) {
        require(has_header_named(com_completed, name));
    }
    for (const HeaderField& field : request_header_fields(com_completed)) {
        require(!field.name.empty() && field.name.find(':') == TextValue::npos);
    }
}

void check_url(const TextValue& url) {
    const TextValue host = url_host(url);
    // A "/" after a lead byte is the second byte of a character, so it may sit in a host.
    require(host.find(':') == TextValue::npos);
    url_host(url, true, true);
    const int32_t port = url_port(url);
    require(port >= 0);
    const TextValue path = url_path(url);
    require(!path.empty() && path[0] == '/');
}

void check_cookies(const TextValue& old_text, const TextValue& new_text) {
    CookieList old_list = old_text;
    CookieList new_list = new_text;
    CookieList com_old = old_text;
    CookieList com_new = new_text;
    const CookieList com_merged = merge_cookies_com(com_old, com_new);
    require(com_old == com_merged && com_new.find(' ') == TextValue::npos);
    const CookieList merged = merge_cookies(old_list, new_list);
    require(old_list == merged);
    require(distinct_items(merged, "; ", true) == merged);
    for (size_t from = 0; from <= merged.size();) {
        size_t at = merged.find("; ", from);
        if (at == TextValue::npos) at = merged.size();
        require(!ends_with(merged.substr(from, at - from), "=deleted"));
        from = at + 2;
    }
    size_t total = 0;
    for (const TextValue& character : split_characters(old_text)) total += character.size();
    require(total == old_text.size());
    distinct_items(old_text, new_text, true);
    distinct_items(old_text, "", false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextValue first;
    TextValue second;
    split_input(data, size, first, second);
    check_headers(first, second);
    check_url(first);
    check_url(second);
    check_cookies(first, second);
    return 0;
}

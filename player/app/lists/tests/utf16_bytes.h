// A list file as another editor may save it: UTF-16 text of either byte order, with or without
// its byte-order mark.
#pragma once

#include <string>

inline std::string utf16_bytes(const std::u16string& text, bool big_endian, bool mark) {
    std::string bytes;
    for (const char16_t unit : mark ? u"\uFEFF" + text : text) {
        const char low = static_cast<char>(unit & 0xFF);
        const char high = static_cast<char>(unit >> 8);
        bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// is_utf8_text and the charset conversions on any bytes: no fault, and a code page 936 text
// that came out of a conversion survives a trip through UTF-8 and UTF-16 unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/web/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteArray bytes(data, data + size);
    is_utf8_text(bytes);
    unicode_bytes_to_text(bytes);
    convert_charset(bytes, "unicode", "UTF-8");

    const ByteArray gbk = convert_charset(bytes, "UTF-8", "GBK");
    if (convert_charset(convert_charset(gbk, "GBK", "UTF-8", 3), "UTF-8", "GBK") != gbk) {
        std::abort();
    }
    if (convert_charset(convert_charset(gbk, "GBK", "unicode", 2), "unicode", "GBK") != gbk) {
        std::abort();
    }
    // Without a byte-order mark (which the named conversion drops) both roads agree.
    const TextValue utf8(data, data + size);
    if (utf8.compare(0, 3, "\xEF\xBB\xBF") != 0 &&
        utf8_to_ansi(utf8) != TextValue(gbk.begin(), gbk.end())) {
        std::abort();
    }
    // utf8_to_ansi is its two steps through UTF-16 bytes, taken without the copies.
    if (utf8_to_ansi(utf8) != wide_to_codepage(utf8_to_wide(utf8), CODE_PAGE_GBK)) std::abort();
    return 0;
}

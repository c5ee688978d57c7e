// Feeds arbitrary bytes to the text routines: a text, markers and numbers carved from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "player/web/text.h"

namespace {

// Splits the input on 0xFF bytes into pieces; missing pieces are empty.
struct Pieces {
    const uint8_t* data;
    size_t size;

    TextValue next() {
        const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0xFF, size));
        const size_t length = end ? static_cast<size_t>(end - data) : size;
        TextValue piece(reinterpret_cast<const char*>(data), length);
        const size_t used = end ? length + 1 : length;
        data += used;
        size -= used;
        return piece;
    }

    int32_t number() {
        int32_t value = 0;
        const size_t take = size < sizeof value ? size : sizeof value;
        std::memcpy(&value, data, take);
        data += take;
        size -= take;
        return value;
    }
};

// Small positions reach the interesting places of short texts more often than random ones.
int32_t small(int32_t value) {
    return value % 64;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Pieces in{data, size};
    const int32_t number = in.number();
    const bool flag = (number & 1) != 0;
    const TextValue text = in.next();
    const TextValue a = in.next();
    const TextValue b = in.next();

    const int32_t at = find_text(text, a, small(number), flag);
    if (at != -1 && (at < 1 || static_cast<size_t>(at) + a.size() - 1 > text.size()))
        __builtin_trap();
    const int32_t last = find_last_text(text, a, small(number >> 8), flag);
    if (last != -1 && (last < 1 || static_cast<size_t>(last) + a.size() - 1 > text.size()))
        __builtin_trap();

    const TextValue between = text_between(text, a, b, small(number), flag);
    if (between.size() > text.size()) __builtin_trap();
    text_before(text, a, small(number), flag);
    text_after_last(text, a, small(number >> 8), flag);
    if (flag) text_after_last(text, a);

    const TextValue replaced =
        replace_text_pairs(text, number >> 16 & 7, small(number >> 8), flag, a, b, b, a, "\\", "/");
    // With an empty find text nothing may change.
    if (replace_text_pairs(text, {}, 1, flag, "", b) != text) __builtin_trap();
    (void)replaced;

    path_extension(text);
    format_milliseconds(number, number >> 30 & 3);
    return 0;
}

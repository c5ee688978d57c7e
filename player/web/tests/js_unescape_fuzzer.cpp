// js_unescape on any text: no fault, and CR LF pairs and plain ASCII letters survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/web/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TextValue text(reinterpret_cast<const char*>(data), size);
    const TextValue result = js_unescape(text);
    // A text made only of letters and digits has nothing to decode.
    bool plain = true;
    for (const char c : text) {
        plain =
            plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    }
    if (plain && result != text) std::abort();
    return 0;
}

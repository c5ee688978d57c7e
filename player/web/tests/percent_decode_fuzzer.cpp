// percent_decode on any text: never longer than its input, and without escapes unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "player/web/charset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const TextValue text(reinterpret_cast<const char*>(data), size);
    const TextValue decoded = percent_decode(text);
    if (decoded.size() > text.size()) std::abort();
    if (text.find('%') == TextValue::npos && decoded != text) std::abort();
    percent_decode(text, true);
    return 0;
}

// base64_encode on any bytes: four characters of the alphabet per three bytes, decoding back
// to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/web/charset.h"

namespace {

const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The reference decoder gathers 6 bits per character and emits a byte once 8 are held; it stops at
// the first '='. For example, "Zg==" gives 12 bits, one byte, and 4 padding bits left over.
ByteArray decode(const TextValue& text) {
    ByteArray bytes;
    uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const char* at = std::strchr(ALPHABET, c);
        // strchr finds the terminator of ALPHABET for '\0', so a zero character has to be rejected
        // on its own.
        if (at == nullptr || c == '\0') std::abort();
        group = group << 6 | static_cast<uint32_t>(at - ALPHABET);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<uint8_t>(group >> bits));
        }
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteArray bytes(data, data + size);
    const TextValue text = base64_encode(bytes);
    // Each started group of three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    if (text.size() != (size + 2) / 3 * 4) std::abort();
    if (decode(text) != bytes) std::abort();
    return 0;
}

// gzip_decompress: drives gzip.dll, bound by name on first use; see charset.h.
#include <windows.h>

#include <algorithm>

#include "charset.h"
#include "platform/gzip/gzip.h"
#include "platform/gui/gui.h"

namespace {

const char* const GZIP_LIBRARY = "gzip.dll";
constexpr size_t DECOMPRESS_STEP = 8192;  // input bytes per call and size of the output buffer
constexpr uint8_t GZIP_MAGIC[] = {0x1F, 0x8B};

struct GzipLibrary {
    InitDecompressionFunction init;
    CreateDecompressionFunction create;
    DecompressFunction decompress;
    DestroyDecompressionFunction destroy;
};

// The function's address, or the fatal box naming the library and the function.
template <typename Function>
Function bind_as(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(gui::bind_outside_function(GZIP_LIBRARY, name)));
}

const GzipLibrary& gzip_library() {
    static const GzipLibrary library = [] {
        return GzipLibrary{
            bind_as<InitDecompressionFunction>("InitDecompression"),
            bind_as<CreateDecompressionFunction>("CreateDecompression"),
            bind_as<DecompressFunction>("Decompress"),
            bind_as<DestroyDecompressionFunction>("DestroyDecompression"),
        };
    }();
    return library;
}

bool starts_with_gzip_magic(const ByteArray& body) {
    return body.size() >= sizeof GZIP_MAGIC && std::equal(std::begin(GZIP_MAGIC),
                                                          std::end(GZIP_MAGIC), body.begin());
}

// Feeds the body in steps, collecting the output, until the decoder reports the end or an
// error, or makes no progress (a truncated body). Output beyond the limit ends it with nothing.
ByteArray run_decoder(const GzipLibrary& gzip, void* context, const ByteArray& body, size_t output_limit,
                      bool& too_large) {
    ByteArray result;
    BYTE output[DECOMPRESS_STEP];
    size_t position = 0;
    for (;;) {
        const size_t step = std::min(DECOMPRESS_STEP, body.size() - position);
        LONG used = 0;
        LONG written = 0;
        const HRESULT status =
            gzip.decompress(context, body.data() + position, static_cast<LONG>(step), output,
                            static_cast<LONG>(sizeof output), &used, &written);
        // Never trust counts beyond the bytes in hand.
        if (used < 0 || static_cast<size_t>(used) > step || written < 0 ||
            static_cast<size_t>(written) > sizeof output) {
            break;
        }
        if (static_cast<size_t>(written) > output_limit - result.size()) {
            too_large = true;
            return {};
        }
        result.insert(result.end(), output, output + written);
        position += static_cast<size_t>(used);
        if (status != S_OK || (used == 0 && written == 0)) break;
    }
    return result;
}

}  // namespace

ByteArray gzip_decompress(const ByteArray& body, size_t output_limit, bool* too_large) {
    bool unasked = false;
    bool& beyond_limit = too_large ? *too_large : unasked;
    beyond_limit = false;
    // The sites may answer uncompressed: the requests ask for no particular encoding.
    if (!starts_with_gzip_magic(body)) return body;
    const GzipLibrary& gzip = gzip_library();
    void* context = nullptr;
    if (FAILED(gzip.init()) || FAILED(gzip.create(&context, GZIP_MODE_GZIP)) ||
        context == nullptr) {
        return {};
    }
    ByteArray result = run_decoder(gzip, context, body, output_limit, beyond_limit);
    gzip.destroy(context);
    return result;
}

// gzip.dll over zlib's inflate. Nothing here throws: every failure is an HRESULT.
#include "gzip.h"

#include <zlib.h>

#include <new>

namespace {

// Window bits 15 plus 16: inflate reads a gzip wrapper and checks its CRC and length.
constexpr int GZIP_WINDOW_BITS = 15 + 16;

// Per-context state behind the void* that CreateDecompression hands out. ended latches at the end
// of the gzip member, so later Decompress calls return S_FALSE without calling inflate again.
struct Decoder {
    z_stream stream{};
    bool ended = false;
};

}  // namespace

extern "C" {

HRESULT WINAPI InitDecompression(void) {
    return S_OK;  // zlib needs no process-wide setup
}

HRESULT WINAPI CreateDecompression(void** context, LONG mode) {
    if (context == nullptr) return E_INVALIDARG;
    *context = nullptr;
    if (mode != GZIP_MODE_GZIP) return E_INVALIDARG;
    // nothrow new keeps the no-throw rule: a failed allocation becomes E_OUTOFMEMORY instead of
    // std::bad_alloc crossing the C boundary.
    auto* decoder = new (std::nothrow) Decoder;
    if (decoder == nullptr) return E_OUTOFMEMORY;
    // Any inflateInit2 failure is reported as E_OUTOFMEMORY. The decoder is freed first because
    // *context stays null, so the caller has nothing to destroy.
    if (inflateInit2(&decoder->stream, GZIP_WINDOW_BITS) != Z_OK) {
        delete decoder;
        return E_OUTOFMEMORY;
    }
    *context = decoder;
    return S_OK;
}

HRESULT WINAPI Decompress(void* context, const BYTE* input, LONG input_size, BYTE* output,
                          LONG output_size, LONG* input_used, LONG* output_written) {
    if (input_used != nullptr) *input_used = 0;
    if (output_written != nullptr) *output_written = 0;
    if (context == nullptr || input_used == nullptr || output_written == nullptr ||
        input_size < 0 || output_size < 0 || (input == nullptr && input_size > 0) ||
        (output == nullptr && output_size > 0)) {
        return E_INVALIDARG;
    }
    auto* decoder = static_cast<Decoder*>(context);
    if (decoder->ended) return S_FALSE;

    z_stream& stream = decoder->stream;
    // inflate only reads through next_in; the cast is needed only because zlib's field is
    // non-const. The input is reloaded on every call, so the caller must pass any bytes past
    // *input_used again.
    stream.next_in = const_cast<Bytef*>(input);
    stream.avail_in = static_cast<uInt>(input_size);
    stream.next_out = output;
    stream.avail_out = static_cast<uInt>(output_size);
    // Example: with 100 input bytes and room for 50, inflate might consume 30 and fill the output.
    // avail_in 70 and avail_out 0 then give *input_used 30 and *output_written 50.
    const int result = inflate(&stream, Z_NO_FLUSH);
    *input_used = input_size - static_cast<LONG>(stream.avail_in);
    *output_written = output_size - static_cast<LONG>(stream.avail_out);
    // The stream keeps no pointer into the caller's buffer once the call returns.
    stream.next_in = nullptr;
    stream.avail_in = 0;

    switch (result) {
    case Z_STREAM_END:
        decoder->ended = true;
        return S_FALSE;
    case Z_OK:
    case Z_BUF_ERROR:  // no progress possible now: more input (or room) is needed
        return S_OK;
    default:
        return E_FAIL;
    }
}

HRESULT WINAPI DestroyDecompression(void* context) {
    auto* decoder = static_cast<Decoder*>(context);
    if (decoder != nullptr) {
        inflateEnd(&decoder->stream);
        delete decoder;
    }
    return S_OK;
}

}  // extern "C"

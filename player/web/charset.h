// Conversions between the player's code page 936 texts and the forms the sites and services
// answer in: UTF-8, UTF-16, percent escapes, JavaScript escapes, named charsets, Base64 and
// gzip bodies. Every routine is stateless and portable except gzip_decompress (Windows only).
#pragma once

#include <cstdint>

#include "codepage.h"
#include "types.h"

// True when the bytes look like UTF-8: a byte-order mark, or a three- or four-byte sequence
// before any other non-ASCII byte (two-byte sequences are passed over; plain ASCII is not
// UTF-8 text).
bool is_utf8_text(const ByteArray& bytes);

// Decodes "%XX" escapes (a "%" not followed by two hexadecimal digits stays as it is), then,
// when asked, converts the result from UTF-8.
TextValue percent_decode(const TextValue& text, bool from_utf8 = false);

// UTF-8 bytes (up to the first zero byte) as a code page 936 text.
TextValue utf8_to_ansi(const TextValue& utf8);

// The text (up to its first zero byte) in the given code page as UTF-16LE bytes, terminating
// zero unit included.
ByteArray utf8_to_wide(const TextValue& text, unsigned code_page = CODE_PAGE_UTF8);

// UTF-16LE bytes (up to the first zero unit) as a text in the given code page.
TextValue wide_to_codepage(const ByteArray& wide, unsigned code_page = CODE_PAGE_ANSI);

// Decodes the escapes of a single-quoted JavaScript string body, then "%uXXXX" and "%XX" as
// the script unescape function does. CR LF pairs survive; characters code page 936 lacks
// become "?". A text that is no valid string body comes back as prepared, unescaped nothing.
TextValue js_unescape(const TextValue& text);

// UTF-16LE bytes (a leading byte-order mark dropped) as a code page 936 text.
TextValue unicode_bytes_to_text(const ByteArray& bytes);

// Re-encodes bytes from one named charset to another ("UTF-8", "GBK", "unicode" and the usual
// aliases; an empty name means the default). The text passes through code page 936 on the
// way, as every program text does. "UTF-8" output begins with EF BB BF and "unicode" output
// with FF FE, which callers drop by giving skip, the number of leading bytes to leave out.
// An unknown charset name, or a skip beyond the output, gives an empty array.
ByteArray convert_charset(const ByteArray& bytes, const TextValue& source_charset = {},
                          const TextValue& target_charset = {}, Optional<size_t> skip = {});

// RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
TextValue base64_encode(const ByteArray& bytes);

#if defined(_WIN32)
// Decompresses a gzip body through gzip.dll beside the program, bound on first use (a missing
// library or function is a fatal run-time error). A body that does not begin with the gzip
// magic bytes comes back unchanged; a failure to set up the decompressor gives an empty array;
// a damaged or truncated body gives what was decompressed before the damage. A body that would
// decompress to more than output_limit bytes gives an empty array, and sets *too_large when
// given: decoding stops there, so a small hostile body cannot fill the memory. No page comes
// near GZIP_OUTPUT_LIMIT; a caller that reads only smaller pages gives its own limit.
constexpr size_t GZIP_OUTPUT_LIMIT = size_t{64} << 20;
ByteArray gzip_decompress(const ByteArray& body, size_t output_limit = GZIP_OUTPUT_LIMIT, bool* too_large = nullptr);
#endif

// The address of the first byte, or null for an empty array: for calls into platform functions.
inline std::uint8_t* bytes_data_pointer(ByteArray& bytes) {
    return bytes.empty() ? nullptr : bytes.data();
}

// The address a pointer variable holds, as a number.
inline std::uintptr_t pointer_value(const void* address) {
    return reinterpret_cast<std::uintptr_t>(address);
}

// gzip.dll: a gzip (RFC 1952) decoder for whole bodies fed in steps, loaded by name at run time.
//
//   InitDecompression()      once per process before the others; S_OK.
//   CreateDecompression(&context, GZIP_MODE_GZIP)
//                            a new decoder in *context; E_INVALIDARG for another mode or a null
//                            pointer, E_OUTOFMEMORY when it cannot be set up (*context is then
//                            null).
//   Decompress(context, input, input_size, output, output_size, &input_used, &output_written)
//                            decodes as much of the input as fits in the output. S_OK while the
//                            stream goes on (a call that neither uses input nor writes output
//                            needs more input), S_FALSE once the end of the gzip member is
//                            reached, E_INVALIDARG for bad arguments and E_FAIL for damaged data.
//                            *input_used and *output_written are always set.
//   DestroyDecompression(context)
//                            frees the decoder; null is accepted.
//
// The names are exported undecorated; the functions use the stdcall convention on 32-bit
// Windows. The caller binds them with GetProcAddress through the pointer types below.
#pragma once

#include <windows.h>

#define GZIP_MODE_GZIP 3

#ifdef __cplusplus
extern "C" {
#endif

HRESULT WINAPI InitDecompression(void);
HRESULT WINAPI CreateDecompression(void** context, LONG mode);
HRESULT WINAPI Decompress(void* context, const BYTE* input, LONG input_size, BYTE* output,
                          LONG output_size, LONG* input_used, LONG* output_written);
HRESULT WINAPI DestroyDecompression(void* context);

typedef HRESULT(WINAPI* InitDecompressionFunction)(void);
typedef HRESULT(WINAPI* CreateDecompressionFunction)(void** context, LONG mode);
typedef HRESULT(WINAPI* DecompressFunction)(void* context, const BYTE* input, LONG input_size,
                                            BYTE* output, LONG output_size, LONG* input_used,
                                            LONG* output_written);
typedef HRESULT(WINAPI* DestroyDecompressionFunction)(void* context);

#ifdef __cplusplus
}
#endif

// The few platform types that the portable stream-reading code needs. Windows builds take them
// from the platform headers; the native build defines them identically so that the same code and
// the same record layouts compile on both sides.
#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#include <strmif.h>
#else
typedef int64_t REFERENCE_TIME;
typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t DWORD;
typedef uint8_t BYTE;
typedef int BOOL;
#define TRUE 1
#define FALSE 0

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif

static_assert(sizeof(REFERENCE_TIME) == 8, "REFERENCE_TIME is a signed 64-bit count of 100 ns");
static_assert(sizeof(HRESULT) == 4, "HRESULT is 32 bits");
static_assert(sizeof(LONG) == 4, "LONG is 32 bits on every target");
static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits on every target");
static_assert(sizeof(BYTE) == 1, "BYTE is one byte");

// Code-page conversions over the Windows code-page calls.
#include "codepage.h"

#include <windows.h>

#include <climits>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wchar_t on Windows");

std::u16string to_utf16(std::string_view bytes, unsigned code_page) {
    if (bytes.empty() || bytes.size() > INT_MAX)
        return {};
    const int in_size = static_cast<int>(bytes.size());
    const int count = MultiByteToWideChar(code_page, 0, bytes.data(), in_size, nullptr, 0);
    if (count <= 0)
        return {};
    std::u16string units(static_cast<size_t>(count), u'\0');
    MultiByteToWideChar(code_page, 0, bytes.data(), in_size,
                        reinterpret_cast<wchar_t*>(units.data()), count);
    return units;
}

std::string from_utf16(std::u16string_view units, unsigned code_page) {
    if (units.empty() || units.size() > INT_MAX)
        return {};
    const auto* in = reinterpret_cast<const wchar_t*>(units.data());
    const int in_size = static_cast<int>(units.size());
    // A character the code page lacks becomes its default character, never a look-alike ("a"
    // for "â"); UTF-8 holds every character and takes no such flag.
    const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int count = WideCharToMultiByte(code_page, flags, in, in_size, nullptr, 0, nullptr, nullptr);
    if (count <= 0)
        return {};
    std::string bytes(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(code_page, flags, in, in_size, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

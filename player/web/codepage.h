// The one seam for code-page conversions in the player: bytes in a Windows code page to UTF-16
// and back. Windows builds use MultiByteToWideChar/WideCharToMultiByte; native builds use iconv.
// Every code page 936 character that both sides know converts the same both ways (checked over
// the whole code page), and on the way out every character a code page lacks becomes "?" on
// both: Windows is asked for no look-alikes ("a" for "â"). They differ only in decoding input
// that is no such character: Windows maps the user-defined areas of code page 936 (A140-A7A0,
// AAA1-AFFE, F8A1-FEFE and a few single codes) to private-use characters, and other
// undecodable bytes to its own replacements; natively each byte that cannot be decoded becomes
// U+FFFD.
#pragma once

#include <string>
#include <string_view>

constexpr unsigned CODE_PAGE_ANSI = 0;  // the system's ANSI code page; 936 in native builds
constexpr unsigned CODE_PAGE_GBK = 936;
constexpr unsigned CODE_PAGE_UTF8 = 65001;

// Decodes every byte (zero bytes included) to UTF-16 units; empty for an unknown code page.
std::u16string to_utf16(std::string_view bytes, unsigned code_page);

// Encodes every UTF-16 unit (zero units included); empty for an unknown code page.
std::string from_utf16(std::u16string_view units, unsigned code_page);

// Both steps: bytes in one code page re-encoded in another.
inline std::string recode_text(std::string_view bytes, unsigned from_code_page, unsigned to_code_page) {
    return from_utf16(to_utf16(bytes, from_code_page), to_code_page);
}

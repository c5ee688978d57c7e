// Text routines shared by the whole player: code page 936 aware searching, cutting texts
// between markers, several find-and-replace pairs in one call, path extensions and clock texts.
// Portable: no Windows API, so the native (sanitizer and fuzzer) build compiles them too.
//
// Positions are 1-based byte positions; a search that finds nothing reports -1. A search never
// reports a match that begins on the second byte of a two-byte character (a byte of 0x80 or
// more is stepped over together with the byte after it, counting from the first byte of the
// text). Ignoring case folds ASCII letters only, and never the second byte of a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "types.h"

// Position of the first occurrence of `needle` that begins at or after `start_position`, or
// -1. A start position below 1 counts as 1; an empty needle is never found.
int32_t find_text(const TextValue& text, const TextValue& needle, int32_t start_position = 1,
                  bool ignore_case = false);

// Position of the last occurrence of `needle` that lies wholly before `limit_position`
// (omitted: anywhere in the text), or -1. An empty needle is never found.
int32_t find_last_text(const TextValue& text, const TextValue& needle,
                       Optional<int32_t> limit_position = {}, bool ignore_case = false);

// The text between the first start marker found at or after the start position and the first
// end marker after it; empty when either is missing or they are adjacent. "#引号" in a marker
// stands for a double quote.
TextValue text_between(const TextValue& text, const TextValue& start_marker,
                       const TextValue& end_marker, int32_t start_position = 1,
                       bool ignore_case = false);

// The text before the first marker found at or after the start position (from the first byte
// of the text); empty when the marker is missing.
TextValue text_before(const TextValue& text, const TextValue& marker, int32_t start_position = 1,
                      bool ignore_case = false);

// The text after the last marker lying wholly before the limit position (omitted: the whole
// text); empty when there is none.
TextValue text_after_last(const TextValue& text, const TextValue& marker,
                          Optional<int32_t> limit_position = {}, bool ignore_case = false);

// Every text between a start marker and the first end marker after it, each put into `out` as
// prefix + text + suffix (with keep_start_marker the start marker before it, with
// keep_end_marker the end marker after it); a max_length above 0 keeps only items shorter than
// that many bytes. Markers match exactly unless ignore_case. The next start marker is searched
// right after the previous one, so items may overlap; the search ends at the first start marker
// without an end marker after it. Gives the number of items. The items stop once their bytes
// reach TEXTS_BETWEEN_ALL_LIMIT: overlapping items of a hostile text could otherwise grow with
// the square of its length, and no page the program reads comes near the limit.
constexpr size_t TEXTS_BETWEEN_ALL_LIMIT = size_t{64} << 20;
int32_t texts_between_all(const TextValue& text, const TextValue& start_marker,
                          const TextValue& end_marker, std::vector<TextValue>& out,
                          bool ignore_case = false, int32_t max_length = 0,
                          const TextValue& prefix = {}, const TextValue& suffix = {},
                          bool keep_start_marker = false, bool keep_end_marker = false,
                          int32_t start_position = 1);

// Applies up to five find/replacement pairs in order, each to the result of the one before.
// count: omitted replaces every occurrence, 0 (or less) none; bytes before start_position stay
// as they are; an empty find text changes nothing. Replaced text is never rescanned.
TextValue replace_text_pairs(const TextValue& text, Optional<int32_t> count = {},
                             int32_t start_position = 1, bool case_sensitive = false,
                             const TextValue& find1 = {}, const TextValue& replacement1 = {},
                             const TextValue& find2 = {}, const TextValue& replacement2 = {},
                             const TextValue& find3 = {}, const TextValue& replacement3 = {},
                             const TextValue& find4 = {}, const TextValue& replacement4 = {},
                             const TextValue& find5 = {}, const TextValue& replacement5 = {});

// The parts of a text between separators: empty parts between two separators are kept, a
// trailing separator adds no part, and the empty text has no part. An empty separator gives the
// whole text as its one part.
std::vector<TextValue> split_text(const TextValue& text, const TextValue& separator);

// The number a text begins with as a decimal reading gives it, cut to an integer: blanks (ASCII
// or full-width spaces), an optional sign, digits (ASCII or full-width ones mixed as they come)
// with an optional fraction and exponent ("12", "-3", "1.9" gives 1, "1.5e3" 1500); anything else
// gives 0. Values beyond the 64-bit range are held at its ends; `decimal_int32` holds them to the
// 32-bit range.
int64_t decimal_integer(const TextValue& text);
int32_t decimal_int32(const TextValue& text);

// The extension of the last path component, dot included (".txt"); empty when it has none.
// Same rules as the platform's extension finder: "\" and a space end a candidate extension.
TextValue path_extension(const TextValue& path);

// The characters of a code page 936 text, one or two bytes each. A lead byte (0x81 to 0xFE)
// pairs with the byte after it only when that is a second byte (0x40 to 0xFE other than 0x7F);
// every other byte stands alone, so a single byte of 0x80 or more forms no character.
std::vector<TextValue> code_page_characters(const TextValue& text);

// Paths are joined and split at "\" characters found by that same character walk: the second
// byte 0x5C of a character such as 錦 (E5 5C) is no separator, so "a\錦" ends in a name.

// The folder of a path: the text before its last separator; empty when it has none.
TextValue path_folder(const TextValue& path);

// The last component of a path: the text after its last separator; the whole path when it
// has none.
TextValue path_name(const TextValue& path);

// The folder with a separator at its end: one is added unless its last character is one. (A
// text that ends in a lone first byte names no folder: the separator would pair with it.)
TextValue folder_with_separator(const TextValue& folder);

// The 0-based offsets of the separators of a path, first to last.
std::vector<size_t> path_separators(const TextValue& path);

// Style 0: "01:02:03"; style 1: "01时02分03秒"; any other style: empty. Hours do not wrap.
// A negative count gives the clock text of its magnitude behind a "-" sign (none when that
// clock is all zeros).
TextValue format_milliseconds(int32_t milliseconds, int32_t style);

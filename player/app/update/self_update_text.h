// Texts of the self-update: header lines of a download, download addresses, progress
// percentages, and the two batch files that restart or replace the program. Portable: no Windows
// API, so the native (sanitizer) build compiles and tests it.
#pragma once

#include <cstdint>
#include <vector>

#include "player/web/http_text.h"
#include "player/web/types.h"

// Splits at the separator (an empty one counts as ","): the first count - 1 pieces become
// parts, the rest is joined again with the separator into the last part; fewer pieces are
// padded with empty texts up to count. A count below 1 gives no parts.
void split_limited(const TextValue& text, TextValue separator, std::vector<TextValue>& parts, int32_t count);

// done / total × 100, rounded toward zero, in 64-bit arithmetic; 0 for a total of 0 or less.
int32_t percent_of(int64_t total, int64_t done);

// Appends CR LF to a text that does not end with it, then each default line whose name the
// text lacks (exact case): "Accept:*/*", "Content-Type:application/x-www-form-urlencoded" and
// the download User-Agent, each followed by CR LF.
TextValue add_default_download_headers(const TextValue& headers);

// The headers a download sends from its task's header text: each CR LF separated line split at
// its first ":" into name and value, both kept as they are. A line whose name is no header name
// ("Referer=/", "token=x", an empty line) is left out rather than sent malformed.
std::vector<HeaderField> download_header_fields(const TextValue& headers);

// The address a download uses: "https://" in front of one without a scheme; empty for any
// scheme other than https (such a download fails).
TextValue download_address(const TextValue& url);

// A text the command processor takes as it stands inside double quotes: each "%" doubled.
// Empty when the text holds a character no quoted path may hold (a double quote, CR, LF).
TextValue batch_quoted(const TextValue& text);

// Restart.bat: waits, starts the program and deletes itself by its own full path. Lines joined
// by CR LF, no line end after the last. Empty when a path cannot be written safely.
TextValue restart_batch_text(const TextValue& program, const TextValue& batch_path, int32_t seconds);

// replace.bat: waits, ends the program by its process id, copies the new program over it and
// starts the program that is then in place: the new one, or the old one when the copy failed
// (a failed copy leaves its target as it was, and the temporary file for the next start's
// clean-up). The copy is the command processor's own, not a second processor's, which would
// expand "%" once more. Deletes itself last. Every line ends with CR LF. Empty when a path
// cannot be written safely.
TextValue replace_batch_text(const TextValue& source, const TextValue& program, uint32_t process_id,
                             const TextValue& batch_path);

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

// What the batch file that puts the new program in place works with. Every path is a full one.
struct ReplaceBatch {
    TextValue source;      // the new program, beside the program
    TextValue program;     // the program file
    // A file beside the program that the program holds open until it has ended, so that nobody
    // can delete it before: once it can be deleted, the program is gone whatever became of its
    // process id. Its name then keeps the old program until the new one is in place.
    TextValue backup;
    uint32_t process_id = 0;
    // How long the program may take to end before the batch file ends it by its id, which is
    // still its own as long as it holds the backup file open.
    int32_t kill_after_seconds = 30;
    TextValue batch_path;  // the batch file itself, which it deletes last
};

// replace.bat: waits until the program has ended (see ReplaceBatch), moves the old program to
// the backup name, the new one to the program's name, and puts the old one back when the new
// one could not be moved; no byte is copied, so nothing is ever half written. Then it starts
// the program that is in place, with the program's folder as the current folder. Every line
// ends with CR LF. Empty when a path cannot be written safely.
TextValue replace_batch_text(const ReplaceBatch& batch);

// Whether a file name is one the platform's temporary-file call makes with the prefix: the
// prefix, one to four hexadecimal digits and ".tmp", ASCII case ignored.
bool is_temporary_file_name(const TextValue& name, const TextValue& prefix);

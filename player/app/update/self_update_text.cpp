/*
 * Builds the texts the self-update writes and sends: download header lines and fields, the https
 * address of a download, progress percentages, and the restart and replace batch scripts with
 * their paths quoted for the command processor. It also recognises the names of temporary files a
 * cut-short update leaves behind. Everything is plain string work on TextValue with no platform
 * call. The two batch texts rely on batch_quoted: one path that cannot be quoted empties the whole
 * script, and the caller takes an empty script as failure.
 */
#include "player/app/update/self_update_text.h"

#include <algorithm>
#include <string>

#include "player/web/text.h"

namespace {

constexpr char CRLF[] = "\r\n";
constexpr char DOWNLOAD_USER_AGENT[] = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:23.0) Gecko/20100101 Firefox/23.0";

bool ends_with(const TextValue& text, const TextValue& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Always yields at least one piece: "a,,b" at "," gives "a", "", "b"; an empty text or a trailing
// separator gives an empty piece. Every caller here passes a non-empty separator.
std::vector<TextValue> split_all(const TextValue& text, const TextValue& separator) {
    std::vector<TextValue> pieces;
    size_t from = 0;
    for (size_t at = text.find(separator); at != TextValue::npos; at = text.find(separator, from)) {
        pieces.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    pieces.push_back(text.substr(from));
    return pieces;
}

}  // namespace

// With ":" and count 2, "a:b:c" gives "a" and "b:c", and "name" gives "name" and "". The padding
// keeps parts at exactly count entries, so callers may index up to count - 1.
void split_limited(const TextValue& text, TextValue separator, std::vector<TextValue>& parts, int32_t count) {
    parts.clear();
    if (count < 1) return;
    if (separator.empty()) separator = ",";
    const std::vector<TextValue> pieces = split_all(text, separator);
    const size_t limit = static_cast<size_t>(count);
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (parts.size() < limit) {
            parts.push_back(pieces[i]);
        } else {
            parts.back() += separator + pieces[i];
        }
    }
    while (parts.size() < limit) parts.emplace_back();
}

// For total 200 and done 50 this gives 50 × 100 / 200 = 25. A done far above the total is capped
// at INT32_MAX rather than wrapping.
int32_t percent_of(int64_t total, int64_t done) {
    if (total <= 0 || done <= 0) return 0;
    // done × 100 stays in range for any real file; beyond that the total is scaled down instead.
    const int64_t percent = done <= INT64_MAX / 100 ? done * 100 / total : done / (total / 100 > 0 ? total / 100 : 1);
    return static_cast<int32_t>(percent > INT32_MAX ? INT32_MAX : percent);
}

TextValue add_default_download_headers(const TextValue& headers) {
    TextValue result = headers;
    // Without the CR LF, the first default line would be glued onto the caller's last line.
    if (!result.empty() && !ends_with(result, CRLF)) result += CRLF;
    const struct {
        const char* name;
        TextValue line;
    } defaults[] = {{"Accept", "Accept:*/*"},
                    {"Content-Type", "Content-Type:application/x-www-form-urlencoded"},
                    {"User-Agent", TextValue("User-Agent:") + DOWNLOAD_USER_AGENT}};
    for (const auto& entry : defaults) {
        // The name is looked for anywhere in the text, so a value that merely contains "Accept"
        // also keeps that default out.
        if (result.find(entry.name) == TextValue::npos) result += entry.line + CRLF;
    }
    return result;
}

std::vector<HeaderField> download_header_fields(const TextValue& headers) {
    std::vector<HeaderField> fields;
    std::vector<TextValue> parts;
    for (const TextValue& line : split_all(headers, CRLF)) {
        // The padding to two parts makes parts[1] valid even for a line without ":". Such a line
        // gets an empty value, and is kept only when the whole line passes as a header name.
        split_limited(line, ":", parts, 2);
        if (is_header_name(parts[0])) fields.push_back({parts[0], parts[1]});
    }
    return fields;
}

TextValue download_address(const TextValue& url) {
    if (url.empty()) return {};
    // Compares at most the characters the address has, so "https:" alone does not count as https.
    if (url.compare(0, 8, "https://") == 0) return url;
    // Any other scheme (a ":" before the first "/") is refused; a bare host gets https.
    const size_t colon = url.find("://");
    if (colon != TextValue::npos && url.find('/') > colon) return {};
    return "https://" + url;
}

TextValue batch_quoted(const TextValue& text) {
    // An empty text also comes back empty, so every caller treats an empty path as one it cannot
    // write.
    if (text.find_first_of("\"\r\n") != TextValue::npos) return {};
    return replace_text_pairs(text, {}, 1, true, "%", "%%");
}

TextValue replace_batch_text(const ReplaceBatch& batch) {
    const TextValue source = batch_quoted(batch.source);
    const TextValue program = batch_quoted(batch.program);
    const TextValue backup = batch_quoted(batch.backup);
    const TextValue self = batch_quoted(batch.batch_path);
    const TextValue folder = batch_quoted(folder_with_separator(path_folder(batch.program)));
    if (source.empty() || program.empty() || backup.empty() || self.empty() || folder.empty()) return {};
    // Each round of the wait takes about a second; a program still there after twice the time
    // it was given could not be ended, and is left as it is.
    const int64_t kill_after = std::clamp(batch.kill_after_seconds, 1, 3600);
    const TextValue kill_round = std::to_string(kill_after);
    const TextValue last_round = std::to_string(2 * kill_after);
    // The delete of the backup succeeds only once the program no longer holds it open. In the
    // replace step, a program still present after the first move means the move failed, so the old
    // program starts unchanged. The backup is deleted only when some program stands at the
    // program's name.
    const TextValue lines[] = {
        "@echo off",
        "set waited=0",
        ":wait",
        "del \"" + backup + "\" >nul 2>nul",
        "if not exist \"" + backup + "\" goto replace",
        "set /a waited+=1",
        "if %waited% EQU " + kill_round + " taskkill /f /pid " + std::to_string(batch.process_id) + " >nul 2>nul",
        "if %waited% GEQ " + last_round + " goto end",
        "@ping 127.0.0.1 -n 2 >nul",
        "goto wait",
        ":replace",
        "move /y \"" + program + "\" \"" + backup + "\" >nul 2>nul",
        "if exist \"" + program + "\" goto start",
        "move /y \"" + source + "\" \"" + program + "\" >nul 2>nul",
        "if not exist \"" + program + "\" move /y \"" + backup + "\" \"" + program + "\" >nul 2>nul",
        "if exist \"" + program + "\" del \"" + backup + "\" >nul 2>nul",
        ":start",
        "cd /d \"" + folder + "\"",
        "start \"\" \"" + program + "\"",
        ":end",
        "del \"" + self + "\"",
    };
    TextValue text;
    for (const TextValue& line : lines) text += line + CRLF;
    return text;
}

// With prefix "upd", "upd1A2B.tmp" and "updab.tmp" match. "upd12345.tmp" has five digits and
// "update.tmp" a non-hex "t", so neither matches. The hex scan must stop exactly at ".tmp".
bool is_temporary_file_name(const TextValue& name, const TextValue& prefix) {
    constexpr size_t MAX_DIGITS = 4;
    const TextValue suffix = ".tmp";
    if (prefix.empty() || name.size() <= prefix.size() + suffix.size() ||
        name.size() > prefix.size() + MAX_DIGITS + suffix.size()) {
        return false;
    }
    const size_t suffix_at = name.size() - suffix.size();
    return find_text(name.substr(0, prefix.size()), prefix, 1, true) == 1 &&
           find_text(name.substr(suffix_at), suffix, 1, true) == 1 &&
           name.find_first_not_of("0123456789ABCDEFabcdef", prefix.size()) == suffix_at;
}

TextValue restart_batch_text(const TextValue& program, const TextValue& batch_path, int32_t seconds) {
    const TextValue quoted_program = batch_quoted(program);
    const TextValue quoted_batch = batch_quoted(batch_path);
    if (quoted_program.empty() || quoted_batch.empty()) return {};
    // A seconds of 0 or less becomes 2.
    return TextValue("@echo off ") + CRLF + "@ping 127.0.0.1 -n " + std::to_string(seconds > 0 ? seconds : 2) +
           " >nul" + CRLF + "start \"\" \"" + quoted_program + "\"" + CRLF + "del \"" + quoted_batch + "\"";
}

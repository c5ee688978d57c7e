/*
 * Builds timestamped log lines and appends them to one text held in memory. format_log_time turns
 * a given time, or the current local time, into text of one of five kinds. make_log_line counts
 * that text's digits and checks the count against the kind's FillerRule. It then pads with spaces
 * up to the widest count, so the separator lands in one column, and adds the separator and the
 * message. append_log always uses kind 1 and the current time, and ends each line with CR LF in
 * g_log_text.
 */
#include "player/app/log.h"

#include <windows.h>

#include <cstdio>

TextValue g_log_text;

namespace {

constexpr int32_t LOG_KIND = 1;
const char DEFAULT_SEPARATOR[] = "   ";

// Digit bounds per kind. For example, kind 1 "2019年11月23日  9:5:3" has 4+2+2+1+1+1 = 11 digits, so
// the line gets 14 - 11 = 3 filler spaces.
struct FillerRule {
    int32_t kind;
    size_t widest;  // digit count that needs no filler
    size_t narrowest;
};

const FillerRule FILLER_RULES[] = {
    {0, 14, 9}, {1, 14, 9}, {2, 6, 3}, {3, 6, 3}, {4, 14, 9},
};

// Formats up to three ints into a 64-byte buffer; longer output is cut short by snprintf. Formats
// with fewer conversions simply leave the extra arguments unread.
TextValue printed(const char* format, int a, int b, int c) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

TextValue date_text(const LogTime& t) {
    return printed("%d年%d月%d日", t.year, t.month, t.day);
}

TextValue clock_text(const LogTime& t) {
    return printed("%d:%d:%d", t.hour, t.minute, t.second);
}

TextValue chinese_clock_text(const LogTime& t) {
    return printed("%d时%d分%d秒", t.hour, t.minute, t.second);
}

// Kind 0 names the time only as far as its parts are not zero.
TextValue trimmed_chinese_clock_text(const LogTime& t) {
    if (t.second != 0) return chinese_clock_text(t);
    if (t.minute != 0) return printed("%d时%d分", t.hour, t.minute, 0);
    if (t.hour != 0) return printed("%d时", t.hour, 0, 0);
    // Midnight gives no clock text at all, so kind 0 shows the date alone; 9:30:00 gives "9时30分".
    return TextValue();
}

}  // namespace

// The system's local time; the C runtime's would follow a TZ variable instead.
LogTime current_log_time() {
    SYSTEMTIME local = {};
    GetLocalTime(&local);
    return LogTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

TextValue format_log_time(const Optional<LogTime>& time, int32_t kind) {
    LogTime t = time.value_or(current_log_time());
    switch (kind) {
    case 0: return date_text(t) + trimmed_chinese_clock_text(t);
    case 1: return date_text(t) + "  " + clock_text(t);
    case 2: return chinese_clock_text(t);
    case 3: return clock_text(t);
    case 4: return printed("%d/%d/%d", t.year, t.month, t.day) + "  " + clock_text(t);
    default: return TextValue();
    }
}

TextValue digits_only(const TextValue& text) {
    TextValue digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    return digits;
}

TextValue make_log_line(const TextValue& message, const Optional<TextValue>& separator,
                        const Optional<LogTime>& time, int32_t kind) {
    TextValue time_text = format_log_time(time.value_or(current_log_time()), kind);
    size_t digits = digits_only(time_text).size();
    for (const FillerRule& rule : FILLER_RULES) {
        if (rule.kind != kind) continue;
        // A count outside the rule's range gives an empty line. For example, kind 0 at midnight on
        // "2019年1月1日" has only 6 digits, below 9.
        if (digits < rule.narrowest || digits > rule.widest) return TextValue();
        return time_text + TextValue(rule.widest - digits, ' ') +
               separator.value_or(DEFAULT_SEPARATOR) + message;
    }
    // Kinds with no rule, that is anything outside 0 to 4, also give the empty text.
    return TextValue();
}

void append_log(const TextValue& message) {
    // An empty line from make_log_line still adds a bare CR LF to the log.
    g_log_text += make_log_line(message, {}, {}, LOG_KIND) + "\r\n";
}

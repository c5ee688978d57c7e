// The program log: one growing text of timestamped lines, kept in memory only.
#pragma once

#include <cstdint>

#include "player/web/types.h"

// A local date and time, every field as the calendar and clock show it.
struct LogTime {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

LogTime current_log_time();

// The time text of a kind (0 to 4; any other kind gives the empty text), numbers without
// leading zeros. Kind 1, the one every log site uses: "2019年11月23日  9:5:3".
TextValue format_log_time(const Optional<LogTime>& time = {}, int32_t kind = 0);

// The decimal digits of the text, in their order.
TextValue digits_only(const TextValue& text);

// Time text, filler spaces that keep the separator in one column, the separator (three spaces
// when omitted), then the message. Empty when the time text has an unexpected digit count.
TextValue make_log_line(const TextValue& message, const Optional<TextValue>& separator = {},
                        const Optional<LogTime>& time = {}, int32_t kind = 0);

extern TextValue g_log_text;

// The convention of every log site: a kind 1 line of the current time, then CR LF.
void append_log(const TextValue& message);

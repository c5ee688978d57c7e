// Time arithmetic of the splitter: 64-bit signed counts of 100 ns, truncating conversions, and
// saturation instead of overflow. The unset marker is tested before any arithmetic, so an unset
// value never turns into a huge or negative time.
#pragma once

#include <cstdint>
#include <limits>

#include "mpegsplit/core/portable_types.h"

// All ones: a time or byte position that is not set.
constexpr int64_t MEDIA_TIME_UNSET = -1;
// An open stop or an unknown length.
constexpr int64_t MAX_TIME = std::numeric_limits<int64_t>::max();
constexpr int64_t MIN_TIME = std::numeric_limits<int64_t>::min();

constexpr int64_t UNITS_PER_SECOND = 10000000;

inline int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? MAX_TIME : MIN_TIME;
    return r;
}

inline int64_t SaturatingSub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? MAX_TIME : MIN_TIME;
    return r;
}

// value * mul / div truncated toward zero, saturating; div > 0 and mul >= 0. Splitting value by
// div keeps the intermediate product small, so no 128-bit type is needed on 32-bit targets.
inline int64_t MulDivSaturating(int64_t value, int64_t mul, int64_t div)
{
    if (div <= 0 || mul < 0)
        return 0;
    const int64_t q = value / div;
    const int64_t r = value % div;
    int64_t high;
    if (__builtin_mul_overflow(q, mul, &high))
        return value > 0 ? MAX_TIME : MIN_TIME;
    int64_t low;
    if (__builtin_mul_overflow(r, mul, &low)) {
        // Only a very large mul gets here; fall back to dividing first.
        low = r / div * mul;
        return SaturatingAdd(high, low);
    }
    return SaturatingAdd(high, low / div);
}

// 90 kHz stamp (PTS, DTS, SCR base) to 100 ns units.
inline int64_t TimeFrom90kHz(int64_t ticks)
{
    return ticks == MEDIA_TIME_UNSET ? MEDIA_TIME_UNSET : MulDivSaturating(ticks, 1000, 9);
}

// 27 MHz clock reference (PCR, ESCR as base x 300 + extension) to 100 ns units.
inline int64_t TimeFrom27MHz(int64_t ticks)
{
    return ticks == MEDIA_TIME_UNSET ? MEDIA_TIME_UNSET : MulDivSaturating(ticks, 10, 27);
}

// Bytes at bitRate bits per second to 100 ns units; unset without a usable rate.
inline int64_t BytesToTime(int64_t bytes, int64_t bitRate)
{
    if (bytes == MEDIA_TIME_UNSET || bitRate / 8 <= 0)
        return MEDIA_TIME_UNSET;
    return MulDivSaturating(bytes, UNITS_PER_SECOND, bitRate / 8);
}

// 100 ns units to bytes at bitRate bits per second.
inline int64_t TimeToBytes(int64_t time, int64_t bitRate)
{
    if (time == MEDIA_TIME_UNSET || bitRate < 0)
        return MEDIA_TIME_UNSET;
    return MulDivSaturating(time, bitRate, 80000000);
}

// Presentation stamps are 33-bit counts of 90 kHz ticks that wrap about every 26.5 hours.
constexpr int64_t STAMP_PERIOD_90KHZ = int64_t(1) << 33;

// The 33-bit stamp as the count that runs on from origin (a stamp of the same stream): a stamp
// more than slack ticks before origin lies one period later. Stamps and origins outside one
// period are left as they are.
inline int64_t UnwrapStampFrom(int64_t ticks, int64_t origin, int64_t slack)
{
    if (ticks < 0 || ticks >= STAMP_PERIOD_90KHZ || origin < 0 || origin >= STAMP_PERIOD_90KHZ)
        return ticks;
    return ticks < origin - slack ? ticks + STAMP_PERIOD_90KHZ : ticks;
}

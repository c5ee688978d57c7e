// How long a source lasts, from what the scanners found: for every video stream the bit rate its
// sequence header declares, its peak rate, and the spans of its time-stamp and GOP time-code
// indexes. Each span gives a rate (the source's bytes over the span); the header's rate is the
// fallback. The thresholds below decide which of the three to trust.
#pragma once

#include <cstdint>

#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/program_table.h"

// A peak rate (the most over a second of pictures) more than this many times the header's (or the
// other way round) means the header is not to be trusted: a declared rate is a maximum, peaks stay
// within a few times it.
constexpr uint32_t K_RATIO = 10;
// Relative deviations, each compared with a strict less-than. A header declares the video's
// largest rate: the real average of simple video is a fraction of it, while audio and packet
// overhead make a program's rate a multiple of it (DVD LPCM five times).
//   K_A  a time-stamp rate this close to the header's replaces it when the byte rate was asked for;
//   K_B  GOP time codes within a factor of two of the header's rate are trusted where no stamps
//        are (clean GOP index; in bare video any rate below it too, up to twice its largest
//        picture's, unless its pictures run far faster);
//   K_C  ... and these close even when the GOP index is out of order (bare video only);
//   K_E  time stamps and GOP time codes this close to each other (they measure the same span,
//        and two clocks that agree are the stream's time, whatever its header or peak say) make
//        the time stamps the choice;
//   K_F  time stamps in order are trusted up to ten times the header's rate, whatever the time
//        codes say.
constexpr double K_A = 0.25;
constexpr double K_B = 1.0;
constexpr double K_C = 0.25;
constexpr double K_E = 0.02;
constexpr double K_F = 9.0;
// Header rates from this value on are not trusted (ffmpeg's "unknown" 0x3FFFF x 400 is one).
constexpr uint32_t UNTRUSTED_HEADER_RATE = 104857200;

struct DurationEstimate {
    uint32_t bitRate = 0;            // the engine's new bit rate (the last stream with a choice)
    uint32_t rateBeforeEstimate = 0; // the bit rate before the estimate
    uint32_t rateFromTimeStamps = 0; // the last stream's time-stamp rate
    bool unreliable = false;         // no rate agreed for some stream
};

// Chooses every video stream's rate and duration (written to its scan record) and the engine's
// bit rate. total: the source's length in bytes; bitRate: the engine's bit rate (the header
// rates added up); byteRateOption: the user asked to use the byte rate.
DurationEstimate EstimateStreamRates(CProgramTable* table, int64_t total, uint32_t bitRate, bool byteRateOption,
                                     DemuxKind kind);

// A double rate as bits per second, saturating; NaN and values below 1 give 0.
uint32_t RateFromDouble(double rate);

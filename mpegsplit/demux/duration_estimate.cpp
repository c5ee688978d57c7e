#include "mpegsplit/demux/duration_estimate.h"

#include <algorithm>
#include <cmath>

#include "mpegsplit/core/media_time.h"

namespace {

// An index's span from its first point to the end of the content it marks: the last point plus
// what follows it (the pictures shown from the last stamp on, the last group after the last time
// code).
// 0 with fewer than two points.
REFERENCE_TIME Span(const CTimePositionIndex& index, REFERENCE_TIME tail)
{
    REFERENCE_TIME first = 0, last = 0;
    int64_t position = 0;
    if (index.GetFirstIndexPoint(&first, &position) != 0 || index.GetLastIndexPoint(&last, &position) != 0)
        return 0;
    return SaturatingAdd(SaturatingSub(last, first), tail);
}

// What follows a stream's last stamp: the pictures shown from its picture on, where the end scan
// counted them at that stamp; else one picture.
REFERENCE_TIME AfterLastStamp(const CStreamEntry& s)
{
    const CIndexSlots& slots = s.slots;
    REFERENCE_TIME last = 0;
    int64_t position = 0;
    if (slots.lastStampFields == 0 || s.ptsIndex.GetLastIndexPoint(&last, &position) != 0 ||
        last != slots.lastStampTime)
        return slots.frameTime;
    return MulDivSaturating(slots.lastStampFields, slots.frameTime, 2);
}

// total bytes over span as bits per second; 1.0 for an empty span or a rate that comes out 0.
double RateOver(int64_t total, REFERENCE_TIME span)
{
    if (span <= 0)
        return 1.0;
    const double rate = double(total) * 8.0 / (double(span) / double(UNITS_PER_SECOND));
    return rate == 0.0 ? 1.0 : rate;
}

// The last group's own rate: its bytes, from its GOP header to the end of the source, over the
// time its pictures show (lastGroup); 0 where the end scan did not count it.
double LastGroupRate(const CIndexSlots& slots, int64_t total, REFERENCE_TIME lastGroup)
{
    if (!slots.lastGroupCounted || slots.lastGroupPosition < 0 || slots.lastGroupPosition >= total || lastGroup <= 0)
        return 0.0;
    return RateOver(total - slots.lastGroupPosition, lastGroup);
}

double Deviation(double a, double b)
{
    return std::max(a, b) / std::min(a, b) - 1.0;
}

struct Choice {
    double rate;
    double seconds;
};

} // namespace

uint32_t RateFromDouble(double rate)
{
    if (!(rate >= 1.0))
        return 0;
    return rate >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rate);
}

DurationEstimate EstimateStreamRates(CProgramTable* table, int64_t total, uint32_t bitRate, bool byteRateOption,
                                     DemuxKind kind)
{
    DurationEstimate result;
    result.bitRate = bitRate;
    const CProgramTable::Summary& summary = table->summary;
    table->ForEachVideoStream([&](CStreamEntry& s) {
        CIndexSlots& slots = s.slots;
        double v = bitRate;
        const uint32_t u = slots.peakRate;
        if (u != 0 && bitRate != 0) {
            const uint32_t q = std::max(u, bitRate) / std::min(u, bitRate);
            if (q > K_RATIO || bitRate >= UNTRUSTED_HEADER_RATE)
                v = u;
        }
        const bool untrusted = v >= UNTRUSTED_HEADER_RATE;
        if (v < 1.0)
            v = 1.0;
        const REFERENCE_TIME frame = slots.frameTime;
        const REFERENCE_TIME dPts = Span(s.ptsIndex, AfterLastStamp(s));
        // The time codes span to the end only where the end scan counted the last group; a
        // stream of one group is the fields its pictures show, whatever its one time code says.
        const bool gopSpanClosed = slots.lastGroupCounted || kind == DEMUX_VIDEO_ES;
        const REFERENCE_TIME lastGroup = MulDivSaturating(slots.lastGroupFields, frame, 2);
        REFERENCE_TIME dGop = 0;
        if (slots.lastGroupCounted && slots.lastGroupIsFirst)
            dGop = lastGroup;
        else if (gopSpanClosed)
            dGop = Span(s.gopIndex, lastGroup);
        const double rPts = RateOver(total, dPts);
        const double rGop = RateOver(total, dGop);
        const double dvPts = Deviation(rPts, v);
        const double dvGop = Deviation(rGop, v);
        const double dvPg = Deviation(rPts, rGop);

        const Choice byDefault{v, double(total) * 8.0 / v};
        const Choice byPts{rPts, double(dPts) / double(UNITS_PER_SECOND)};
        const Choice byGop{rGop, double(dGop) / double(UNITS_PER_SECOND)};
        const bool gopClean = !summary.gopDisorder;
        const bool ptsClean = !summary.ptsDisorder;
        Choice chosen = byDefault;
        bool agreed = true;
        if (byteRateOption) {
            chosen = dvPts < K_A || untrusted ? byPts : byDefault;
        } else if (kind == DEMUX_VIDEO_ES) {
            // Bare video has no stamps: its time codes in order measure it, however far below the
            // declared rate (a largest rate) they put it; above it only as far as K_B and the
            // rate of its largest picture allow, which no average exceeds. A span over which the
            // stream's own last group, counted picture by picture, runs more than K_RATIO times
            // faster is not its time: its time codes jump (a recording break an hour on).
            const double ceiling = (1.0 + K_B) * std::max({v, double(u), double(slots.pictureRate)});
            const bool contradicted = LastGroupRate(slots, total, lastGroup) > K_RATIO * rGop;
            if (dGop > 0 && !contradicted && ((gopClean && rGop < ceiling) || dvGop < K_C))
                chosen = byGop;
            else
                agreed = false;
        } else if (ptsClean && dPts > 0 && (dvPts < K_F || (gopClean && dGop > 0 && dvPg < K_E))) {
            // Stamps in order time the stream: they are the times its pictures are shown at. Time
            // codes that measure the same span confirm them, whatever the header or the peak say;
            // others do not move them (a time code is a label, which may jump, restart or count
            // with the wrong drop flag while the stamps run on).
            chosen = byPts;
        } else if (untrusted) {
            chosen = byPts;
        } else if (gopClean && dvGop < K_B) {
            chosen = byGop;
        } else {
            agreed = false;
        }
        if (!agreed)
            result.unreliable = true;
        result.rateBeforeEstimate = bitRate;
        result.rateFromTimeStamps = RateFromDouble(rPts);
        slots.chosenRate = RateFromDouble(chosen.rate);
        slots.chosenDuration = chosen.seconds >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(chosen.seconds);
    });
    table->ForEachVideoStream([&](CStreamEntry& s) {
        if (s.slots.chosenRate != 0)
            result.bitRate = s.slots.chosenRate;
    });
    return result;
}

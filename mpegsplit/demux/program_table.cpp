/*
 * Holds the programs and their streams in owning vectors. Lookups search those vectors linearly,
 * and adds report failure to allocate as a return value instead of throwing. The table-wide
 * questions (earliest first time, earliest seek positions, summed header rates, disorder flags,
 * seek reset) are folds over ForEachVideoStream, so they visit the same video streams in program
 * and insertion order. Stamps are read relative to each stream's origin, which NoteStamp fixes
 * once from the first usable stamp.
 */
#include "mpegsplit/demux/program_table.h"

#include <algorithm>
#include <new>

#include "mpegsplit/core/media_time.h"

namespace {
// Stamps up to an hour before a stream's first one (reordered pictures, a splice) are earlier
// stamps; anything further back has wrapped.
constexpr int64_t STAMP_SLACK = 3600LL * 90000;
} // namespace

REFERENCE_TIME CStreamEntry::StampTime(int64_t pts90k) const
{
    // Unwraps against the origin, where a stamp up to STAMP_SLACK (one hour of 90 kHz ticks)
    // before the origin counts as earlier rather than wrapped, then converts 90 kHz ticks to 100
    // ns units.
    return TimeFrom90kHz(UnwrapStampFrom(pts90k, slots.stampOrigin, STAMP_SLACK));
}

void CStreamEntry::NoteStamp(int64_t pts90k)
{
    // Only the first in-range stamp is kept, and later calls never move it. Negative stamps and
    // stamps at or beyond STAMP_PERIOD_90KHZ are ignored, so the next valid one can still become
    // the origin.
    if (slots.stampOrigin == -1 && pts90k >= 0 && pts90k < STAMP_PERIOD_90KHZ)
        slots.stampOrigin = pts90k;
}

bool CProgramEntry::AddStream(int streamId)
{
    // A known id counts as success without a second entry, so repeated calls are harmless.
    if (FindStream(streamId))
        return true;
    std::unique_ptr<CStreamEntry> entry(new (std::nothrow) CStreamEntry(this, streamId));
    if (!entry)
        return false;
    // The entry is owned by the unique_ptr until the push succeeds, so a bad_alloc from push_back
    // frees it, and both failure paths report false.
    try {
        streams.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

CStreamEntry* CProgramEntry::FindStream(int streamId) const
{
    for (const auto& s : streams)
        if (s->streamId == streamId)
            return s.get();
    return nullptr;
}

int CProgramEntry::UpdateFirstTime()
{
    for (const auto& s : streams) {
        if (!s->video)
            continue;
        REFERENCE_TIME t = 0;
        int64_t position = 0;
        if (s->ptsIndex.GetFirstIndexPoint(&t, &position) != 0)
            return 1;
        // firstTime is never cleared here, so a value from an earlier call stays a lower bound.
        if (firstTime == -1 || t < firstTime)
            firstTime = t;
    }
    return 0;
}

HRESULT CProgramTable::AddStream(int program, int streamId)
{
    CProgramEntry* entry = FindProgram(program);
    if (!entry) {
        std::unique_ptr<CProgramEntry> made(new (std::nothrow) CProgramEntry(program));
        if (!made)
            return E_OUTOFMEMORY;
        entry = made.get();
        // If the stream then cannot be made, the newly made program stays in the table with no
        // streams.
        try {
            programs.push_back(std::move(made));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return entry->AddStream(streamId) ? S_OK : E_OUTOFMEMORY;
}

CProgramEntry* CProgramTable::FindProgram(int program) const
{
    for (const auto& p : programs)
        if (p->number == program)
            return p.get();
    return nullptr;
}

CStreamEntry* CProgramTable::FindStream(int program, int streamId) const
{
    const CProgramEntry* p = FindProgram(program);
    return p ? p->FindStream(streamId) : nullptr;
}

CStreamEntry* CProgramTable::GetFirstActiveStream() const
{
    CStreamEntry* first = nullptr;
    ForEachVideoStream([&](CStreamEntry& s) {
        // Keeps only the first stream visited, while the walk still goes on over the rest.
        if (!first)
            first = &s;
    });
    return first;
}

int CProgramTable::GetEarliest(int64_t CTimeRange::*field, int64_t* position) const
{
    int64_t earliest = -1;
    int result = 0;
    ForEachVideoStream([&](CStreamEntry& s) {
        // The member pointer picks start or stop. For example, seek positions 500, -1 and 300 give
        // *position 300 and a result of 1.
        const int64_t p = s.seek.*field;
        if (p == -1)
            result = 1;
        else if (earliest == -1 || p < earliest)
            earliest = p;
    });
    *position = earliest;
    return result;
}

int CProgramTable::GetEarliestStart(int64_t* position) const
{
    return GetEarliest(&CTimeRange::startPosition, position);
}

int CProgramTable::GetEarliestStop(int64_t* position) const
{
    return GetEarliest(&CTimeRange::stopPosition, position);
}

uint32_t CProgramTable::SumHeaderBitRates()
{
    uint64_t sum = 0;
    ForEachVideoStream([&](CStreamEntry& s) { sum += s.slots.headerBitRate; });
    // Clamped so that an overflow saturates. For example, two header rates of 3e9 give 4294967295
    // rather than a wrapped sum.
    summary.headerBitRateSum = static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
    return summary.headerBitRateSum;
}

bool CProgramTable::UpdateDisorderFlags()
{
    // Both flags are cleared first, so a flag left from an earlier call cannot survive a scan in
    // which every index is in order.
    summary.ptsDisorder = 0;
    summary.gopDisorder = 0;
    ForEachVideoStream([&](CStreamEntry& s) {
        if (s.ptsIndex.IsOutOfOrder())
            summary.ptsDisorder = 1;
        if (s.gopIndex.IsOutOfOrder())
            summary.gopDisorder = 1;
    });
    return summary.ptsDisorder || summary.gopDisorder;
}

void CProgramTable::ResetSeekStates()
{
    // A default CTimeRange puts start and stop back to -1, which GetEarliest reads as having no
    // position.
    ForEachVideoStream([](CStreamEntry& s) { s.seek = CTimeRange(); });
}

void CProgramTable::Clear()
{
    // Destroying the program entries also destroys their streams and indexes, through the owning
    // pointers.
    programs.clear();
    summary = Summary();
}

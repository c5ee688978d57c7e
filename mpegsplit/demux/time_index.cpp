/*
 * Keeps an index from time to byte position in points_, a map ordered by time. AddIndexPoint
 * inserts or replaces a point and sets disorder_ when a neighbour lying more than DISORDER_SPAN
 * away in time has its position on the wrong side. The lookups all start from lower_bound and
 * return 0 on success or 1 when no point fits.
 */
#include "mpegsplit/demux/time_index.h"

#include <iterator>

#include "mpegsplit/core/media_time.h"

namespace {
TimeIndexPoint PointOf(const std::pair<const REFERENCE_TIME, int64_t>& entry)
{
    return TimeIndexPoint{entry.first, entry.second};
}

// True when a and b differ by more than span in either direction.
bool FartherThan(REFERENCE_TIME a, REFERENCE_TIME b, REFERENCE_TIME span)
{
    const REFERENCE_TIME d = SaturatingSub(a, b);
    return d > span || d < -span;
}
} // namespace

void CTimePositionIndex::AddIndexPoint(REFERENCE_TIME t, int64_t position)
{
    // A duplicate time replaces its position, and only the new point's immediate neighbours are
    // checked.
    const auto it = points_.insert_or_assign(t, position).first;
    // As unsigned, a negative position compares above every non-negative one.
    const uint64_t p = static_cast<uint64_t>(position);
    const auto next = std::next(it);
    if (next != points_.end() && FartherThan(next->first, t, DISORDER_SPAN) && static_cast<uint64_t>(next->second) < p)
        disorder_ = 1;
    if (it != points_.begin()) {
        const auto prev = std::prev(it);
        if (FartherThan(t, prev->first, DISORDER_SPAN) && static_cast<uint64_t>(prev->second) > p)
            disorder_ = 1;
    }
}

int CTimePositionIndex::GetFirstIndexPoint(REFERENCE_TIME* time, int64_t* position) const
{
    if (points_.empty())
        return 1;
    *time = points_.begin()->first;
    *position = points_.begin()->second;
    return 0;
}

int CTimePositionIndex::GetLastIndexPoint(REFERENCE_TIME* time, int64_t* position) const
{
    // A single point is not enough, so this returns 1 even when GetFirstIndexPoint succeeds.
    if (points_.size() < 2)
        return 1;
    *time = points_.rbegin()->first;
    *position = points_.rbegin()->second;
    return 0;
}

int CTimePositionIndex::FindNearest(REFERENCE_TIME t, TimeIndexPoint* point) const
{
    if (points_.empty())
        return 1;
    auto after = points_.lower_bound(t);
    // A t past the last point gets the last point.
    if (after == points_.end()) {
        *point = PointOf(*points_.rbegin());
        return 0;
    }
    if (after != points_.begin()) {
        const auto before = std::prev(after);
        // The later one wins a tie.
        if (SaturatingSub(t, before->first) < SaturatingSub(after->first, t)) {
            *point = PointOf(*before);
            return 0;
        }
    }
    *point = PointOf(*after);
    return 0;
}

int CTimePositionIndex::FindAtOrAfter(REFERENCE_TIME t, TimeIndexPoint* point) const
{
    const auto it = points_.lower_bound(t);
    if (it == points_.end())
        return 1;
    *point = PointOf(*it);
    return 0;
}

int CTimePositionIndex::FindBefore(REFERENCE_TIME t, TimeIndexPoint* point) const
{
    // The match is strictly before t, so with points at 10 and 20, t=20 gives 10.
    const auto it = points_.lower_bound(t);
    if (it == points_.end() || it == points_.begin())
        return 1;
    *point = PointOf(*std::prev(it));
    return 0;
}

// A stream's map from time to byte position, filled by the scanners and the seeks with every time
// stamp they read, so that later seeks start closer. Positions that fall as times rise by more
// than a second mark the index out of order: byte positions then say little about times.
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>

#include "mpegsplit/core/portable_types.h"

struct TimeIndexPoint {
    REFERENCE_TIME time = -1;
    int64_t position = -1;
};

class CTimePositionIndex {
public:
    // Points further apart than this whose positions run backwards set the disorder flag.
    static constexpr REFERENCE_TIME DISORDER_SPAN = 10000000;

    // Sets the position of t (inserting t when absent) and checks its neighbours' order.
    void AddIndexPoint(REFERENCE_TIME t, int64_t position);
    // 0, or 1 when the index is empty.
    int GetFirstIndexPoint(REFERENCE_TIME* time, int64_t* position) const;
    // The last point: 0, or 1 with fewer than two points.
    int GetLastIndexPoint(REFERENCE_TIME* time, int64_t* position) const;
    // The point nearest t (the later on a tie, the last when t is after all): 0, or 1 when the
    // index is empty.
    int FindNearest(REFERENCE_TIME t, TimeIndexPoint* point) const;
    // The first point at or after t: 0, or 1 when there is none.
    int FindAtOrAfter(REFERENCE_TIME t, TimeIndexPoint* point) const;
    // The point just before the first point at or after t: 0, or 1 when there is no point at
    // or after t or it is the first point.
    int FindBefore(REFERENCE_TIME t, TimeIndexPoint* point) const;

    bool IsOutOfOrder() const { return disorder_ != 0; }
    size_t Count() const { return points_.size(); }
    bool Empty() const { return points_.empty(); }
    void Clear()
    {
        points_.clear();
        disorder_ = 0;
    }

private:
    std::map<REFERENCE_TIME, int64_t> points_;
    uint8_t disorder_ = 0;
};

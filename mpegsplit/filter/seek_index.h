// An outside index source as the engine reads it: points by number, the point for a time (by
// interpolating between points), and the neighbourhood of a point from the intra picture before
// it to the third intra picture from it.
#pragma once

#include <deque>

#include "mpegsplit/filter/interfaces.h"

struct SeekPoint {
    SeekPoint() = default;
    SeekPoint(const SeekPoint& o);
    SeekPoint& operator=(const SeekPoint& o);
    ~SeekPoint();

    bool IsValid() const { return item != nullptr; }

    LONG number = -1;
    REFERENCE_TIME time = 0;
    ULONG pictureNumber = 0;
    LONGLONG position = 0;
    int kind = 0; // 1 intra, 2 predicted, 3 bidirectional, 0 unknown
    IIndexPoint* item = nullptr;
};

typedef std::deque<SeekPoint> SeekPointList;

// y0 + (y1 - y0) x (x - x0) / (x1 - x0), the index difference taken as unsigned 32 bits; y0 when
// x0 equals x1.
LONG Interpolate(REFERENCE_TIME x, REFERENCE_TIME x0, LONG y0, REFERENCE_TIME x1, LONG y1);

class CSeekIndex {
public:
    CSeekIndex() = default;
    ~CSeekIndex() { Detach(); }
    CSeekIndex(const CSeekIndex&) = delete;
    CSeekIndex& operator=(const CSeekIndex&) = delete;

    // Keeps the source (one reference) and reads its extent from its last ten points.
    void Attach(IIndexSource* pSource);
    void Detach();
    bool HasSource() const { return m_pSource != nullptr; }

    // The point with that number; an empty point when out of range or unreadable.
    SeekPoint ReadPoint(LONG i) const;
    // The point at or just before t.
    SeekPoint LookupByTime(REFERENCE_TIME t) const;
    // The neighbourhood of point into list: back to an intra picture before it, forward to the
    // third intra picture from it. Returns the list's size.
    size_t LookupByPosition(const SeekPoint& point, SeekPointList* list) const;

    REFERENCE_TIME Extent() const { return m_extent; }
    ULONG PictureAtExtent() const { return m_pictureAtExtent; }
    LONG Count() const { return m_count; }

private:
    IIndexSource* m_pSource = nullptr;
    REFERENCE_TIME m_extent = 0;
    ULONG m_pictureAtExtent = 0;
    LONG m_count = 0;
};

/*
 * Reads seek points from an IIndexSource and searches them. Attach takes a reference on the source
 * and reads its count, and it takes the extent from the last points. ReadPoint builds each
 * SeekPoint with a reference on its IIndexPoint, which SeekPoint's copy members and destructor
 * balance. LookupByTime finds by interpolation search the point at or just below a time, and
 * LookupByPosition gathers the points around a point that decoding from it needs.
 */
#include "mpegsplit/filter/seek_index.h"

#include <algorithm>
#include <string>

#include <oleauto.h>

#include "mpegsplit/core/media_time.h"

namespace {

// Points read back from the end of the index for its extent.
constexpr LONG EXTENT_POINTS = 10;
// Guesses a lookup by time makes at most: interpolation needs a few, bisection 32.
constexpr int MAX_LOOKUP_GUESSES = 64;

LONGLONG Join(LONG high, LONG low)
{
    // The low half is taken unsigned so it is not sign-extended: high 1 and low -1 give
    // 0x1FFFFFFFF.
    return static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<ULONG>(high)) << 32) | static_cast<ULONG>(low));
}

int KindOf(BSTR text)
{
    if (!text)
        return 0;
    // Compared by the BSTR's stored length; null or unknown text gives 0.
    const std::wstring kind(text, SysStringLen(text));
    if (kind == INDEX_KIND_INTRA)
        return 1;
    if (kind == INDEX_KIND_PREDICTED)
        return 2;
    if (kind == INDEX_KIND_BIDIRECTIONAL)
        return 3;
    return 0;
}

} // namespace

SeekPoint::SeekPoint(const SeekPoint& o)
    : number(o.number), time(o.time), pictureNumber(o.pictureNumber), position(o.position), kind(o.kind), item(o.item)
{
    if (item)
        item->AddRef();
}

SeekPoint& SeekPoint::operator=(const SeekPoint& o)
{
    if (this != &o) {
        // The new reference is taken first, so assigning a point that shares the item never drops
        // the item to zero.
        if (o.item)
            o.item->AddRef();
        if (item)
            item->Release();
        number = o.number;
        time = o.time;
        pictureNumber = o.pictureNumber;
        position = o.position;
        kind = o.kind;
        item = o.item;
    }
    return *this;
}

SeekPoint::~SeekPoint()
{
    if (item)
        item->Release();
}

LONG Interpolate(REFERENCE_TIME x, REFERENCE_TIME x0, LONG y0, REFERENCE_TIME x1, LONG y1)
{
    if (x0 == x1)
        return y0;
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // A target outside the bracket is taken at its nearer end.
    x = std::clamp(x, x0, x1);
    // Example: x = 50 in 0..100 mapped to 0..10 gives offset 50 x 10 / 100 = 5.
    const int64_t steps = static_cast<uint32_t>(static_cast<ULONG>(y1) - static_cast<ULONG>(y0));
    const int64_t offset = MulDivSaturating(SaturatingSub(x, x0), steps, SaturatingSub(x1, x0));
    return static_cast<LONG>(static_cast<ULONG>(y0) + static_cast<ULONG>(offset));
}

void CSeekIndex::Detach()
{
    if (m_pSource)
        m_pSource->Release();
    m_pSource = nullptr;
    m_extent = 0;
    m_pictureAtExtent = 0;
    m_count = 0;
}

void CSeekIndex::Attach(IIndexSource* pSource)
{
    // AddRef before Detach, so reattaching the current source keeps it alive.
    if (pSource)
        pSource->AddRef();
    Detach();
    m_pSource = pSource;
    if (!m_pSource)
        return;
    LONG count = 0;
    // A failed or negative count leaves the index empty.
    if (FAILED(m_pSource->GetCount(&count)) || count < 0)
        count = 0;
    m_count = count;
    // The extent is the time of the picture shown last: the largest picture number among the
    // last points (the first one wins a tie).
    bool found = false;
    for (LONG i = count - 1; i >= 0 && i >= count - EXTENT_POINTS; i--) {
        const SeekPoint p = ReadPoint(i);
        // The scan stops at the first unreadable point from the end.
        if (!p.IsValid())
            break;
        if (!found || p.pictureNumber > m_pictureAtExtent) {
            m_extent = p.time;
            m_pictureAtExtent = p.pictureNumber;
            found = true;
        }
    }
}

SeekPoint CSeekIndex::ReadPoint(LONG i) const
{
    SeekPoint point;
    // The unsigned compare also rejects negative indexes.
    if (!m_pSource || static_cast<ULONG>(i) >= static_cast<ULONG>(m_count))
        return point;
    IIndexPoint* pItem = nullptr;
    if (FAILED(m_pSource->GetItem(i, &pItem)) || !pItem)
        return point;
    // GetItem's reference passes to the point; each field keeps its default when its getter fails.
    point.item = pItem;
    point.number = i;
    LONG high = 0, low = 0;
    if (SUCCEEDED(pItem->GetTime(&high, &low)))
        point.time = Join(high, low);
    pItem->GetPictureNumber(&point.pictureNumber);
    high = low = 0;
    if (SUCCEEDED(pItem->GetPosition(&high, &low)))
        point.position = Join(high, low);
    BSTR kind = nullptr;
    if (SUCCEEDED(pItem->GetKind(&kind))) {
        point.kind = KindOf(kind);
        SysFreeString(kind);
    }
    return point;
}

SeekPoint CSeekIndex::LookupByTime(REFERENCE_TIME t) const
{
    SeekPoint result;
    if (m_count < 2)
        return result;
    LONG loIndex = 0;
    REFERENCE_TIME loTime = 0;
    LONG hiIndex = m_count - 1;
    // The upper bracket starts at the extent, the time of the picture shown last.
    REFERENCE_TIME hiTime = m_extent;
    LONG previous = -1;
    for (int guesses = 0; guesses < MAX_LOOKUP_GUESSES && loIndex <= hiIndex; guesses++) {
        // Example: 101 points, extent 1000 and t 500 give guess 50; if point 50 is at 480 and
        // point 51 at 510, point 50 is the result.
        const LONG i = Interpolate(t, loTime, loIndex, hiTime, hiIndex);
        // A repeated guess means the bracket no longer narrows.
        if (i == previous)
            break;
        previous = i;
        SeekPoint p = ReadPoint(i);
        if (!p.IsValid()) {
            // An unreadable point shrinks the bracket from above.
            hiIndex--;
            continue;
        }
        const SeekPoint next = ReadPoint(i + 1);
        result = p;
        // With no readable successor, this point is the answer.
        if (!next.IsValid())
            break;
        if (p.time > t) {
            hiIndex = i;
            hiTime = p.time;
        } else if (t <= next.time || p.time == t) {
            break;
        } else {
            loIndex = i;
            loTime = p.time;
        }
    }
    return result;
}

size_t CSeekIndex::LookupByPosition(const SeekPoint& point, SeekPointList* list) const
{
    // The list is never cleared, so the count returned includes entries that were already in it.
    if (!point.IsValid())
        return list->size();
    // Back to the intra picture that decoding needs, one further when the point is not intra.
    const int intraBefore = point.kind == 1 ? 1 : 2;
    int seen = 0;
    for (LONG i = point.number - 1; i >= 0 && seen < intraBefore; i--) {
        SeekPoint p = ReadPoint(i);
        if (!p.IsValid())
            break;
        if (p.kind == 1)
            seen++;
        // Pushed to the front, so the list stays in index order.
        list->push_front(p);
    }
    int appended = 0;
    // Runs from the point itself until three intra points are in, the point itself counting when
    // it is intra.
    for (LONG i = point.number; i < m_count && appended < 3; i++) {
        SeekPoint p = ReadPoint(i);
        if (!p.IsValid())
            break;
        if (p.kind == 1)
            appended++;
        list->push_back(p);
    }
    return list->size();
}

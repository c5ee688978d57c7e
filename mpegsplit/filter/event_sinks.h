// The sinks that clients advise through the filter's ISplitterEvents face, and the broadcast of
// the filter's events to them.
#pragma once

#include <vector>

#include "mpegsplit/filter/interfaces.h"
#include "platform/dshow/com_object.h"

class CEventSinkList {
public:
    CEventSinkList();
    virtual ~CEventSinkList();
    CEventSinkList(const CEventSinkList&) = delete;
    CEventSinkList& operator=(const CEventSinkList&) = delete;

    // A sink already in the list is not added again. A NULL sink takes an entry and is never
    // called.
    HRESULT Advise(ISplitterEventSink* pSink);
    // S_OK also for a sink that is not in the list.
    HRESULT Unadvise(ISplitterEventSink* pSink);
    unsigned int Count();

    // Calls every advised sink in the order advised, outside the list's lock: a sink may advise
    // or unadvise from inside its callback. A sink unadvised during the broadcast is not called
    // after that; one advised during it hears from the next event on.
    HRESULT Broadcast(REFGUID eventId, const VARIANT& eventData);
    // The stream event: an array of three VARIANTs (program number and stream id as VT_UI1, the
    // time in 100 ns as VT_DATE holding the count itself). E_OUTOFMEMORY when the array cannot
    // be made; no sink is called then.
    HRESULT FireStreamEvent(BYTE program, BYTE streamId, LONGLONG time);

private:
    bool IsAdvised(ISplitterEventSink* pSink);

    // Leaf lock: nothing else is taken while it is held, and no sink is called under it.
    CCritSec m_lock;
    std::vector<ISplitterEventSink*> m_sinks;
};

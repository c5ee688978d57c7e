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
    // S_OK also for a sink that is not in the list. Returns only when no other thread is inside
    // a call to the sink, so its client may free it at once. Called from inside any sink's
    // callback it returns at once, without waiting: the sink may still be in a call on another
    // thread, so such a caller frees it only after that call ends (its own call, for a sink that
    // unadvises itself). A sink must not wait, from its callback, for another thread that
    // unadvises that same sink.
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
    // A call to a sink under way, on the calling thread's stack while the call lasts.
    struct CallUnderWay {
        ISplitterEventSink* sink;
        DWORD thread;
        CallUnderWay* next;
    };
    class CCallScope;

    // Under the lock.
    bool IsAdvisedLocked(ISplitterEventSink* pSink) const;
    // A call to the sink under way on another thread, while the calling thread is in no call.
    bool CalledElsewhereLocked(ISplitterEventSink* pSink) const;

    // Leaf lock: nothing else is taken while it is held, and no sink is called under it.
    SRWLOCK m_lock = SRWLOCK_INIT;
    // Woken whenever a call to a sink ends.
    CONDITION_VARIABLE m_callEnded = CONDITION_VARIABLE_INIT;
    std::vector<ISplitterEventSink*> m_sinks;
    CallUnderWay* m_calls = nullptr;
};

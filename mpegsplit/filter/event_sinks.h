// The sinks that clients advise through the filter's ISplitterEvents face, and the broadcast of
// the filter's events to them.
#pragma once

#include <vector>

#include "mpegsplit/filter/interfaces.h"
#include "platform/dshow/com_object.h"

// Broadcasts go out one at a time: a thread that fires while another broadcasts waits until that
// broadcast is over, so every sink hears every event in one order and no sink is entered by two
// threads at once. The thread that broadcasts may call back into the list from a callback: Advise,
// Unadvise and a nested broadcast work there without waiting. The filter fires holding none of its
// own locks, so a callback may read, seek and stop the filter and its pins. A seek's events are
// fired on the thread that asked for the seek and on no other: a pin seek's on the thread that
// seeks the pin, those of the seek that starts playback from a stop on the thread that runs or
// pauses the filter (with the graph, inside its Run or Pause). A callback must not wait for another
// thread that fires an event (that thread waits for this broadcast), nor for a thread that
// unadvises the sink being called (that Unadvise waits for the call), nor for a lock such a thread
// holds while it fires: the graph's above all. The graph holds its lock while it runs, pauses,
// stops or seeks, and each of those may seek the pins and so fire (starting from a stop seeks to
// where playback was put; stopping seeks again). A callback that calls the graph at all, to run,
// pause, stop or seek it or only to read its state, position or duration, waits for ever when
// another thread does one of those meanwhile; it is safe only where no other thread drives the
// graph.
class CEventSinkList {
public:
    CEventSinkList();
    virtual ~CEventSinkList();
    CEventSinkList(const CEventSinkList&) = delete;
    CEventSinkList& operator=(const CEventSinkList&) = delete;

    // A sink already in the list is not added again. A NULL sink takes an entry and is never
    // called. Never waits for a broadcast: a sink advised during one hears from the next event on.
    HRESULT Advise(ISplitterEventSink* pSink);
    // S_OK also for a sink that is not in the list. Once it returns the sink is called no more,
    // and no call to it is under way except, when Unadvise is called from a callback, the calls
    // of the broadcasting thread itself: its client may free it at once (from a callback, once
    // that call is over). Waits only while another thread is inside a call to this sink.
    HRESULT Unadvise(ISplitterEventSink* pSink);
    unsigned int Count();

    // Calls every advised sink in the order advised, on the calling thread, while holding off
    // every other thread's broadcast. A sink unadvised during the broadcast is not called after
    // that; one advised during it hears from the next event on.
    HRESULT Broadcast(REFGUID eventId, const VARIANT& eventData);
    // The stream event: an array of three VARIANTs (program number and stream id as VT_UI1, the
    // time in 100 ns as VT_DATE holding the count itself). E_OUTOFMEMORY when the array cannot
    // be made; no sink is called then.
    HRESULT FireStreamEvent(BYTE program, BYTE streamId, LONGLONG time);

    // Holds off other threads' broadcasts while it lives, so that several events go out as one
    // run; the holding thread broadcasts as it likes. Take it holding no lock of the filter:
    // callbacks run under it and may take any of them (a sink may stop the graph).
    class CBroadcastScope {
    public:
        explicit CBroadcastScope(CEventSinkList* list) : m_lock(&list->m_broadcast) {}

    private:
        CAutoLock m_lock;
    };

private:
    // A call to a sink under way, on the calling thread's stack while the call lasts.
    struct CallUnderWay {
        ISplitterEventSink* sink;
        DWORD thread;
        CallUnderWay* next;
    };
    class CCallScope;

    // Under m_lock.
    bool IsAdvisedLocked(ISplitterEventSink* pSink) const;
    bool CalledElsewhereLocked(ISplitterEventSink* pSink) const;

    // Serialises broadcasts, callbacks included; re-entered by a broadcast from a callback. It
    // comes before every lock of the filter, and nothing waits for it while holding one.
    CCritSec m_broadcast;
    // Leaf lock over the entries and the calls under way: held only for a step, never in a call.
    SRWLOCK m_lock = SRWLOCK_INIT;
    // Woken whenever a call to a sink ends.
    CONDITION_VARIABLE m_callEnded = CONDITION_VARIABLE_INIT;
    std::vector<ISplitterEventSink*> m_sinks;
    CallUnderWay* m_calls = nullptr;
};

#include "mpegsplit/filter/event_sinks.h"

#include <algorithm>
#include <new>

namespace {

class CExclusiveLock {
public:
    explicit CExclusiveLock(SRWLOCK* lock) : m_lock(lock) { AcquireSRWLockExclusive(m_lock); }
    ~CExclusiveLock() { ReleaseSRWLockExclusive(m_lock); }
    CExclusiveLock(const CExclusiveLock&) = delete;
    CExclusiveLock& operator=(const CExclusiveLock&) = delete;

private:
    SRWLOCK* m_lock;
};

} // namespace

// Enters a call to a sink when the sink is still advised, and leaves it however the call ends,
// waking the Unadvise calls that wait for it.
class CEventSinkList::CCallScope {
public:
    CCallScope(CEventSinkList* list, ISplitterEventSink* pSink) : m_list(list), m_call{pSink, GetCurrentThreadId(), nullptr}
    {
        CExclusiveLock lock(&m_list->m_lock);
        m_entered = pSink && m_list->IsAdvisedLocked(pSink);
        if (m_entered) {
            m_call.next = m_list->m_calls;
            m_list->m_calls = &m_call;
        }
    }
    ~CCallScope()
    {
        if (!m_entered)
            return;
        {
            CExclusiveLock lock(&m_list->m_lock);
            for (CallUnderWay** p = &m_list->m_calls; *p; p = &(*p)->next)
                if (*p == &m_call) {
                    *p = m_call.next;
                    break;
                }
        }
        WakeAllConditionVariable(&m_list->m_callEnded);
    }
    CCallScope(const CCallScope&) = delete;
    CCallScope& operator=(const CCallScope&) = delete;

    bool Entered() const { return m_entered; }

private:
    CEventSinkList* m_list;
    CallUnderWay m_call;
    bool m_entered = false;
};

CEventSinkList::CEventSinkList() = default;

CEventSinkList::~CEventSinkList() = default;

bool CEventSinkList::IsAdvisedLocked(ISplitterEventSink* pSink) const
{
    return std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end();
}

bool CEventSinkList::CalledElsewhereLocked(ISplitterEventSink* pSink) const
{
    // Calls are under way on the broadcasting thread only: from there Unadvise never waits (the
    // call it would wait for is its own caller's).
    const DWORD self = GetCurrentThreadId();
    for (const CallUnderWay* c = m_calls; c; c = c->next)
        if (c->sink == pSink && c->thread != self)
            return true;
    return false;
}

HRESULT CEventSinkList::Advise(ISplitterEventSink* pSink)
{
    CExclusiveLock lock(&m_lock);
    if (IsAdvisedLocked(pSink))
        return S_OK;
    try {
        m_sinks.push_back(pSink);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CEventSinkList::Unadvise(ISplitterEventSink* pSink)
{
    CExclusiveLock lock(&m_lock);
    const auto it = std::find(m_sinks.begin(), m_sinks.end(), pSink);
    if (it != m_sinks.end())
        m_sinks.erase(it);
    // Once out of the list the sink is entered in no new call; the calls under way end first.
    while (CalledElsewhereLocked(pSink))
        SleepConditionVariableSRW(&m_callEnded, &m_lock, INFINITE, 0);
    return S_OK;
}

unsigned int CEventSinkList::Count()
{
    CExclusiveLock lock(&m_lock);
    return static_cast<unsigned int>(m_sinks.size());
}

HRESULT CEventSinkList::Broadcast(REFGUID eventId, const VARIANT& eventData)
{
    CBroadcastScope one(this);
    // Sinks may advise or unadvise from their callbacks: the walk goes over a copy, and the list
    // itself is locked only to check each entry.
    std::vector<ISplitterEventSink*> sinks;
    {
        CExclusiveLock lock(&m_lock);
        try {
            sinks = m_sinks;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    for (ISplitterEventSink* pSink : sinks) {
        // The check that the sink is still advised and the entry of its call are one step, so
        // an Unadvise either keeps the sink from being called or waits for the call to end.
        CCallScope call(this, pSink);
        if (call.Entered())
            pSink->OnSplitterEvent(eventId, eventData);
    }
    return S_OK;
}

HRESULT CEventSinkList::FireStreamEvent(BYTE program, BYTE streamId, LONGLONG time)
{
    VARIANT elements[3];
    for (VARIANT& v : elements)
        VariantInit(&v);
    elements[0].vt = VT_UI1;
    elements[0].bVal = program;
    elements[1].vt = VT_UI1;
    elements[1].bVal = streamId;
    // The count of 100 ns units as it stands, not days: an unset time arrives as -1.0.
    elements[2].vt = VT_DATE;
    elements[2].date = static_cast<DATE>(time);

    HRESULT hr = E_OUTOFMEMORY;
    SAFEARRAYBOUND bound = {3, 0};
    if (SAFEARRAY* pArray = SafeArrayCreate(VT_VARIANT, 1, &bound)) {
        for (LONG i = 0; i < 3; i++)
            SafeArrayPutElement(pArray, &i, &elements[i]);
        VARIANT data;
        VariantInit(&data);
        data.vt = VT_ARRAY | VT_VARIANT;
        data.parray = pArray;
        hr = Broadcast(SPLITTER_EVENT_STREAM, data);
        VariantClear(&data);
    }
    for (VARIANT& v : elements)
        VariantClear(&v);
    return hr;
}

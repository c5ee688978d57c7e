#include "mpegsplit/filter/event_sinks.h"

#include <algorithm>
#include <new>

CEventSinkList::CEventSinkList() = default;

CEventSinkList::~CEventSinkList() = default;

HRESULT CEventSinkList::Advise(ISplitterEventSink* pSink)
{
    CAutoLock lock(&m_lock);
    if (std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end())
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
    CAutoLock lock(&m_lock);
    const auto it = std::find(m_sinks.begin(), m_sinks.end(), pSink);
    if (it != m_sinks.end())
        m_sinks.erase(it);
    return S_OK;
}

unsigned int CEventSinkList::Count()
{
    CAutoLock lock(&m_lock);
    return static_cast<unsigned int>(m_sinks.size());
}

bool CEventSinkList::IsAdvised(ISplitterEventSink* pSink)
{
    CAutoLock lock(&m_lock);
    return std::find(m_sinks.begin(), m_sinks.end(), pSink) != m_sinks.end();
}

HRESULT CEventSinkList::Broadcast(REFGUID eventId, const VARIANT& eventData)
{
    // Sinks run on the firing thread and may call back into the list, or wait for a thread that
    // does: they are called from a copy, never under the lock.
    std::vector<ISplitterEventSink*> sinks;
    {
        CAutoLock lock(&m_lock);
        try {
            sinks = m_sinks;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    for (ISplitterEventSink* pSink : sinks) {
        if (pSink && IsAdvised(pSink))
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

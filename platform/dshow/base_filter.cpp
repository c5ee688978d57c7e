/*
 * Implements the filter-side base: state changes, clock, graph membership, name and registration,
 * plus an enumerator over the filter's pins. Stop, Pause and Run take the filter lock and walk
 * GetPin from zero up to GetPinCount, acting only on connected pins, so subclasses supply their
 * pins through those two methods. CEnumPins records the filter's pin version when it is made or
 * reset and returns VFW_E_ENUM_OUT_OF_SYNC once AreWeOutOfSync reports a change; each enumerator
 * holds a reference on the filter for its lifetime.
 */
#include "platform/dshow/base_filter.h"

#include <evcode.h>
#include <vfwmsgs.h>
#include <cwchar>
#include <new>

#include "platform/dshow/base_pin.h"

// The last argument is ignored; the filter starts stopped with no clock, graph or name, at pin
// version 1.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT*)
    : CUnknown(pName, pUnk), m_State(State_Stopped), m_pClock(nullptr), m_tStart(0), m_clsid(clsid), m_pLock(pLock),
      m_pName(nullptr), m_pGraph(nullptr), m_pSink(nullptr), m_PinVersion(1)
{
}

CBaseFilter::~CBaseFilter()
{
    delete[] m_pName;
    if (m_pClock)
        m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IMediaFilter and IPersist are answered with the IBaseFilter pointer, which derives from
    // both.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID)
{
    if (!pClsID)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    // Pins are deactivated only when leaving paused or running; each connected pin is tried even
    // after a failure, the first failure is returned, and the state becomes stopped either way.
    if (m_State != State_Stopped) {
        for (int i = 0; i < GetPinCount(); i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                const HRESULT hrPin = pPin->Inactive();
                if (FAILED(hrPin) && SUCCEEDED(hr))
                    hr = hrPin;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Pins are activated only when coming from stopped; pausing from running just records the
    // state. A failing pin ends the loop with the state unchanged and earlier pins already active.
    if (m_State == State_Stopped) {
        for (int i = 0; i < GetPinCount(); i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                const HRESULT hr = pPin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    // The start time is stored before anything can fail.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // From stopped the filter passes through Pause first so pins are active before they run;
        // Pause takes the same lock again, which the critical section allows on one thread.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        for (int i = 0; i < GetPinCount(); i++) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                const HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State)
{
    if (!State)
        return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(m_pLock);
    // AddRef before Release keeps a clock that is set again from being freed in between.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    if (!pClock)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    // The enumerator starts at position zero with the current pin version; the caller owns the one
    // reference taken here.
    CEnumPins* pEnum = new (std::nothrow) CEnumPins(this, nullptr);
    *ppEnum = pEnum;
    if (!pEnum)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    if (!Id || !ppPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int i = 0; i < GetPinCount(); i++) {
        CBasePin* pPin = GetPin(i);
        // The name must match exactly, case included.
        if (pPin && wcscmp(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    // The name is cut to fit and always ends in a terminator; the caller gets a reference on the
    // graph when there is one.
    pInfo->achName[0] = L'\0';
    if (m_pName)
        wcsncpy(pInfo->achName, m_pName, MAX_FILTER_NAME - 1);
    pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    // The graph pointer is stored without a reference.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        // The sink lives as long as the graph; keeping a reference would make a cycle.
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&pSink)))) {
            m_pSink = pSink;
            pSink->Release();
        }
    }
    // Leaving a graph, with a null graph, also clears the name.
    SetName(pGraph ? pName : nullptr);
    return S_OK;
}

void CBaseFilter::SetName(LPCWSTR pName)
{
    delete[] m_pName;
    m_pName = nullptr;
    if (!pName)
        return;
    // The copy includes the terminator; if allocation fails the name stays null.
    const size_t n = wcslen(pName) + 1;
    m_pName = new (std::nothrow) WCHAR[n];
    if (m_pName)
        memcpy(m_pName, pName, n * sizeof(WCHAR));
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseFilter::Register()
{
    const AMOVIESETUP_FILTER* pSetup = GetSetupData();
    // With no setup data nothing is registered and S_FALSE is returned.
    if (!pSetup)
        return S_FALSE;
    return RegisterFilterSetup(pSetup, TRUE);
}

STDMETHODIMP CBaseFilter::Unregister()
{
    const AMOVIESETUP_FILTER* pSetup = GetSetupData();
    if (!pSetup)
        return S_FALSE;
    return RegisterFilterSetup(pSetup, FALSE);
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink* pSink = m_pSink;
    // Before the filter joins a graph that has an event sink, events are not delivered.
    if (!pSink)
        return E_NOTIMPL;
    // For EC_COMPLETE the second parameter is replaced with this filter's IBaseFilter pointer.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

BOOL CBaseFilter::IsActive()
{
    CAutoLock lock(m_pLock);
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped()
{
    return m_State == State_Stopped;
}

void CBaseFilter::IncrementPinVersion()
{
    // A new version makes existing enumerators report out of sync until they are reset.
    InterlockedIncrement(&m_PinVersion);
}

// ---------------------------------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, const CEnumPins* pEnumPins)
    : m_cRef(0), m_Position(pEnumPins ? pEnumPins->m_Position : 0),
      m_Version(pEnumPins ? pEnumPins->m_Version : pFilter->GetPinVersion()), m_pFilter(pFilter)
{
    // Each enumerator keeps the filter alive; a clone copies its source's position and version
    // rather than reading the filter's current version.
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins()
{
    m_pFilter->Release();
}

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IEnumPins || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumPins::Release()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched)
{
    // pcFetched may be null only when asking for at most one pin.
    if (!ppPins || (cPins > 1 && !pcFetched))
        return E_POINTER;
    if (pcFetched)
        *pcFetched = 0;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cPins) {
        // A null pin is taken as the end: with 3 pins at position 2, asking for 4 fetches 1 and
        // returns S_FALSE.
        CBasePin* pPin = m_pFilter->GetPin(m_Position);
        if (!pPin)
            break;
        m_Position++;
        pPin->AddRef();
        ppPins[fetched++] = pPin;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    const int count = m_pFilter->GetPinCount();
    // Skipping past the end leaves the position unchanged and returns S_FALSE: with 3 pins at
    // position 1, skipping 2 works but 3 does not.
    if (cPins > static_cast<ULONG>(count - m_Position))
        return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset()
{
    // Resynchronizes with the filter's current pin set and starts over.
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    // An out-of-sync enumerator cannot be cloned; the caller gets null.
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    CEnumPins* pEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    *ppEnum = pEnum;
    if (!pEnum)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    return S_OK;
}

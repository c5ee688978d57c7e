/*
 * Implements the pin connection handshake, media-type enumeration, and the push-model input,
 * output and dynamic output pins. A connection starts at Connect on the initiating pin.
 * AgreeMediaType picks candidate types, and AttemptConnection runs CheckConnect, CheckMediaType
 * and SetMediaType locally, asks the peer through ReceiveConnection (which repeats the checks on
 * its side), then finishes with CompleteConnect, which for an output pin negotiates the allocator.
 * A failing step is undone through ReleaseConnected and BreakConnect. Connect, ReceiveConnection
 * and Disconnect are refused unless the filter is stopped. Media-type enumerators record the pin's
 * type version and refuse to go on once it changes.
 */
#include "platform/dshow/base_pin.h"

#include <vfwmsgs.h>
#include <cmath>
#include <cwchar>
#include <new>

#include "platform/dshow/allocator.h"

bool IsUsableRate(double rate)
{
    // NaN and both infinities fail isfinite, and zero is rejected explicitly, so for example 1.0,
    // -2.0 and 0.5 pass.
    return std::isfinite(rate) && rate != 0.0;
}

// The status pointer is never written. The stop time starts at the largest 64-bit value, so until
// NewSegment is called the segment has no end.
CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(nullptr), m_Connected(nullptr), m_dir(dir), m_pLock(pLock),
      m_pFilter(pFilter), m_pQSink(nullptr), m_TypeVersion(1), m_tStart(0), m_tStop(0x7FFFFFFFFFFFFFFFLL),
      m_dRate(1.0)
{
    if (pName) {
        const size_t n = wcslen(pName) + 1;
        // If this allocation fails, the name stays null and QueryPinInfo and QueryId report an
        // empty name instead of failing.
        m_pName = new (std::nothrow) WCHAR[n];
        if (m_pName)
            memcpy(m_pName, pName, n * sizeof(WCHAR));
    }
}

CBasePin::~CBasePin()
{
    // Drops the reference this pin holds on its peer. BreakConnect is not called here.
    ReleaseConnected();
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef()
{
    // A pin has no count of its own: every reference to it keeps the owning filter alive.
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

void CBasePin::ReleaseConnected()
{
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (!pReceivePin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Connecting requires an idle, unconnected pin, checked under the filter lock so a concurrent
    // Connect or ReceiveConnection cannot interleave.
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!pmt)
        return AgreeMediaType(pReceivePin, nullptr);
    // Copied into a CMediaType so the rest of the handshake works with the richer type and its
    // IsPartiallySpecified and MatchesPartial checks.
    const CMediaType type(*pmt);
    return AgreeMediaType(pReceivePin, &type);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A fully specified type is tried once, with no enumeration. A null or partial type falls
    // through to enumerate both pins' types.
    if (pmt && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiving pin's preferences first, then ours.
    for (int pass = 0; pass < 2; pass++) {
        IEnumMediaTypes* pEnum = nullptr;
        const HRESULT hrEnum = pass == 0 ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        // A pin that cannot enumerate its types is skipped rather than failing the connection, so
        // the other pin's list still gets a chance.
        if (FAILED(hrEnum) || !pEnum)
            continue;
        const HRESULT hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr))
            return S_OK;
        // VFW_E_NO_ACCEPTABLE_TYPES only means a list ran dry. Any other error from a pass is kept
        // so the caller sees the more specific reason.
        if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
            hrFailure = hr;
    }
    return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* pNext = nullptr;
        ULONG fetched = 0;
        // Anything but exactly one fetched type ends the list, including VFW_E_ENUM_OUT_OF_SYNC
        // from an enumerator whose pin changed its types.
        if (pEnum->Next(1, &pNext, &fetched) != S_OK || fetched != 1 || !pNext)
            return hrFailure;
        const CMediaType candidate(*pNext);
        // The enumerator's allocation is freed at once; candidate keeps its own copy for the rest
        // of this iteration.
        DeleteMediaType(pNext);
        // With a partial type, only candidates matching its specified fields are tried. With null,
        // every candidate is tried.
        if (pmt && !candidate.MatchesPartial(pmt))
            continue;
        const HRESULT hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr))
            return S_OK;
        // Ordinary refusals (type not accepted, E_FAIL, E_INVALIDARG) do not overwrite hrFailure,
        // so a more telling error from an earlier candidate survives later plain refusals.
        if (hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL && hr != E_INVALIDARG)
            hrFailure = hr;
    }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == S_OK) {
        // The peer is recorded before SetMediaType and ReceiveConnection, so those steps already
        // see the pin as connected. Every failure path below clears it again at ReleaseConnected.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(this, pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr))
                    return S_OK;
                // The peer accepted but this side could not finish, so the peer is told to drop
                // its half before this side unwinds.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr)) {
        // CheckMediaType may return a success code other than S_OK (such as S_FALSE); that counts
        // as a refusal.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    ReleaseConnected();
    BreakConnect();
    return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    // The receiving side needs an explicit type; unlike Connect, there is no negotiation here.
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    const CMediaType type(*pmt);
    hr = CheckMediaType(&type);
    if (hr != S_OK) {
        BreakConnect();
        // Same rule as AttemptConnection: only S_OK accepts; any other success code becomes
        // VFW_E_TYPE_NOT_ACCEPTED.
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(pConnector);
    if (FAILED(hr)) {
        ReleaseConnected();
        BreakConnect();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

HRESULT CBasePin::DisconnectInternal()
{
    // BreakConnect still runs when nothing is connected, so derived cleanup happens either way.
    // S_FALSE tells the caller there was no link.
    if (!m_Connected) {
        BreakConnect();
        return S_FALSE;
    }
    const HRESULT hr = BreakConnect();
    // If derived cleanup fails, the peer reference is kept and the pin stays connected.
    if (FAILED(hr))
        return hr;
    ReleaseConnected();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin)
{
    if (!pPin)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // Zeroed so a caller that frees the structure after the error finds no stale pointers in
        // it.
        memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (!pInfo)
        return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // The filter pointer carries a reference the caller must release.
    m_pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    if (m_pName)
        wcsncpy(pInfo->achName, m_pName, MAX_PIN_NAME - 1);
    pInfo->achName[MAX_PIN_NAME - 1] = L'\0';
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (!pPinDir)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id)
{
    if (!Id)
        return E_POINTER;
    const WCHAR* name = m_pName ? m_pName : L"";
    const size_t bytes = (wcslen(name) + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*Id)
        return E_OUTOFMEMORY;
    memcpy(*Id, name, bytes);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    const CMediaType type(*pmt);
    // Every result other than S_OK, including errors, is reported as S_FALSE.
    return CheckMediaType(&type) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    CEnumMediaTypes* pEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    *ppEnum = pEnum;
    if (!pEnum)
        return E_OUTOFMEMORY;
    // The enumerator starts with no references; this one belongs to the caller. Its constructor
    // also AddRefs the pin, which keeps the filter alive.
    pEnum->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // An unusable rate is refused before any field changes, so the previous segment stays in
    // force.
    if (!IsUsableRate(dRate))
        return E_INVALIDARG;
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock lock(m_pLock);
    // Stored without AddRef; the caller keeps the sink alive while it is set.
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION dir;
    const HRESULT hr = pPin->QueryDirection(&dir);
    if (FAILED(hr))
        return hr;
    // Two pins of the same direction can never connect, whatever their types.
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    // The base pin offers no types, so its enumerators produce an empty list.
    return E_UNEXPECTED;
}

// ---------------------------------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnum)
    : m_cRef(0), m_Position(pEnum ? pEnum->m_Position : 0),
      m_Version(pEnum ? pEnum->m_Version : pPin->GetMediaTypeVersion()), m_pPin(pPin)
{
    // Pins count against their filter, so an open enumerator keeps the whole filter alive.
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes()
{
    m_pPin->Release();
}

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched)
{
    // pcFetched may be omitted only when asking for a single type.
    if (!ppMediaTypes || (cMediaTypes > 1 && !pcFetched))
        return E_POINTER;
    if (pcFetched)
        *pcFetched = 0;
    // Once the pin's type version has moved, positions no longer mean the same types, so nothing
    // is returned until Reset.
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType type;
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK)
            break;
        // Each returned type is a separate allocation the caller frees. If copying fails,
        // enumeration stops short and S_FALSE is returned with what was fetched.
        AM_MEDIA_TYPE* pCopy = CreateMediaType(&type);
        if (!pCopy)
            break;
        m_Position++;
        ppMediaTypes[fetched++] = pCopy;
    }
    if (pcFetched)
        *pcFetched = fetched;
    // For example, with two types, position 1 and a request for 3: one type comes back, fetched is
    // 1, and the result is S_FALSE.
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    for (ULONG i = 0; i < cMediaTypes; i++) {
        CMediaType type;
        // Skipping past the end leaves the position at the last type that existed and reports
        // S_FALSE.
        if (m_pPin->GetMediaType(m_Position, &type) != S_OK)
            return S_FALSE;
        m_Position++;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset()
{
    m_Position = 0;
    // Reset is the only way to resynchronise an enumerator after the pin's types change.
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    // The clone starts from this enumerator's position and recorded version, not the pin's current
    // version.
    CEnumMediaTypes* pEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    if (!pEnum)
        return E_OUTOFMEMORY;
    pEnum->AddRef();
    *ppEnum = pEnum;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT), m_pAllocator(nullptr), m_bReadOnly(FALSE),
      m_bFlushing(FALSE), m_bRunTimeError(FALSE)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        // Created lazily on the first request and then reused, so every caller shares one
        // allocator until NotifyAllocator replaces it.
        CMemAllocator* pAlloc = new (std::nothrow) CMemAllocator(TEXT("Input allocator"), nullptr, &hr);
        if (!pAlloc)
            return E_OUTOFMEMORY;
        // Takes the pin's own reference first, so releasing it on a failed construction disposes
        // of the allocator through its normal count.
        pAlloc->NonDelegatingAddRef();
        if (FAILED(hr)) {
            pAlloc->NonDelegatingRelease();
            return hr;
        }
        m_pAllocator = pAlloc;
    }
    *ppAllocator = m_pAllocator;
    // A second reference for the caller; the pin keeps its own in m_pAllocator.
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // AddRef before releasing the old one, so notifying the same allocator twice never drops it to
    // zero in between.
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    // The base Receive only reports whether a sample could be taken; it does not process it.
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed)
{
    if (!pSamples || !nSamplesProcessed)
        return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // Stops at the first result other than S_OK, including S_FALSE while flushing. For
        // example, with three samples where the second is refused, the count is 1 and that second
        // result is returned.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK)
            break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    return S_OK;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // Ending a flush also clears a previous run-time error, so streaming can restart.
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    // The allocator handed in through NotifyAllocator is not kept across connections.
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // The run-time error is cleared even when there is no allocator; the flushing flag is cleared
    // only when there is one.
    m_bRunTimeError = FALSE;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming()
{
    // The order matters: a stopped filter reports VFW_E_WRONG_STATE even while flushing, and
    // flushing takes precedence over a stored run-time error.
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT), m_pAllocator(nullptr), m_pInputPin(nullptr)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator)
        m_pAllocator->Release();
    if (m_pInputPin)
        m_pInputPin->Release();
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    // m_pInputPin was obtained in CheckConnect, and the peer has already accepted the type through
    // ReceiveConnection, so the allocator is settled last.
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // A peer without IMemInputPin cannot receive pushed samples, so the connection fails with
    // VFW_E_NO_TRANSPORT.
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    return FAILED(hr) ? VFW_E_NO_TRANSPORT : S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // Decommitted before release so its buffers are returned even if another party still holds
        // a reference.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    // Fails with VFW_E_NO_ALLOCATOR unless CompleteConnect has settled one, so an unconnected
    // output pin cannot go active.
    return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::Inactive()
{
    return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (!pPin || !ppAlloc)
        return E_POINTER;
    ALLOCATOR_PROPERTIES props = {};
    pPin->GetAllocatorRequirements(&props);
    // A zero alignment from the downstream pin is raised to 1 before buffer sizes are decided.
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    // The downstream pin's allocator first, then our own; a candidate that fails is let go.
    auto settle = [&](HRESULT hr) {
        if (SUCCEEDED(hr))
            hr = DecideBufferSize(*ppAlloc, &props);
        if (SUCCEEDED(hr))
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
        // Every failure returns the candidate's reference and leaves *ppAlloc null, so the next
        // attempt starts clean.
        if (FAILED(hr) && *ppAlloc) {
            (*ppAlloc)->Release();
            *ppAlloc = nullptr;
        }
        return hr;
    };
    *ppAlloc = nullptr;
    // A failed GetAllocator leaves *ppAlloc null and its error goes straight through settle, so
    // the pin falls back to its own allocator.
    if (SUCCEEDED(settle(pPin->GetAllocator(ppAlloc))))
        return S_OK;
    const HRESULT hr = settle(InitAllocator(ppAlloc));
    // Only the second attempt's error is reported.
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    HRESULT hr = S_OK;
    CMemAllocator* pAlloc = new (std::nothrow) CMemAllocator(TEXT("Output allocator"), nullptr, &hr);
    if (!pAlloc)
        return E_OUTOFMEMORY;
    // A temporary reference keeps the new object alive across the query. Releasing it afterwards
    // leaves only the reference the query placed in *ppAlloc.
    pAlloc->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = pAlloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
    pAlloc->NonDelegatingRelease();
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    // Samples go through IMemInputPin, while the stream notifications below go through the IPin in
    // m_Connected.
    return m_pInputPin ? m_pInputPin->Receive(pSample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    return m_Connected ? m_Connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    return m_Connected ? m_Connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    return m_Connected ? m_Connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // Checked before the connection, so a bad rate is reported as E_INVALIDARG even on an
    // unconnected pin.
    if (!IsUsableRate(dRate))
        return E_INVALIDARG;
    return m_Connected ? m_Connected->NewSegment(tStart, tStop, dRate) : VFW_E_NOT_CONNECTED;
}

// ---------------------------------------------------------------------------------------------

CDynamicOutputPin::CDynamicOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                     LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pFilter, pLock, phr, pName), m_pGraphConfig(nullptr), m_hStopEvent(nullptr),
      m_UnblockedEvent(TRUE, TRUE), m_hNotifyIdle(nullptr), m_cInUse(0), m_bBlocked(FALSE)
{
}

CDynamicOutputPin::~CDynamicOutputPin() = default;

STDMETHODIMP CDynamicOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPinFlowControl)
        return GetInterface(static_cast<IPinFlowControl*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CDynamicOutputPin::Block(DWORD dwBlockFlags, HANDLE hEvent)
{
    // Any bit other than the block flag is rejected. A zero flag means unblock.
    if (dwBlockFlags & ~static_cast<DWORD>(AM_PIN_FLOW_CONTROL_BLOCK))
        return E_INVALIDARG;
    CAutoLock lock(&m_BlockLock);
    if (!(dwBlockFlags & AM_PIN_FLOW_CONTROL_BLOCK)) {
        m_bBlocked = FALSE;
        // Unblocking drops a pending idle notification, so that event will not be signalled later
        // by StopUsingOutputPin.
        m_hNotifyIdle = nullptr;
        // Wakes threads waiting in StartUsingOutputPin.
        m_UnblockedEvent.Set();
        return S_OK;
    }
    m_bBlocked = TRUE;
    m_UnblockedEvent.Reset();
    // The caller learns through its event when no delivery is under way any more.
    if (hEvent) {
        // With no delivery in progress, the caller is told at once; otherwise StopUsingOutputPin
        // signals the event when the count reaches zero.
        if (m_cInUse == 0)
            SetEvent(hEvent);
        else
            m_hNotifyIdle = hEvent;
    }
    return S_OK;
}

void CDynamicOutputPin::SetConfigInfo(IGraphConfig* pGraphConfig, HANDLE hStopEvent)
{
    m_pGraphConfig = pGraphConfig;
    m_hStopEvent = hStopEvent;
}

HRESULT CDynamicOutputPin::StartUsingOutputPin()
{
    for (;;) {
        {
            // The lock is released before waiting so Block can run. The loop rechecks because the
            // pin may be blocked again between the wake-up and relocking.
            CAutoLock lock(&m_BlockLock);
            if (!m_bBlocked) {
                m_cInUse++;
                return S_OK;
            }
        }
        HANDLE handles[2] = {m_UnblockedEvent, m_hStopEvent};
        // Without a stop event, only the unblock event is waited on, and the wait can end only by
        // unblocking.
        const DWORD n = m_hStopEvent ? 2 : 1;
        // WAIT_OBJECT_0 + 1 is the stop event, the second handle. Any other result loops back to
        // recheck the block flag.
        if (WaitForMultipleObjects(n, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
            return VFW_E_STATE_CHANGED;
    }
}

void CDynamicOutputPin::StopUsingOutputPin()
{
    CAutoLock lock(&m_BlockLock);
    // The count never goes below zero even if calls are unbalanced. Each successful
    // StartUsingOutputPin should be paired with one call here.
    if (m_cInUse > 0)
        m_cInUse--;
    if (m_cInUse == 0 && m_hNotifyIdle) {
        // The idle event is signalled once, then forgotten.
        SetEvent(m_hNotifyIdle);
        m_hNotifyIdle = nullptr;
    }
}

BOOL CDynamicOutputPin::IsBlocked()
{
    CAutoLock lock(&m_BlockLock);
    return m_bBlocked;
}

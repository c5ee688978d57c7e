/*
 * Pulls the source for the splitter through an upstream IAsyncReader. On connection the pin makes
 * a ring allocator, gives it to the pull worker and requires the reader to use that very
 * allocator. On activation it positions the engine's default seeking object and then starts the
 * worker. The worker's callbacks come back through Receive, EndOfStream, OnError and the flush
 * calls. Streaming calls take the filter's streaming lock, while flush and seek take the filter
 * lock first. A source whose total and available lengths differ counts as still growing, so its
 * end of stream is held back.
 */
#include "mpegsplit/filter/input_pin.h"

#include <new>

#include "mpegsplit/filter/filter.h"
#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/core/media_time.h"

CSplitterInputPin::CSplitterInputPin(CSplitterFilter* pFilter, HRESULT* phr)
    : CBaseInputPin(nullptr, pFilter, pFilter->FilterLock(), phr, L"Input"), m_pSplitter(pFilter), m_pRing(nullptr),
      m_puller(this)
{
}

CSplitterInputPin::~CSplitterInputPin()
{
    // The worker is disconnected before the borrowed ring pointer is cleared.
    m_puller.Disconnect();
    m_pRing = nullptr;
}

STDMETHODIMP CSplitterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // This pin pulls; it never receives pushed samples.
    if (riid == IID_IMemInputPin) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSplitterInputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    hr = S_OK;
    // The allocator's constructor reports failure only through hr, so hr is reset before the call.
    CRingAllocator* pRing = new (std::nothrow) CRingAllocator(&hr);
    if (!pRing)
        return E_OUTOFMEMORY;
    // m_pAllocator keeps this single reference; m_pRing only borrows it.
    pRing->NonDelegatingAddRef();
    if (FAILED(hr)) {
        pRing->NonDelegatingRelease();
        return hr;
    }
    // An allocator left from an earlier connection attempt is released before it is replaced.
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pRing;
    m_pRing = pRing;
    return m_puller.Connect(pPin, pRing, TRUE);
}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType* pmt)
{
    return m_pSplitter->CheckInputType(pmt);
}

HRESULT CSplitterInputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!pMediaType)
        return E_POINTER;
    if (iPosition < 0)
        return E_INVALIDARG;
    // Positions 0 to 7 are filled and 8 or more means no more items. Only the major and minor
    // types are set, never a format block.
    if (iPosition >= INPUT_MEDIA_TYPE_COUNT)
        return VFW_S_NO_MORE_ITEMS;
    pMediaType->InitMediaType();
    pMediaType->SetType(g_InputMediaTypes[iPosition].clsMajorType);
    pMediaType->SetSubtype(g_InputMediaTypes[iPosition].clsMinorType);
    return S_OK;
}

HRESULT CSplitterInputPin::CompleteConnect(IPin* pReceivePin)
{
    return m_pSplitter->CompleteConnect(pReceivePin);
}

HRESULT CSplitterInputPin::BreakConnect()
{
    m_pSplitter->BreakConnect();
    m_puller.Disconnect();
    m_pRing = nullptr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CSplitterInputPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    ALLOCATOR_PROPERTIES request = {};
    if (pProps) {
        request = *pProps;
    } else {
        // With no request given, the ring asks for 512 buffers of 2048 bytes, which is 1,048,576
        // bytes in all.
        request.cBuffers = 512;
        request.cbBuffer = 2048;
        request.cbAlign = 0;
        request.cbPrefix = 0;
    }
    return RequestRing(pAlloc, &request);
}

HRESULT CSplitterInputPin::RequestRing(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    IAsyncReader* pReader = m_puller.m_pReader;
    // An allocator kept from an earlier request is released so that repeated requests keep a
    // single reference.
    if (m_puller.m_pAlloc) {
        m_puller.m_pAlloc->Release();
        m_puller.m_pAlloc = nullptr;
    }
    IMemAllocator* pActual = nullptr;
    const HRESULT hr = pReader->RequestAllocator(pAlloc, pRequest, &pActual);
    if (FAILED(hr))
        return hr;
    // The parser reads across buffer boundaries: only the ring keeps buffers contiguous.
    if (!pActual || (pAlloc && pActual != pAlloc)) {
        if (pActual)
            pActual->Release();
        return VFW_E_NO_ALLOCATOR;
    }
    m_puller.m_pAlloc = pActual;
    return S_OK;
}

HRESULT CSplitterInputPin::Active()
{
    CSplitterEngine* pEngine = m_pSplitter->Engine();
    // Example: a bit rate of 8,000,000 gives 1,000,000 bytes per second. A bit rate of 0 means
    // playback always starts at 0.
    const LONGLONG bytesPerSecond = pEngine->BitRate() / 8;
    REFERENCE_TIME tStart = 0;
    // Playback starts where the last seek went wherever seeks move the input, a growing source
    // included; elsewhere from the start.
    if (bytesPerSecond != 0 && pEngine->IsSeekable())
        tStart = pEngine->SeekStart();
    if (IMediaSeeking* pSeeking = pEngine->DefaultSeeking()) {
        GUID format = TIME_FORMAT_MEDIA_TIME;
        // The caller's time format is saved and restored around the positioning, so it is left
        // unchanged. If GetTimeFormat fails, media time stays as the assumed format.
        pSeeking->GetTimeFormat(&format);
        pSeeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME);
        pSeeking->SetPositions(&tStart, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        pSeeking->SetTimeFormat(&format);
    }
    // The base pin becomes active only after the worker has started successfully.
    HRESULT hr = m_puller.Active();
    if (SUCCEEDED(hr))
        hr = CBasePin::Active();
    return hr;
}

HRESULT CSplitterInputPin::Inactive()
{
    m_puller.Inactive();
    return CBaseInputPin::Inactive();
}

STDMETHODIMP CSplitterInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    // The base pin enters its flushing state before the filter is told to begin its own flush.
    CBaseInputPin::BeginFlush();
    m_pSplitter->BeginFlush();
    return S_OK;
}

STDMETHODIMP CSplitterInputPin::EndFlush()
{
    // The filter lock first, as everywhere: Stop holds it while it waits for the streaming lock.
    CAutoLock lock(m_pLock);
    CAutoLock streaming(m_pSplitter->StreamingLock());
    CBaseInputPin::EndFlush();
    m_pSplitter->EndFlush();
    return S_OK;
}

HRESULT CSplitterInputPin::Lengths(LONGLONG* pTotal, LONGLONG* pAvailable)
{
    IAsyncReader* pReader = m_puller.Reader();
    if (!pReader)
        return VFW_E_NOT_CONNECTED;
    return pReader->Length(pTotal, pAvailable);
}

STDMETHODIMP CSplitterInputPin::EndOfStream()
{
    CAutoLock lock(m_pSplitter->StreamingLock());
    // A stopped or flushing pin refuses here with the error from CheckStreaming.
    const HRESULT hr = CheckStreaming();
    if (FAILED(hr))
        return hr;
    LONGLONG total = 0;
    LONGLONG available = 0;
    // A source still growing has no end yet: nothing goes downstream.
    if (SUCCEEDED(Lengths(&total, &available)) && total != available)
        return S_FALSE;
    m_pSplitter->EndOfStream();
    return S_OK;
}

HRESULT CSplitterInputPin::Receive(IMediaSample* pSample, REFERENCE_TIME tAlignedStart)
{
    CAutoLock lock(m_pSplitter->StreamingLock());
    HRESULT hr = CheckStreaming();
    if (FAILED(hr))
        return hr;
    // Nothing the parser, the demultiplexer or the output queues throw (out of memory, mostly)
    // may reach the worker's entry: it is a failure of this sample like any other.
    try {
        hr = m_pSplitter->Receive(pSample, tAlignedStart);
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (hr == S_OK)
        return S_OK;
    // A wrong state during a sample is reported to the worker as S_FALSE, not as a failure.
    if (hr == S_FALSE || hr == VFW_E_WRONG_STATE)
        return S_FALSE;
    // A failure goes back to the worker, whose OnError reports it once.
    return hr;
}

void CSplitterInputPin::OnError(HRESULT hr)
{
    // A wrong state ends silently with no end of stream. Any other code, success included, still
    // ends the stream.
    if (hr == VFW_E_WRONG_STATE)
        return;
    if (FAILED(hr))
        m_pSplitter->NotifyEvent(EC_ERRORABORT, hr, 0);
    EndOfStream();
}

LONGLONG CSplitterInputPin::GetTotalLength()
{
    LONGLONG total = 0;
    LONGLONG available = 0;
    // Returns 0 when the pin is not connected or Length fails; the available length below behaves
    // the same way.
    return SUCCEEDED(Lengths(&total, &available)) ? total : 0;
}

LONGLONG CSplitterInputPin::GetAvailableLength()
{
    LONGLONG total = 0;
    LONGLONG available = 0;
    return SUCCEEDED(Lengths(&total, &available)) ? available : 0;
}

HRESULT CSplitterInputPin::SeekSource(REFERENCE_TIME tStart, REFERENCE_TIME tStop)
{
    // The filter lock comes before the pull worker's access lock.
    CAutoLock lock(m_pLock);
    // The stream handlers are reset and the pause hold is cleared before the worker is moved, so
    // no stale state meets the new position.
    m_pSplitter->ResetStreamHandlers();
    m_pSplitter->SetPauseHold(FALSE);
    return m_puller.Seek(tStart, tStop);
}

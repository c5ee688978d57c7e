/*
 * Implements the splitter filter's state changes, pin bookkeeping, settings and the receive path
 * that feeds pulled ring data to the parser. The input pin leads each sample into Receive. Receive
 * refreshes every output pin's handler from the engine's snapshot, tells the engine where the
 * bytes sit in the source, lets the parser consume from the ring and sends what the pins have
 * queued. Pause, Run and Stop move the engine and the pins together under the filter lock, and the
 * streaming lock keeps a sample from being parsed halfway through a reset. CompleteConnect creates
 * and analyses the parser before the engine is connected, and BreakConnect tears the parser and
 * the output pins down again.
 */
#include "mpegsplit/filter/filter.h"

#include <new>

#include "mpegsplit/filter/input_pin.h"
#include "mpegsplit/core/media_time.h"
#include "mpegsplit/filter/output_pin.h"
#include "mpegsplit/filter/settings.h"
#include "mpegsplit/demux/source_reader.h"
#include "mpegsplit/filter/stream_seeking.h"

// The stop event is manual-reset and starts signalled, so it reads as stopped until Pause resets
// it; the option and filter-seeking settings are read from the user's stored values here.
CSplitterFilter::CSplitterFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid, phr), m_pInput(nullptr), m_pParser(nullptr), m_bPauseHold(FALSE),
      m_pEngine(nullptr), m_hStopEvent(CreateEvent(nullptr, TRUE, TRUE, nullptr)), m_pGraphConfig(nullptr),
      m_option(ReadUserSetting(SETTING_OPTION)), m_bFilterSeeking(ReadUserSetting(SETTING_FILTER_SEEKING))
{
    // A failed event or engine allocation is reported only through phr; the object is still
    // constructed, so the caller must check the code.
    if (!m_hStopEvent && phr)
        *phr = E_OUTOFMEMORY;
    // The engine receives the filter lock and a pointer to m_option rather than its value.
    m_pEngine = new (std::nothrow) CSplitterEngine(this, phr, &m_csFilter, &m_option);
    if (!m_pEngine && phr)
        *phr = E_OUTOFMEMORY;
}

// Engine and input pin go before the output pins and the parser; RemoveOutputPins only drops the
// filter's hold, so a pin still referenced downstream outlives this call.
CSplitterFilter::~CSplitterFilter()
{
    delete m_pEngine;
    m_pEngine = nullptr;
    delete m_pInput;
    m_pInput = nullptr;
    RemoveOutputPins();
    delete m_pParser;
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

// Seeking interfaces come from the engine's default seeking object and only while filter seeking
// is enabled; seek-mode and index interfaces are delegated to the engine, and the rest are this
// object's own faces or the base class's.
STDMETHODIMP CSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        CStreamSeeking* pSeeking = m_pEngine ? m_pEngine->DefaultSeekingObject() : nullptr;
        if (!m_bFilterSeeking || !pSeeking)
            return E_NOINTERFACE;
        return pSeeking->NonDelegatingQueryInterface(riid, ppv);
    }
    if (riid == IID_ISplitterSeekMode || riid == IID_ISplitterIndexSource)
        return m_pEngine ? m_pEngine->NonDelegatingQueryInterface(riid, ppv) : E_NOINTERFACE;
    if (riid == IID_ISplitterSettings)
        return GetInterface(static_cast<ISplitterSettings*>(this), ppv);
    if (riid == IID_ISplitterInfo)
        return GetInterface(static_cast<ISplitterInfo*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_ISplitterEvents)
        return GetInterface(static_cast<ISplitterEvents*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The pin-list lock is held for the whole walk, so op must not take any lock that comes before the
// pin-list lock in the order given in filter.h.
template <typename Op> void CSplitterFilter::ForEachOutput(Op op)
{
    CAutoLock lock(&m_csPinList);
    for (CSplitterOutputPinBase* pPin : m_outputs)
        op(pPin);
}

CRingAllocator* CSplitterFilter::GetInputAllocator() const
{
    return m_pInput ? m_pInput->GetRing() : nullptr;
}

// Takes the filter lock and makes the engine hold back stream announcements; the destructor
// collects them, leaves the lock and only then announces, so event sinks run without the filter
// lock.
CSplitterFilter::CStateChangeLock::CStateChangeLock(CSplitterFilter* pFilter) : m_pFilter(pFilter)
{
    m_pFilter->m_csFilter.Lock();
    m_pFilter->m_pEngine->HoldAnnouncements();
}

CSplitterFilter::CStateChangeLock::~CStateChangeLock()
{
    // Collected before unlocking so nothing held back is lost, and announced after unlocking
    // because a sink may take the filter lock or stop the graph.
    const StreamAnnouncement held = m_pFilter->m_pEngine->ReleaseAnnouncements();
    m_pFilter->m_csFilter.Unlock();
    m_pFilter->m_pEngine->AnnounceStreams(held);
}

// Does nothing while there is no input pin or ring.
void CSplitterFilter::ReleaseRing()
{
    if (CRingAllocator* pRing = GetInputAllocator())
        pRing->SetReadyEvent(FALSE);
}

// Refused until a parser exists, that is, until CompleteConnect has succeeded. From Stopped it
// activates the connected outputs, flushes the ring and the parser under the streaming lock, and
// then activates the input pin. From Paused or Running it only sets m_State.
STDMETHODIMP CSplitterFilter::Pause()
{
    if (!m_pParser)
        return VFW_E_WRONG_STATE;
    try {
        CStateChangeLock lock(this);
        // A hold left from an earlier pass is dropped so the ring does not start out blocked.
        SetPauseHold(FALSE);
        m_pEngine->SetRunState(State_Paused);
        // Clears the stop event that Stop or BeginFlush set and that the output pins were given
        // through SetConfigInfo.
        ResetEvent(m_hStopEvent);
        if (m_State == State_Stopped) {
            // Output pins are active before the pull thread starts.
            ForEachOutput([](CSplitterOutputPinBase* p) {
                if (p->IsConnected())
                    p->Active();
            });
            CAutoLock streaming(&m_csStreaming);
            // The ring and the parser start clean; the worker cannot deliver before this lock
            // is left.
            FlushInput();
            if (m_pInput && m_pInput->IsConnected()) {
                const HRESULT hr = m_pInput->Active();
                // On failure the outputs are deactivated again and the engine is put back to
                // Stopped, while m_State was never changed and stays Stopped.
                if (FAILED(hr)) {
                    ForEachOutput([](CSplitterOutputPinBase* p) {
                        if (p->IsConnected())
                            p->Inactive();
                    });
                    m_pEngine->SetRunState(State_Stopped);
                    return hr;
                }
            }
            m_State = State_Paused;
        } else {
            m_State = State_Paused;
        }
    } catch (...) {
        // Nothing thrown on the way may cross the interface; the locks are left by now.
        return E_UNEXPECTED;
    }
    // Nothing more once the lock is left: a Stop may have come in meanwhile, and stays.
    return S_OK;
}

// When the filter is stopped, the base Run pauses first, which re-enters Pause and its own
// CStateChangeLock; this outer lock keeps the announcements held until Run returns.
STDMETHODIMP CSplitterFilter::Run(REFERENCE_TIME tStart)
{
    if (!m_pParser)
        return VFW_E_WRONG_STATE;
    CStateChangeLock lock(this);
    // Lifts a pause hold before the state changes; the second release below catches a hold decided
    // while the base Run was working.
    ReleaseRing();
    const HRESULT hr = CBaseFilter::Run(tStart);
    {
        // The handlers stop counting pictures and the engine leaves the pause in one step
        // between two samples: a sample parsed between the two set the handlers counting again
        // from the middle of the stream, and a reset in the middle of a sample delivered the
        // first pictures' headers untimed.
        CAutoLock streaming(&m_csStreaming);
        ResetStreamHandlers();
        // By now the base Run has set m_State, and the engine takes that value.
        m_pEngine->SetRunState(m_State);
    }
    {
        // After the state change: a hold decided before it is lifted here, and none is
        // decided after it.
        CAutoLock hold(&m_csHold);
        // Taking m_csHold orders this release against Receive, which decides a hold from m_State
        // under the same lock.
        ReleaseRing();
    }
    return hr;
}

// Stop sets the stop event and deactivates the input pin while holding only the filter lock, which
// the pull worker's path never takes. Only after that does it take the streaming lock, deactivate
// the outputs and flush the ring and the parser.
STDMETHODIMP CSplitterFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    SetPauseHold(FALSE);
    // Set before the input pin is deactivated, as BeginFlush does; Pause and EndFlush clear it
    // again.
    SetEvent(m_hStopEvent);
    ResetStreamHandlers();
    // The pull worker ends first; it holds the streaming lock while a sample passes.
    if (m_pInput && m_pInput->IsConnected())
        m_pInput->Inactive();
    CAutoLock streaming(&m_csStreaming);
    ForEachOutput([](CSplitterOutputPinBase* p) {
        if (p->IsConnected())
            p->Inactive();
    });
    FlushInput();
    m_State = State_Stopped;
    m_pEngine->SetRunState(State_Stopped);
    return S_OK;
}

// The graph's IGraphConfig and the stop event go to every existing output pin, and AddOutputPin
// gives the same pair to later pins; leaving the graph (null) clears the pair on every pin.
STDMETHODIMP CSplitterFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock lock(&m_csFilter);
    IGraphConfig* pConfig = nullptr;
    if (pGraph) {
        if (SUCCEEDED(pGraph->QueryInterface(IID_IGraphConfig, reinterpret_cast<void**>(&pConfig)))) {
            // The graph outlives the filter's membership; no reference is kept.
            m_pGraphConfig = pConfig;
            pConfig->Release();
            ForEachOutput([this](CSplitterOutputPinBase* p) { p->SetConfigInfo(m_pGraphConfig, m_hStopEvent); });
        }
    } else {
        m_pGraphConfig = nullptr;
        ForEachOutput([](CSplitterOutputPinBase* p) { p->SetConfigInfo(nullptr, nullptr); });
    }
    return CBaseFilter::JoinFilterGraph(pGraph, pName);
}

// The input pin, when present, is pin 0, and the output pins follow in the order they were added.
int CSplitterFilter::GetPinCount()
{
    CAutoLock lock(&m_csPinList);
    return (m_pInput ? 1 : 0) + static_cast<int>(m_outputs.size());
}

// Example: with an input pin and two outputs, n = 0 gives the input, n = 2 gives m_outputs[1], and
// n = 3 or any negative n gives null.
CBasePin* CSplitterFilter::GetPin(int n)
{
    CAutoLock lock(&m_csPinList);
    if (n < 0)
        return nullptr;
    if (m_pInput) {
        if (n == 0)
            return m_pInput;
        n--;
    }
    return n < static_cast<int>(m_outputs.size()) ? m_outputs[n] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings

STDMETHODIMP CSplitterFilter::SetSubpictureOutput(BOOL enabled)
{
    // The live parser is changed even when saving to the registry fails; in that case E_FAIL is
    // still returned.
    if (m_pParser)
        m_pParser->SetSubpictureOutput(enabled);
    CRegistryKey key;
    if (FAILED(key.Create(HKEY_CURRENT_USER, SETTINGS_KEY_PATH)))
        return E_FAIL;
    return key.SetSetting(SETTING_SUBPICTURES, enabled ? 1 : 0);
}

STDMETHODIMP CSplitterFilter::GetSubpictureOutput(BOOL* pEnabled)
{
    // Without a parser, the stored user setting is reported in place of a live value.
    if (!pEnabled)
        return E_POINTER;
    *pEnabled = m_pParser ? m_pParser->GetSubpictureOutput() : static_cast<BOOL>(ReadUserSetting(SETTING_SUBPICTURES));
    return S_OK;
}

STDMETHODIMP CSplitterFilter::SetDuration(LONGLONG duration)
{
    return m_pEngine->SetDuration(duration);
}

STDMETHODIMP CSplitterFilter::SetOption(DWORD option)
{
    // The clamped value is what is stored, and m_option changes only when the write succeeds.
    const DWORD value = ClampSetting(SETTING_OPTION, option);
    if (FAILED(WriteUserSetting(SETTING_OPTION, value)))
        return E_FAIL;
    m_option = value;
    return S_OK;
}

STDMETHODIMP CSplitterFilter::GetOption(DWORD* pOption)
{
    if (!pOption)
        return E_POINTER;
    *pOption = m_option;
    return S_OK;
}

// Setting the hold only records it, and Receive blocks the ring later, once a frame is ready while
// paused. Clearing the hold also releases the ring at once, under the same lock as those
// decisions.
STDMETHODIMP CSplitterFilter::SetPauseHold(BOOL hold)
{
    CAutoLock lock(&m_csHold);
    if (hold) {
        m_bPauseHold = TRUE;
        return S_OK;
    }
    m_bPauseHold = FALSE;
    ReleaseRing();
    return S_OK;
}

STDMETHODIMP CSplitterFilter::SetFilterSeeking(BOOL enabled)
{
    // As with SetOption, the member changes only after a successful write;
    // NonDelegatingQueryInterface reads it on each seeking query.
    const DWORD value = enabled ? 1 : 0;
    if (FAILED(WriteUserSetting(SETTING_FILTER_SEEKING, value)))
        return E_FAIL;
    m_bFilterSeeking = value;
    return S_OK;
}

STDMETHODIMP CSplitterFilter::GetFilterSeeking(BOOL* pEnabled)
{
    if (!pEnabled)
        return E_POINTER;
    *pEnabled = m_bFilterSeeking;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Event sinks

STDMETHODIMP CSplitterFilter::Advise(ISplitterEventSink* pSink)
{
    return m_eventSinks.Advise(pSink);
}

STDMETHODIMP CSplitterFilter::Unadvise(ISplitterEventSink* pSink)
{
    return m_eventSinks.Unadvise(pSink);
}

// ---------------------------------------------------------------------------------------------
// Output pins

CSplitterOutputPinBase* CSplitterFilter::NewOutputPin(LPCWSTR pName, int program, BYTE streamId, HRESULT* phr)
{
    // Derived filters override this to make another pin class; phr carries the pin constructor's
    // status.
    return new (std::nothrow) CSplitterOutputPin(this, phr, pName, program, streamId);
}

HRESULT CSplitterFilter::CreateOutputPin(LPCWSTR pName, IStreamOutput** ppOutput, int program, BYTE streamId)
{
    if (!ppOutput)
        return E_POINTER;
    *ppOutput = nullptr;
    HRESULT hr = S_OK;
    CSplitterOutputPinBase* pPin = NewOutputPin(pName, program, streamId, &hr);
    if (!pPin)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The pin was built but reports failure, and since no hold has been taken yet, it is deleted
    // directly.
    if (FAILED(hr)) {
        delete pPin;
        return hr;
    }
    // On failure AddOutputPin has already dropped its hold, and with no other reference left, that
    // hold was the pin's last, so the pin is already deleted.
    if (!AddOutputPin(pPin))
        return E_OUTOFMEMORY;
    *ppOutput = pPin->OutputFace();
    return S_OK;
}

// The filter's hold counts on the pin but not on the filter, so the filter is not kept alive by
// its own pins.
BOOL CSplitterFilter::AddOutputPin(CSplitterOutputPinBase* pPin)
{
    {
        CAutoLock lock(&m_csFilter);
        CAutoLock list(&m_csPinList);
        // Bumping the base filter's pin version makes existing pin enumerators see the change.
        IncrementPinVersion();
        pPin->Hold();
        pPin->SetConfigInfo(m_pGraphConfig, m_hStopEvent);
        try {
            m_outputs.push_back(pPin);
        } catch (const std::bad_alloc&) {
            pPin->Unhold();
            return FALSE;
        }
    }
    // The graph-changed event is raised only after both locks are left.
    NotifyEvent(EC_GRAPH_CHANGED, 0, 0);
    return TRUE;
}

// Each pin is taken off the list and the version bumped before the pin is disconnected and its
// hold dropped; a pin with no other references is deleted by Unhold.
void CSplitterFilter::RemoveOutputPins()
{
    CAutoLock lock(&m_csFilter);
    CAutoLock list(&m_csPinList);
    while (!m_outputs.empty()) {
        CSplitterOutputPinBase* pPin = m_outputs.front();
        m_outputs.erase(m_outputs.begin());
        IncrementPinVersion();
        if (IPin* pConnected = pPin->GetConnected()) {
            // The downstream pin is disconnected first, then this side.
            pConnected->Disconnect();
            pPin->Disconnect();
        }
        pPin->Unhold();
    }
}

void CSplitterFilter::ResetStreamHandlers()
{
    ForEachOutput([](CSplitterOutputPinBase* p) { p->ResetHandler(); });
}

// Gives each pin its stream's snapshot from the engine and reports whether any pin has a frame
// ready; on a discontinuity it also gives every pin the engine's current seek start and stop as
// its segment.
BOOL CSplitterFilter::UpdateStreamInfo(BOOL discontinuity)
{
    BOOL frameReady = FALSE;
    ForEachOutput([&](CSplitterOutputPinBase* p) {
        StreamSnapshot snapshot = {};
        m_pEngine->GetStreamSnapshot(p->Program(), p->StreamId(), &snapshot);
        p->ConfigureHandler(snapshot);
        if (p->IsFrameReady())
            frameReady = TRUE;
    });
    if (discontinuity) {
        const REFERENCE_TIME tStart = m_pEngine->SeekStart();
        const REFERENCE_TIME tStop = m_pEngine->SeekStop();
        ForEachOutput([&](CSplitterOutputPinBase* p) { p->SetSegment(tStart, tStop); });
    }
    return frameReady;
}

// The ring is flushed first and the parser is restarted after it, so both start from the same next
// byte; Pause and Stop call this under the streaming lock.
void CSplitterFilter::FlushInput()
{
    if (CRingAllocator* pRing = GetInputAllocator())
        pRing->Flush();
    if (m_pParser)
        m_pParser->Restart();
}

void CSplitterFilter::AttachSourceRange()
{
    m_pEngine->AttachSourceRange(m_pInput);
}

// ---------------------------------------------------------------------------------------------
// Streaming

HRESULT CSplitterFilter::BeginFlush()
{
    // Mirrors the start of Stop: the hold is dropped, the stop event set and the handlers reset
    // before the connected outputs begin flushing.
    SetPauseHold(FALSE);
    SetEvent(m_hStopEvent);
    ResetStreamHandlers();
    ForEachOutput([](CSplitterOutputPinBase* p) {
        if (p->IsConnected())
            p->DeliverBeginFlush();
    });
    return S_OK;
}

HRESULT CSplitterFilter::EndFlush()
{
    // The ring and the parser are cleared before downstream ends its flush, and the stop event is
    // cleared last, after the engine's streams are stopped.
    FlushInput();
    ForEachOutput([](CSplitterOutputPinBase* p) {
        if (p->IsConnected())
            p->DeliverEndFlush();
    });
    m_pEngine->StopStreams();
    ResetEvent(m_hStopEvent);
    return S_OK;
}

HRESULT CSplitterFilter::EndOfStream()
{
    // A pause hold is dropped before end of stream goes downstream, so the ring does not stay
    // blocked.
    SetPauseHold(FALSE);
    ForEachOutput([](CSplitterOutputPinBase* p) {
        if (p->IsConnected())
            p->DeliverEndOfStream();
    });
    return S_OK;
}

// Adds the sample to the ring, refreshes the pins from the engine, records the sample's source
// position in the engine and decides the pause hold. It then lets the parser consume the
// contiguous unconsumed bytes and sends what the pins have queued. On a discontinuity the bytes
// pending from before the sample are passed to the parser as carry; otherwise carry is 0.
HRESULT CSplitterFilter::Receive(IMediaSample* pSample, REFERENCE_TIME tAlignedStart)
{
    CRingAllocator* pRing = GetInputAllocator();
    if (!pSample)
        return E_POINTER;
    if (!pRing || !m_pParser)
        return VFW_E_WRONG_STATE;
    LONG pendingBefore = 0;
    pRing->GetReadPosition(&pendingBefore);
    const BOOL discontinuity = pSample->IsDiscontinuity() == S_OK;
    const LONG carry = discontinuity ? pendingBefore : 0;
    pRing->HoldSample(pSample);
    LONG pendingAfter = 0;
    BYTE* pReadPointer = pRing->GetReadPosition(&pendingAfter);
    const BOOL frameReady = UpdateStreamInfo(discontinuity);

    REFERENCE_TIME tSampleStart = 0;
    REFERENCE_TIME tSampleStop = 0;
    pSample->GetTime(&tSampleStart, &tSampleStop);
    // Dividing by UNITS_PER_SECOND turns the sample and aligned times into byte offsets.
    const LONGLONG sampleStart = tSampleStart / UNITS_PER_SECOND;
    // The engine keeps where in the source the sample starts: the pull stamps samples from the
    // start of its pass.
    m_pEngine->SetReceivePosition(pReadPointer, pendingAfter, tAlignedStart / UNITS_PER_SECOND + sampleStart);

    {
        CAutoLock hold(&m_csHold);
        // The ring is blocked only while a hold is asked for, a frame is ready and the filter is
        // paused; Run and SetPauseHold release it under this same lock.
        if (m_bPauseHold && frameReady && m_State == State_Paused)
            pRing->SetReadyEvent(TRUE);
    }
    // A frame is ready but no bytes are pending, so the handlers and the ring are reset and
    // S_FALSE is returned without calling the parser.
    if (pendingAfter == 0 && frameReady) {
        ResetStreamHandlers();
        pRing->Flush();
        return S_FALSE;
    }

    // This is the source offset of the first unconsumed byte. Example: an aligned offset of 1,000
    // and a sample start of 500, with 20 bytes pending before, gives 1,480.
    const LONGLONG position = tAlignedStart / UNITS_PER_SECOND + sampleStart - pendingBefore;
    LONG consumed = 0;
    HRESULT hr = m_pParser->ProcessBuffer(pReadPointer, pendingAfter, &consumed, discontinuity, carry, position);
    if (hr != S_OK)
        return hr;
    // A consumed count outside 0..pendingAfter is refused before the ring moves.
    if (consumed < 0 || consumed > pendingAfter)
        return E_UNEXPECTED;
    hr = pRing->ConsumeBytes(consumed);
    if (FAILED(hr))
        return hr;
    ForEachOutput([](CSplitterOutputPinBase* p) { p->SendQueued(); });
    return S_OK;
}

// Replaces any parser and lets it analyse the source, which creates the streams through
// CreateOutputPin. It then hands the parser to the engine, connects the engine and finally sizes
// the pull allocator by the parser's buffer requirements.
HRESULT CSplitterFilter::CompleteConnect(IPin*)
{
    CMediaType mt = m_pInput->CurrentMediaType();
    delete m_pParser;
    m_pParser = CreateParser(this, &mt);
    if (!m_pParser)
        return E_OUTOFMEMORY;
    IAsyncReader* pReader = m_pInput->GetReader();
    HRESULT hr = S_OK;
    try {
        // Exceptions from reading the source become HRESULTs, so none cross the interface.
        CSourceReader reader(pReader);
        hr = m_pParser->AnalyseStream(&reader);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr))
        return hr;
    m_pEngine->SetParser(m_pParser);
    try {
        hr = ConnectEngine(pReader);
    } catch (...) {
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        m_pEngine->SetParser(m_pParser);
        IMemAllocator* pAlloc = m_pInput->GetPullAllocator();
        ALLOCATOR_PROPERTIES props = {};
        if (pAlloc && SUCCEEDED(pAlloc->GetProperties(&props))) {
            // The allocator's current properties are the starting point, and the parser may change
            // the size and the count.
            m_pParser->GetBufferRequirements(&props.cbBuffer, &props.cBuffers);
            ALLOCATOR_PROPERTIES actual = {};
            pAlloc->SetProperties(&props, &actual);
        }
    }
    return hr;
}

HRESULT CSplitterFilter::ConnectEngine(IAsyncReader* pReader)
{
    return m_pEngine->ConnectSource(pReader, m_pParser);
}

// Clears the information base, resets the engine, deletes the parser and removes every output pin;
// Pause and Run are refused again until a new CompleteConnect.
HRESULT CSplitterFilter::BreakConnect()
{
    CSplitterInfo::Reset();
    if (m_pEngine)
        m_pEngine->Reset();
    delete m_pParser;
    m_pParser = nullptr;
    RemoveOutputPins();
    return S_OK;
}

/*
 * Delivers one program stream downstream. The pin keeps copies of the media types the parser
 * offered and builds samples that point into the input ring through a pass-through allocator,
 * sending them through an output queue created on activation. Each payload enters through
 * DeliverPayload. A rate change opens a new segment. Transport-stream PES pieces are gathered into
 * packets. Video goes to the video handler, and other streams go to their handler or straight out.
 * DeliverDiscontinuity marks the first timed sample after a start or a flush. Render connects the
 * pin first to filters already in the graph, then to newly created registered filters.
 */
#include "mpegsplit/filter/output_pin.h"

#include <new>

#include "mpegsplit/filter/filter.h"
#include "mpegsplit/core/media_time.h"
#include "mpegsplit/filter/parser_media_types.h"
#include "mpegsplit/filter/pass_through_allocator.h"
#include "mpegsplit/filter/stream_seeking.h"
#include "platform/dshow/output_queue.h"

// For m_tFirstTimeGuard and m_tPes, MAX_TIME means nothing has been recorded yet.
CSplitterOutputPin::CSplitterOutputPin(CSplitterFilter* pFilter, HRESULT* phr, LPCWSTR pName, int program,
                                       BYTE streamId)
    : CSplitterOutputPinBase(pFilter, pFilter->FilterLock(), phr, pName, program, streamId), m_face(this),
      m_pSplitter(pFilter), m_bVideo(FALSE), m_bDiscontinuityPending(FALSE), m_tSegmentStart(0), m_tSegmentStop(0),
      m_tFirstTimeGuard(MAX_TIME), m_dRate(1.0), m_pHandler(nullptr), m_pQueue(nullptr), m_pPassThrough(nullptr),
      m_bPesOpen(false), m_tPes(MAX_TIME), m_bFlushingDownstream(false)
{
}

CSplitterOutputPin::~CSplitterOutputPin()
{
    // The pin owns the queue, the handler and every media-type copy.
    delete m_pQueue;
    delete m_pHandler;
    for (CMediaType* pmt : m_mediaTypes)
        delete pmt;
}

STDMETHODIMP CSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        // The engine's default seeking object answers for every pin, whatever the filter's own
        // seeking setting says.
        CSplitterEngine* pEngine = m_pSplitter ? m_pSplitter->Engine() : nullptr;
        CStreamSeeking* pSeeking = pEngine ? pEngine->DefaultSeekingObject() : nullptr;
        // With no engine or no seeking object, both interfaces answer E_NOINTERFACE.
        return pSeeking ? pSeeking->NonDelegatingQueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    return CSplitterOutputPinBase::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------------------------
// Media types

HRESULT CSplitterOutputPin::AddMediaType(const CMediaType* pmt)
{
    if (!pmt)
        return E_POINTER;
    HRESULT hr = S_OK;
    CMediaType* pCopy = new (std::nothrow) CMediaType(*pmt, &hr);
    // A failed allocation and a failed copy of the format block both end as E_OUTOFMEMORY.
    if (!pCopy || FAILED(hr)) {
        delete pCopy;
        return E_OUTOFMEMORY;
    }
    try {
        m_mediaTypes.push_back(pCopy);
    } catch (const std::bad_alloc&) {
        delete pCopy;
        return E_OUTOFMEMORY;
    }
    // A DVD subpicture stream counts as non-video, so it goes to the audio handler path.
    if (pmt->majortype == MEDIATYPE_Video && pmt->subtype != MEDIASUBTYPE_DvdSubpicture)
        m_bVideo = TRUE;
    return S_OK;
}

HRESULT CSplitterOutputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    if (!pmt)
        return E_POINTER;
    if (iPosition < 0 || iPosition >= static_cast<int>(m_mediaTypes.size()))
        return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(*m_mediaTypes[static_cast<size_t>(iPosition)]);
}

HRESULT CSplitterOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!pmt)
        return E_POINTER;
    for (const CMediaType* p : m_mediaTypes) {
        // Only the major type, subtype and format type are compared, never the format block
        // itself. S_FALSE means no stored type matched.
        if (p->majortype == pmt->majortype && p->subtype == pmt->subtype && p->formattype == pmt->formattype)
            return S_OK;
    }
    return S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// Allocator

HRESULT CSplitterOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (!pPin || !ppAlloc)
        return E_POINTER;
    // Samples always point into the input ring, so the pin's own allocator is the only one;
    // downstream is told the samples are read-only.
    *ppAlloc = nullptr;
    HRESULT hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES request = {};
        hr = DecideBufferSize(*ppAlloc, &request);
    }
    if (SUCCEEDED(hr))
        hr = pPin->NotifyAllocator(*ppAlloc, TRUE);
    if (FAILED(hr)) {
        if (*ppAlloc)
            (*ppAlloc)->Release();
        *ppAlloc = nullptr;
        // On any failure the pass-through pointer is cleared, so Deliver reports that there is no
        // allocator.
        m_pPassThrough = nullptr;
    }
    return hr;
}

HRESULT CSplitterOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    if (!ppAlloc)
        return E_POINTER;
    *ppAlloc = nullptr;
    CRingAllocator* pRing = m_pSplitter->GetInputAllocator();
    // The ring exists only once the input pin is connected.
    if (!pRing)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = S_OK;
    CPassThroughAllocator* pAlloc = new (std::nothrow) CPassThroughAllocator(pRing, &hr);
    if (!pAlloc)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pAlloc;
        return hr;
    }
    pAlloc->NonDelegatingAddRef();
    // The query adds the caller's reference, and the release then drops the one taken above.
    // *ppAlloc ends up holding the only reference, and m_pPassThrough borrows it.
    hr = pAlloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAlloc));
    pAlloc->NonDelegatingRelease();
    if (SUCCEEDED(hr))
        m_pPassThrough = pAlloc;
    return hr;
}

HRESULT CSplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    if (!pAlloc || !pRequest)
        return E_POINTER;
    // The request is fixed whatever downstream wants, and the properties actually granted are not
    // used.
    pRequest->cBuffers = PASS_THROUGH_BUFFERS;
    pRequest->cbBuffer = PASS_THROUGH_BUFFER_SIZE;
    pRequest->cbAlign = 1;
    pRequest->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual = {};
    return pAlloc->SetProperties(pRequest, &actual);
}

HRESULT CSplitterOutputPin::BreakConnect()
{
    m_pPassThrough = nullptr;
    return CSplitterOutputPinBase::BreakConnect();
}

// ---------------------------------------------------------------------------------------------
// States

CStreamHandler* CSplitterOutputPin::CreateHandler()
{
    if (m_bVideo)
        return new (std::nothrow) CVideoStreamHandler(this);
    // Every non-video stream gets an audio resync handler. It is kept even when no audio type
    // matched and LearnAudioFormat learned nothing.
    CAudioResyncHandler* pAudio = new (std::nothrow) CAudioResyncHandler(this);
    if (pAudio)
        LearnAudioFormat(pAudio);
    return pAudio;
}

HRESULT CSplitterOutputPin::LearnAudioFormat(CAudioResyncHandler* pHandler)
{
    static const struct {
        const GUID* subtype;
        AudioResyncMode mode;
    } MODES[] = {
        {&MEDIASUBTYPE_MPEG1AudioPayload, AUDIO_RESYNC_MPEG},
        {&MEDIASUBTYPE_MP3, AUDIO_RESYNC_MP3},
        {&MEDIASUBTYPE_DOLBY_AC3, AUDIO_RESYNC_AC3},
    };
    // The first audio type whose subtype appears in MODES decides the mode. VFW_S_NO_MORE_ITEMS
    // means none matched.
    for (const CMediaType* pmt : m_mediaTypes) {
        if (pmt->majortype != MEDIATYPE_Audio)
            continue;
        for (const auto& m : MODES) {
            if (pmt->subtype == *m.subtype)
                return pHandler->LearnFormat(m.mode, pmt->pbFormat, pmt->cbFormat);
        }
    }
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CSplitterOutputPin::Active()
{
    // The handler is rebuilt and a discontinuity armed even when the pin is unconnected, so data
    // delivered later starts cleanly.
    DropAssembledPes();
    delete m_pHandler;
    m_pHandler = CreateHandler();
    if (!m_pHandler)
        return E_OUTOFMEMORY;
    m_bDiscontinuityPending = TRUE;
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CSplitterOutputPinBase::Active();
    if (FAILED(hr))
        return hr;
    hr = S_OK;
    COutputQueue* pQueue = new (std::nothrow)
        COutputQueue(GetConnected(), &hr, FALSE, TRUE, OUTPUT_QUEUE_BATCH, FALSE, OUTPUT_QUEUE_LIST,
                     THREAD_PRIORITY_NORMAL, false);
    if (!pQueue)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pQueue;
        return hr;
    }
    // The old queue is deleted only after its replacement has been built.
    delete m_pQueue;
    m_pQueue = pQueue;
    return S_OK;
}

HRESULT CSplitterOutputPin::Inactive()
{
    DropAssembledPes();
    if (m_pHandler) {
        // What the handler holds is dropped, not delivered, before the handler goes.
        m_pHandler->DiscardPending();
        delete m_pHandler;
        m_pHandler = nullptr;
    }
    const HRESULT hr = CSplitterOutputPinBase::Inactive();
    if (FAILED(hr))
        return hr;
    // The queue is deleted only when the base pin went inactive successfully.
    delete m_pQueue;
    m_pQueue = nullptr;
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverEndOfStream()
{
    // An unfinished PES packet goes out first, then the handler's held data, and only then the end
    // of stream.
    DeliverAssembledPes();
    if (m_pHandler)
        m_pHandler->DeliverPending();
    if (m_pQueue)
        m_pQueue->EOS();
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverBeginFlush()
{
    if (m_pHandler)
        m_pHandler->DiscardPending();
    if (m_pQueue) {
        m_pQueue->BeginFlush();
        // The flag is set only when a queue carried the begin-flush downstream.
        m_bFlushingDownstream = true;
    }
    return S_OK;
}

HRESULT CSplitterOutputPin::DeliverEndFlush()
{
    m_bDiscontinuityPending = TRUE;
    DropAssembledPes();
    // What the handler holds belongs to the flushed data: dropped, not delivered by the reset.
    if (m_pHandler)
        m_pHandler->DiscardPending();
    ResetHandler();
    // Downstream hears the end of the flushes it heard begin, and only of those: a stop between
    // the two may have taken the queue that began it (downstream would refuse every sample from
    // then on), or the flush may have begun while the pin had no queue.
    if (m_bFlushingDownstream) {
        if (m_pQueue)
            m_pQueue->EndFlush();
        else if (IPin* pConnected = GetConnected())
            pConnected->EndFlush();
    }
    m_bFlushingDownstream = false;
    m_tFirstTimeGuard = MAX_TIME;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The filter's calls

void CSplitterOutputPin::ConfigureHandler(const StreamSnapshot& snapshot)
{
    if (CVideoStreamHandler* pVideo = VideoHandler()) {
        const VideoSeekState seek = {snapshot.picturesToSkip, snapshot.previousGroupPictures,
                                     snapshot.firstPictureNumber, snapshot.previousFirstPictureNumber};
        // Only a video handler takes a snapshot; the call is ignored for other streams.
        pVideo->Configure(snapshot.mode, seek, snapshot.frameDuration);
    }
}

BOOL CSplitterOutputPin::IsFrameReady()
{
    CVideoStreamHandler* pVideo = VideoHandler();
    // A pin without a video handler always counts as ready.
    return pVideo ? pVideo->FrameReady() : TRUE;
}

void CSplitterOutputPin::SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    m_tSegmentStart = start;
    m_tSegmentStop = stop;
}

void CSplitterOutputPin::ResetHandler()
{
    if (CVideoStreamHandler* pVideo = VideoHandler())
        pVideo->Reset();
    m_tFirstTimeGuard = MAX_TIME;
}

void CSplitterOutputPin::SendQueued()
{
    if (m_pQueue)
        m_pQueue->SendAnyway();
}

// ---------------------------------------------------------------------------------------------
// Payloads

HRESULT CSplitterOutputPin::DeliverPayload(const BYTE* pData, LONG length, REFERENCE_TIME time, BOOL timeValid,
                                           BOOL discontinuity, double rate)
{
    if (!IsConnected())
        return S_FALSE;
    // NaN never compares equal, so it too starts a new segment.
    if (!(rate == m_dRate)) {
        if (m_pQueue)
            m_pQueue->NewSegment(m_tSegmentStart, m_tSegmentStop, rate);
        m_dRate = rate;
    }
    if (m_pHandler)
        m_pHandler->SetRate(m_dRate);
    if (discontinuity)
        m_bDiscontinuityPending = TRUE;
    // MAX_TIME marks a payload as untimed from here on.
    const REFERENCE_TIME t = timeValid ? time : MAX_TIME;
    if (CurrentMediaType().majortype == MEDIATYPE_PesStream) {
        const HRESULT hr = DeliverPesPiece(pData, length, t);
        // S_FALSE from DeliverPesPiece means the piece belongs to no open packet, so it goes out
        // by the ordinary path below.
        if (hr != S_FALSE)
            return hr;
    }
    // Stream id 0xBD takes the handler path even when its type is video.
    if (m_bVideo && StreamId() != 0xBD)
        return DeliverVideo(pData, length, t);
    return PassToHandler(pData, length, t);
}

HRESULT CSplitterOutputPin::PassToHandler(const BYTE* pData, LONG length, REFERENCE_TIME time)
{
    if (m_pHandler)
        return m_pHandler->Receive(pData, length, time, m_bDiscontinuityPending);
    // With no handler the bytes go out directly, untouched.
    return Deliver(pData, length, &time);
}

HRESULT CSplitterOutputPin::DeliverVideo(const BYTE* pData, LONG length, REFERENCE_TIME time)
{
    CVideoStreamHandler* pVideo = VideoHandler();
    // A handler in mode 0 is bypassed, and the payload goes straight to Deliver.
    if (pVideo && pVideo->Mode() != 0) {
        const HRESULT hr = pVideo->Receive(pData, length, time, m_bDiscontinuityPending);
        // The guard makes the engine hear about the first picture only once, until a flush or
        // ResetHandler clears it back to MAX_TIME.
        if (pVideo->TargetSeen() && m_tFirstTimeGuard == MAX_TIME) {
            m_tFirstTimeGuard = time;
            m_pSplitter->Engine()->MapStreamTime(Program(), StreamId(), pVideo->FirstTime());
        }
        // S_FALSE means the handler did not take the bytes, so they are delivered as they are.
        if (hr != S_FALSE)
            return hr;
    }
    return Deliver(pData, length, &time);
}

HRESULT CSplitterOutputPin::Deliver(const BYTE* pData, LONG length, const REFERENCE_TIME* pTime)
{
    // An empty payload counts as delivered without making a sample.
    if (length == 0)
        return S_OK;
    if (!m_pPassThrough)
        return VFW_E_NO_ALLOCATOR;
    // The sample wraps the ring bytes in place, and nothing is copied.
    IMediaSample* pSample = m_pPassThrough->WrapRingBuffer(const_cast<BYTE*>(pData), length);
    if (!pSample)
        return E_OUTOFMEMORY;
    return DeliverTimed(pSample, *pTime);
}

HRESULT CSplitterOutputPin::DeliverTimed(IMediaSample* pSample, REFERENCE_TIME time)
{
    if (time != MAX_TIME) {
        REFERENCE_TIME start = time;
        // Stop is one unit after start. Only timed samples become sync points, and
        // DeliverDiscontinuity relies on that difference.
        REFERENCE_TIME stop = SaturatingAdd(start, 1);
        pSample->SetTime(&start, &stop);
        pSample->SetSyncPoint(TRUE);
    }
    return DeliverDiscontinuity(pSample);
}

// From a transport stream a PES packet reaches the pin as its header, a copy taken out of the
// transport packets, followed by payload pieces lying in the ring between the transport packets'
// headers. The pin puts them together in a sample of their own, delivered when the next packet
// begins or the stream ends. A program stream's packets lie whole in the ring and go out as they
// lie.
HRESULT CSplitterOutputPin::DeliverPesPiece(const BYTE* pData, LONG length, REFERENCE_TIME time)
{
    if (length <= 0)
        return S_OK;
    if (!m_pPassThrough)
        return VFW_E_NO_ALLOCATOR;
    // A pointer outside the ring can only be the header copy, so it starts a new packet.
    const bool header = !m_pPassThrough->IsRingMemory(pData, length);
    if (!header && !m_bPesOpen)
        return S_FALSE;
    HRESULT hr = S_OK;
    // Example: with 1000 bytes assembled and a 500-byte piece that would pass the limit, the 1000
    // bytes go out first and the piece starts the next sample. The result of that delivery is the
    // one returned.
    if (header || m_pes.size() + static_cast<size_t>(length) > PES_ASSEMBLY_LIMIT)
        hr = DeliverAssembledPes();
    try {
        m_pes.insert(m_pes.end(), pData, pData + length);
    } catch (const std::bad_alloc&) {
        DropAssembledPes();
        return E_OUTOFMEMORY;
    }
    m_bPesOpen = true;
    // The packet keeps the time of its first piece; later piece times are ignored.
    if (m_tPes == MAX_TIME)
        m_tPes = time;
    return hr;
}

HRESULT CSplitterOutputPin::DeliverAssembledPes()
{
    if (!m_bPesOpen)
        return S_OK;
    const REFERENCE_TIME time = m_tPes;
    std::vector<BYTE> bytes;
    // State is cleared before delivery, so a failed delivery still leaves no open packet behind.
    bytes.swap(m_pes);
    m_bPesOpen = false;
    m_tPes = MAX_TIME;
    // The sample takes over the bytes themselves, independent of the ring.
    IMediaSample* pSample = m_pPassThrough ? m_pPassThrough->OwningSample(std::move(bytes)) : nullptr;
    if (!pSample)
        return m_pPassThrough ? E_OUTOFMEMORY : VFW_E_NO_ALLOCATOR;
    return DeliverTimed(pSample, time);
}

void CSplitterOutputPin::DropAssembledPes()
{
    // Swapping with an empty vector also frees the memory, which clear would keep.
    std::vector<BYTE>().swap(m_pes);
    m_bPesOpen = false;
    m_tPes = MAX_TIME;
}

HRESULT CSplitterOutputPin::DeliverDiscontinuity(IMediaSample* pSample)
{
    if (m_bDiscontinuityPending) {
        // The first sync point after a start or a flush carries the discontinuity and a fresh
        // segment. Untimed video samples pass unmarked until then.
        if (pSample->IsSyncPoint() == S_OK) {
            m_bDiscontinuityPending = FALSE;
            pSample->SetDiscontinuity(TRUE);
            if (m_pQueue)
                m_pQueue->NewSegment(m_tSegmentStart, m_tSegmentStop, m_dRate);
        } else if (!m_bVideo) {
            // Audio waits for a timed sample to start the segment with.
            pSample->Release();
            return S_OK;
        }
    }
    if (m_pQueue)
        m_pQueue->Receive(pSample); // takes over the reference; its failures go downstream
    else
        pSample->Release();
    return S_OK;
}

// IHandlerOutput: the handlers deliver through the pin.

HRESULT CSplitterOutputPin::DeliverBytes(const BYTE* data, LONG count, REFERENCE_TIME time)
{
    return Deliver(data, count, &time);
}

void* CSplitterOutputPin::HoldBytes(const BYTE* data, LONG count)
{
    // The token is a sample that wraps the ring bytes, or null when there is no pass-through
    // allocator.
    return m_pPassThrough ? m_pPassThrough->WrapRingBuffer(const_cast<BYTE*>(data), count) : nullptr;
}

void CSplitterOutputPin::DeliverHeld(void* token, REFERENCE_TIME time)
{
    // DeliverTimed consumes the held sample's reference, so the token must not be released
    // afterwards.
    DeliverTimed(static_cast<IMediaSample*>(token), time);
}

void CSplitterOutputPin::ReleaseHeld(void* token)
{
    static_cast<IMediaSample*>(token)->Release();
}

// ---------------------------------------------------------------------------------------------
// Rendering

namespace {

// Calls op on every pin of a filter in the given direction until op answers true.
template <typename Op> bool ForEachPin(IBaseFilter* pFilter, PIN_DIRECTION direction, Op op)
{
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum)
        return false;
    bool done = false;
    IPin* pPin = nullptr;
    // Every pin the enumerator returns is released, whether or not op was called on it.
    while (!done && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == direction)
            done = op(pPin);
        pPin->Release();
    }
    pEnum->Release();
    return done;
}

} // namespace

HRESULT CSplitterOutputPin::TryFilter(IBaseFilter* pFilter, IGraphBuilder* pBuilder)
{
    HRESULT result = S_FALSE;
    ForEachPin(pFilter, PINDIR_INPUT, [&](IPin* pIn) {
        IPin* pOther = nullptr;
        // Input pins that are already connected are skipped.
        if (SUCCEEDED(pIn->ConnectedTo(&pOther)) && pOther) {
            pOther->Release();
            return false;
        }
        // A failed connection moves on to the filter's next input pin.
        if (FAILED(pBuilder->Connect(this, pIn)))
            return false;
        // Whatever the new filter puts out is rendered too; its failures do not undo this pin.
        ForEachPin(pFilter, PINDIR_OUTPUT, [&](IPin* pOut) {
            pBuilder->Render(pOut);
            return false;
        });
        result = S_OK;
        return true;
    });
    return result;
}

HRESULT CSplitterOutputPin::Render(IFilterGraph* pGraph, IGraphBuilder* pBuilder)
{
    if (!pGraph || !pBuilder)
        return E_POINTER;
    IEnumFilters* pFilters = nullptr;
    HRESULT hr = pGraph->EnumFilters(&pFilters);
    if (FAILED(hr))
        return hr;
    IBaseFilter* pFilter = nullptr;
    bool connected = false;
    while (!connected && pFilters->Next(1, &pFilter, nullptr) == S_OK) {
        // The splitter itself is skipped, and the first filter that takes the pin ends the search.
        if (pFilter != static_cast<IBaseFilter*>(m_pSplitter))
            connected = TryFilter(pFilter, pBuilder) == S_OK;
        pFilter->Release();
    }
    pFilters->Release();
    if (connected)
        return S_OK;

    IFilterMapper* pMapper = nullptr;
    // Only when no filter already in the graph connects are registered filters searched.
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&pMapper));
    if (FAILED(hr))
        return hr;
    for (size_t i = 0; i < m_mediaTypes.size() && !connected && SUCCEEDED(hr); i++) {
        IEnumRegFilters* pRegFilters = nullptr;
        // The pin's media types are tried in the order they were added, each asking for filters
        // that can render that type.
        hr = pMapper->EnumMatchingFilters(&pRegFilters, OUTPUT_RENDER_MERIT, TRUE, m_mediaTypes[i]->majortype,
                                          m_mediaTypes[i]->subtype, FALSE, TRUE, GUID_NULL, GUID_NULL);
        if (FAILED(hr) || !pRegFilters)
            break;
        REGFILTER* pReg = nullptr;
        ULONG fetched = 0;
        while (!connected && SUCCEEDED(hr) && pRegFilters->Next(1, &pReg, &fetched) == S_OK && fetched) {
            IBaseFilter* pNew = nullptr;
            HRESULT hrCreate = CoCreateInstance(pReg->Clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                                reinterpret_cast<void**>(&pNew));
            if (SUCCEEDED(hrCreate)) {
                // A failed AddFilter ends the whole search with that error.
                hr = pGraph->AddFilter(pNew, pReg->Name);
                if (SUCCEEDED(hr)) {
                    connected = TryFilter(pNew, pBuilder) == S_OK;
                    // A new filter that took no connection is taken out of the graph again.
                    if (!connected)
                        pGraph->RemoveFilter(pNew);
                }
                pNew->Release();
            }
            // The enumerator's records are the caller's to free, one per Next.
            CoTaskMemFree(pReg);
        }
        pRegFilters->Release();
    }
    pMapper->Release();
    if (FAILED(hr))
        return hr;
    // S_FALSE means the search succeeded but found no filter that would connect.
    return connected ? S_OK : S_FALSE;
}

#include "mpegsplit/filter/splitter_engine.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <utility>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/core/stream_handlers.h"
#include "mpegsplit/demux/duration_estimate.h"
#include "mpegsplit/demux/scanners.h"
#include "mpegsplit/demux/source_adapter.h"
#include "mpegsplit/filter/filter.h"
#include "mpegsplit/filter/settings.h"
#include "mpegsplit/filter/stream_seeking.h"

namespace {

// The stop of a seek without an exact stop: the largest byte position whose pull time fits.
constexpr LONGLONG OPEN_STOP_BYTES = MAX_TIME / UNITS_PER_SECOND;
// Decoding from an index point in a transport stream starts this many bytes earlier, so that
// the packets before the picture's own (its PES header) are read too.
constexpr LONGLONG INDEX_TRANSPORT_MARGIN = 612;
constexpr LONGLONG INDEX_START_ALIGNMENT = 512;
// What a connection that met a failed read answers.
const HRESULT READ_FAILED = HRESULT_FROM_WIN32(ERROR_READ_FAULT);

bool IsDefinedMode(int mode)
{
    return mode >= SEEK_MODE_NONE && mode <= SEEK_MODE_TIME_STAMPS_FIXED;
}

} // namespace

CSplitterEngine::CSplitterEngine(CSplitterFilter* pFilter, HRESULT* phr, CCritSec* pLock, const DWORD* pOption)
    : m_pFilter(pFilter), m_pLock(pLock), m_pReader(nullptr), m_currentPosition(0),
      m_bitRate(0), m_frameTime(0), m_positionsAccepted(1), m_seekable(1), m_growing(0), m_measuredLength(0),
      m_stopPosition(0), m_pRange(nullptr), m_pDefaultSeeking(nullptr), m_playbackRate(1.0), m_ready(0),
      m_runState(State_Stopped), m_pausedAfterSeek(0), m_rateFromTimeStamps(0), m_rateBeforeEstimate(0), m_savedMode(SEEK_MODE_NONE), m_flags(0),
      m_seekMode(SEEK_MODE_NONE), m_seekStartTime(0), m_seekStopTime(0), m_seekStartByte(-1),
      m_seekStopByte(-1), m_pParser(nullptr), m_option(pOption ? *pOption : 0), m_announceHolder(0),
      m_announceHolds(0)
{
    HRESULT hr = S_OK;
    m_pDefaultSeeking = new (std::nothrow) CStreamSeeking(this, nullptr, pFilter->GetOwner(), &hr, pLock);
    if (!m_pDefaultSeeking)
        hr = E_OUTOFMEMORY;
    if (FAILED(hr) && phr)
        *phr = hr;
    ResetStreamTimes();
}

CSplitterEngine::~CSplitterEngine()
{
    Reset();
    delete m_pDefaultSeeking;
    m_pDefaultSeeking = nullptr;
    m_seekIndex.Detach();
}

void CSplitterEngine::ReleaseReader()
{
    if (m_pReader)
        m_pReader->Release();
    m_pReader = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Lengths, positions and times

HRESULT CSplitterEngine::SetRange(LONGLONG startByte, LONGLONG stopByte)
{
    if (!m_positionsAccepted)
        return S_FALSE;
    m_currentPosition = startByte;
    m_stopPosition = stopByte;
    if (!m_pRange)
        return S_OK;
    return m_pRange->SetRange(MulDivSaturating(startByte, UNITS_PER_SECOND, 1),
                              MulDivSaturating(stopByte, UNITS_PER_SECOND, 1));
}

LONGLONG CSplitterEngine::GetTotalLength()
{
    if (!m_seekable || !m_pRange)
        return MAX_TIME;
    const LONGLONG total = m_pRange->GetTotalLength();
    // The end of a source still growing is not there to measure.
    if (m_growing && m_pRange->GetAvailableLength() < total)
        return MAX_TIME;
    return total;
}

LONGLONG CSplitterEngine::GetAvailableLength()
{
    return m_seekable && m_pRange ? m_pRange->GetAvailableLength() : MAX_TIME;
}

REFERENCE_TIME CSplitterEngine::PositionToTime(LONGLONG position)
{
    if (ByteRate() <= 0 || !m_seekable)
        return position;
    return MulDivSaturating(position, UNITS_PER_SECOND, ByteRate());
}

REFERENCE_TIME CSplitterEngine::GetDuration()
{
    return PositionToTime(GetTotalLength());
}

REFERENCE_TIME CSplitterEngine::GetCurrentPosition()
{
    if (IsPaused()) {
        CAutoLock state(&m_csState);
        return m_seekStartTime;
    }
    return PositionToTime(m_currentPosition);
}

HRESULT CSplitterEngine::NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2)
{
    m_pFilter->NotifyEvent(code, param1, param2);
    return S_OK;
}

REFERENCE_TIME CSplitterEngine::SeekStart()
{
    CAutoLock state(&m_csState);
    return m_seekStartTime;
}

REFERENCE_TIME CSplitterEngine::SeekStop()
{
    CAutoLock state(&m_csState);
    return m_seekStopTime;
}

void CSplitterEngine::SetReceivePosition(const BYTE*, LONG, LONGLONG sampleStart)
{
    m_currentPosition = sampleStart;
}

// ---------------------------------------------------------------------------------------------
// Connection

void CSplitterEngine::Reset()
{
    CAutoLock lock(m_pLock);
    CAutoLock seek(&m_csSeek);
    CAutoLock state(&m_csState);
    if (m_pDefaultSeeking)
        m_pDefaultSeeking->SetStream(nullptr);
    m_videoSeeking.clear();
    m_table.Clear();
    m_clocks.Clear();
    m_pContainer.reset();
    m_runState = State_Stopped;
    m_flags = 0;
    m_growing = 0;
    m_measuredLength = 0;
    m_ready = 0;
    m_pausedAfterSeek = 0;
    m_seekMode = SEEK_MODE_NONE;
    m_savedMode = SEEK_MODE_NONE;
    m_pParser = nullptr;
    m_seekStartTime = 0;
    m_seekStopTime = 0;
    m_seekStartByte = -1;
    m_seekStopByte = -1;
    m_playbackRate = 1.0;
    m_bitRate = 0;
    m_frameTime = 0;
    m_currentPosition = 0;
    ResetStreamTimes();
    ReleaseReader();
}

HRESULT CSplitterEngine::ConnectSource(IAsyncReader* pReader, CStreamParser* pParser)
{
    ReleaseReader();
    if (!pReader)
        return E_POINTER;
    m_seekable = 1;
    m_positionsAccepted = 1;
    m_growing = 0;
    m_measuredLength = 0;
    pReader->AddRef();
    m_pReader = pReader;
    LONGLONG total = 0;
    LONGLONG available = 0;
    HRESULT hr = pReader->Length(&total, &available);
    if (FAILED(hr))
        return hr;
    DWORD flags = (total == available ? ENGINE_FLAG_COMPLETE_SOURCE : 0) | ENGINE_FLAG_CONNECTED;
    m_growing = total != available;
    if (pParser && pParser->IsTransportStream())
        flags |= ENGINE_FLAG_TRANSPORT;
    m_flags = flags;

    std::unique_ptr<CDemuxContainer> container(new (std::nothrow) CDemuxContainer);
    if (!container)
        return E_OUTOFMEMORY;
    hr = container->ProbeFormat(pReader);
    if (FAILED(hr))
        return hr;

    CAutoLock lock(m_pLock);
    CAutoLock seek(&m_csSeek);
    try {
        m_pContainer = std::move(container);
        m_ready = 0;
        CStreamScanner scanner(m_pContainer.get(), &m_table);
        if (scanner.Run() != 0)
            return m_pContainer->FailedReads() ? READ_FAILED : VFW_E_INVALID_FILE_FORMAT;
        m_bitRate = m_table.SumHeaderBitRates();
        const DemuxKind kind = m_pContainer->GetDemuxKind();
        flags = m_flags | ENGINE_FLAG_SCANNED;
        if (kind & 1)
            flags |= ENGINE_FLAG_KIND_ODD;
        if (kind != DEMUX_VIDEO_ES || PicturesTimed())
            flags |= ENGINE_FLAG_TIME_STAMPS;
        m_flags = flags;
        ChooseSeekMode();
        // The scans took a read that failed for the end of the source: the streams or the
        // duration they found may be short, so the connection fails rather than go on with them.
        if (m_pContainer->FailedReads())
            return READ_FAILED;
        m_ready = 1;
        ApplyStreamInfo(true);
        m_currentPosition = 0;
        return ByteRate() == 0 ? VFW_E_INVALID_FILE_FORMAT : S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

void CSplitterEngine::ChooseSeekMode()
{
    if (EstimateDuration() != 0) {
        m_flags &= ~ENGINE_FLAG_COMPLETE_SOURCE;
        // A growing source whose rate could not be measured is placed by the bit rate of the
        // start scan: it stays seekable inside what has arrived.
        if (!m_growing) {
            m_seekable = 0;
            m_positionsAccepted = 0;
        }
    }
    const DWORD flags = m_flags;
    const DWORD needed = ENGINE_FLAG_TIME_STAMPS | ENGINE_FLAG_COMPLETE_SOURCE;
    if ((flags & needed) == needed && !(flags & ENGINE_FLAG_UNRELIABLE_DURATION) && m_option != 1) {
        int mode = SEEK_MODE_TIME_STAMPS;
        GetDefaultSeekMode(&mode);
        m_seekMode = mode;
    } else {
        m_seekMode = SEEK_MODE_BYTE_RATE;
    }
}

int CSplitterEngine::EstimateDuration()
{
    LONGLONG total = 0;
    LONGLONG available = 0;
    const HRESULT hr = m_pReader->Length(&total, &available);
    if (FAILED(hr))
        return hr;
    // A source still growing is measured over what has arrived, as a whole one over all of it:
    // its rate comes from the stamps and bytes there, not from what its headers declare.
    return MeasureRates(std::min(total, available), m_option != 1);
}

int CSplitterEngine::MeasureRates(LONGLONG length, bool coarse)
{
    if (length <= 0)
        return 1;
    // Tried over these bytes, whatever comes of it: a growing source is tried again only when
    // more has arrived.
    m_measuredLength = length;
    CDurationScanner scanner(m_pContainer.get(), &m_table, length);
    const int result = scanner.ScanFromEnd(coarse);
    if (result != 0)
        return result;
    if (m_table.UpdateDisorderFlags() && m_table.summary.ptsDisorder)
        m_flags |= ENGINE_FLAG_UNRELIABLE_DURATION;
    const DurationEstimate estimate = EstimateStreamRates(&m_table, length, m_table.summary.headerBitRateSum,
                                                          m_option == 1, m_pContainer->GetDemuxKind());
    if (estimate.unreliable)
        m_flags |= ENGINE_FLAG_UNRELIABLE_DURATION;
    m_rateBeforeEstimate = estimate.rateBeforeEstimate;
    m_rateFromTimeStamps = estimate.rateFromTimeStamps;
    m_bitRate = estimate.bitRate;
    return 0;
}

void CSplitterEngine::FollowSource()
{
    // An outside index sets the rate by its own extent.
    if (!m_growing || !m_pRange || !m_ready || m_seekMode == SEEK_MODE_INDEX_SOURCE)
        return;
    const LONGLONG total = m_pRange->GetTotalLength();
    const LONGLONG available = std::min(total, m_pRange->GetAvailableLength());
    CAutoLock seek(&m_csSeek);
    // Again once an eighth more has arrived, and once all of it: a measure reads the tail.
    const LONGLONG grown = SaturatingAdd(m_measuredLength, m_measuredLength / 8);
    if (!m_pContainer || available <= m_measuredLength || (available < grown && available < total))
        return;
    MeasureRates(available, false);
}

bool CSplitterEngine::PicturesTimed() const
{
    bool timed = true;
    m_table.ForEachVideoStream([&](CStreamEntry& s) { timed = timed && !s.ptsIndex.Empty(); });
    return timed;
}

void CSplitterEngine::ApplyStreamInfo(bool ready)
{
    if (!ready)
        return;
    for (const auto& seeking : m_videoSeeking) {
        const CStreamEntry* s = m_table.FindStream(seeking->Program(), seeking->StreamId());
        if (!s)
            continue;
        seeking->SetFormatInfo(s->slots.headerBitRate, s->slots.frameTime);
        m_frameTime = s->slots.frameTime;
        if (m_pDefaultSeeking)
            m_pDefaultSeeking->SetFormatInfo(s->slots.headerBitRate, s->slots.frameTime);
        seeking->RefreshPosition();
    }
    if (m_pDefaultSeeking)
        m_pDefaultSeeking->RefreshPosition();
    for (const auto& p : m_table.programs)
        p->UpdateFirstTime();
}

// ---------------------------------------------------------------------------------------------
// Streams and clocks

int CSplitterEngine::RegisterStreamNode(StreamNode* node)
{
    if (!node)
        return E_POINTER;
    const int key = node->hasKey ? node->key : 0;
    for (const auto& seeking : m_videoSeeking) {
        if (seeking->Program() == node->program && seeking->StreamId() == node->streamId &&
            (key == 0 || seeking->Key() == key))
            return 1;
    }
    m_clocks.RegisterStream(node);
    CAutoLock state(&m_csState);
    if (FAILED(m_table.AddStream(node->program, node->streamId)))
        return 0;
    if (!IsVideoStream(node->streamId))
        return 1;
    if (m_pDefaultSeeking && !m_pDefaultSeeking->HasStream())
        m_pDefaultSeeking->SetStream(node);
    HRESULT hr = S_OK;
    std::unique_ptr<CStreamSeeking> seeking(new (std::nothrow)
                                                CStreamSeeking(this, node, m_pFilter->GetOwner(), &hr, m_pLock));
    if (!seeking || FAILED(hr))
        return 0;
    try {
        m_videoSeeking.push_back(std::move(seeking));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!m_pDefaultSeeking)
        m_pDefaultSeeking = m_videoSeeking.back().get();
    return 1;
}

int CSplitterEngine::UpdateStreamClock(int program, BYTE streamId, int key, int64_t pts, REFERENCE_TIME* time,
                                       double* rate, int64_t position)
{
    REFERENCE_TIME v = 0;
    if (!m_clocks.UpdateStreamClock(program, streamId, key, pts, &v, nullptr, position)) {
        *time = 0;
        return 0;
    }
    const double playbackRate = m_playbackRate;
    if (playbackRate != 1.0) {
        const double scaled = double(v) / playbackRate;
        v = scaled >= 9.2e18 ? MAX_TIME : scaled <= -9.2e18 ? MIN_TIME : static_cast<REFERENCE_TIME>(scaled);
    }
    *time = v;
    if (rate)
        *rate = playbackRate;
    return 1;
}

REFERENCE_TIME CSplitterEngine::SeekPictureTime(int program, BYTE streamId, int temporalReference)
{
    StreamSnapshot snapshot = {};
    GetStreamSnapshot(program, streamId, &snapshot);
    // No target: the first picture read is shown at the segment's start.
    if (snapshot.picturesToSkip < 0)
        return 0;
    const VideoSeekState seek = {snapshot.picturesToSkip, snapshot.previousGroupPictures, snapshot.firstPictureNumber,
                                 snapshot.previousFirstPictureNumber};
    REFERENCE_TIME t = CountedPictureTime(seek, 0, temporalReference, snapshot.frameDuration);
    const double playbackRate = m_playbackRate;
    if (playbackRate != 1.0 && playbackRate > 0 && std::isfinite(playbackRate))
        t = static_cast<REFERENCE_TIME>(double(t) / playbackRate);
    return t;
}

void CSplitterEngine::NotifyProgramClock(int program, REFERENCE_TIME time)
{
    m_clocks.NotifyProgramClock(program, time);
}

BOOL CSplitterEngine::TakeStreamDiscontinuity(BYTE streamId, int key)
{
    return m_clocks.TakeStreamDiscontinuity(streamId, key);
}

int CSplitterEngine::MapStreamTime(int program, BYTE streamId, REFERENCE_TIME time)
{
    return m_clocks.MapStreamTime(program, streamId, time);
}

void CSplitterEngine::SetRunState(int state)
{
    const int before = m_runState;
    {
        CAutoLock lock(&m_csState);
        m_runState = state;
        m_pausedAfterSeek = 0;
    }
    // No pull worker runs while the filter is stopped.
    if (before == State_Stopped && state == State_Paused)
        StopStreams();
}

void CSplitterEngine::StopStreams()
{
    ClockRestartRecord record;
    record.startValue = 0;
    record.gateMode = 1;
    CAutoLock state(&m_csState);
    for (CStreamClock& clock : m_clocks.Clocks()) {
        clock.Restart(&record);
        if (const CStreamEntry* s = m_table.FindStream(clock.program, clock.streamId)) {
            ClockRestartRecord gate;
            gate.startValue = s->seek.referenceValue;
            gate.gateMode = s->seek.referenceIsPosition ? 1 : 0;
            clock.Restart(&gate);
        }
    }
}

HRESULT CSplitterEngine::GetStreamSnapshot(int program, BYTE streamId, StreamSnapshot* pSnapshot)
{
    if (!pSnapshot)
        return E_POINTER;
    CAutoLock state(&m_csState);
    *pSnapshot = StreamSnapshot{};
    pSnapshot->mode = m_runState == State_Paused && m_pausedAfterSeek ? 1 : 0;
    pSnapshot->frameDuration = m_frameTime;
    if (const CStreamEntry* s = m_table.FindStream(program, streamId)) {
        pSnapshot->picturesToSkip = s->seek.picturesToSkip;
        pSnapshot->previousGroupPictures = s->seek.previousGroupCount;
        pSnapshot->firstPictureNumber = s->seek.firstPictureNumber;
        pSnapshot->previousFirstPictureNumber = s->seek.previousFirstPictureNumber;
        pSnapshot->frameDuration = s->slots.frameTime;
    }
    return S_OK;
}

void CSplitterEngine::ResetStreamTimes()
{
    m_table.ResetSeekStates();
}

void CSplitterEngine::HoldAnnouncements()
{
    if (m_announceHolds++ == 0)
        m_announceHolder = GetCurrentThreadId();
}

StreamAnnouncement CSplitterEngine::ReleaseAnnouncements()
{
    if (--m_announceHolds != 0)
        return StreamAnnouncement();
    m_announceHolder = 0;
    return std::move(m_heldStreams);
}

StreamAnnouncement CSplitterEngine::PlacedStreams()
{
    StreamAnnouncement streams;
    try {
        m_table.ForEachVideoStream([&](CStreamEntry& s) {
            if (s.seek.startPosition != -1)
                streams.push_back(AnnouncedStream{s.program->number, s.streamId});
        });
    } catch (const std::bad_alloc&) {
        // Without memory the streams that fit are announced.
    }
    return streams;
}

void CSplitterEngine::AnnounceOrHold(StreamAnnouncement streams)
{
    if (m_announceHolder != GetCurrentThreadId()) {
        AnnounceStreams(streams);
        return;
    }
    // This thread's state change holds the filter lock: it announces once it has left it.
    if (m_heldStreams.empty()) {
        m_heldStreams = std::move(streams);
        return;
    }
    try {
        m_heldStreams.insert(m_heldStreams.end(), streams.begin(), streams.end());
    } catch (const std::bad_alloc&) {
        // Without memory this seek's streams go unannounced; the first seek's still go out.
    }
}

void CSplitterEngine::AnnounceStreams(const StreamAnnouncement& streams)
{
    if (streams.empty())
        return;
    // One seek's streams go out as one run, apart from another thread's seek. The broadcast lock
    // is taken holding no lock of the engine or the filter, since a sink may stop the graph from
    // its callback.
    CEventSinkList& sinks = m_pFilter->EventSinks();
    CEventSinkList::CBroadcastScope run(&sinks);
    for (const AnnouncedStream& a : streams)
        sinks.FireStreamEvent(static_cast<BYTE>(a.program), static_cast<BYTE>(a.streamId), -1);
}

HRESULT CSplitterEngine::SetDuration(REFERENCE_TIME d)
{
    if (d < 0)
        return E_INVALIDARG;
    if (!m_pDefaultSeeking || !m_pReader)
        return E_FAIL;
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (FAILED(m_pReader->Length(&total, &available)))
        return E_FAIL;
    const int64_t bytesPerSecond = d == 0 ? 0 : MulDivSaturating(available, UNITS_PER_SECOND, d);
    m_bitRate = static_cast<DWORD>(std::min<int64_t>(MulDivSaturating(bytesPerSecond, 8, 1), UINT32_MAX));
    const int program = m_pDefaultSeeking->Program();
    const int streamId = m_pDefaultSeeking->StreamId();
    const CStreamEntry* s = m_table.FindStream(program, streamId);
    CAutoLock streaming(m_pFilter->StreamingLock());
    for (CStreamClock& clock : m_clocks.Clocks()) {
        if (clock.program == program && clock.streamId == streamId && s) {
            clock.endTime = SaturatingAdd(s->slots.firstTimeStamp, d);
            return S_OK;
        }
    }
    return E_FAIL;
}

// ---------------------------------------------------------------------------------------------
// Seeking

IMediaSeeking* CSplitterEngine::DefaultSeeking()
{
    return m_pDefaultSeeking;
}

SeekEngineValues CSplitterEngine::EngineValues()
{
    SeekEngineValues values;
    values.bitRate = m_bitRate;
    values.frameTime = m_frameTime;
    // A seek reads no further than the source has: its available end while it grows.
    const LONGLONG end = std::min(GetTotalLength(), GetAvailableLength());
    values.totalLength = end == MAX_TIME ? 0 : end;
    return values;
}

bool CSplitterEngine::ValidatePositions(LONGLONG* pStart, LONGLONG*, CStreamSeeking* pSeeking)
{
    if (!pStart)
        return true;
    const LONGLONG available = GetAvailableLength();
    if (available >= GetTotalLength())
        return true;
    if (ByteRate() <= 0)
        return false;
    const LONGLONG b = TimeToBytes(pSeeking->FromFormat(*pStart), m_bitRate);
    if (available >= b)
        return true;
    // A start beyond what the source has so far moves to a second before its end.
    *pStart = pSeeking->ToFormat(MulDivSaturating(available, UNITS_PER_SECOND, ByteRate()));
    if (pSeeking->FromFormat(*pStart) <= UNITS_PER_SECOND)
        *pStart = 0;
    else
        *pStart -= pSeeking->ToFormat(UNITS_PER_SECOND);
    return true;
}

HRESULT CSplitterEngine::RequestSeek(const SeekRequest& request)
{
    if ((request.startFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning)
        return S_OK;
    const REFERENCE_TIME tStart = request.start;
    const REFERENCE_TIME tStopAsked = request.stop;
    HRESULT status = S_OK;
    LONGLONG resultStart = 0;
    LONGLONG resultStop = OPEN_STOP_BYTES;
    bool moveInput = true;
    StreamAnnouncement placed;
    {
        CAutoLock seek(&m_csSeek);
        if (!m_pContainer)
            return E_FAIL;
        const REFERENCE_TIME frame = m_frameTime;
        const REFERENCE_TIME duration = GetDuration();
        REFERENCE_TIME tStop = SaturatingAdd(tStopAsked, 2 * frame);
        if (tStart > duration)
            return E_INVALIDARG;
        REFERENCE_TIME gap = SaturatingSub(duration, tStop);
        if (gap < 0 && gap != MIN_TIME && -gap < duration)
            gap = -gap;
        const bool exactStop = tStopAsked != MAX_TIME && gap >= 0 && gap > 4 * frame &&
                               (m_flags & ENGINE_FLAG_COMPLETE_SOURCE) && tStart != tStopAsked;
        if (!exactStop)
            tStop = MAX_TIME;

        CAutoLock state(&m_csState);
        // Pictures are counted to the target only for a seek into the stream: at its start the
        // first picture is the target. The graph seeks to the start at every pause from stop.
        m_pausedAfterSeek = tStart > 0 ? 1 : 0;
        if (m_seekStartByte != -1 && m_seekStartTime == tStart && m_seekStopTime == tStop) {
            // The graph seeks through every renderer and the filter, and again when it stops:
            // the same request lands where the last one did.
            resultStart = m_seekStartByte;
            if (exactStop)
                resultStop = m_seekStopByte;
        } else {
            ResetStreamTimes();
            status = SeekExact(tStart, tStop, request, exactStop, &resultStart, &resultStop);
            // Every video stream the seek placed is announced to the event sinks, once for a new
            // start: the graph passes one seek on through several faces, with differing stops.
            const bool newStart = m_seekStartByte == -1 || m_seekStartTime != tStart;
            if (SUCCEEDED(status) && newStart)
                placed = PlacedStreams();
        }
        // No mode moves nothing.
        moveInput = m_seekMode != SEEK_MODE_NONE;
        if (FAILED(status))
            return status;
        // Never beyond the source: a seek to its end reads nothing and ends the stream; a source
        // still growing ends, for now, where its bytes do.
        const LONGLONG end = std::min(GetTotalLength(), GetAvailableLength());
        resultStart = std::clamp<LONGLONG>(resultStart, 0, end);
        m_seekStopTime = tStop;
        m_seekStartTime = tStart;
        m_seekStartByte = resultStart;
        m_seekStopByte = resultStop;
    }
    if (resultStart >= GetAvailableLength())
        NotifyEvent(EC_SPLITTER_SEEK_PAST_AVAILABLE, 0, 0);
    RestartForSeek();
    if (moveInput && m_positionsAccepted)
        SetRange(resultStart, resultStop);
    AnnounceOrHold(std::move(placed));
    if (m_runState == State_Stopped) {
        CAutoLock state(&m_csState);
        m_pausedAfterSeek = 0;
    }
    return S_OK;
}

void CSplitterEngine::RestartForSeek()
{
    // The pull worker parses under the streaming lock; a worker that reads on until the input
    // moves is flushed, and the flush starts the clocks over once more.
    CAutoLock streaming(m_pFilter->StreamingLock());
    StopStreams();
    if (m_pParser)
        m_pParser->SeekReset();
}

HRESULT CSplitterEngine::SeekExact(REFERENCE_TIME tStart, REFERENCE_TIME tStop, const SeekRequest& request,
                                   bool exactStop, LONGLONG* pStartByte, LONGLONG* pStopByte)
{
    CSeekOperation operation(m_pContainer.get(), &m_table, EngineValues());
    const bool keyStart = (request.startFlags & AM_SEEKING_SeekToKeyFrame) != 0;
    const bool keyStop = (request.stopFlags & AM_SEEKING_SeekToKeyFrame) != 0;
    const LONGLONG framesStart = request.framesStart;
    const LONGLONG framesStop = SaturatingAdd(request.framesStop, 2);
    const int mode = m_seekMode;
    HRESULT hr = S_OK;
    // One end of the seek by the current mode; the earliest position of the video streams is
    // its byte position.
    const auto seekEnd = [&](REFERENCE_TIME t, LONGLONG frames, bool key, bool isStop, LONGLONG* pByte) -> HRESULT {
        HRESULT result = S_OK;
        switch (mode) {
        case SEEK_MODE_BYTE_RATE:
            result = operation.SeekByByteRate(t, frames, key);
            break;
        case SEEK_MODE_TIME_STAMPS:
        case SEEK_MODE_TIME_STAMPS_FIXED: {
            // A target the stamps cannot place is sought by the byte rate. In time-stamp mode the
            // engine then seeks by the byte rate for good; at the rate it measured, so the duration
            // stays. The fixed mode keeps seeking by the stamps.
            int fellBack = 0;
            result = operation.SeekByIndex(t, frames, &fellBack, key);
            if (SUCCEEDED(result) && fellBack && mode == SEEK_MODE_TIME_STAMPS)
                m_seekMode = SEEK_MODE_BYTE_RATE;
            break;
        }
        case SEEK_MODE_INDEX_SOURCE:
            result = ExecuteSeek(t);
            break;
        default:
            return S_OK;
        }
        if (FAILED(result))
            return result;
        LONGLONG position = -1;
        const int earliest = isStop ? m_table.GetEarliestStop(&position) : m_table.GetEarliestStart(&position);
        // A seek that placed no stream did not find its target.
        if (position == -1)
            return E_FAIL;
        *pByte = position;
        return earliest != 0 ? S_FALSE : result;
    };
    if (exactStop) {
        // A stop that places not every stream stays open rather than cutting one short.
        LONGLONG stopByte = -1;
        hr = seekEnd(tStop, framesStop, keyStop, true, &stopByte);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            *pStopByte = stopByte;
        // The start's seek states replace the stop's.
        ResetStreamTimes();
    }
    hr = seekEnd(tStart, framesStart, keyStart, false, pStartByte);
    m_lastCounters = operation.Counters();
    return hr;
}

HRESULT CSplitterEngine::ExecuteSeek(REFERENCE_TIME t)
{
    CStreamEntry* s = m_table.GetFirstActiveStream();
    if (!s)
        return E_FAIL;
    if (t > m_seekIndex.Extent())
        t = m_seekIndex.Extent();
    const SeekPoint p = m_seekIndex.LookupByTime(t);
    SeekPointList list;
    m_seekIndex.LookupByPosition(p, &list);
    if (list.empty())
        return E_FAIL;
    // Display order: the points by picture number.
    std::vector<const SeekPoint*> byPicture;
    for (const SeekPoint& point : list)
        byPicture.push_back(&point);
    std::stable_sort(byPicture.begin(), byPicture.end(),
                     [](const SeekPoint* a, const SeekPoint* b) { return a->pictureNumber < b->pictureNumber; });
    // The smallest picture number, the last of equal ones.
    size_t ri = 0;
    while (ri + 1 < byPicture.size() && byPicture[ri + 1]->pictureNumber == byPicture[0]->pictureNumber)
        ri++;
    if (byPicture[ri]->time != t) {
        size_t found = byPicture.size() - 1;
        for (size_t i = ri + 1; i < byPicture.size(); i++) {
            if (byPicture[i]->time > t && byPicture[i - 1]->time <= t) {
                found = i - 1;
                break;
            }
        }
        ri = found;
    }
    const SeekPoint& r = *byPicture[ri];
    // Decoding starts at r's intra picture: r itself, or the nearest intra picture shown before.
    const SeekPoint* intra = &r;
    if (r.kind != 1) {
        for (size_t i = ri; i-- > 0;) {
            if (byPicture[i]->kind == 1) {
                intra = byPicture[i];
                break;
            }
        }
    }
    const auto first = std::find_if(list.begin(), list.end(), [&](const SeekPoint& e) { return &e == intra; });
    const auto target = std::find_if(list.begin(), list.end(), [&](const SeekPoint& e) { return &e == &r; });
    ULONG lowest = r.pictureNumber;
    LONGLONG before = 0;
    for (auto it = first; it != list.end(); ++it) {
        lowest = std::min(lowest, it->pictureNumber);
        if (it < target)
            before++;
    }
    LONGLONG startPosition = intra->position;
    if (m_pParser && m_pParser->IsTransportStream() && startPosition >= INDEX_TRANSPORT_MARGIN + 1)
        startPosition -= INDEX_TRANSPORT_MARGIN;
    startPosition -= startPosition % INDEX_START_ALIGNMENT;
    s->seek.stopPosition = r.position;
    s->seek.startPosition = std::max<LONGLONG>(startPosition, 0);
    s->seek.picturesToSkip = LONGLONG(r.pictureNumber) - lowest;
    s->seek.previousGroupCount = before;
    s->seek.targetTime = SaturatingAdd(s->slots.firstTimeStamp, r.time);
    s->seek.referenceValue = r.position;
    s->seek.referenceIsPosition = 1;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// COM faces

HRESULT CSplitterEngine::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_ISplitterSeekMode)
        return GetInterface(static_cast<ISplitterSeekMode*>(this), ppv);
    if (riid == IID_ISplitterIndexSource)
        return GetInterface(static_cast<ISplitterIndexSource*>(this), ppv);
    return E_NOINTERFACE;
}

STDMETHODIMP CSplitterEngine::QueryInterface(REFIID riid, void** ppv)
{
    return m_pFilter->GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CSplitterEngine::AddRef()
{
    return m_pFilter->GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) CSplitterEngine::Release()
{
    return m_pFilter->GetOwner()->Release();
}

STDMETHODIMP CSplitterEngine::IsSeekModeSupported(int mode)
{
    const DWORD needed = ENGINE_FLAG_TIME_STAMPS | ENGINE_FLAG_COMPLETE_SOURCE;
    switch (mode) {
    case SEEK_MODE_TIME_STAMPS:
    case SEEK_MODE_TIME_STAMPS_FIXED:
        return (m_flags & needed) == needed ? S_OK : S_FALSE;
    case SEEK_MODE_INDEX_SOURCE:
        return HasNoIndexSource() ? S_FALSE : S_OK;
    default:
        // A mode the engine does not know is not one it can seek by.
        return IsDefinedMode(mode) ? S_OK : S_FALSE;
    }
}

STDMETHODIMP CSplitterEngine::SetSeekMode(int mode)
{
    if (IsSeekModeSupported(mode) != S_OK)
        return E_FAIL;
    if (mode == SEEK_MODE_TIME_STAMPS || mode == SEEK_MODE_TIME_STAMPS_FIXED)
        m_bitRate = m_rateFromTimeStamps;
    else if (mode == SEEK_MODE_BYTE_RATE)
        m_bitRate = m_rateBeforeEstimate;
    m_seekMode = mode;
    return S_OK;
}

STDMETHODIMP CSplitterEngine::GetSeekMode(int* pMode)
{
    if (!pMode)
        return E_POINTER;
    *pMode = m_seekMode;
    return S_OK;
}

STDMETHODIMP CSplitterEngine::SetDefaultSeekMode(int mode)
{
    // The key is made when missing, as for the filter's own settings; a value outside the
    // defined modes is stored clamped, as reading would take it.
    return SUCCEEDED(WriteUserSetting(SETTING_SEEK_MODE, static_cast<DWORD>(mode))) ? S_OK : E_FAIL;
}

STDMETHODIMP CSplitterEngine::GetDefaultSeekMode(int* pMode)
{
    if (!pMode)
        return E_POINTER;
    *pMode = static_cast<int>(ReadUserSetting(SETTING_SEEK_MODE));
    return S_OK;
}

STDMETHODIMP CSplitterEngine::SetIndexSource(IUnknown* pSource)
{
    if (!pSource) {
        m_seekMode = m_savedMode;
        return S_OK;
    }
    IIndexSource* pIndex = nullptr;
    const HRESULT hr = pSource->QueryInterface(IID_IIndexSource, reinterpret_cast<void**>(&pIndex));
    if (FAILED(hr) || !pIndex)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    {
        CAutoLock seek(&m_csSeek);
        m_seekIndex.Attach(pIndex);
    }
    pIndex->Release();
    if (m_savedMode != SEEK_MODE_INDEX_SOURCE)
        m_savedMode = m_seekMode;
    m_seekMode = SEEK_MODE_INDEX_SOURCE;
    SetDuration(m_seekIndex.Extent());
    return S_OK;
}

int STDMETHODCALLTYPE CSplitterEngine::HasNoIndexSource()
{
    return m_seekIndex.HasSource() ? 0 : 1;
}

/*
 * Implements the splitter's IMediaSeeking and IMediaPosition for one stream. The base classes'
 * start, stop and duration fields hold values in the current time format, and CTimeFormatSet
 * converts them using a divisor of 100 ns per picture. Getters read the duration and current
 * position from the engine under the seeking lock. SetPositions validates with the engine, stores
 * the positions and flags under the lock, copies them into a SeekRequest, and hands that to the
 * engine outside the lock. Conversions from time to pictures give 0 until SetFormatInfo supplies a
 * nonzero time per picture.
 */
#include "mpegsplit/filter/stream_seeking.h"

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/filter/splitter_engine.h"

namespace {

// The constructor stores these in m_dwSeekingCaps, which the CSourceSeeking base reports to
// callers asking for capabilities.
constexpr DWORD SEEKING_CAPABILITIES = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                       AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// IsFormatSupported and SetTimeFormat use this test, so only media time and pictures are accepted.
bool IsKnownFormat(const GUID& format)
{
    return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME;
}

} // namespace

// Media time, and the open end, pass through unchanged. For pictures the division truncates: t =
// 1,000,000 with divisor 400,000 gives 2 (not 2.5). A zero divisor gives 0 instead of dividing by
// zero.
LONGLONG CTimeFormatSet::ToFormat(REFERENCE_TIME t) const
{
    if (format != TIME_FORMAT_FRAME || t == MAX_TIME)
        return t;
    return divisor == 0 ? 0 : t / static_cast<LONGLONG>(divisor);
}

// Pictures are multiplied back without rounding, so 2 pictures become 800,000. A round trip
// through ToFormat therefore loses the fraction: 1,000,000 becomes 800,000.
REFERENCE_TIME CTimeFormatSet::FromFormat(LONGLONG value) const
{
    if (format != TIME_FORMAT_FRAME || value == MAX_TIME)
        return value;
    return MulDivSaturating(value, divisor, 1);
}

// A value already in pictures is returned as is. A media-time value is divided like ToFormat, so
// TakeRequest gets picture positions whatever the format is.
LONGLONG CTimeFormatSet::ToFrames(LONGLONG value) const
{
    if (format == TIME_FORMAT_FRAME)
        return value;
    return divisor == 0 ? 0 : value / static_cast<LONGLONG>(divisor);
}

// Both bases share the outer unknown, the result and the lock. Setting the capabilities comes
// before RefreshPosition, which sets the stop to the duration if the engine is already ready.
CStreamSeeking::CStreamSeeking(CSplitterEngine* pEngine, const StreamNode* pNode, LPUNKNOWN pUnk, HRESULT* phr,
                               CCritSec* pLock)
    : CSourceSeeking(TEXT("Stream seeking"), pUnk, phr, pLock),
      CSourcePosition(TEXT("Stream position"), pUnk, phr, pLock), m_hasStream(false), m_program(0), m_streamId(0),
      m_key(0), m_pEngine(pEngine), m_startFlags(0), m_stopFlags(0)
{
    m_dwSeekingCaps = SEEKING_CAPABILITIES;
    SetStream(pNode);
    RefreshPosition();
}

STDMETHODIMP CStreamSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // The output is cleared before any check can fail, so every refusal leaves it null.
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return E_NOINTERFACE;
}

// A null node clears all identity fields, which is the state of the default object. The key is
// taken only when the node says it has one.
void CStreamSeeking::SetStream(const StreamNode* pNode)
{
    m_hasStream = pNode != nullptr;
    m_program = pNode ? pNode->program : 0;
    m_streamId = pNode ? pNode->streamId : 0;
    m_key = pNode && pNode->hasKey ? pNode->key : 0;
}

// Only the divisor and bit rate change here; stored start, stop and duration are not rescaled.
void CStreamSeeking::SetFormatInfo(DWORD headerBitRate, DWORD frameTime)
{
    CAutoLock lock(CSourceSeeking::m_pLock);
    m_formats.headerBitRate = headerBitRate;
    m_formats.divisor = frameTime;
}

LONGLONG CStreamSeeking::ToFormat(REFERENCE_TIME t)
{
    CAutoLock lock(CSourceSeeking::m_pLock);
    return m_formats.ToFormat(t);
}

REFERENCE_TIME CStreamSeeking::FromFormat(LONGLONG value)
{
    CAutoLock lock(CSourceSeeking::m_pLock);
    return m_formats.FromFormat(value);
}

// Takes no lock of its own; every caller holds the seeking lock. The stop follows the duration
// only if it sat at the old end: with stop = duration = 100 and a new duration of 120, the stop
// becomes 120, while a stop of 50 stays.
void CStreamSeeking::RefreshDuration()
{
    if (!m_pEngine->IsReady())
        return;
    m_pEngine->FollowSource();
    const LONGLONG duration = m_formats.ToFormat(m_pEngine->GetDuration());
    if (duration != m_rtDuration && m_rtStop == m_rtDuration)
        m_rtStop = duration;
    m_rtDuration = duration;
}

// Unlike RefreshDuration, this sets the stop to the duration unconditionally, so a stop set
// earlier is dropped.
int CStreamSeeking::RefreshPosition()
{
    CAutoLock lock(CSourceSeeking::m_pLock);
    if (!m_pEngine->IsReady())
        return 1;
    RefreshDuration();
    m_rtStop = m_rtDuration;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Time formats

STDMETHODIMP CStreamSeeking::IsFormatSupported(const GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    // An unknown format is answered with S_FALSE rather than an error.
    return IsKnownFormat(*pFormat) ? S_OK : S_FALSE;
}

STDMETHODIMP CStreamSeeking::QueryPreferredFormat(GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CStreamSeeking::GetTimeFormat(GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    *pFormat = m_formats.format;
    return S_OK;
}

STDMETHODIMP CStreamSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    return *pFormat == m_formats.format ? S_OK : S_FALSE;
}

STDMETHODIMP CStreamSeeking::SetTimeFormat(const GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    if (!IsKnownFormat(*pFormat))
        return E_INVALIDARG;
    // The stored values are taken to media time in the old format before the switch, then
    // converted into the new one. Going from pictures to media time with divisor 400,000, a start
    // of 3 becomes 1,200,000; going back truncates.
    const REFERENCE_TIME start = m_formats.FromFormat(m_rtStart);
    const REFERENCE_TIME stop = m_formats.FromFormat(m_rtStop);
    const REFERENCE_TIME duration = m_formats.FromFormat(m_rtDuration);
    m_formats.format = *pFormat;
    m_rtStart = m_formats.ToFormat(start);
    m_rtStop = m_formats.ToFormat(stop);
    m_rtDuration = m_formats.ToFormat(duration);
    return S_OK;
}

STDMETHODIMP CStreamSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat)
{
    if (!pTarget)
        return E_POINTER;
    // A null format means the current one.
    const GUID target = pTargetFormat ? *pTargetFormat : m_formats.format;
    const GUID source = pSourceFormat ? *pSourceFormat : m_formats.format;
    if (target == source) {
        *pTarget = Source;
        return S_OK;
    }
    const LONGLONG divisor = m_formats.divisor;
    // Media time to pictures is refused with a zero divisor. Pictures to media time multiplies, so
    // with a zero divisor it never reaches E_INVALIDARG.
    if (target == TIME_FORMAT_FRAME && source == TIME_FORMAT_MEDIA_TIME) {
        if (divisor == 0)
            return E_INVALIDARG;
        *pTarget = Source / divisor;
        return S_OK;
    }
    if (target == TIME_FORMAT_MEDIA_TIME && source == TIME_FORMAT_FRAME) {
        *pTarget = MulDivSaturating(Source, divisor, 1);
        return S_OK;
    }
    return E_INVALIDARG;
}

// ---------------------------------------------------------------------------------------------
// Positions

STDMETHODIMP CStreamSeeking::GetDuration(LONGLONG* pDuration)
{
    if (!pDuration)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    // While the engine is not ready, the output is left untouched and S_FALSE is returned.
    if (!m_pEngine->IsReady())
        return S_FALSE;
    RefreshDuration();
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CStreamSeeking::GetStopPosition(LONGLONG* pStop)
{
    if (!pStop)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    if (!m_pEngine->IsReady())
        return S_FALSE;
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CStreamSeeking::GetCurrentPosition(LONGLONG* pCurrent)
{
    if (!pCurrent)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    if (!m_pEngine->IsReady())
        return S_FALSE;
    *pCurrent = m_formats.ToFormat(m_pEngine->GetCurrentPosition());
    return S_OK;
}

// The earliest position is always 0. The latest position is estimated from the bytes available at
// the engine's bit rate. For example, 8,000,000 bit/s gives 1,000,000 bytes per second, so
// 5,000,000 bytes give 5 × UNITS_PER_SECOND. A zero bit rate leaves it at 0, and a null latest
// pointer returns before the engine is touched.
STDMETHODIMP CStreamSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = 0;
    if (!pLatest)
        return S_OK;
    CAutoLock lock(CSourceSeeking::m_pLock);
    m_pEngine->FollowSource();
    const LONGLONG byteRate = m_pEngine->BitRate() / 8;
    if (byteRate > 0)
        *pLatest = m_formats.ToFormat(MulDivSaturating(m_pEngine->GetAvailableLength(), UNITS_PER_SECOND, byteRate));
    return S_OK;
}

STDMETHODIMP CStreamSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags)
{
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        // The duration is refreshed first so that validation and TakeRequest's start-after-end
        // check see the current length.
        RefreshDuration();
    }
    const bool absoluteStart = (CurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning;
    // The engine is given the start only for absolute positioning; relative or absent starts are
    // not checked against it.
    if (!m_pEngine->ValidatePositions(absoluteStart ? pCurrent : nullptr, pStop, this))
        return E_INVALIDARG;
    // The seek is taken with the positions this call stores: another thread may store its own
    // (the graph stopping after its clock ran past the end, say) before this one seeks.
    SeekRequest request;
    HRESULT taken = S_OK;
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        // The base storing sees the flags without the key-frame bit, while the full flags are kept
        // for the request built from them.
        const HRESULT hr = StorePositions(pCurrent, CurrentFlags & ~AM_SEEKING_SeekToKeyFrame, pStop,
                                          StopFlags & ~AM_SEEKING_SeekToKeyFrame);
        if (FAILED(hr))
            return hr;
        m_startFlags = CurrentFlags;
        m_stopFlags = StopFlags;
        taken = TakeRequest(&request);
        // Positions handed back are media time whatever the format.
        if (pCurrent && (CurrentFlags & AM_SEEKING_ReturnTime))
            *pCurrent = m_formats.FromFormat(*pCurrent);
        if (pStop && (StopFlags & AM_SEEKING_ReturnTime))
            *pStop = m_formats.FromFormat(*pStop);
    }
    // A call that changes only the stop stores it and returns without seeking, even when
    // TakeRequest refused the start.
    if ((CurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning)
        return S_OK;
    if (FAILED(taken))
        return taken;
    try {
        // Without the lock: the seek moves the pull worker, and a worker that is being stopped
        // waits for the filter lock's holders.
        return m_pEngine->RequestSeek(request);
    } catch (...) {
        // An exception thrown by the engine's seek becomes S_FALSE instead of crossing the COM
        // boundary.
        return S_FALSE;
    }
}

HRESULT CStreamSeeking::TakeRequest(SeekRequest* pRequest) const
{
    // A start beyond the duration is refused only while the engine is ready. Before that, any
    // start is passed on.
    if (m_pEngine->IsReady() && m_rtStart > m_rtDuration)
        return E_INVALIDARG;
    pRequest->start = m_formats.FromFormat(m_rtStart);
    pRequest->stop = m_formats.FromFormat(m_rtStop);
    pRequest->framesStart = m_formats.ToFrames(m_rtStart);
    pRequest->framesStop = m_formats.ToFrames(m_rtStop);
    pRequest->startFlags = m_startFlags;
    pRequest->stopFlags = m_stopFlags;
    return S_OK;
}

// CSourceSeeking calls this after a new start. The request is copied under the lock and sent
// without it, as in SetPositions.
HRESULT CStreamSeeking::ChangeStart()
{
    SeekRequest request;
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        const HRESULT hr = TakeRequest(&request);
        if (FAILED(hr))
            return hr;
    }
    return m_pEngine->RequestSeek(request);
}

STDMETHODIMP CStreamSeeking::SetRate(double dRate)
{
    // The rate may change only while stopped. The test !(dRate > 0.0) also rejects NaN, and the
    // rate goes to the engine rather than the base fields.
    if (m_pEngine->RunState() != State_Stopped)
        return VFW_E_WRONG_STATE;
    if (!(dRate > 0.0))
        return E_INVALIDARG;
    m_pEngine->SetPlaybackRate(dRate);
    return S_OK;
}

STDMETHODIMP CStreamSeeking::GetRate(double* pdRate)
{
    if (!pdRate)
        return E_POINTER;
    *pdRate = m_pEngine->PlaybackRate();
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// IMediaPosition

STDMETHODIMP CStreamSeeking::get_Duration(REFTIME* plength)
{
    if (!plength)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    if (!m_pEngine->IsReady())
        return S_FALSE;
    m_pEngine->FollowSource();
    // The result is in media time, converted to seconds, whatever the current format. The base's
    // m_Duration is updated as well.
    m_Duration = m_pEngine->GetDuration();
    *plength = ReferenceTimeToSeconds(m_Duration);
    return S_OK;
}

STDMETHODIMP CStreamSeeking::get_CurrentPosition(REFTIME* pllTime)
{
    if (!pllTime)
        return E_POINTER;
    CAutoLock lock(CSourceSeeking::m_pLock);
    if (!m_pEngine->IsReady())
        return S_FALSE;
    *pllTime = ReferenceTimeToSeconds(m_pEngine->GetCurrentPosition());
    return S_OK;
}

STDMETHODIMP CStreamSeeking::get_StopTime(REFTIME* pllTime)
{
    if (!pllTime)
        return E_POINTER;
    *pllTime = ReferenceTimeToSeconds(m_pEngine->GetDuration());
    return S_OK;
}

// Seconds become media time, are kept in m_Start, then converted to the current format for
// SetPositions. In pictures with divisor 400,000, 2.5 s is 25,000,000, which becomes 62 pictures
// (62.5 truncated).
STDMETHODIMP CStreamSeeking::put_CurrentPosition(REFTIME llTime)
{
    const REFERENCE_TIME t = SecondsToReferenceTime(llTime);
    LONGLONG start = 0;
    {
        CAutoLock lock(CSourceSeeking::m_pLock);
        m_Start = t;
        start = m_formats.ToFormat(t);
    }
    return SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// Only the stop is stored; nothing seeks, matching the ChangeStop that does nothing.
STDMETHODIMP CStreamSeeking::put_StopTime(REFTIME llTime)
{
    const REFERENCE_TIME t = SecondsToReferenceTime(llTime);
    CAutoLock lock(CSourceSeeking::m_pLock);
    m_Stop = t;
    m_rtStop = m_formats.ToFormat(t);
    return S_OK;
}

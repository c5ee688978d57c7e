/*
 * Connects the splitter engine to a source and chooses how it seeks. ConnectSource reads the
 * reader's total and available lengths and turns them, together with the source kind the filter
 * already knows, into m_flags. ChooseSeekMode then picks a mode from those flags, the option and
 * the stored default. The seek-mode methods take the filter's lock. The engine's IUnknown calls go
 * to the filter's owner, so it shares the filter's reference count.
 */
#include "mpegsplit/filter/filter_seams.h"

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/filter/filter.h"
#include "mpegsplit/filter/settings.h"

// pOption may be null, which gives option 0. Duration and seek stop start at MAX_TIME, the same
// values Reset restores.
CSplitterEngine::CSplitterEngine(CSplitterFilter* pFilter, HRESULT*, CCritSec* pLock, const DWORD* pOption)
    : m_pFilter(pFilter), m_pLock(pLock), m_seekMode(SEEK_MODE_NONE), m_pRange(nullptr), m_pParser(nullptr),
      m_option(pOption ? *pOption : 0), m_flags(0), m_bitRate(0), m_duration(MAX_TIME), m_seekStart(0),
      m_seekStop(MAX_TIME), m_receivePosition(0), m_runState(0)
{
}

CSplitterEngine::~CSplitterEngine() = default;

HRESULT CSplitterEngine::ConnectSource(IAsyncReader* pReader, CStreamParser*)
{
    if (!pReader)
        return E_POINTER;
    LONGLONG total = 0;
    LONGLONG available = 0;
    const HRESULT hr = pReader->Length(&total, &available);
    // When Length fails, the flags and seek mode stay as they were before the call.
    if (FAILED(hr))
        return hr;
    // The parser has told the filter what it found before the engine connects.
    const bool timeStamps = m_pFilter->GetSourceKind() != SOURCE_VIDEO_ES;
    CAutoLock lock(m_pLock);
    // Example: total 1000 and available 1000 from a program stream gives 0x11. A growing file with
    // total 2000 and available 500 gives only 0x10, so ChooseSeekMode falls back to the byte rate.
    m_flags = (total == available ? ENGINE_FLAG_COMPLETE_SOURCE : 0) | (timeStamps ? ENGINE_FLAG_TIME_STAMPS : 0);
    ChooseSeekMode();
    return S_OK;
}

void CSplitterEngine::ChooseSeekMode()
{
    const DWORD needed = ENGINE_FLAG_COMPLETE_SOURCE | ENGINE_FLAG_TIME_STAMPS;
    m_seekMode = SEEK_MODE_BYTE_RATE;
    // Both flags are needed, and option 1 forces the byte rate whatever the source offers.
    if ((m_flags & needed) == needed && m_option != 1) {
        m_seekMode = SEEK_MODE_TIME_STAMPS;
        // The stored default overwrites the mode 2 just set, and it is taken exactly as it is
        // read.
        GetDefaultSeekMode(&m_seekMode);
    }
}

void CSplitterEngine::SetReceivePosition(const BYTE*, LONG, LONGLONG sampleStart)
{
    m_receivePosition = sampleStart;
}

HRESULT CSplitterEngine::GetStreamSnapshot(int, BYTE, StreamSnapshot* pSnapshot)
{
    if (!pSnapshot)
        return E_POINTER;
    *pSnapshot = StreamSnapshot{0, 0, 0, 0, 0, 1};
    return S_OK;
}

void CSplitterEngine::SetRunState(int state)
{
    // Only the step from stopped to paused stops the streams; paused to running leaves the clocks
    // alone.
    if (m_runState == State_Stopped && state == State_Paused)
        StopStreams();
    m_runState = state;
}

int CSplitterEngine::MapStreamTime(int program, BYTE streamId, REFERENCE_TIME time)
{
    return m_clocks.MapStreamTime(program, streamId, time);
}

HRESULT CSplitterEngine::SetDuration(LONGLONG duration)
{
    // Zero is accepted; only a negative duration is refused.
    if (duration < 0)
        return E_INVALIDARG;
    m_duration = duration;
    return S_OK;
}

void CSplitterEngine::Reset()
{
    CAutoLock lock(m_pLock);
    // Option, run state, receive position and the attached range survive a Reset.
    m_seekMode = SEEK_MODE_NONE;
    m_pParser = nullptr;
    m_clocks.Clear();
    m_flags = 0;
    m_bitRate = 0;
    m_duration = MAX_TIME;
    m_seekStart = 0;
    m_seekStop = MAX_TIME;
}

HRESULT CSplitterEngine::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_ISplitterSeekMode)
        return GetInterface(static_cast<ISplitterSeekMode*>(this), ppv);
    // Any other interface gets E_NOINTERFACE with *ppv already cleared.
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
    CAutoLock lock(m_pLock);
    const DWORD needed = ENGINE_FLAG_COMPLETE_SOURCE | ENGINE_FLAG_TIME_STAMPS;
    switch (mode) {
    case SEEK_MODE_TIME_STAMPS:
    case SEEK_MODE_TIME_STAMPS_FIXED:
        // Example: a growing source has only 0x10, so modes 2 and 4 answer S_FALSE.
        return (m_flags & needed) == needed ? S_OK : S_FALSE;
    case SEEK_MODE_INDEX_SOURCE:
        // No index source can be attached yet.
        return S_FALSE;
    default:
        // Modes 0 and 1 and any unknown value are reported as supported.
        return S_OK;
    }
}

STDMETHODIMP CSplitterEngine::SetSeekMode(int mode)
{
    CAutoLock lock(m_pLock);
    // IsSeekModeSupported takes the same lock again, which a CCritSec allows on the thread that
    // already holds it.
    if (IsSeekModeSupported(mode) != S_OK)
        return E_FAIL;
    m_seekMode = mode;
    return S_OK;
}

STDMETHODIMP CSplitterEngine::GetSeekMode(int* pMode)
{
    if (!pMode)
        return E_POINTER;
    CAutoLock lock(m_pLock);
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

#include "mpegsplit/filter/filter_seams.h"

#include "mpegsplit/core/media_time.h"

CSplitterEngine::CSplitterEngine(CSplitterFilter*, HRESULT*, CCritSec*, const DWORD* pOption)
    : m_pRange(nullptr), m_pParser(nullptr), m_option(pOption ? *pOption : 0), m_flags(0), m_bitRate(0),
      m_duration(MAX_TIME), m_seekStart(0), m_seekStop(MAX_TIME), m_receivePosition(0), m_runState(0)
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
    if (FAILED(hr))
        return hr;
    m_flags = total == available ? ENGINE_FLAG_COMPLETE_SOURCE : 0;
    return S_OK;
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
    if (duration < 0)
        return E_INVALIDARG;
    m_duration = duration;
    return S_OK;
}

void CSplitterEngine::Reset()
{
    m_pParser = nullptr;
    m_clocks.Clear();
    m_flags = 0;
    m_bitRate = 0;
    m_duration = MAX_TIME;
    m_seekStart = 0;
    m_seekStop = MAX_TIME;
}

HRESULT CSplitterEngine::QueryInterface(REFIID, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
}

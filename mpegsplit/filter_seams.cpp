#include "mpegsplit/filter_seams.h"

#include "mpegsplit/media_time.h"
#include "mpegsplit/settings.h"
#include "mpegsplit/source_reader.h"

// A null pOption gives option 0; duration and seek stop start at MAX_TIME, and the filter, result
// and lock arguments are ignored.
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
    // Complete only when the reader reports all bytes available, e.g. 5000 of 5000; a source still
    // arriving, such as 3000 of 5000, gets flags 0.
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

HRESULT CSplitterEngine::SetDuration(LONGLONG duration)
{
    // Zero is accepted; only negative durations are refused, leaving the old value.
    if (duration < 0)
        return E_INVALIDARG;
    m_duration = duration;
    return S_OK;
}

void CSplitterEngine::Reset()
{
    // The parser pointer is only cleared, not deleted; m_option, m_pRange, m_receivePosition and
    // m_runState keep their values.
    m_pParser = nullptr;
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

// ---------------------------------------------------------------------------------------------

namespace {

bool HasStartCode(const BYTE* p, LONG length, BYTE code)
{
    return length >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code;
}

// Three sync bytes in a row at the packet size mark a transport stream.
bool HasTransportSync(const BYTE* p, LONG length, LONG packetSize)
{
    // Needs 2 * packetSize + 1 bytes so the third sync byte can be read: for 188-byte packets
    // bytes 0, 188 and 376 are checked, so under 377 bytes is never a transport stream.
    if (length < 2 * packetSize + 1)
        return false;
    return p[0] == 0x47 && p[packetSize] == 0x47 && p[2 * packetSize] == 0x47;
}

} // namespace

SourceKind ProbeContainer(const BYTE* pData, LONG length)
{
    if (!pData || length <= 0)
        return SOURCE_NONE;
    // 188-byte packets are tried before 204, and the start codes are checked only when neither
    // sync pattern matches.
    if (HasTransportSync(pData, length, 188) || HasTransportSync(pData, length, 204))
        return SOURCE_TRANSPORT_STREAM;
    if (HasStartCode(pData, length, 0xBA))
        return SOURCE_PROGRAM_STREAM;
    if (HasStartCode(pData, length, 0xB3))
        return SOURCE_VIDEO_ES;
    return SOURCE_NONE;
}

// The subpicture setting is read once here, not on each query.
CProbeParser::CProbeParser(CSplitterInfo* pInfo)
    : m_pInfo(pInfo), m_subpictures(ReadUserSetting(SETTING_SUBPICTURES) ? TRUE : FALSE)
{
}

HRESULT CProbeParser::AnalyseStream(CSourceReader* pReader)
{
    if (!pReader)
        return E_POINTER;
    BYTE head[1024];
    LONG got = 0;
    // Rewinding first makes the probe see the stream start whatever the reader read before; a
    // short read probes only the got bytes.
    pReader->SetPosition(0);
    const HRESULT hr = pReader->Read(head, sizeof(head), &got);
    if (FAILED(hr))
        return hr;
    const SourceKind kind = ProbeContainer(head, got);
    if (kind == SOURCE_NONE)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_pInfo)
        m_pInfo->SetSourceKind(kind);
    return S_OK;
}

void CProbeParser::GetBufferRequirements(LONG* pBufferSize, LONG* pBufferCount)
{
    if (pBufferSize)
        *pBufferSize = 0x10000;
    // 32 buffers of 64 KiB each.
    if (pBufferCount)
        *pBufferCount = 32;
}

HRESULT CProbeParser::ProcessBuffer(const BYTE*, LONG length, LONG* pConsumed, BOOL, LONG, LONGLONG)
{
    // Every byte is taken as consumed, so nothing is ever carried into the next call.
    if (pConsumed)
        *pConsumed = length;
    return S_OK;
}

/*
 * Keeps its own read position over an IAsyncReader and holds one reference on it for its lifetime.
 * Each read becomes a SyncRead clamped to the reader's available length, and the position moves
 * only by the bytes delivered.
 */
#include "mpegsplit/demux/source_reader.h"

CSourceReader::CSourceReader(IAsyncReader* pReader) : m_pReader(pReader), m_position(0)
{
    if (m_pReader)
        m_pReader->AddRef();
}

CSourceReader::~CSourceReader()
{
    if (m_pReader)
        m_pReader->Release();
}

HRESULT CSourceReader::TotalLength(LONGLONG* pTotal)
{
    if (!pTotal)
        return E_POINTER;
    if (!m_pReader)
        return E_UNEXPECTED;
    // Length fills both total and available, so the unwanted value goes to a local.
    LONGLONG available = 0;
    return m_pReader->Length(pTotal, &available);
}

HRESULT CSourceReader::AvailableLength(LONGLONG* pAvailable)
{
    if (!pAvailable)
        return E_POINTER;
    if (!m_pReader)
        return E_UNEXPECTED;
    LONGLONG total = 0;
    return m_pReader->Length(&total, pAvailable);
}

HRESULT CSourceReader::SetPosition(LONGLONG position)
{
    // The position is only stored here; a negative one is refused by the next Read.
    m_position = position;
    return S_OK;
}

HRESULT CSourceReader::GetPosition(LONGLONG* pPosition)
{
    if (!pPosition)
        return E_POINTER;
    *pPosition = m_position;
    return S_OK;
}

HRESULT CSourceReader::Read(BYTE* pBuffer, LONG count, LONG* pRead)
{
    if (pRead)
        *pRead = 0;
    if (!pBuffer)
        return E_POINTER;
    if (count < 0 || m_position < 0)
        return E_INVALIDARG;
    LONGLONG available = 0;
    HRESULT hr = AvailableLength(&available);
    if (FAILED(hr))
        return hr;
    // A growing source has bytes only up to its available end; nothing past it is read.
    const LONGLONG left = available > m_position ? available - m_position : 0;
    // With available 1000, position 900 and count 200, left is 100, so 100 bytes are read and
    // S_FALSE is returned. At or past the available end, n is 0 and nothing is read.
    const LONG n = left < count ? static_cast<LONG>(left) : count;
    if (n > 0) {
        hr = m_pReader->SyncRead(m_position, n, pBuffer);
        // Any result other than S_OK leaves the position unmoved and *pRead at 0.
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_FALSE;
        m_position += n;
    }
    if (pRead)
        *pRead = n;
    return n == count ? S_OK : S_FALSE;
}

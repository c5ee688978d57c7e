/*
 * Reads at a source position, turning the reader's end-of-stream rejection into S_FALSE with
 * nothing read.
 */
#include "mpegsplit/filter/async_source.h"

HRESULT CAsyncSource::Read(int64_t position, LONG length, BYTE* buffer, LONG* read)
{
    *read = 0;
    if (position < 0)
        return E_INVALIDARG;
    m_reader.SetPosition(position);
    const HRESULT hr = m_reader.Read(buffer, length, read);
    if (hr == VFW_E_SAMPLE_REJECTED_EOS) {
        *read = 0;
        return S_FALSE;
    }
    return hr;
}

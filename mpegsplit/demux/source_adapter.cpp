/*
 * Adapts the upstream IAsyncReader to the demux framework's byte source through a CSourceReader.
 * Reader failures become a zero length or a false result, and the reader's end-of-stream code
 * becomes a successful empty read. ProbeFormat wraps a reader this way before probing.
 */
#include "mpegsplit/demux/source_adapter.h"

#include <new>

#include <vfwmsgs.h>

#include "mpegsplit/demux/demux_container.h"

int64_t CSourceAdapter::Length()
{
    LONGLONG total = 0;
    return SUCCEEDED(reader_.TotalLength(&total)) ? total : 0;
}

int64_t CSourceAdapter::AvailableLength()
{
    LONGLONG available = 0;
    return SUCCEEDED(reader_.AvailableLength(&available)) ? available : 0;
}

bool CSourceAdapter::SetPosition(int64_t position)
{
    return position >= 0 && SUCCEEDED(reader_.SetPosition(position));
}

int64_t CSourceAdapter::GetPosition()
{
    LONGLONG position = 0;
    reader_.GetPosition(&position);
    return position;
}

bool CSourceAdapter::Read(CReadBuffer& buffer, uint32_t maxBytes, uint32_t* got)
{
    if (got)
        *got = 0;
    // The request is clamped to the buffer's free space, so a large maxBytes can never write past
    // the buffer.
    const uint32_t n = maxBytes < buffer.FreeSpace() ? maxBytes : buffer.FreeSpace();
    LONG read = 0;
    const HRESULT hr = reader_.Read(buffer.WritePtr(), static_cast<LONG>(n), &read);
    // End of data reports zero bytes and success, so callers see a short read rather than an
    // error.
    if (hr == VFW_E_SAMPLE_REJECTED_EOS)
        return true;
    if (FAILED(hr))
        return false;
    // S_FALSE from a short read still succeeds, so the partial bytes are committed.
    buffer.Commit(static_cast<uint32_t>(read));
    if (got)
        *got = static_cast<uint32_t>(read);
    return true;
}

HRESULT CDemuxContainer::ProbeFormat(IAsyncReader* reader)
{
    if (!reader)
        return E_POINTER;
    std::unique_ptr<CByteSource> source(new (std::nothrow) CSourceAdapter(reader));
    if (!source)
        return E_OUTOFMEMORY;
    return ProbeFormat(std::move(source));
}

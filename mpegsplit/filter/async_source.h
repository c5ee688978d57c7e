// The positional source of the reader adapters over the upstream IAsyncReader.
#pragma once

#include "mpegsplit/core/payload_reader.h"
#include "mpegsplit/demux/source_reader.h"

class CAsyncSource : public IPositionalSource {
public:
    // Holds a reference on the reader for its life.
    explicit CAsyncSource(IAsyncReader* pReader) : m_reader(pReader) {}
    // Reads never pass the available end; the end of the data, however the reader reports it,
    // is S_FALSE.
    HRESULT Read(int64_t position, LONG length, BYTE* buffer, LONG* read) override;

private:
    CSourceReader m_reader;
};

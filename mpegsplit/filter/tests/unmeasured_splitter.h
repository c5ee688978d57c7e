// A splitter for tests whose parser is a test's own.
#pragma once

#include "mpegsplit/filter/filter_mpeg.h"

// The bytes a test parser is given are no stream the engine can measure, so a connection goes on
// without the engine's duration and seeking.
class CUnmeasuredSplitter : public CMpegSplitterFilter {
public:
    explicit CUnmeasuredSplitter(HRESULT* phr) : CMpegSplitterFilter(nullptr, phr) {}
    HRESULT ConnectEngine(IAsyncReader* pReader) override
    {
        const HRESULT hr = CMpegSplitterFilter::ConnectEngine(pReader);
        return hr == VFW_E_INVALID_FILE_FORMAT ? S_OK : hr;
    }
};


// A small synchronous byte reader over the upstream IAsyncReader, for the parser's analysis.
#pragma once

#include "platform/dshow/dshow_base.h"

class CSourceReader {
public:
    explicit CSourceReader(IAsyncReader* pReader);
    virtual ~CSourceReader();
    CSourceReader(const CSourceReader&) = delete;
    CSourceReader& operator=(const CSourceReader&) = delete;

    virtual HRESULT TotalLength(LONGLONG* pTotal);
    virtual HRESULT AvailableLength(LONGLONG* pAvailable);
    virtual HRESULT SetPosition(LONGLONG position);
    virtual HRESULT GetPosition(LONGLONG* pPosition);
    // Reads up to count bytes at the position, never past the available end, and advances by
    // the bytes read. S_OK when all count bytes came, S_FALSE when fewer did (*pRead tells how
    // many; the rest of the buffer is left as it was).
    virtual HRESULT Read(BYTE* pBuffer, LONG count, LONG* pRead = nullptr);

private:
    IAsyncReader* m_pReader;
    LONGLONG m_position;
};

// The allocator of the zero-copy samples the output pins deliver: each sample points at bytes
// inside the input ring and keeps the ring buffers those bytes lie in from returning to the
// ring until downstream releases it. The few samples whose bytes cannot lie in the ring (a PES
// packet put together from a transport stream) own a copy instead.
#pragma once

#include <vector>

#include "mpegsplit/filter/ring_allocator.h"

class CPassThroughAllocator : public CBaseAllocator {
public:
    CPassThroughAllocator(CRingAllocator* pRing, HRESULT* phr);
    ~CPassThroughAllocator() override;

    // A new sample over exactly these ring bytes, with one reference; NULL when the bytes are
    // not inside the ring or memory runs out.
    IMediaSample* WrapRingBuffer(BYTE* pData, LONG length);
    // A new sample that owns the given bytes (taken over), with one reference; NULL when memory
    // runs out, the bytes then being freed.
    IMediaSample* OwningSample(std::vector<BYTE>&& bytes);
    // The bytes lie inside the ring.
    BOOL IsRingMemory(const BYTE* pData, LONG length) const;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

protected:
    // Nothing is allocated: the samples' memory belongs to the ring.
    HRESULT Alloc() override { return S_OK; }
    void Free() override {}

private:
    CRingAllocator* m_pRing;
};

// The input allocator: its buffers lie back to back in one block and are handed out strictly
// in address order around a ring, so consecutive samples hold consecutive bytes and the parser
// reads across buffer boundaries without copying.
//
// The allocator lock (the base's m_cs) guards the free marks, the cursor and the commit state;
// it is a leaf. Pending, the read pointer and the sample table belong to the pull worker
// (inside the filter's Receive) and to threads that hold the streaming lock or have stopped the
// worker.
#pragma once

#include <vector>

#include "platform/dshow/dshow_base.h"

// One Win32 event handle, closed when destroyed.
class CEventHandle {
public:
    CEventHandle(BOOL manualReset, BOOL signalled) : m_h(CreateEvent(nullptr, manualReset, signalled, nullptr)) {}
    ~CEventHandle() { if (m_h) CloseHandle(m_h); }
    CEventHandle(const CEventHandle&) = delete;
    CEventHandle& operator=(const CEventHandle&) = delete;
    operator HANDLE() const { return m_h; }

private:
    HANDLE m_h;
};

class CRingAllocator : public CMemAllocator {
public:
    explicit CRingAllocator(HRESULT* phr);
    ~CRingAllocator() override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

    // TRUE blocks GetBuffer until the ring is released again (FALSE). A decommitted ring holds
    // nobody: blocking it then has no effect.
    void SetReadyEvent(BOOL block);
    // Index of the buffer holding an address inside the ring, or -1.
    LONG BufferIndex(const BYTE* p) const;
    // The sample that owns the buffer holding an address (no reference added), or NULL.
    IMediaSample* GetSampleAt(const BYTE* p) const;
    // The sample of buffer i (no reference added), or NULL.
    IMediaSample* SampleAtIndex(LONG i) const
    {
        return i >= 0 && i < static_cast<LONG>(m_samples.size()) ? m_samples[i] : nullptr;
    }
    // Keeps a received sample (one reference) and adds its bytes to the pending count.
    LONG HoldSample(IMediaSample* pSample);
    // The first unconsumed byte; *pPending receives the unconsumed count.
    BYTE* GetReadPosition(LONG* pPending) const;
    // The parser is done with n more bytes: buffers passed completely go back to the ring.
    HRESULT ConsumeBytes(LONG n);
    // Consumes every pending byte and releases the ring.
    void Flush();

    LONG BufferCount() const { return m_lCount; }
    LONG BufferSize() const { return m_lSize; }

protected:
    HRESULT Alloc() override;
    void Free() override;
    LONG FreeListCount() const override { return m_lFreeBuffers; }
    void ReturnSample(CMediaSample* pSample) override;

private:
    // Hands out the buffer at the cursor, waiting while it is out; waitReady also honours the
    // pause hold.
    HRESULT TakeNextBuffer(IMediaSample** ppBuffer, bool waitReady);
    // Moves pending bytes that end at the ring's end to the start of the ring.
    HRESULT WrapPending();
    void ReleaseHeld(LONG first, LONG last);
    BYTE* RingEnd() const { return m_pRingBase + static_cast<size_t>(m_lCount) * m_lStride; }

    BYTE* m_pBlock;
    LONG m_lStride;
    BYTE* m_pCursor;
    std::vector<CMediaSample*> m_samples;
    LONG m_lPending;
    BYTE* m_pReadPointer;
    BYTE* m_pRingBase;
    CEventHandle m_readyEvent;
    // The free map, by buffer index (buffer address = ring base + index x stride).
    std::vector<unsigned char> m_isFree;
    LONG m_lFreeBuffers;
};

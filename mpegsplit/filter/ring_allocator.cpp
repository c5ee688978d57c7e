/*
 * Hands out the buffers of one VirtualAlloc block strictly at a cursor that walks the ring in
 * address order, and tracks the bytes the parser has yet to read. HoldSample appends a received
 * sample's bytes to the pending run that starts at the read pointer. ConsumeBytes advances the
 * read pointer and releases each buffer it passes entirely; when the run reaches the ring's end,
 * WrapPending copies it to the ring start so the next buffer continues it. SetReadyEvent sets a
 * pause hold that GetBuffer waits on, and Decommit lifts it.
 */
#include "mpegsplit/filter/ring_allocator.h"

#include <cstring>
#include <new>

CRingAllocator::CRingAllocator(HRESULT* phr)
    : CMemAllocator(TEXT("Ring allocator"), nullptr, phr), m_pBlock(nullptr), m_lStride(0), m_pCursor(nullptr),
      m_lPending(0), m_pReadPointer(nullptr), m_pRingBase(nullptr), m_readyEvent(TRUE, TRUE), m_lFreeBuffers(0)
{
    // A failed event creation is reported only through phr.
    if (!m_readyEvent && phr)
        *phr = E_OUTOFMEMORY;
}

CRingAllocator::~CRingAllocator()
{
    Free();
}

STDMETHODIMP CRingAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    // Callers may pass one record as both request and result: read it before it is cleared.
    const ALLOCATOR_PROPERTIES request = *pRequest;
    CAutoLock lock(&m_cs);
    *pActual = ALLOCATOR_PROPERTIES();
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const LONG align = request.cbAlign;
    // VirtualAlloc places blocks on the allocation granularity, so an alignment dividing it holds
    // at the block start.
    if (align <= 0 || si.dwAllocationGranularity % static_cast<DWORD>(align) != 0)
        return VFW_E_BADALIGN;
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // Properties change only while no sample is out.
    if (m_lFreeBuffers < m_lAllocated)
        return VFW_E_BUFFERS_OUTSTANDING;
    m_lSize = AlignedBufferSize(request.cbBuffer, request.cbPrefix, align);
    m_lCount = request.cBuffers;
    m_lAlignment = align;
    m_lPrefix = request.cbPrefix;
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    // Makes the next Alloc rebuild the ring.
    m_bChanged = TRUE;
    return S_OK;
}

HRESULT CRingAllocator::Alloc()
{
    CAutoLock lock(&m_cs);
    if (m_lCount < 1 || m_lSize < 1 || m_lAlignment < 1)
        return VFW_E_SIZENOTSET;
    // "Nothing changed" holds only while the block still exists; after a decommit freed it,
    // the next commit allocates again.
    if (!m_bChanged && m_pBlock)
        return S_FALSE;
    Free();
    m_lStride = AlignedBufferSize(m_lSize + m_lPrefix, 0, m_lAlignment);
    const SIZE_T bytes = static_cast<SIZE_T>(m_lCount) * static_cast<SIZE_T>(m_lStride);
    m_pBlock = static_cast<BYTE*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
    if (!m_pBlock)
        return E_OUTOFMEMORY;
    // The prefix bytes of buffer 0 lie at the head of the block, before the ring base.
    m_pRingBase = m_pBlock + m_lPrefix;
    try {
        m_samples.assign(static_cast<size_t>(m_lCount), nullptr);
        m_isFree.assign(static_cast<size_t>(m_lCount), 1);
    } catch (const std::bad_alloc&) {
        Free();
        return E_OUTOFMEMORY;
    }
    HRESULT hr = S_OK;
    for (LONG i = 0; i < m_lCount; i++) {
        // Buffer i starts at ring base + i x stride, the mapping that BufferIndex inverts.
        m_samples[i] = new (std::nothrow)
            CMediaSample(TEXT("Ring sample"), this, &hr, m_pRingBase + static_cast<size_t>(i) * m_lStride, m_lSize);
        if (!m_samples[i]) {
            Free();
            return E_OUTOFMEMORY;
        }
    }
    m_lAllocated = m_lCount;
    m_lFreeBuffers = m_lCount;
    m_bChanged = FALSE;
    m_pCursor = m_pRingBase;
    m_pReadPointer = m_pRingBase;
    m_lPending = 0;
    // hr carries any failure the sample constructors reported.
    return hr;
}

void CRingAllocator::Free()
{
    // Samples are deleted directly, not released.
    for (CMediaSample* pSample : m_samples)
        delete pSample;
    m_samples.clear();
    m_isFree.clear();
    m_lFreeBuffers = 0;
    m_lAllocated = 0;
    if (m_pBlock)
        VirtualFree(m_pBlock, 0, MEM_RELEASE);
    m_pBlock = nullptr;
    m_pRingBase = nullptr;
    m_pCursor = nullptr;
    m_pReadPointer = nullptr;
    m_lPending = 0;
}

STDMETHODIMP CRingAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD)
{
    return TakeNextBuffer(ppBuffer, true);
}

HRESULT CRingAllocator::TakeNextBuffer(IMediaSample** ppBuffer, bool waitReady)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    for (;;) {
        // The pause hold is waited on outside the lock, so SetReadyEvent and Decommit can take the
        // lock to lift it.
        if (waitReady)
            WaitForSingleObject(m_readyEvent, INFINITE);
        {
            CAutoLock lock(&m_cs);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            const LONG index = BufferIndex(m_pCursor);
            if (index >= 0 && m_isFree[index]) {
                m_isFree[index] = 0;
                m_lFreeBuffers--;
                // With nothing pending, the parser's next bytes start in this buffer, so the read
                // pointer jumps to it; otherwise they continue the pending run.
                if (m_lPending == 0)
                    m_pReadPointer = m_pCursor;
                m_pCursor += m_lStride;
                if (m_pCursor >= RingEnd())
                    m_pCursor = m_pRingBase;
                m_samples[index]->ResetRefCount(1);
                *ppBuffer = m_samples[index];
                return S_OK;
            }
            // Only the buffer at the cursor will do, even when others are free.
            SetWaiting();
        }
        // SetWaiting counts this caller, and the base allocator releases m_hSem for it when a
        // buffer returns or NotifySample runs; the loop then looks at the cursor again.
        WaitForSingleObject(m_hSem, INFINITE);
    }
}

void CRingAllocator::ReturnSample(CMediaSample* pSample)
{
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    const LONG index = BufferIndex(p);
    // A sample returned twice counts as free only once.
    if (index >= 0 && !m_isFree[index]) {
        m_isFree[index] = 1;
        m_lFreeBuffers++;
    }
    // A returned buffer wakes a waiter for the cursor (the base allocator does that next); it
    // does not lift the pause hold.
}

STDMETHODIMP CRingAllocator::Decommit()
{
    bool completed = false;
    {
        CAutoLock lock(&m_cs);
        if (!m_bCommitted)
            return S_OK;
        m_bCommitted = FALSE;
        // Nobody may stay blocked on a ring that is no longer committed.
        SetEvent(m_readyEvent);
        // With every buffer back, the ring is freed now; otherwise the base allocator finishes the
        // decommit when the last buffer returns.
        if (m_lFreeBuffers == m_lAllocated) {
            Free();
            completed = true;
        } else {
            m_bDecommitInProgress = TRUE;
        }
        NotifySample();
    }
    // Released outside the lock, since this Release may destroy the allocator and its lock.
    if (completed)
        Release();
    return S_OK;
}

STDMETHODIMP CRingAllocator::GetFreeCount(LONG* plBuffersFree)
{
    if (!plBuffersFree)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    *plBuffersFree = m_lFreeBuffers + (m_lCount - m_lAllocated);
    return S_OK;
}

void CRingAllocator::SetReadyEvent(BOOL block)
{
    CAutoLock lock(&m_cs);
    if (!block)
        SetEvent(m_readyEvent);
    else if (m_bCommitted)
        ResetEvent(m_readyEvent);
}

LONG CRingAllocator::BufferIndex(const BYTE* p) const
{
    if (!m_pRingBase || !p || p < m_pRingBase || m_lStride <= 0)
        return -1;
    const size_t offset = static_cast<size_t>(p - m_pRingBase);
    // Example: with stride 0x10000, an address 0x18000 past the ring base lies in buffer 1; an
    // address count x stride or more past it gives -1.
    const size_t index = offset / static_cast<size_t>(m_lStride);
    return index < static_cast<size_t>(m_lCount) && index < m_samples.size() ? static_cast<LONG>(index) : -1;
}

IMediaSample* CRingAllocator::GetSampleAt(const BYTE* p) const
{
    const LONG index = BufferIndex(p);
    return index >= 0 ? m_samples[index] : nullptr;
}

LONG CRingAllocator::HoldSample(IMediaSample* pSample)
{
    if (!pSample)
        return 0;
    const LONG length = pSample->GetActualDataLength();
    // A zero-length sample is not kept and adds nothing.
    if (length != 0) {
        pSample->AddRef();
        // Pending bytes count as one run from the read pointer, which relies on the cursor handing
        // out buffers in address order.
        m_lPending += length;
    }
    return length;
}

BYTE* CRingAllocator::GetReadPosition(LONG* pPending) const
{
    if (pPending)
        *pPending = m_lPending;
    return m_pReadPointer;
}

void CRingAllocator::ReleaseHeld(LONG first, LONG last)
{
    // Drops the one reference that HoldSample or TakeNextBuffer took on each buffer in [first,
    // last).
    for (LONG i = first; i < last && i < static_cast<LONG>(m_samples.size()); i++)
        m_samples[i]->Release();
}

HRESULT CRingAllocator::ConsumeBytes(LONG n)
{
    if (n < 0 || n > m_lPending)
        return E_INVALIDARG;
    if (!m_pRingBase)
        return n == 0 ? S_OK : VFW_E_NOT_COMMITTED;
    // Example with stride 65,536, read pointer at 60,000 and 70,000 pending: consuming 10,000
    // moves it to 70,000 and releases buffer 0; consuming all 70,000 reaches 130,000, moves on to
    // 131,072 and releases buffers 0 and 1.
    const LONG first = static_cast<LONG>((m_pReadPointer - m_pRingBase) / m_lStride);
    m_pReadPointer += n;
    m_lPending -= n;
    LONG last = static_cast<LONG>((m_pReadPointer - m_pRingBase) / m_lStride);
    // The rest of a partly used buffer is given up once nothing is pending.
    if (m_lPending == 0 && (m_pReadPointer - m_pRingBase) % m_lStride != 0) {
        last++;
        m_pReadPointer = m_pRingBase + static_cast<size_t>(last) * m_lStride;
    }
    ReleaseHeld(first, last);
    // The last release may have completed a pending decommit and freed the ring.
    if (!m_pRingBase)
        return S_OK;
    // A run ending at the ring's end cannot continue into the next buffer, which the cursor takes
    // from the ring start.
    if (m_pReadPointer + m_lPending == RingEnd())
        return WrapPending();
    return S_OK;
}

HRESULT CRingAllocator::WrapPending()
{
    if (m_lPending == 0) {
        // The cursor is guarded by the allocator lock, hence the lock here.
        CAutoLock lock(&m_cs);
        m_pReadPointer = m_pRingBase;
        m_pCursor = m_pRingBase;
        return S_OK;
    }
    // k buffers hold the pending bytes; first and last are the buffers the tail occupies now.
    const LONG k = (m_lPending + m_lStride - 1) / m_lStride;
    const LONG first = static_cast<LONG>((m_pReadPointer - m_pRingBase) / m_lStride);
    const LONG last = static_cast<LONG>((m_pReadPointer + m_lPending - 1 - m_pRingBase) / m_lStride);
    // The copy must land in buffers the tail does not occupy, or it would overwrite itself and
    // wait for buffers only its own release could free.
    if (k > first)
        return VFW_E_BUFFER_OVERFLOW;
    LONG taken = 0;
    // After handing out the last buffer, the cursor stands at the ring start, so these are buffers
    // 0 to k-1, as ReleaseHeld(0, taken) assumes.
    for (; taken < k; taken++) {
        IMediaSample* pSample = nullptr;
        // Moving bytes already read is not new reading: the pause hold does not apply here.
        const HRESULT hr = TakeNextBuffer(&pSample, false);
        if (FAILED(hr)) {
            ReleaseHeld(0, taken);
            return hr;
        }
    }
    // The copy ends where buffer k-1 ends, so buffer k, the next one handed out, continues it.
    // Example: stride 65,536, four buffers, 10,000 pending at the end of buffer 3: k = 1, buffer 0
    // is taken, the bytes move to offset 55,536 and buffer 3 is released.
    BYTE* pTarget = m_pRingBase + static_cast<size_t>(k) * m_lStride - m_lPending;
    memmove(pTarget, m_pReadPointer, static_cast<size_t>(m_lPending));
    m_pReadPointer = pTarget;
    // The references on the taken buffers now stand for the moved bytes; later ConsumeBytes calls
    // release them.
    ReleaseHeld(first, last + 1);
    return S_OK;
}

void CRingAllocator::Flush()
{
    ConsumeBytes(m_lPending);
    SetReadyEvent(FALSE);
}

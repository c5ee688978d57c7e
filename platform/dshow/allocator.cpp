/*
 * Implements media samples and the allocators that hand them out. A CMediaSample keeps a flag word
 * recording which of its times, media type and booleans are set; when its count drops to zero it
 * clears them and goes back to its allocator through ReleaseBuffer. CBaseAllocator keeps the
 * properties, a singly linked free list and a semaphore for waiters: SetProperties only records
 * sizes, Commit calls the virtual Alloc, GetBuffer pops the free list or waits, and ReleaseBuffer
 * pushes a sample back and may finish a pending decommit. CMemAllocator carves one VirtualAlloc
 * block into equal strides, one sample per stride.
 */
#include "platform/dshow/allocator.h"

#include <vfwmsgs.h>
#include <new>

#include "platform/dshow/media_type.h"

CMediaSample::CMediaSample(LPCTSTR, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_dwFlags(0), m_pBuffer(pBuffer), m_cbBuffer(length), m_lActual(length), m_Start(0), m_End(0),
      m_MediaStart(0), m_MediaEnd(0), m_pMediaType(nullptr), m_pAllocator(pAllocator), m_cRef(0), m_pNext(nullptr)
{
    // A negative length is reported only through phr; the fields above are still set from it.
    if (length < 0 && phr)
        *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample()
{
    if (m_pMediaType)
        DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample)
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    const LONG ref = InterlockedDecrement(&m_cRef);
    // At zero the sample is not deleted: it goes back onto the allocator's free list, and
    // GetBuffer sets its count to one when it is handed out again.
    if (ref == 0) {
        // The next user of this buffer must not see this user's flags, times or type.
        ClearProperties();
        // Clearing comes before the return because once the sample is on the free list, GetBuffer
        // on another thread can hand it out.
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(ref);
}

void CMediaSample::ClearProperties()
{
    m_dwFlags = 0;
    m_Start = m_End = 0;
    m_MediaStart = m_MediaEnd = 0;
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize()
{
    return m_cbBuffer;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    // Validity is checked before the pointers, so an unset time gives VFW_E_SAMPLE_TIME_NOT_SET
    // even when the arguments are null.
    if (!(m_dwFlags & SAMPLE_TIMEVALID))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    if (!pTimeStart || !pTimeEnd)
        return E_POINTER;
    *pTimeStart = m_Start;
    // With only a start set, the end reported is start plus one, e.g. start 1000 gives end 1001,
    // with the success code VFW_S_NO_STOP_TIME.
    if (!(m_dwFlags & SAMPLE_STOPVALID)) {
        *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pTimeEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    // Both validity bits are cleared first, so a null start clears the times and a null end leaves
    // only the start valid.
    m_dwFlags &= ~(SAMPLE_TIMEVALID | SAMPLE_STOPVALID);
    if (!pTimeStart)
        return S_OK;
    m_Start = *pTimeStart;
    m_dwFlags |= SAMPLE_TIMEVALID;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= SAMPLE_STOPVALID;
    }
    return S_OK;
}

static HRESULT FlagState(DWORD flags, DWORD flag)
{
    // S_OK when the bit is set and S_FALSE when not, the form each Is method returns.
    return (flags & flag) ? S_OK : S_FALSE;
}

static void ChangeFlag(DWORD& flags, DWORD flag, BOOL on)
{
    flags = on ? (flags | flag) : (flags & ~flag);
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return FlagState(m_dwFlags, SAMPLE_SYNCPOINT); }
STDMETHODIMP CMediaSample::SetSyncPoint(BOOL b) { ChangeFlag(m_dwFlags, SAMPLE_SYNCPOINT, b); return S_OK; }
STDMETHODIMP CMediaSample::IsPreroll() { return FlagState(m_dwFlags, SAMPLE_PREROLL); }
STDMETHODIMP CMediaSample::SetPreroll(BOOL b) { ChangeFlag(m_dwFlags, SAMPLE_PREROLL, b); return S_OK; }
STDMETHODIMP CMediaSample::IsDiscontinuity() { return FlagState(m_dwFlags, SAMPLE_DISCONTINUITY); }
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL b) { ChangeFlag(m_dwFlags, SAMPLE_DISCONTINUITY, b); return S_OK; }

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength()
{
    return m_lActual;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length)
{
    // The length may equal the buffer size but not exceed it: with 4096 bytes, 4096 is accepted
    // and 4097 fails, leaving the old length.
    if (length < 0 || length > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    if (!ppMediaType)
        return E_POINTER;
    *ppMediaType = nullptr;
    // A stored type is only reported while the type-changed flag is set; the caller gets a
    // separate copy made by CreateMediaType.
    if (!(m_dwFlags & SAMPLE_TYPECHANGED) || !m_pMediaType)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    // The old type is deleted in every case, so a failed copy leaves no type and the flag cleared.
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~SAMPLE_TYPECHANGED;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~SAMPLE_TYPECHANGED;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!(m_dwFlags & SAMPLE_MEDIATIMEVALID))
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (!pTimeStart || !pTimeEnd)
        return E_POINTER;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    // A null start clears the media time; a start without an end is rejected and changes nothing.
    if (!pTimeStart) {
        m_dwFlags &= ~SAMPLE_MEDIATIMEVALID;
        return S_OK;
    }
    if (!pTimeEnd)
        return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= SAMPLE_MEDIATIMEVALID;
    return S_OK;
}

HRESULT CMediaSample::SetPointer(BYTE* pBuffer, LONG cBytes)
{
    if (cBytes < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = pBuffer;
    m_cbBuffer = cBytes;
    // The actual length is reset to the full new size along with the pointer.
    m_lActual = cBytes;
    return S_OK;
}

LONG AlignedBufferSize(LONG size, LONG prefix, LONG alignment)
{
    // An alignment of 0 or 1 needs no padding, and returning here keeps the modulo below from
    // dividing by zero.
    if (alignment <= 1)
        return size;
    // The remainder is taken on size plus prefix but the padding is added to size: size 1001,
    // prefix 8, alignment 16 gives 1009 % 16 = 1, so 1001 + 15 = 1016, and 1016 + 8 = 1024.
    const LONG rem = (size + prefix) % alignment;
    return rem ? size + (alignment - rem) : size;
}

// ---------------------------------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent, BOOL fEnableReleaseCallback)
    : CUnknown(pName, pUnk), m_pFreeHead(nullptr), m_lFreeCount(0), m_hSem(nullptr), m_lWaiting(0), m_lCount(0),
      m_lAllocated(0), m_lSize(0), m_lAlignment(0), m_lPrefix(0), m_bChanged(FALSE), m_bCommitted(FALSE),
      m_bDecommitInProgress(FALSE), m_pNotify(nullptr), m_fEnableReleaseCallback(fEnableReleaseCallback)
{
    if (bEvent) {
        // The semaphore starts at zero; only NotifySample raises it, by the number of recorded
        // waiters.
        m_hSem = CreateSemaphore(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_hSem && phr)
            *phr = E_OUTOFMEMORY;
    }
}

CBaseAllocator::~CBaseAllocator()
{
    if (m_pNotify)
        m_pNotify->Release();
    if (m_hSem)
        CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The callback interface is only offered when the constructor enabled it;
    // IMemAllocatorCallbackTemp derives from IMemAllocator, so one pointer serves both.
    if (riid == IID_IMemAllocator || (riid == IID_IMemAllocatorCallbackTemp && m_fEnableReleaseCallback))
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    // Callers may pass one record as both request and result: read it before it is cleared.
    const ALLOCATOR_PROPERTIES request = *pRequest;
    CAutoLock lock(&m_cs);
    *pActual = ALLOCATOR_PROPERTIES();
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // Properties cannot change while any sample is off the free list, e.g. 4 allocated with 3 free
    // fails.
    if (m_lAllocated != FreeListCount())
        return VFW_E_BUFFERS_OUTSTANDING;
    *pActual = request;
    m_lSize = request.cbBuffer;
    m_lCount = request.cBuffers;
    m_lAlignment = request.cbAlign;
    m_lPrefix = request.cbPrefix;
    // Tells the next Alloc that its buffers must be rebuilt.
    m_bChanged = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual)
{
    if (!pActual)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit()
{
    CAutoLock lock(&m_cs);
    if (m_bCommitted)
        return S_OK;
    if (m_bDecommitInProgress) {
        // The decommit waiting for buffers still out is called off: the buffers stay as they
        // are, and the reference the last commit took is still held.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return S_OK;
    }
    // Alloc runs under the lock; an S_FALSE from it still counts as success here.
    const HRESULT hr = Alloc();
    if (FAILED(hr))
        return hr;
    m_bCommitted = TRUE;
    // Released when the decommit completes.
    AddRef();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit()
{
    bool release = false;
    {
        CAutoLock lock(&m_cs);
        if (!m_bCommitted)
            return S_OK;
        m_bCommitted = FALSE;
        // With every sample home the buffers go now; otherwise ReleaseBuffer frees them when the
        // last sample comes back.
        if (FreeListCount() == m_lAllocated) {
            Free();
            release = true;
        } else {
            m_bDecommitInProgress = TRUE;
        }
        // Waiters wake to find the allocator decommitted.
        NotifySample();
    }
    // Release runs after the lock is left because it may drop the last reference and destroy the
    // object that owns m_cs.
    if (release)
        Release();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*, DWORD dwFlags)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    // Each pass rechecks the commit state under the lock, so a waiter woken by Decommit returns
    // VFW_E_NOT_COMMITTED instead of taking a buffer.
    for (;;) {
        {
            CAutoLock lock(&m_cs);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            CMediaSample* pSample = PopFree();
            if (pSample) {
                // The sample's count was zero when it came back; the caller receives one
                // reference.
                pSample->ResetRefCount(1);
                *ppBuffer = pSample;
                return S_OK;
            }
            if (dwFlags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            // The waiter is counted before the lock is dropped, so a ReleaseBuffer between unlock
            // and wait still raises the semaphore for it.
            SetWaiting();
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    if (!pBuffer)
        return E_POINTER;
    bool release = false;
    IMemAllocatorNotifyCallbackTemp* pNotify = nullptr;
    {
        CAutoLock lock(&m_cs);
        // The sample is pushed before the decommit check so that it counts toward every sample
        // being home.
        ReturnSample(static_cast<CMediaSample*>(pBuffer));
        NotifySample();
        if (m_bDecommitInProgress && FreeListCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
            release = true;
        }
        // The callback is called outside the lock with its own reference, so a SetNotify replacing
        // it meanwhile cannot free it mid-call.
        pNotify = m_pNotify;
        if (pNotify)
            pNotify->AddRef();
    }
    if (pNotify) {
        pNotify->NotifyRelease();
        pNotify->Release();
    }
    if (release)
        Release();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify)
{
    CAutoLock lock(&m_cs);
    // AddRef before Release keeps a callback that is set again from being freed in between.
    if (pNotify)
        pNotify->AddRef();
    if (m_pNotify)
        m_pNotify->Release();
    m_pNotify = pNotify;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* plBuffersFree)
{
    if (!plBuffersFree)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    *plBuffersFree = m_lCount - m_lAllocated + FreeListCount();
    return S_OK;
}

void CBaseAllocator::NotifySample()
{
    if (m_lWaiting != 0 && m_hSem) {
        // The semaphore rises once per waiter and the count resets, so each waiter gets one
        // wake-up.
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
}

HRESULT CBaseAllocator::Alloc()
{
    // Count, size and alignment must all be positive.
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0)
        return VFW_E_SIZENOTSET;
    // S_FALSE tells subclasses the properties are unchanged since the last build.
    return m_bChanged ? S_OK : S_FALSE;
}

void CBaseAllocator::PushFree(CMediaSample* pSample)
{
    // The free list is a stack: the last sample returned is the next one handed out.
    pSample->m_pNext = m_pFreeHead;
    m_pFreeHead = pSample;
    m_lFreeCount++;
}

CMediaSample* CBaseAllocator::PopFree()
{
    CMediaSample* pSample = m_pFreeHead;
    if (pSample) {
        m_pFreeHead = pSample->m_pNext;
        // The popped sample is unlinked so it carries no stale link while it is out.
        pSample->m_pNext = nullptr;
        m_lFreeCount--;
    }
    return pSample;
}

// ---------------------------------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, TRUE), m_pBuffer(nullptr)
{
}

CMemAllocator::~CMemAllocator()
{
    ReallyFree();
}

CUnknown* CALLBACK CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    // Only a failed allocation is reported here; a failure the constructor wrote to phr is left to
    // the caller.
    CUnknown* p = new (std::nothrow) CMemAllocator(TEXT("Memory allocator"), pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    const LONG align = pRequest->cbAlign;
    // The alignment must be a positive power of two that divides the system allocation
    // granularity, e.g. 16 with a granularity of 65536 passes and 24 fails.
    if (align <= 0 || (align & (align - 1)) != 0 || si.dwAllocationGranularity % static_cast<DWORD>(align) != 0) {
        *pActual = ALLOCATOR_PROPERTIES();
        return VFW_E_BADALIGN;
    }
    ALLOCATOR_PROPERTIES request = *pRequest;
    // Only the size is padded; the base records the padded size, which is what the caller sees in
    // pActual.
    request.cbBuffer = AlignedBufferSize(pRequest->cbBuffer, pRequest->cbPrefix, align);
    return CBaseAllocator::SetProperties(&request, pActual);
}

HRESULT CMemAllocator::Alloc()
{
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    // Nothing changed and the block still exists: keep it.
    if (hr == S_FALSE && m_pBuffer)
        return S_OK;
    // A rebuild first deletes the samples on the free list and releases the old block.
    ReallyFree();
    // Each stride holds prefix and buffer rounded to the alignment: size 1016, prefix 8, alignment
    // 16 gives 1024, and each sample's data starts prefix bytes into its stride.
    const LONG stride = AlignedBufferSize(m_lSize + m_lPrefix, 0, m_lAlignment);
    m_pBuffer = static_cast<LPBYTE>(VirtualAlloc(nullptr, static_cast<SIZE_T>(m_lCount) * stride, MEM_COMMIT, PAGE_READWRITE));
    if (!m_pBuffer)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < m_lCount; i++) {
        HRESULT hrSample = S_OK;
        auto* pSample = new (std::nothrow)
            CMediaSample(TEXT("Memory sample"), this, &hrSample, m_pBuffer + i * stride + m_lPrefix, m_lSize);
        // On failure the samples made so far and the block are released, leaving the allocator
        // empty.
        if (!pSample) {
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        PushFree(pSample);
        m_lAllocated++;
    }
    // Cleared only once every sample exists, so a failed build is redone in full on the next
    // Commit.
    m_bChanged = FALSE;
    return S_OK;
}

void CMemAllocator::Free()
{
    ReallyFree();
}

void CMemAllocator::ReallyFree()
{
    while (CMediaSample* pSample = PopFree())
        delete pSample;
    m_lAllocated = 0;
    if (m_pBuffer) {
        VirtualFree(m_pBuffer, 0, MEM_RELEASE);
        m_pBuffer = nullptr;
    }
}

// Media samples and the allocators that hand them out. A sample's reference count belongs to
// its user; when it drops to zero the sample is cleared and returned to its allocator.
#pragma once

#include <strmif.h>

#include "platform/dshow/com_object.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // Points the sample at other memory (no allocator bookkeeping changes).
    HRESULT SetPointer(BYTE* pBuffer, LONG cBytes);
    // The allocator's view of the count, for handing a free sample out with one reference.
    void ResetRefCount(LONG count) { m_cRef = count; }
    CBaseAllocator* Allocator() const { return m_pAllocator; }

protected:
    // Flags, times and media type go back to "none set".
    void ClearProperties();

    enum : DWORD {
        SAMPLE_SYNCPOINT = 0x01,
        SAMPLE_PREROLL = 0x02,
        SAMPLE_DISCONTINUITY = 0x04,
        SAMPLE_TYPECHANGED = 0x08,
        SAMPLE_TIMEVALID = 0x10,
        SAMPLE_MEDIATIMEVALID = 0x20,
        SAMPLE_STOPVALID = 0x100,
    };

    DWORD m_dwFlags;
    LPBYTE m_pBuffer;
    LONG m_cbBuffer;
    LONG m_lActual;
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_End;
    LONGLONG m_MediaStart;
    LONGLONG m_MediaEnd;
    AM_MEDIA_TYPE* m_pMediaType;
    CBaseAllocator* m_pAllocator;
    volatile LONG m_cRef;

public:
    // Link of the base allocator's free list.
    CMediaSample* m_pNext;
};

// The allocator protocol: properties, commit and decommit, a free list and a semaphore for
// callers waiting on it. A committed allocator holds a reference on itself until its decommit
// completes, so samples still out keep it alive.
class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE, BOOL fEnableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime, DWORD dwFlags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
    STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

    // Wakes every caller waiting for a buffer.
    void NotifySample();
    void SetWaiting() { m_lWaiting++; }
    BOOL IsCommitted() const { return m_bCommitted; }
    BOOL IsDecommitInProgress() const { return m_bDecommitInProgress; }

protected:
    // Allocates the buffers for the current properties; S_FALSE when nothing changed.
    virtual HRESULT Alloc();
    // Releases the buffers; called with every sample back.
    virtual void Free() = 0;
    // The number of samples on the free list.
    virtual LONG FreeListCount() const { return m_lFreeCount; }
    // Takes back a released sample; called under the allocator's lock.
    virtual void ReturnSample(CMediaSample* pSample) { PushFree(pSample); }

    void PushFree(CMediaSample* pSample);
    CMediaSample* PopFree();

    CCritSec m_cs;
    CMediaSample* m_pFreeHead;
    LONG m_lFreeCount;
    HANDLE m_hSem;
    LONG m_lWaiting;
    LONG m_lCount;
    LONG m_lAllocated;
    LONG m_lSize;
    LONG m_lAlignment;
    LONG m_lPrefix;
    BOOL m_bChanged;
    BOOL m_bCommitted;
    BOOL m_bDecommitInProgress;
    IMemAllocatorNotifyCallbackTemp* m_pNotify;
    BOOL m_fEnableReleaseCallback;
};

// Buffers in one block of committed memory, each with its own sample.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    void Free() override;
    void ReallyFree();

    LPBYTE m_pBuffer;
};

// Size rounded so that size + prefix is a multiple of the alignment.
LONG AlignedBufferSize(LONG size, LONG prefix, LONG alignment);

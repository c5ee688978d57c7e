// The pull worker: a thread that reads the upstream IAsyncReader buffer by buffer, in order,
// into samples of the agreed allocator and hands each filled sample on. Byte positions travel
// as REFERENCE_TIME values of byte offset x 10,000,000.
//
// Locks: the access lock serialises connection, thread control and the range. It is taken after
// the filter lock, never before it; the worker thread itself never takes it.
#pragma once

#include "platform/dshow/dshow_base.h"

class CStreamPullPin : public CAMThread {
public:
    CStreamPullPin();
    ~CStreamPullPin() override;

    HRESULT Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync);
    HRESULT Disconnect();
    // Starts or restarts the pull pass.
    HRESULT Active() { return StartThread(); }
    // Ends the worker thread and decommits the allocator.
    HRESULT Inactive();
    HRESULT Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop);
    // The source's total length x 10,000,000.
    HRESULT Duration(REFERENCE_TIME* ptDuration);

    IAsyncReader* Reader() const { return m_pReader; }
    IMemAllocator* Allocator() const { return m_pAlloc; }

protected:
    virtual HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);
    // One filled sample; S_OK continues the pass, S_FALSE ends it quietly, a failure ends it
    // through OnError.
    virtual HRESULT Receive(IMediaSample* pSample, REFERENCE_TIME tAlignedStart) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual void OnError(HRESULT hr) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;

    DWORD ThreadProc() override;

    IAsyncReader* m_pReader;
    IMemAllocator* m_pAlloc;

private:
    enum ThreadState : LONG { THREAD_PAUSE = 0, THREAD_START = 1, THREAD_EXIT = 2 };

    HRESULT StartThread();
    HRESULT PauseThread();
    HRESULT StopThread();
    void Process();
    HRESULT DeliverSample(IMediaSample* pSample, REFERENCE_TIME tAlignedStart, REFERENCE_TIME tThisStop);
    void CleanupCancelled();
    void EndPass();
    // A failure of the pass: reported unless the pass is being stopped or paused.
    void PassFailed(HRESULT hr);

    CCritSec m_csAccess;
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    BOOL m_bSync;
    volatile LONG m_State;
};

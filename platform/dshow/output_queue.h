// Delivers samples, end of stream and new segments to a downstream input pin in order, either
// directly or from a thread of its own that wakes for batches of samples. The queue takes over
// the reference of every sample handed to it. Destroying a queue with a thread drops what it has
// not delivered yet: it waits for the one delivery under way at most.
#pragma once

#include <strmif.h>
#include <deque>

#include "platform/dshow/com_object.h"

class COutputQueue : public CBaseObject {
public:
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
                 BOOL bBatchExact = FALSE, LONG lListSize = 0, DWORD dwPriority = THREAD_PRIORITY_NORMAL,
                 bool bFlushingOpt = false);
    ~COutputQueue() override;

    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, long nSamples, long* nSamplesProcessed);
    void EOS();
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    void BeginFlush();
    void EndFlush();
    // Sends a partial batch now instead of waiting for it to fill.
    void SendAnyway();
    // Clears a delivery failure so that samples pass again.
    void Reset();
    BOOL IsIdle();
    // The last delivery result; a failure makes every later sample be dropped.
    HRESULT LastResult();

private:
    enum class EntryKind { Sample, EndOfStream, Segment };
    struct Entry {
        EntryKind kind;
        IMediaSample* pSample;
        REFERENCE_TIME tStart;
        REFERENCE_TIME tStop;
        double dRate;
    };

    static DWORD WINAPI InitialThreadProc(LPVOID pv);
    DWORD ThreadProc();
    // Takes the next batch of samples, or one control entry, off the queue (under the lock).
    bool TakeBatch(std::deque<Entry>& batch);
    bool TakeBatchEntries(std::deque<Entry>& batch);
    void DeliverBatch(std::deque<Entry>& batch);
    void DeliverControl(const Entry& e);
    void Append(const Entry& e, bool wake);
    void DiscardQueued();
    void StoreResult(HRESULT hr);
    bool Terminating();

    IPin* m_pPin;
    IMemInputPin* m_pInputPin;
    BOOL m_bQueue;
    LONG m_lBatchSize;
    CCritSec m_csQueue;
    std::deque<Entry> m_queue;
    CAMEvent m_evWork;
    CAMEvent m_evIdle;
    HANDLE m_hThread;
    bool m_bTerminate;
    bool m_bFlushing;
    bool m_bSending;
    HRESULT m_hr;
};

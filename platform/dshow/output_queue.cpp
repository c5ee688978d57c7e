/*
 * Sits between a pin and the downstream pin. It either passes samples, end of stream and segments
 * straight through, or, in queued mode, stores them in m_queue for a worker thread that delivers
 * them. m_csQueue guards the queue, the flags and the sticky result m_hr. m_evWork, auto-reset,
 * wakes the worker, and m_evIdle, manual-reset and initially set, is set whenever the worker finds
 * nothing left. Samples arrive with a reference the queue owns and releases after delivery or when
 * dropped. A flush is BeginFlush, which discards queued entries, then EndFlush, which waits for
 * the worker to go idle before clearing the flushing state and the stored result.
 */
#include "platform/dshow/output_queue.h"

#include <vfwmsgs.h>

#include <new>

#include "platform/dshow/base_pin.h"

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize, BOOL,
                           LONG, DWORD dwPriority, bool)
    : CBaseObject(TEXT("Output queue")), m_pPin(pInputPin), m_pInputPin(nullptr), m_bQueue(bQueue),
      m_lBatchSize(lBatchSize > 0 ? lBatchSize : 1), m_evWork(FALSE),
      m_evIdle(TRUE, TRUE), m_hThread(nullptr), m_bTerminate(false), m_bFlushing(false), m_bSending(false),
      m_hr(S_OK)
{
    if (!pInputPin) {
        if (phr)
            *phr = E_POINTER;
        return;
    }
    // The queue holds its own references to the pin and to its IMemInputPin. The destructor
    // releases both, even after a failed construction.
    m_pPin->AddRef();
    HRESULT hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        if (phr)
            *phr = hr;
        return;
    }
    // In automatic mode a thread is used only when the downstream pin may block.
    if (bAuto)
        m_bQueue = m_pInputPin->ReceiveCanBlock() != S_FALSE;
    if (!m_bQueue)
        return;
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
    if (!m_hThread) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    SetThreadPriority(m_hThread, static_cast<int>(dwPriority));
}

COutputQueue::~COutputQueue()
{
    // The terminate flag is set under the lock before the wake-up, so the worker sees it the next
    // time it finds the queue empty, and returns.
    if (m_hThread) {
        {
            CAutoLock lock(&m_csQueue);
            m_bTerminate = true;
        }
        // A stopping queue drops what it has not delivered: the thread ends after the sample in
        // delivery now, whatever downstream does with the rest.
        DiscardQueued();
        m_evWork.Set();
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
    }
    // Anything appended while the thread was ending is released here.
    DiscardQueued();
    if (m_pInputPin)
        m_pInputPin->Release();
    if (m_pPin)
        m_pPin->Release();
}

DWORD WINAPI COutputQueue::InitialThreadProc(LPVOID pv)
{
    return static_cast<COutputQueue*>(pv)->ThreadProc();
}

bool COutputQueue::TakeBatch(std::deque<Entry>& batch)
{
    // Entries move one by one, so out of memory leaves the rest queued for the next turn.
    try {
        return TakeBatchEntries(batch);
    } catch (const std::bad_alloc&) {
        // Whatever was moved before the failure is delivered. If nothing was, the worker treats
        // the queue as empty for now.
        return !batch.empty();
    }
}

DWORD COutputQueue::ThreadProc()
{
    for (;;) {
        // Each Set of this auto-reset event releases one wait, and the worker drains everything
        // present before waiting again.
        m_evWork.Wait();
        std::deque<Entry> batch;
        for (;;) {
            {
                CAutoLock lock(&m_csQueue);
                if (!TakeBatch(batch)) {
                    m_bSending = false;
                    // m_evIdle is set only with the lock held and the queue found empty, which is
                    // the state EndFlush waits for.
                    m_evIdle.Set();
                    if (m_bTerminate)
                        return 0;
                    break;
                }
                m_bSending = true;
                m_evIdle.Reset();
            }
            // Delivery runs outside the lock, so producers can keep queueing and a flush can reach
            // downstream meanwhile.
            DeliverBatch(batch);
        }
    }
}

bool COutputQueue::TakeBatchEntries(std::deque<Entry>& batch)
{
    batch.clear();
    if (m_queue.empty())
        return false;
    // A control entry travels alone. Samples are taken in order until the batch size or the next
    // control entry is reached. With a batch size of 3 and a queue of four samples then an end of
    // stream, the batches are three samples, one sample, then the end of stream.
    if (m_queue.front().kind != EntryKind::Sample) {
        batch.push_back(m_queue.front());
        m_queue.pop_front();
        return true;
    }
    while (!m_queue.empty() && m_queue.front().kind == EntryKind::Sample &&
           static_cast<LONG>(batch.size()) < m_lBatchSize) {
        batch.push_back(m_queue.front());
        m_queue.pop_front();
    }
    return true;
}

void COutputQueue::DeliverBatch(std::deque<Entry>& batch)
{
    if (batch.size() == 1 && batch.front().kind != EntryKind::Sample) {
        DeliverControl(batch.front());
        return;
    }
    // One sample at a time, so that a queue being stopped waits for one delivery at most.
    while (!batch.empty()) {
        IMediaSample* pSample = batch.front().pSample;
        batch.pop_front();
        // After a stored failure, or once stopping, the remaining samples are released without
        // being sent.
        if (SUCCEEDED(LastResult()) && !Terminating()) {
            long done = 0;
            StoreResult(m_pInputPin->ReceiveMultiple(&pSample, 1, &done));
        }
        pSample->Release();
    }
}

void COutputQueue::DeliverControl(const Entry& e)
{
    if (e.kind == EntryKind::EndOfStream)
        m_pPin->EndOfStream();
    else if (e.kind == EntryKind::Segment)
        m_pPin->NewSegment(e.tStart, e.tStop, e.dRate);
}

void COutputQueue::StoreResult(HRESULT hr)
{
    // The first result other than S_OK is kept, and a later one does not replace it: S_FALSE
    // followed by E_FAIL leaves S_FALSE.
    CAutoLock lock(&m_csQueue);
    // S_FALSE asks the sender to stop as well; it is kept like a failure until Reset.
    if (hr != S_OK && m_hr == S_OK)
        m_hr = hr;
}

bool COutputQueue::Terminating()
{
    CAutoLock lock(&m_csQueue);
    return m_bTerminate;
}

HRESULT COutputQueue::LastResult()
{
    CAutoLock lock(&m_csQueue);
    return m_hr;
}

void COutputQueue::Append(const Entry& e, bool wake)
{
    try {
        m_queue.push_back(e);
    } catch (const std::bad_alloc&) {
        // An end of stream or a segment that cannot be queued is lost; nothing else is.
        StoreResult(E_OUTOFMEMORY);
    }
    if (wake)
        m_evWork.Set();
}

HRESULT COutputQueue::Receive(IMediaSample* pSample)
{
    long done = 0;
    return ReceiveMultiple(&pSample, 1, &done);
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** ppSamples, long nSamples, long* nSamplesProcessed)
{
    if (!ppSamples || !nSamplesProcessed)
        return E_POINTER;
    *nSamplesProcessed = 0;
    // Unqueued, samples go downstream on the caller's thread and are released here afterwards,
    // whether or not they were sent.
    if (!m_bQueue) {
        HRESULT hr = LastResult();
        if (hr == S_OK && !m_bFlushing) {
            hr = m_pInputPin->ReceiveMultiple(ppSamples, nSamples, nSamplesProcessed);
            StoreResult(hr);
        }
        for (long i = 0; i < nSamples; i++)
            ppSamples[i]->Release();
        return hr;
    }
    CAutoLock lock(&m_csQueue);
    if (m_hr != S_OK || m_bFlushing) {
        for (long i = 0; i < nSamples; i++)
            ppSamples[i]->Release();
        // During a flush, S_FALSE tells the sender to stop; otherwise the stored result is
        // returned. The samples are released either way.
        return m_bFlushing ? S_FALSE : m_hr;
    }
    for (long i = 0; i < nSamples; i++) {
        try {
            m_queue.push_back(Entry{EntryKind::Sample, ppSamples[i], 0, 0, 1.0});
        } catch (const std::bad_alloc&) {
            // Out of memory: the samples not queued go back, and the sender hears of it.
            for (long k = i; k < nSamples; k++)
                ppSamples[k]->Release();
            *nSamplesProcessed = i;
            m_evWork.Set();
            return E_OUTOFMEMORY;
        }
    }
    *nSamplesProcessed = nSamples;
    // The worker is woken only once a full batch is waiting. Smaller amounts wait for SendAnyway,
    // an end of stream or later samples. With a batch size of 4, the fourth queued sample triggers
    // the wake.
    if (static_cast<LONG>(m_queue.size()) >= m_lBatchSize)
        m_evWork.Set();
    return S_OK;
}

void COutputQueue::EOS()
{
    if (!m_bQueue) {
        m_pPin->EndOfStream();
        return;
    }
    CAutoLock lock(&m_csQueue);
    Append(Entry{EntryKind::EndOfStream, nullptr, 0, 0, 1.0}, true);
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // A segment whose rate IsUsableRate rejects is dropped without notice.
    if (!IsUsableRate(dRate))
        return;
    if (!m_bQueue) {
        m_pPin->NewSegment(tStart, tStop, dRate);
        return;
    }
    CAutoLock lock(&m_csQueue);
    // There is no wake here. The segment waits for the next wake, then still goes out ahead of the
    // samples queued after it.
    Append(Entry{EntryKind::Segment, nullptr, tStart, tStop, dRate}, false);
}

void COutputQueue::DiscardQueued()
{
    std::deque<Entry> dropped;
    {
        CAutoLock lock(&m_csQueue);
        // Swapping under the lock and releasing afterwards keeps the samples' Release calls
        // outside m_csQueue.
        dropped.swap(m_queue);
    }
    for (Entry& e : dropped) {
        if (e.pSample)
            e.pSample->Release();
    }
}

void COutputQueue::BeginFlush()
{
    {
        CAutoLock lock(&m_csQueue);
        m_bFlushing = true;
    }
    // m_bFlushing is set first, so ReceiveMultiple refuses new samples while the queue is emptied.
    DiscardQueued();
    // Downstream drops what it holds, which frees a delivery blocked there.
    m_pPin->BeginFlush();
}

void COutputQueue::EndFlush()
{
    // Waits for the worker to find the queue empty, so a delivery started before the flush has
    // finished by the time the flag clears.
    if (m_bQueue)
        m_evIdle.Wait();
    DiscardQueued();
    m_pPin->EndFlush();
    CAutoLock lock(&m_csQueue);
    m_bFlushing = false;
    // Clearing m_hr lets a stream that failed or was told to stop accept samples again.
    m_hr = S_OK;
}

void COutputQueue::SendAnyway()
{
    if (!m_bQueue)
        return;
    CAutoLock lock(&m_csQueue);
    if (!m_queue.empty())
        m_evWork.Set();
}

void COutputQueue::Reset()
{
    CAutoLock lock(&m_csQueue);
    m_hr = S_OK;
}

BOOL COutputQueue::IsIdle()
{
    CAutoLock lock(&m_csQueue);
    // Idle means nothing is queued and the worker is not in the middle of a batch.
    return m_queue.empty() && !m_bSending;
}

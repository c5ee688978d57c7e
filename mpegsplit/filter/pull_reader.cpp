/*
 * Runs one pull pass at a time on a worker thread. StartThread commits the allocator, creates the
 * worker and asks it to start. The worker's Process then reads the range from m_tStart to m_tStop
 * buffer by buffer through SyncReadAligned and hands each filled sample to the derived class's
 * Receive. PauseThread and StopThread set m_State before they flush the reader, so a read or
 * buffer wait they cut short ends the pass with neither OnError nor EndOfStream. Seek pauses a
 * running pass, replaces the range and starts a new pass. Disconnect stops the worker before it
 * drops the reader and allocator.
 */
#include "mpegsplit/filter/pull_reader.h"

#include "mpegsplit/core/media_time.h"

namespace {

LONGLONG AlignDown(LONGLONG bytes, LONG align)
{
    return align > 1 ? bytes / align * align : bytes;
}

LONGLONG AlignUp(LONGLONG bytes, LONG align)
{
    if (align <= 1)
        return bytes;
    const LONGLONG down = bytes / align * align;
    // Saturating, so rounding a value near the LONGLONG limit upward cannot wrap negative.
    return down == bytes ? bytes : SaturatingAdd(down, align);
}

// A byte position x 10,000,000 rounded to the alignment, as a byte position x 10,000,000.
REFERENCE_TIME AlignedTime(REFERENCE_TIME t, LONG align, bool up)
{
    // Values from MAX_TIME / 2 upward, such as the default stop MAX_TIME, pass unchanged.
    if (t >= MAX_TIME / 2)
        return t;
    // Example: t = 1,500,000,000 (byte 150) with align 64 gives 192 x 10,000,000 when rounding up
    // and 128 x 10,000,000 when rounding down; rounding up counts a partial byte as a whole one.
    const LONGLONG bytes = up ? (t + UNITS_PER_SECOND - 1) / UNITS_PER_SECOND : t / UNITS_PER_SECOND;
    const LONGLONG aligned = up ? AlignUp(bytes, align) : AlignDown(bytes, align);
    return MulDivSaturating(aligned, UNITS_PER_SECOND, 1);
}

} // namespace

CStreamPullPin::CStreamPullPin()
    : m_pReader(nullptr), m_pAlloc(nullptr), m_tStart(0), m_tStop(MAX_TIME), m_bSync(TRUE), m_State(THREAD_EXIT)
{
}

CStreamPullPin::~CStreamPullPin()
{
    Disconnect();
}

HRESULT CStreamPullPin::Connect(IUnknown* pUnk, IMemAllocator* pAlloc, BOOL bSync)
{
    if (!pUnk)
        return E_POINTER;
    CAutoLock lock(&m_csAccess);
    if (m_pReader)
        return VFW_E_ALREADY_CONNECTED;
    // On failure the out pointer is cleared again, so Disconnect and later calls never see a stale
    // value.
    HRESULT hr = pUnk->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_pReader));
    if (FAILED(hr)) {
        m_pReader = nullptr;
        return hr;
    }
    // The Length call only checks that the reader answers; any failure here undoes the connection
    // through Disconnect, which releases whatever was taken.
    hr = DecideAllocator(pAlloc, nullptr);
    if (SUCCEEDED(hr)) {
        LONGLONG total = 0;
        LONGLONG available = 0;
        hr = m_pReader->Length(&total, &available);
    }
    if (FAILED(hr)) {
        Disconnect();
        return hr;
    }
    m_tStart = 0;
    m_tStop = MAX_TIME;
    m_bSync = bSync;
    return S_OK;
}

HRESULT CStreamPullPin::Disconnect()
{
    CAutoLock lock(&m_csAccess);
    // The worker is stopped first because it uses the reader and allocator until it exits.
    StopThread();
    if (m_pReader) {
        m_pReader->Release();
        m_pReader = nullptr;
    }
    if (m_pAlloc) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    return S_OK;
}

HRESULT CStreamPullPin::DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    ALLOCATOR_PROPERTIES request = {};
    if (pProps) {
        request = *pProps;
    } else {
        // With no requested properties: three 64 KB buffers with no alignment demand.
        request.cBuffers = 3;
        request.cbBuffer = 0x10000;
        request.cbAlign = 1;
    }
    if (m_pAlloc) {
        m_pAlloc->Release();
        m_pAlloc = nullptr;
    }
    // The reader decides whether to accept pAlloc or supply its own, and m_pAlloc receives a
    // reference to whichever it chose.
    return m_pReader->RequestAllocator(pAlloc, &request, &m_pAlloc);
}

HRESULT CStreamPullPin::Duration(REFERENCE_TIME* ptDuration)
{
    if (!ptDuration)
        return E_POINTER;
    if (!m_pReader)
        return E_UNEXPECTED;
    LONGLONG total = 0;
    LONGLONG available = 0;
    const HRESULT hr = m_pReader->Length(&total, &available);
    if (FAILED(hr))
        return hr;
    *ptDuration = MulDivSaturating(total, UNITS_PER_SECOND, 1);
    return S_OK;
}

HRESULT CStreamPullPin::StartThread()
{
    CAutoLock lock(&m_csAccess);
    if (!m_pAlloc || !m_pReader)
        return E_UNEXPECTED;
    // Commit and thread creation happen only for a new worker; a restart after a seek reuses both.
    if (!ThreadExists()) {
        HRESULT hr = m_pAlloc->Commit();
        if (FAILED(hr))
            return hr;
        if (!Create())
            return E_FAIL;
    }
    m_State = THREAD_START;
    // Blocks until the worker replies, which it does before it enters Process.
    return static_cast<HRESULT>(CallWorker(THREAD_START));
}

HRESULT CStreamPullPin::PauseThread()
{
    CAutoLock lock(&m_csAccess);
    if (!ThreadExists())
        return E_UNEXPECTED;
    // Marked first, so that reads cut short by the flush end the pass without an error report.
    m_State = THREAD_PAUSE;
    // Reader flushing makes outstanding reads fail, so the worker soon reaches CheckRequest and
    // sees the pause request.
    HRESULT hr = m_pReader->BeginFlush();
    if (FAILED(hr))
        return hr;
    hr = static_cast<HRESULT>(CallWorker(THREAD_PAUSE));
    // EndFlush only after the worker has answered, so the reader takes reads again for the next
    // pass.
    m_pReader->EndFlush();
    return hr;
}

HRESULT CStreamPullPin::StopThread()
{
    CAutoLock lock(&m_csAccess);
    // S_FALSE without a worker, so Disconnect and Inactive may call this any number of times.
    if (!ThreadExists())
        return S_FALSE;
    m_State = THREAD_EXIT;
    m_pReader->BeginFlush();
    // Decommitting first wakes a worker waiting for a buffer that only a later step would free.
    m_pAlloc->Decommit();
    // The worker leaves ThreadProc on THREAD_EXIT; Close then waits for the thread and frees its
    // handle.
    CallWorker(THREAD_EXIT);
    m_pReader->EndFlush();
    Close();
    return S_OK;
}

HRESULT CStreamPullPin::Inactive()
{
    StopThread();
    return S_OK;
}

HRESULT CStreamPullPin::Seek(REFERENCE_TIME tStart, REFERENCE_TIME tStop)
{
    CAutoLock lock(&m_csAccess);
    // Only a running pass is interrupted; otherwise the new range is just kept for the next start.
    const bool wasPulling = m_State == THREAD_START && ThreadExists();
    if (wasPulling) {
        m_State = THREAD_PAUSE;
        // These are the derived class's downstream flush calls, wrapped around the reader pause.
        BeginFlush();
        PauseThread();
        EndFlush();
    }
    m_tStart = tStart;
    m_tStop = tStop;
    // StartThread finds the worker alive, so it skips the commit and only starts a new pass over
    // the new range.
    return wasPulling ? StartThread() : S_OK;
}

DWORD CStreamPullPin::ThreadProc()
{
    for (;;) {
        const DWORD request = GetRequest();
        if (request == THREAD_EXIT) {
            Reply(S_OK);
            return 0;
        }
        // Unknown requests are answered E_UNEXPECTED and then handled like a pause.
        Reply(request == THREAD_PAUSE || request == THREAD_START ? S_OK : static_cast<DWORD>(E_UNEXPECTED));
        if (request == THREAD_START)
            Process();
        // No request may stay outstanding at the reader.
        m_pReader->BeginFlush();
        CleanupCancelled();
        m_pReader->EndFlush();
    }
}

void CStreamPullPin::CleanupCancelled()
{
    for (;;) {
        IMediaSample* pSample = nullptr;
        DWORD_PTR user = 0;
        // A zero timeout returns at once; inside the reader flush each cancelled request comes
        // back with its sample, and a null sample means none is left.
        m_pReader->WaitForNext(0, &pSample, &user);
        if (!pSample)
            return;
        pSample->Release();
    }
}

void CStreamPullPin::PassFailed(HRESULT hr)
{
    if (m_State == THREAD_START)
        OnError(hr);
}

void CStreamPullPin::EndPass()
{
    // A pass cut short by a stop or a seek delivers no end of stream.
    if (m_State == THREAD_START)
        EndOfStream();
}

void CStreamPullPin::Process()
{
    // The range is copied once; Seek changes it only after this pass has ended.
    const REFERENCE_TIME tStart = m_tStart;
    const REFERENCE_TIME tStop = m_tStop;
    if (tStop <= tStart) {
        EndPass();
        return;
    }
    ALLOCATOR_PROPERTIES props = {};
    m_pAlloc->GetProperties(&props);
    const LONG align = props.cbAlign > 0 ? props.cbAlign : 1;
    // The start is rounded down and the stop up, so the pass covers whole aligned units around the
    // range.
    const REFERENCE_TIME tAlignedStart = AlignedTime(tStart, align, false);
    REFERENCE_TIME tCurrent = tAlignedStart;
    BOOL bDiscontinuity = TRUE;

    REFERENCE_TIME tDuration = 0;
    if (FAILED(Duration(&tDuration))) {
        EndPass();
        return;
    }
    REFERENCE_TIME tAlignedStop = AlignedTime(tStop < tDuration ? tStop : tDuration, align, true);

    for (;;) {
        if (tCurrent >= tAlignedStop) {
            EndPass();
            return;
        }
        // A pending pause, stop or seek request ends the pass here without end of stream;
        // ThreadProc answers it next.
        if (CheckRequest(nullptr))
            return;
        IMediaSample* pSample = nullptr;
        // Blocks until a buffer is free; a decommit makes it fail, and PassFailed stays silent
        // because StopThread set THREAD_EXIT first.
        HRESULT hr = m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            PassFailed(hr);
            return;
        }
        const LONG size = pSample->GetSize();
        // One whole buffer is asked for, even past the stop.
        REFERENCE_TIME tThisStop = SaturatingAdd(tCurrent, MulDivSaturating(size, UNITS_PER_SECOND, 1));
        pSample->SetTime(&tCurrent, &tThisStop);
        pSample->SetActualDataLength(size);
        if (bDiscontinuity) {
            pSample->SetDiscontinuity(TRUE);
            bDiscontinuity = FALSE;
        }
        hr = m_pReader->SyncReadAligned(pSample);
        if (FAILED(hr)) {
            pSample->Release();
            PassFailed(hr);
            return;
        }
        // A short read (the available end of a growing source, or the end of the file) moves
        // on by the bytes actually read; the rest of the buffer holds nothing of the stream.
        LONG got = pSample->GetActualDataLength();
        // A length out of range from the reader is taken as a full buffer.
        if (got < 0 || got > size)
            got = size;
        const bool shortRead = got < size;
        // Example: 65,536-byte buffers over a 100,000-byte file read from 0: the second read gets
        // 34,464 bytes, is timed 65,536 to 100,000 (x 10,000,000), and the pass ends as a short
        // read.
        tThisStop = SaturatingAdd(tCurrent, MulDivSaturating(got, UNITS_PER_SECOND, 1));
        pSample->SetTime(&tCurrent, &tThisStop);
        tCurrent = tThisStop;
        if (got > 0) {
            hr = DeliverSample(pSample, tAlignedStart, tThisStop);
        } else {
            pSample->Release();
            hr = S_OK;
        }
        // S_FALSE from Receive ends the pass with neither end of stream nor error.
        if (hr != S_OK) {
            if (FAILED(hr))
                PassFailed(hr);
            return;
        }
        // Nothing may follow a short buffer in the ring, so the pass ends at it; a growing
        // source continues with the next pass.
        if (shortRead) {
            EndPass();
            return;
        }
        REFERENCE_TIME tNewDuration = 0;
        if (FAILED(Duration(&tNewDuration))) {
            EndPass();
            return;
        }
        // The length is read again after each buffer, so a growing source moves the stop, though
        // never beyond tStop.
        if (tNewDuration != tDuration) {
            tDuration = tNewDuration;
            tAlignedStop = AlignedTime(tStop < tDuration ? tStop : tDuration, align, true);
        }
    }
}

HRESULT CStreamPullPin::DeliverSample(IMediaSample* pSample, REFERENCE_TIME tAlignedStart, REFERENCE_TIME tThisStop)
{
    if (!pSample)
        return E_POINTER;
    REFERENCE_TIME tSampleStart = 0;
    REFERENCE_TIME tSampleStop = 0;
    if (SUCCEEDED(pSample->GetTime(&tSampleStart, &tSampleStop))) {
        if (tSampleStop > tThisStop)
            tSampleStop = tThisStop;
        // Example: with the aligned start at byte 128, a sample at 128 to 65,664 becomes 0 to
        // 65,536 (x 10,000,000).
        tSampleStart -= tAlignedStart;
        tSampleStop -= tAlignedStart;
        pSample->SetTime(&tSampleStart, &tSampleStop);
    }
    const HRESULT hr = Receive(pSample, tAlignedStart);
    // The worker's reference is dropped here, so a receiver that keeps the sample must add its
    // own.
    pSample->Release();
    return hr;
}

/*
 * Runs one worker thread that serves one request at a time. CallWorker stores the parameter, sets
 * the send event and blocks until the worker's Reply sets the completion event, while the worker
 * loops over GetRequest and Reply. m_AccessLock keeps callers from overlapping.
 */
#include "platform/dshow/worker_thread.h"

// The request event stays set until the worker replies, so CheckRequest can look without
// consuming it.
CAMThread::CAMThread() : m_EventSend(TRUE), m_EventComplete(FALSE), m_dwParam(0), m_dwReturnVal(0), m_hThread(nullptr)
{
}

CAMThread::~CAMThread()
{
    Close();
}

BOOL CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists())
        return FALSE;
    DWORD id = 0;
    m_hThread = CreateThread(nullptr, 0, InitialThreadProc, this, 0, &id);
    return m_hThread != nullptr;
}

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv)
{
    return static_cast<CAMThread*>(pv)->ThreadProc();
}

DWORD CAMThread::CallWorker(DWORD dwParam)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists())
        return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close()
{
    HANDLE h = m_hThread;
    if (!h)
        return;
    // Waits without limit, so it returns only after ThreadProc has returned.
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    m_hThread = nullptr;
}

DWORD CAMThread::GetRequest()
{
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam)
{
    if (!m_EventSend.Check())
        return FALSE;
    if (pParam)
        *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw)
{
    m_dwReturnVal = dw;
    // Reset before the completion is signalled, so the worker's next GetRequest blocks until a new
    // call.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

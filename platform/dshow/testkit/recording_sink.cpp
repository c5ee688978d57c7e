#include "platform/dshow/testkit/recording_sink.h"

#include <algorithm>

namespace {
const GUID CLSID_TestRecordingSink = {0x0c8e6a41, 0x5d2f, 0x4b19, {0xa3, 0x77, 0x12, 0x9e, 0x64, 0xd0, 0x3b, 0x85}};
}

class CRecordingSinkPin : public CBaseInputPin {
public:
    CRecordingSinkPin(CRecordingSink* pSink, HRESULT* phr)
        : CBaseInputPin(TEXT("Recording pin"), pSink, &pSink->m_csFilter, phr, L"In"), m_pSink(pSink)
    {
    }

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }

    STDMETHODIMP Receive(IMediaSample* pSample) override
    {
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK)
            return hr;
        DWORD delay = 0;
        {
            CAutoLock lock(&m_pSink->m_csRecord);
            delay = m_pSink->m_delay;
        }
        if (delay)
            Sleep(delay);
        RecordedSample r = {};
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        const LONG n = pSample->GetActualDataLength();
        if (p && n > 0)
            r.bytes.assign(p, p + n);
        r.timeResult = pSample->GetTime(&r.start, &r.stop);
        r.discontinuity = pSample->IsDiscontinuity() == S_OK;
        r.syncPoint = pSample->IsSyncPoint() == S_OK;
        CAutoLock lock(&m_pSink->m_csRecord);
        m_pSink->m_samples.push_back(std::move(r));
        if (m_pSink->m_hold) {
            pSample->AddRef();
            m_pSink->m_held.push_back(pSample);
        }
        m_pSink->m_evChanged.Set();
        return S_OK;
    }

    STDMETHODIMP EndOfStream() override
    {
        CAutoLock lock(&m_pSink->m_csRecord);
        m_pSink->m_eos++;
        m_pSink->m_evChanged.Set();
        return S_OK;
    }

    STDMETHODIMP BeginFlush() override
    {
        CBaseInputPin::BeginFlush();
        CAutoLock lock(&m_pSink->m_csRecord);
        m_pSink->m_beginFlush++;
        return S_OK;
    }

    STDMETHODIMP EndFlush() override
    {
        CBaseInputPin::EndFlush();
        CAutoLock lock(&m_pSink->m_csRecord);
        m_pSink->m_endFlush++;
        return S_OK;
    }

    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override
    {
        const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
        if (FAILED(hr))
            return hr;
        CAutoLock lock(&m_pSink->m_csRecord);
        m_pSink->m_segments.push_back(RecordedSegment{tStart, tStop, dRate});
        return S_OK;
    }

private:
    CRecordingSink* m_pSink;
};

CRecordingSink::CRecordingSink()
    : CBaseFilter(TEXT("Recording sink"), nullptr, &m_csFilter, CLSID_TestRecordingSink), m_hold(false), m_delay(0), m_eos(0),
      m_beginFlush(0), m_endFlush(0), m_pPin(nullptr)
{
    HRESULT hr = S_OK;
    m_pPin = new CRecordingSinkPin(this, &hr);
}

CRecordingSink::~CRecordingSink()
{
    ReleaseHeld();
    delete m_pPin;
}

CBasePin* CRecordingSink::GetPin(int n)
{
    return n == 0 ? m_pPin : nullptr;
}

IPin* CRecordingSink::InputPin()
{
    return m_pPin;
}

void CRecordingSink::SetHoldSamples(bool hold)
{
    CAutoLock lock(&m_csRecord);
    m_hold = hold;
}

void CRecordingSink::ReleaseHeld(size_t keep)
{
    std::vector<IMediaSample*> held;
    {
        CAutoLock lock(&m_csRecord);
        held.swap(m_held);
        const size_t kept = std::min(keep, held.size());
        m_held.assign(held.end() - static_cast<long>(kept), held.end());
        held.resize(held.size() - kept);
    }
    for (IMediaSample* p : held)
        p->Release();
}

void CRecordingSink::SetReceiveDelay(DWORD ms)
{
    CAutoLock lock(&m_csRecord);
    m_delay = ms;
}

void CRecordingSink::ClearRecord()
{
    CAutoLock lock(&m_csRecord);
    m_samples.clear();
    m_segments.clear();
    m_eos = 0;
}

std::vector<RecordedSample> CRecordingSink::Samples()
{
    CAutoLock lock(&m_csRecord);
    return m_samples;
}

std::vector<RecordedSegment> CRecordingSink::Segments()
{
    CAutoLock lock(&m_csRecord);
    return m_segments;
}

int CRecordingSink::EndOfStreamCount()
{
    CAutoLock lock(&m_csRecord);
    return m_eos;
}

int CRecordingSink::BeginFlushCount()
{
    CAutoLock lock(&m_csRecord);
    return m_beginFlush;
}

int CRecordingSink::EndFlushCount()
{
    CAutoLock lock(&m_csRecord);
    return m_endFlush;
}

BOOL CRecordingSink::WaitForSamples(size_t count, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        {
            CAutoLock lock(&m_csRecord);
            if (m_samples.size() >= count)
                return TRUE;
        }
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs)
            return FALSE;
        m_evChanged.Wait(timeoutMs - spent);
    }
}

BOOL CRecordingSink::WaitForEndOfStream(DWORD timeoutMs, int count)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (EndOfStreamCount() >= count)
            return TRUE;
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs)
            return FALSE;
        m_evChanged.Wait(timeoutMs - spent);
    }
}

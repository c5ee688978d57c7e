/*
 * Implements the recording sink. Its input pin copies each arriving sample's bytes, times and
 * flags into a RecordedSample and logs segments, ends of stream and flushes, all under the
 * filter's m_csRecord. Each sample and segment record carries the number of finished flushes, so a
 * test can tell which side of a flush it came from. Receive and EndOfStream signal m_evChanged,
 * and WaitForSamples and WaitForEndOfStream wait on it between checks of the counts.
 * CSeekingPassThrough is handed out only when pass-through is on, and forwards each seeking call
 * to whatever pin is connected upstream at that moment.
 */
#include "platform/dshow/testkit/recording_sink.h"

#include <algorithm>

namespace {
const GUID CLSID_TestRecordingSink = {0x0c8e6a41, 0x5d2f, 0x4b19, {0xa3, 0x77, 0x12, 0x9e, 0x64, 0xd0, 0x3b, 0x85}};
}

// Input pin that accepts any type and reports into the owning sink's fields, which it reaches as a
// friend.
class CRecordingSinkPin : public CBaseInputPin {
public:
    CRecordingSinkPin(CRecordingSink* pSink, HRESULT* phr)
        : CBaseInputPin(TEXT("Recording pin"), pSink, &pSink->m_csFilter, phr, L"In"), m_pSink(pSink)
    {
    }

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }

    STDMETHODIMP Receive(IMediaSample* pSample) override
    {
        // Anything but S_OK from the base class's checks goes back to the sender, and nothing is
        // recorded.
        HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK)
            return hr;
        DWORD delay = 0;
        {
            CAutoLock lock(&m_pSink->m_csRecord);
            delay = m_pSink->m_delay;
        }
        // The delay is read under the lock but slept outside it, so tests can read the record
        // while a slow Receive is under way.
        if (delay)
            Sleep(delay);
        RecordedSample r = {};
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        const LONG n = pSample->GetActualDataLength();
        // A sample with no buffer or no data records no bytes.
        if (p && n > 0)
            r.bytes.assign(p, p + n);
        // The call's result is kept alongside the times, so a test can check whether the sample
        // had times at all.
        r.timeResult = pSample->GetTime(&r.start, &r.stop);
        r.discontinuity = pSample->IsDiscontinuity() == S_OK;
        r.syncPoint = pSample->IsSyncPoint() == S_OK;
        CAutoLock lock(&m_pSink->m_csRecord);
        // Ends of flush so far: a sample recorded with 1 arrived after the first flush ended.
        r.flushes = m_pSink->m_endFlush;
        m_pSink->m_samples.push_back(std::move(r));
        // Held samples keep their allocator buffer busy until ReleaseHeld.
        if (m_pSink->m_hold) {
            pSample->AddRef();
            m_pSink->m_held.push_back(pSample);
        }
        // Wakes any WaitForSamples or WaitForEndOfStream to check again.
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
        // The base class's result is ignored; the flush is counted either way.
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
        // A segment the base class refuses, such as one with a rate of zero, isn't recorded.
        const HRESULT hr = CBaseInputPin::NewSegment(tStart, tStop, dRate);
        if (FAILED(hr))
            return hr;
        CAutoLock lock(&m_pSink->m_csRecord);
        // Stamped with the count of finished flushes, as samples are.
        m_pSink->m_segments.push_back(RecordedSegment{tStart, tStop, dRate, m_pSink->m_endFlush});
        return S_OK;
    }

private:
    CRecordingSink* m_pSink;
};

// IMediaSeeking of a renderer: every call goes to the pin the sink's input is connected to.
class CSeekingPassThrough : public IMediaSeeking {
public:
    explicit CSeekingPassThrough(CRecordingSink* pSink) : m_pSink(pSink) {}

    // Reference counting and QueryInterface go to the filter's owner, so this object lives and
    // dies with the filter and never frees itself.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pSink->GetOwner()->QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pSink->GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pSink->GetOwner()->Release(); }

    STDMETHODIMP GetCapabilities(DWORD* p) override { return Pass([&](IMediaSeeking* s) { return s->GetCapabilities(p); }); }
    STDMETHODIMP CheckCapabilities(DWORD* p) override { return Pass([&](IMediaSeeking* s) { return s->CheckCapabilities(p); }); }
    STDMETHODIMP IsFormatSupported(const GUID* p) override { return Pass([&](IMediaSeeking* s) { return s->IsFormatSupported(p); }); }
    STDMETHODIMP QueryPreferredFormat(GUID* p) override { return Pass([&](IMediaSeeking* s) { return s->QueryPreferredFormat(p); }); }
    STDMETHODIMP GetTimeFormat(GUID* p) override { return Pass([&](IMediaSeeking* s) { return s->GetTimeFormat(p); }); }
    STDMETHODIMP IsUsingTimeFormat(const GUID* p) override { return Pass([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(p); }); }
    STDMETHODIMP SetTimeFormat(const GUID* p) override { return Pass([&](IMediaSeeking* s) { return s->SetTimeFormat(p); }); }
    STDMETHODIMP GetDuration(LONGLONG* p) override { return Pass([&](IMediaSeeking* s) { return s->GetDuration(p); }); }
    STDMETHODIMP GetStopPosition(LONGLONG* p) override { return Pass([&](IMediaSeeking* s) { return s->GetStopPosition(p); }); }
    STDMETHODIMP GetCurrentPosition(LONGLONG* p) override { return Pass([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); }); }
    STDMETHODIMP ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG src, const GUID* sf) override
    {
        return Pass([&](IMediaSeeking* s) { return s->ConvertTimeFormat(t, tf, src, sf); });
    }
    STDMETHODIMP SetPositions(LONGLONG* c, DWORD cf, LONGLONG* st, DWORD sf) override
    {
        return Pass([&](IMediaSeeking* s) { return s->SetPositions(c, cf, st, sf); });
    }
    STDMETHODIMP GetPositions(LONGLONG* c, LONGLONG* st) override { return Pass([&](IMediaSeeking* s) { return s->GetPositions(c, st); }); }
    STDMETHODIMP GetAvailable(LONGLONG* e, LONGLONG* l) override { return Pass([&](IMediaSeeking* s) { return s->GetAvailable(e, l); }); }
    STDMETHODIMP SetRate(double r) override { return Pass([&](IMediaSeeking* s) { return s->SetRate(r); }); }
    STDMETHODIMP GetRate(double* r) override { return Pass([&](IMediaSeeking* s) { return s->GetRate(r); }); }
    STDMETHODIMP GetPreroll(LONGLONG* p) override { return Pass([&](IMediaSeeking* s) { return s->GetPreroll(p); }); }

private:
    template <class Call> HRESULT Pass(Call call)
    {
        // The connected pin is looked up on every call. When nothing is connected, or upstream has
        // no IMediaSeeking, every call answers E_NOTIMPL.
        IPin* pUpstream = static_cast<CBasePin*>(m_pSink->InputPin())->GetConnected();
        IMediaSeeking* pSeeking = nullptr;
        if (!pUpstream || FAILED(pUpstream->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&pSeeking))))
            return E_NOTIMPL;
        const HRESULT hr = call(pSeeking);
        // The upstream interface is held only for this one call.
        pSeeking->Release();
        return hr;
    }

    CRecordingSink* m_pSink;
};

CRecordingSink::CRecordingSink()
    : CBaseFilter(TEXT("Recording sink"), nullptr, &m_csFilter, CLSID_TestRecordingSink), m_hold(false), m_delay(0), m_eos(0),
      m_beginFlush(0), m_endFlush(0), m_pPin(nullptr), m_pSeeking(nullptr), m_passThrough(false)
{
    HRESULT hr = S_OK;
    // Both helpers are owned by the filter and deleted in its destructor.
    m_pPin = new CRecordingSinkPin(this, &hr);
    m_pSeeking = new CSeekingPassThrough(this);
}

CRecordingSink::~CRecordingSink()
{
    // Held samples are released before the pin and helper are deleted.
    ReleaseHeld();
    delete m_pSeeking;
    delete m_pPin;
}

STDMETHODIMP CRecordingSink::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // Until SetSeekingPassThrough(true), IMediaSeeking is left to the base class.
    if (riid == IID_IMediaSeeking && m_passThrough)
        return GetInterface(static_cast<IMediaSeeking*>(m_pSeeking), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

void CRecordingSink::SetSeekingPassThrough(bool on)
{
    // Not locked; NonDelegatingQueryInterface reads it at each query, so it affects only later
    // queries.
    m_passThrough = on;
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
        // The list is taken out under the lock and released outside it. With 5 held and keep 2,
        // the last 2 go back into m_held and the first 3 are released; a keep beyond the count
        // keeps all of them.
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
    // Swapping with empty vectors frees their capacity, which clear() would keep. Flush counts and
    // held samples are left as they are.
    std::vector<RecordedSample>().swap(m_samples);
    std::vector<RecordedSegment>().swap(m_segments);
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
    // Unsigned subtraction of tick counts stays right across the counter's wrap.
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
        // Waits at most the time left: with a 5000 ms limit and 1200 ms gone, up to 3800 ms. A
        // wake-up only leads to another check.
        m_evChanged.Wait(timeoutMs - spent);
    }
}

BOOL CRecordingSink::WaitForEndOfStream(DWORD timeoutMs, int count)
{
    const DWORD start = GetTickCount();
    for (;;) {
        // Uses the locked accessor, so each check reads the count under m_csRecord.
        if (EndOfStreamCount() >= count)
            return TRUE;
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs)
            return FALSE;
        m_evChanged.Wait(timeoutMs - spent);
    }
}

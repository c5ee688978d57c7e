// A sink filter for tests: one input pin that accepts every media type and records what
// arrives (bytes, times, flags, segments, end of stream, flushes). It can keep the samples it
// receives, holding them as a slow renderer would, and take its time over each.
#pragma once

#include <vector>

#include "platform/dshow/dshow_base.h"

struct RecordedSample {
    std::vector<BYTE> bytes;
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    HRESULT timeResult;
    bool discontinuity;
    bool syncPoint;
    int flushes; // ends of flush before the sample arrived
};

struct RecordedSegment {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
    int flushes;
};

class CRecordingSinkPin;
class CSeekingPassThrough;

class CRecordingSink : public CBaseFilter {
public:
    CRecordingSink();
    ~CRecordingSink() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* InputPin();
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Answer IMediaSeeking by passing every call to the upstream pin, as a renderer does, so the
    // filter graph's seeking reaches the filter upstream.
    void SetSeekingPassThrough(bool on);

    // Keep a reference on every received sample until ReleaseHeld.
    void SetHoldSamples(bool hold);
    // Releases the held samples but the last keep ones.
    void ReleaseHeld(size_t keep = 0);
    // Each sample takes this long to receive, as with a slow renderer.
    void SetReceiveDelay(DWORD ms);
    // Forgets what was recorded so far and gives its memory back, so that a test that counts the
    // heap after clearing sees none of it (held samples stay held).
    void ClearRecord();
    std::vector<RecordedSample> Samples();
    std::vector<RecordedSegment> Segments();
    int EndOfStreamCount();
    int BeginFlushCount();
    int EndFlushCount();
    // Waits until at least count samples arrived; FALSE on time-out.
    BOOL WaitForSamples(size_t count, DWORD timeoutMs);
    // Waits until at least count ends of stream arrived; FALSE on time-out.
    BOOL WaitForEndOfStream(DWORD timeoutMs, int count = 1);

private:
    friend class CRecordingSinkPin;
    CCritSec m_csFilter;
    CCritSec m_csRecord;
    CAMEvent m_evChanged;
    std::vector<RecordedSample> m_samples;
    std::vector<RecordedSegment> m_segments;
    std::vector<IMediaSample*> m_held;
    bool m_hold;
    DWORD m_delay;
    int m_eos;
    int m_beginFlush;
    int m_endFlush;
    CRecordingSinkPin* m_pPin;
    CSeekingPassThrough* m_pSeeking;
    bool m_passThrough;
};

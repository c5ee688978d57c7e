// The splitter's input pin: it connects to an upstream IAsyncReader, pulls the source into the
// ring allocator on its worker thread and hands each filled buffer to the filter. It refuses
// IMemInputPin: nothing is ever pushed to it.
#pragma once

#include "mpegsplit/filter/filter_faces.h"
#include "mpegsplit/filter/pull_reader.h"
#include "mpegsplit/filter/ring_allocator.h"

class CSplitterFilter;

class CSplitterInputPin : public CBaseInputPin, public ISourceRange {
public:
    CSplitterInputPin(CSplitterFilter* pFilter, HRESULT* phr);
    ~CSplitterInputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP EndOfStream() override;

    // One pulled sample, on the worker thread.
    using CBaseInputPin::Receive;
    HRESULT Receive(IMediaSample* pSample, REFERENCE_TIME tAlignedStart);
    // The one place a failure of the pull is reported to the graph.
    void OnError(HRESULT hr);
    HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps);

    // ISourceRange: positions are byte offsets x 10,000,000.
    HRESULT SetRange(LONGLONG start, LONGLONG stop) override { return SeekSource(start, stop); }
    LONGLONG GetTotalLength() override;
    LONGLONG GetAvailableLength() override;
    HRESULT SeekSource(REFERENCE_TIME tStart, REFERENCE_TIME tStop);

    CRingAllocator* GetRing() const { return m_pRing; }
    IAsyncReader* GetReader() const { return m_puller.Reader(); }
    IMemAllocator* GetPullAllocator() const { return m_puller.Allocator(); }

private:
    // The pull worker, whose steps lead back to the pin.
    class CPuller : public CStreamPullPin {
    public:
        explicit CPuller(CSplitterInputPin* pPin) : m_pPin(pPin) {}

    protected:
        HRESULT DecideAllocator(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
        {
            return m_pPin->DecideAllocator(pAlloc, pProps);
        }
        HRESULT Receive(IMediaSample* pSample, REFERENCE_TIME tAlignedStart) override
        {
            return m_pPin->Receive(pSample, tAlignedStart);
        }
        HRESULT EndOfStream() override { return m_pPin->EndOfStream(); }
        void OnError(HRESULT hr) override { m_pPin->OnError(hr); }
        HRESULT BeginFlush() override { return m_pPin->BeginFlush(); }
        HRESULT EndFlush() override { return m_pPin->EndFlush(); }

    private:
        CSplitterInputPin* m_pPin;
        friend class CSplitterInputPin;
    };

    // Asks the reader for both of its lengths.
    HRESULT Lengths(LONGLONG* pTotal, LONGLONG* pAvailable);
    // Hands the upstream reader the allocator it must use and checks that it took it.
    HRESULT RequestRing(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest);

    CSplitterFilter* m_pSplitter;
    CRingAllocator* m_pRing;
    CPuller m_puller;
};

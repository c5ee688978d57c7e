// The output pin of one elementary stream. The parser hands it payloads that lie in the input
// ring; the pin passes them through the stream's handler and delivers them downstream without
// copying, as samples that point into the ring, queued on a thread of their own.
//
// Payloads, configuration and handler resets arrive on the pull thread (under the filter's
// streaming lock); activation, flushes and the end of stream on graph threads, ordered against
// the pull thread by the filter's state changes. The video handler guards its own state.
#pragma once

#include <vector>

#include "mpegsplit/filter/filter_faces.h"
#include "mpegsplit/core/stream_handlers.h"

class CSplitterFilter;
class CPassThroughAllocator;
class COutputQueue;

// Settings of the pin's output queue: always a thread of its own, batches of 50 samples.
constexpr LONG OUTPUT_QUEUE_BATCH = 50;
constexpr LONG OUTPUT_QUEUE_LIST = 512;
// The pass-through allocator's bookkeeping: these buffers never back any memory.
constexpr LONG PASS_THROUGH_BUFFERS = 200;
constexpr LONG PASS_THROUGH_BUFFER_SIZE = 0xA0000;
// The least merit of a filter the pin's own rendering creates.
constexpr DWORD OUTPUT_RENDER_MERIT = 0x200001;

class CSplitterOutputPin : public CSplitterOutputPinBase, private IHandlerOutput {
public:
    CSplitterOutputPin(CSplitterFilter* pFilter, HRESULT* phr, LPCWSTR pName, int program, BYTE streamId);
    ~CSplitterOutputPin() override;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT InitAllocator(IMemAllocator** ppAlloc) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;

    // The filter's calls.
    IStreamOutput* OutputFace() override { return &m_face; }
    void ConfigureHandler(const StreamSnapshot& snapshot) override;
    BOOL IsFrameReady() override;
    void SetSegment(REFERENCE_TIME start, REFERENCE_TIME stop) override;
    void ResetHandler() override;
    void SendQueued() override;

    HRESULT AddMediaType(const CMediaType* pmt);
    HRESULT DeliverPayload(const BYTE* pData, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                           double rate);
    // Connects the pin downstream on its own: 0 connected, 1 nothing connected, or a failure.
    HRESULT Render(IFilterGraph* pGraph, IGraphBuilder* pBuilder);

    BOOL IsVideo() const { return m_bVideo; }

private:
    // The pin's face for the parser.
    class COutputFace : public IStreamOutput {
    public:
        explicit COutputFace(CSplitterOutputPin* pPin) : m_pPin(pPin) {}
        HRESULT Deliver(const BYTE* pData, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                        double rate) override
        {
            return m_pPin->DeliverPayload(pData, length, time, timeValid ? TRUE : FALSE, discontinuity ? TRUE : FALSE,
                                          rate);
        }
        HRESULT AddMediaType(const CMediaType* pmt) override { return m_pPin->AddMediaType(pmt); }
        HRESULT GetConnectionMediaType(AM_MEDIA_TYPE* pmt) override { return m_pPin->ConnectionMediaType(pmt); }

    private:
        CSplitterOutputPin* m_pPin;
    };

    HRESULT DeliverVideo(const BYTE* pData, LONG length, REFERENCE_TIME time);
    HRESULT PassToHandler(const BYTE* pData, LONG length, REFERENCE_TIME time);
    HRESULT Deliver(const BYTE* pData, LONG length, const REFERENCE_TIME* pTime);
    HRESULT DeliverTimed(IMediaSample* pSample, REFERENCE_TIME time);
    HRESULT DeliverDiscontinuity(IMediaSample* pSample);
    // A piece of a PES packet for a pin connected for whole packets: S_FALSE when the piece is a
    // whole packet lying in the ring, to be delivered as it lies.
    HRESULT DeliverPesPiece(const BYTE* pData, LONG length, REFERENCE_TIME time);
    HRESULT DeliverAssembledPes();
    void DropAssembledPes();
    CStreamHandler* CreateHandler();
    // The audio resynchronisation mode and format block of the first audio type offered.
    HRESULT LearnAudioFormat(CAudioResyncHandler* pHandler);
    CVideoStreamHandler* VideoHandler() const { return m_bVideo ? static_cast<CVideoStreamHandler*>(m_pHandler) : nullptr; }
    HRESULT TryFilter(IBaseFilter* pFilter, IGraphBuilder* pBuilder);

    // IHandlerOutput
    HRESULT DeliverBytes(const BYTE* data, LONG count, REFERENCE_TIME time) override;
    void* HoldBytes(const BYTE* data, LONG count) override;
    void DeliverHeld(void* token, REFERENCE_TIME time) override;
    void ReleaseHeld(void* token) override;

    COutputFace m_face;
    CSplitterFilter* m_pSplitter;
    BOOL m_bVideo;
    BOOL m_bDiscontinuityPending;
    REFERENCE_TIME m_tSegmentStart;
    REFERENCE_TIME m_tSegmentStop;
    // MAX_TIME until the video handler's first picture time has been reported to the engine.
    REFERENCE_TIME m_tFirstTimeGuard;
    double m_dRate;
    CStreamHandler* m_pHandler;
    COutputQueue* m_pQueue;
    std::vector<CMediaType*> m_mediaTypes;
    // The allocator the connection decided on (the base keeps the counted reference).
    CPassThroughAllocator* m_pPassThrough;
    // The PES packet being put together from a transport stream's pieces (pull thread, or a
    // thread that stopped it), and the time of its first timed piece.
    std::vector<BYTE> m_pes;
    bool m_bPesOpen;
    REFERENCE_TIME m_tPes;
    // A flush went downstream and has not been ended there (graph threads, under the filter lock).
    bool m_bFlushingDownstream;
};

// A PES packet put together from a transport stream is delivered as it stands once it grows
// past this, so a stream that never starts a new packet cannot exhaust memory.
constexpr size_t PES_ASSEMBLY_LIMIT = 4 * 1024 * 1024;

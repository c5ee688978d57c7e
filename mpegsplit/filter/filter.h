// The splitter filter: a pull-model filter that owns its input pin, the output pins the parser
// creates on demand, the parser and the engine, joins the pulled ring buffers to the parser and
// keeps the user settings.
#pragma once

#include <vector>

#include "mpegsplit/filter/event_sinks.h"
#include "mpegsplit/filter/filter_faces.h"
#include "mpegsplit/filter/interfaces.h"
#include "mpegsplit/filter/splitter_engine.h"
#include "mpegsplit/filter/splitter_info.h"

class CSplitterInputPin;
class CRingAllocator;

class CSplitterFilter : public CBaseFilter,
                        public ISplitterSettings,
                        public ISpecifyPropertyPages,
                        public CSplitterInfo,
                        public ISplitterEvents,
                        public IStreamSink {
public:
    CSplitterFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr);
    ~CSplitterFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaFilter / IBaseFilter
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // ISplitterSettings
    STDMETHODIMP SetSubpictureOutput(BOOL enabled) override;
    STDMETHODIMP GetSubpictureOutput(BOOL* pEnabled) override;
    STDMETHODIMP SetDuration(LONGLONG duration) override;
    STDMETHODIMP SetOption(DWORD option) override;
    STDMETHODIMP GetOption(DWORD* pOption) override;
    STDMETHODIMP SetPauseHold(BOOL hold) override;
    STDMETHODIMP SetFilterSeeking(BOOL enabled) override;
    STDMETHODIMP GetFilterSeeking(BOOL* pEnabled) override;

    // ISplitterEvents
    STDMETHODIMP Advise(ISplitterEventSink* pSink) override;
    STDMETHODIMP Unadvise(ISplitterEventSink* pSink) override;

    // IStreamSink
    HRESULT CreateOutputPin(LPCWSTR pName, IStreamOutput** ppOutput, int program, BYTE streamId) override;

    // Steps the input pin leads into.
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT EndOfStream();
    virtual HRESULT Receive(IMediaSample* pSample, REFERENCE_TIME tAlignedStart);
    virtual HRESULT CompleteConnect(IPin* pPin);
    virtual HRESULT CheckInputType(const CMediaType* pmt) = 0;
    virtual CStreamParser* CreateParser(IStreamSink* pSink, const CMediaType* pmt) = 0;
    virtual HRESULT BreakConnect();
    // Connects the engine to the source the parser analysed.
    virtual HRESULT ConnectEngine(IAsyncReader* pReader);

    CSplitterInputPin* GetInputPin() const { return m_pInput; }
    CRingAllocator* GetInputAllocator() const;
    BOOL AddOutputPin(CSplitterOutputPinBase* pPin);
    void RemoveOutputPins();
    void ResetStreamHandlers();
    BOOL UpdateStreamInfo(BOOL discontinuity);
    void FlushInput();
    void AttachSourceRange();

    CCritSec* FilterLock() { return &m_csFilter; }
    CCritSec* StreamingLock() { return &m_csStreaming; }
    CSplitterEngine* Engine() const { return m_pEngine; }
    CStreamParser* Parser() const { return m_pParser; }
    // Where the engine raises the filter's events.
    CEventSinkList& EventSinks() { return m_eventSinks; }

protected:
    // Makes the output pin of a new stream.
    virtual CSplitterOutputPinBase* NewOutputPin(LPCWSTR pName, int program, BYTE streamId, HRESULT* phr);

    // The filter lock for Pause and Run. Playback starting from a stop seeks under it; the
    // streams that seek placed are announced on this thread once the lock is left (after the
    // outermost, when Run pauses first). Other threads' seeks are theirs to announce.
    class CStateChangeLock {
    public:
        explicit CStateChangeLock(CSplitterFilter* pFilter);
        ~CStateChangeLock();
        CStateChangeLock(const CStateChangeLock&) = delete;
        CStateChangeLock& operator=(const CStateChangeLock&) = delete;

    private:
        CSplitterFilter* m_pFilter;
    };

    // Runs op on every output pin under the pin-list lock.
    template <typename Op> void ForEachOutput(Op op);
    // Releases the ring's pause hold.
    void ReleaseRing();

    CSplitterInputPin* m_pInput;
    std::vector<CSplitterOutputPinBase*> m_outputs;

    // Locks, in the order they are taken:
    //   m_eventSinks' broadcast lock, before all others: sinks are called under it and may
    //                  take any lock here (a sink may stop the graph), so the engine fires its
    //                  events holding none of them, and Pause and Run leave the filter lock
    //                  before they announce the streams of the seek that starts playback. The
    //                  list's own entry lock is a leaf.
    //   m_csFilter     the filter lock: state changes, connection, the output-pin list; shared
    //                  with the pins, the engine and its seeking objects. First of the rest;
    //                  the engine's seek and state locks come after it and the streaming lock.
    //   m_csStreaming  held around every received sample, the end of stream and the end of a
    //                  flush; taken after the filter lock, never before it. Stop takes it only
    //                  once the pull worker has ended.
    //   m_csPinList    guards the output-pin list for enumeration; after the filter lock.
    //   m_csHold       leaf: the pause hold and every decision to block or release the ring.
    // The pull worker's access lock comes after the filter lock; the ring allocator's lock,
    // the information lock and each pin's block lock are leaves. Nothing on the pull worker's
    // path takes the filter lock, so Stop can hold it while it waits for the worker to end.
    CCritSec m_csFilter;
    CCritSec m_csStreaming;
    CCritSec m_csPinList;
    CCritSec m_csHold;

    CStreamParser* m_pParser;
    BOOL m_bPauseHold;
    CSplitterEngine* m_pEngine;
    HANDLE m_hStopEvent;
    IGraphConfig* m_pGraphConfig;
    DWORD m_option;
    BOOL m_bFilterSeeking;
    CEventSinkList m_eventSinks;
};

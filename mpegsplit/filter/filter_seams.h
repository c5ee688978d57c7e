// The stand-in for the part of the splitter that is built later: the engine that measures,
// seeks and keeps the program tables. It keeps the face the filter and the pins call and does
// the least that keeps a graph working; this is the seam where the real engine goes.
#pragma once

#include "mpegsplit/filter/filter_faces.h"
#include "mpegsplit/filter/interfaces.h"
#include "mpegsplit/filter/splitter_info.h"
#include "mpegsplit/core/stream_clock_engine.h"

class CSplitterFilter;

// The source's total length equalled its available length when the engine connected.
constexpr DWORD ENGINE_FLAG_COMPLETE_SOURCE = 0x1;
// The container carries time stamps to seek by (it is not a bare video stream).
constexpr DWORD ENGINE_FLAG_TIME_STAMPS = 0x10;

// SEAM: the splitter engine. It remembers the source's lengths, the last seek request and the
// run state, and keeps the stream clocks the parser times its payloads with; it offers no
// seeking object and reports no bit rate yet. Its seeking mode is chosen at connection and
// changed through its ISplitterSeekMode face, whose IUnknown is the filter's.
class CSplitterEngine : public ISplitterSeekMode {
public:
    CSplitterEngine(CSplitterFilter* pFilter, HRESULT* phr, CCritSec* pLock, const DWORD* pOption);
    virtual ~CSplitterEngine();
    CSplitterEngine(const CSplitterEngine&) = delete;
    CSplitterEngine& operator=(const CSplitterEngine&) = delete;

    void AttachSourceRange(ISourceRange* pRange) { m_pRange = pRange; }
    void SetParser(CStreamParser* pParser) { m_pParser = pParser; }
    HRESULT ConnectSource(IAsyncReader* pReader, CStreamParser* pParser);
    // Playback starting from the stopped state starts every stream clock over.
    void SetRunState(int state);
    void SetReceivePosition(const BYTE* pReadPointer, LONG pending, LONGLONG sampleStart);
    HRESULT GetStreamSnapshot(int program, BYTE streamId, StreamSnapshot* pSnapshot);
    void StopStreams() { m_clocks.StopStreams(); }
    // Tells the stream's clock the time its first picture after a seek was given; 0 when the
    // stream has no clock.
    int MapStreamTime(int program, BYTE streamId, REFERENCE_TIME time);
    HRESULT SetDuration(LONGLONG duration);
    // What the parser times its payloads with.
    IParserEngine* ParserFace() { return &m_clocks; }
    void Reset();
    // Answers the engine's own interfaces: ISplitterSeekMode.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv);

    // IUnknown of the faces: the filter's.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // ISplitterSeekMode
    STDMETHODIMP IsSeekModeSupported(int mode) override;
    STDMETHODIMP SetSeekMode(int mode) override;
    STDMETHODIMP GetSeekMode(int* pMode) override;
    STDMETHODIMP SetDefaultSeekMode(int mode) override;
    STDMETHODIMP GetDefaultSeekMode(int* pMode) override;
    // The engine's default seeking object, or NULL.
    IMediaSeeking* DefaultSeeking() { return nullptr; }

    REFERENCE_TIME SeekStart() const { return m_seekStart; }
    REFERENCE_TIME SeekStop() const { return m_seekStop; }
    LONGLONG BitRate() const { return m_bitRate; }
    DWORD Flags() const { return m_flags; }
    DWORD Option() const { return m_option; }
    int RunState() const { return m_runState; }
    LONGLONG ReceivePosition() const { return m_receivePosition; }

private:
    // Mode 2 for a complete source with time stamps unless the option asks for the byte rate,
    // and then the stored default; otherwise mode 1.
    void ChooseSeekMode();

    CSplitterFilter* m_pFilter;
    CCritSec* m_pLock;
    int m_seekMode;
    ISourceRange* m_pRange;
    CStreamParser* m_pParser;
    DWORD m_option;
    DWORD m_flags;
    LONGLONG m_bitRate;
    LONGLONG m_duration;
    REFERENCE_TIME m_seekStart;
    REFERENCE_TIME m_seekStop;
    LONGLONG m_receivePosition;
    volatile int m_runState;
    CStreamClockEngine m_clocks;
};

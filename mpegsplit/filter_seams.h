// Stand-ins for the parts of the splitter that are built later: the engine that measures,
// seeks and keeps the program tables, and the MPEG parser. Each keeps the face the filter calls
// and does the least that keeps a graph working; these are the seams where the real parts go.
#pragma once

#include "mpegsplit/filter_faces.h"
#include "mpegsplit/splitter_info.h"

class CSplitterFilter;

// The source's total length equalled its available length when the engine connected.
constexpr DWORD ENGINE_FLAG_COMPLETE_SOURCE = 0x1;

// SEAM: the splitter engine. It remembers the source's lengths, the last seek request and the
// run state; it offers no seeking object and reports no bit rate yet.
class CSplitterEngine {
public:
    CSplitterEngine(CSplitterFilter* pFilter, HRESULT* phr, CCritSec* pLock, const DWORD* pOption);
    virtual ~CSplitterEngine();
    CSplitterEngine(const CSplitterEngine&) = delete;
    CSplitterEngine& operator=(const CSplitterEngine&) = delete;

    void AttachSourceRange(ISourceRange* pRange) { m_pRange = pRange; }
    void SetParser(CStreamParser* pParser) { m_pParser = pParser; }
    HRESULT ConnectSource(IAsyncReader* pReader, CStreamParser* pParser);
    void SetRunState(int state) { m_runState = state; }
    void SetReceivePosition(const BYTE* pReadPointer, LONG pending, LONGLONG sampleStart);
    HRESULT GetStreamSnapshot(int program, BYTE streamId, StreamSnapshot* pSnapshot);
    void StopStreams() {}
    HRESULT SetDuration(LONGLONG duration);
    void Reset();
    // Answers the engine's own interfaces; none yet.
    HRESULT QueryInterface(REFIID riid, void** ppv);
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
};

// SEAM: the MPEG parser. It recognises the container by its first bytes (transport packets of
// 188 or 204 bytes, a program-stream pack header, a video sequence header) and consumes every
// byte it is given without creating streams.
class CProbeParser : public CStreamParser {
public:
    explicit CProbeParser(CSplitterInfo* pInfo);

    HRESULT AnalyseStream(CSourceReader* pReader) override;
    void GetBufferRequirements(LONG* pBufferSize, LONG* pBufferCount) override;
    void Restart() override {}
    HRESULT ProcessBuffer(const BYTE* pData, LONG length, LONG* pConsumed, BOOL discontinuity, LONG carry,
                          LONGLONG position) override;
    BOOL GetSubpictureOutput() override { return m_subpictures; }
    void SetSubpictureOutput(BOOL enabled) override { m_subpictures = enabled ? TRUE : FALSE; }

private:
    CSplitterInfo* m_pInfo;
    BOOL m_subpictures;
};

// The container a run of first bytes starts with; SOURCE_NONE when none is recognised.
SourceKind ProbeContainer(const BYTE* pData, LONG length);

// The splitter engine: the filter's timing and seeking core. When the input connects it probes
// the source with the scan-and-seek framework, scans the start for every video stream's first
// stamp and rates and the end for its last stamps, and chooses how to seek (by byte rate, by
// time stamps, or by an outside index). It keeps the program table, one clock per stream that
// times the parser's payloads, and the seeking objects the pins and the filter hand out; a seek
// becomes a byte range for the input pin.
//
// Locks, in the order they are taken: the event sinks' broadcast lock, the filter lock, the
// streaming lock, the seek lock, the state lock. A seek announces the streams it placed on the
// thread that asked for it, under the broadcast lock holding none of the others, since the sinks'
// callbacks may take any of them; playback starting from a stop seeks under the filter lock, so the
// filter holds that seek's streams back and its thread announces them once it has left the lock. A
// seek carries its own streams to its announcement, so no thread announces another's and none is
// lost to another seek. The filter lock guards the connection (the scans run under it) and the
// seeking objects' queries and time conversions. The seek lock serialises everything that uses the
// framework and the program table (connection, seeks, the outside index); its holder waits for no
// lock but the state lock, so a seek's positions arrive converted (its seeking object takes them
// under the filter lock with the positions its call stored, whatever other calls store later) and
// it leaves the seek lock before it restarts the clocks (under the streaming lock) and moves the
// input (under the filter lock).
// The state lock is a leaf: it guards what the pull worker reads before every sample (the streams'
// seek states, the last request, the pause flags) while a seek writes them. The clocks are touched
// by the pull worker while it parses and otherwise only under the streaming lock or while no worker
// runs.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "mpegsplit/core/stream_clock_engine.h"
#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/program_table.h"
#include "mpegsplit/demux/seek_operation.h"
#include "mpegsplit/filter/filter_faces.h"
#include "mpegsplit/filter/interfaces.h"
#include "mpegsplit/filter/seek_index.h"

class CSplitterFilter;
class CStreamSeeking;

// A video stream that a seek placed, as the stream event names it.
struct AnnouncedStream {
    int program;
    int streamId;
};
// What one seek has to announce: the video streams it placed, or none.
using StreamAnnouncement = std::vector<AnnouncedStream>;

// One IMediaSeeking::SetPositions call's seek, as its caller gave it: taken by the seeking object
// under the filter lock together with the positions it stored, so that a seek on another thread
// in between changes neither its ends nor its flags.
struct SeekRequest {
    // Media time.
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // Pictures of the stream (0 while the time per picture is unknown).
    LONGLONG framesStart = 0;
    LONGLONG framesStop = 0;
    DWORD startFlags = 0;
    DWORD stopFlags = 0;
};

// Engine flags.
constexpr DWORD ENGINE_FLAG_CONNECTED = 0x1;
constexpr DWORD ENGINE_FLAG_SCANNED = 0x2;
// The video carries time stamps to seek by: a multiplex's, or the time codes of bare video.
constexpr DWORD ENGINE_FLAG_TIME_STAMPS = 0x10;
// A program stream, an MPEG-1 system stream or bare video.
constexpr DWORD ENGINE_FLAG_KIND_ODD = 0x20;
constexpr DWORD ENGINE_FLAG_TRANSPORT = 0x40;
// Some video stream's stamps run out of order, or no rate agreed for a stream.
constexpr DWORD ENGINE_FLAG_UNRELIABLE_DURATION = 0x80;
// The source's total length equalled its available length when the engine connected.
constexpr DWORD ENGINE_FLAG_COMPLETE_SOURCE = 0x100;

// Sent to the graph when a seek lands at or after the end of what the source has so far.
constexpr long EC_SPLITTER_SEEK_PAST_AVAILABLE = 0x8889;

class CSplitterEngine : public ISourceRange,
                        public IParserEngine,
                        public ISplitterSeekMode,
                        public ISplitterIndexSource {
public:
    CSplitterEngine(CSplitterFilter* pFilter, HRESULT* phr, CCritSec* pLock, const DWORD* pOption);
    ~CSplitterEngine() override;
    CSplitterEngine(const CSplitterEngine&) = delete;
    CSplitterEngine& operator=(const CSplitterEngine&) = delete;

    // ISourceRange, in bytes: the range goes to the input pin while positions are accepted (1
    // and nothing moves otherwise); lengths are MAX_TIME unless the source is seekable. A source
    // still growing has its available length and no total (MAX_TIME) until it is complete.
    HRESULT SetRange(LONGLONG startByte, LONGLONG stopByte) override;
    LONGLONG GetTotalLength() override;
    LONGLONG GetAvailableLength() override;

    // Back to the unconnected state; the index source stays attached.
    void Reset();
    // While paused the last requested start, else the time of the byte being received.
    REFERENCE_TIME GetCurrentPosition();
    // The total length at the bit rate, or MAX_TIME (also while the source grows).
    REFERENCE_TIME GetDuration();
    // A byte position as time at the bit rate; unchanged without a usable rate.
    REFERENCE_TIME PositionToTime(LONGLONG position);
    // Tells the filter graph; S_OK in all cases.
    HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2);

    void AttachSourceRange(ISourceRange* pRange) { m_pRange = pRange; }
    void SetParser(CStreamParser* pParser) { m_pParser = pParser; }
    // Probes and scans the source and chooses the seeking mode; VFW_E_INVALID_FILE_FORMAT when
    // no video stream could be measured.
    HRESULT ConnectSource(IAsyncReader* pReader, CStreamParser* pParser);

    // IParserEngine: what the parser times its payloads with.
    void RegisterStream(StreamNode* node) override { RegisterStreamNode(node); }
    int UpdateStreamClock(int program, BYTE streamId, int key, int64_t pts, REFERENCE_TIME* time, double* rate,
                          int64_t position) override;
    void NotifyProgramClock(int program, REFERENCE_TIME time) override;
    BOOL TakeStreamDiscontinuity(BYTE streamId, int key) override;
    double CurrentRate() override { return m_playbackRate; }
    REFERENCE_TIME SeekPictureTime(int program, BYTE streamId, int temporalReference) override;
    IParserEngine* ParserFace() { return this; }
    // 1 registered or already known, 0 on failure, E_POINTER without a node.
    int RegisterStreamNode(StreamNode* node);

    int MapStreamTime(int program, BYTE streamId, REFERENCE_TIME time);
    void SetReceivePosition(const BYTE* pReadPointer, LONG pending, LONGLONG sampleStart);
    // The filter's state (0 stopped, 1 paused, 2 running); playback starting from the stopped
    // state starts every stream clock over.
    void SetRunState(int state);
    bool IsPaused() const { return m_runState == State_Paused; }
    // Every clock starts over, gated by its stream's seek state.
    void StopStreams();
    // Fires the stream event for each of the streams, as one run under the sinks' broadcast lock;
    // leaves that lock alone when there are none. Called holding no lock of the filter.
    void AnnounceStreams(const StreamAnnouncement& streams);
    // Held by a state change of the filter under the filter lock: the seeks its own thread makes
    // meanwhile hand their streams to the hold, and the outermost release hands them all back, for
    // the thread to announce once it has left the lock. Other threads' seeks announce their own.
    // Nests; taken and left under the filter lock.
    void HoldAnnouncements();
    StreamAnnouncement ReleaseAnnouncements();
    HRESULT GetStreamSnapshot(int program, BYTE streamId, StreamSnapshot* pSnapshot);
    // Takes d as the source's duration: the bit rate follows, and stamps after the default
    // stream's first stamp plus d no longer move its clock.
    HRESULT SetDuration(REFERENCE_TIME d);

    // What the seeking objects ask.
    bool IsReady() const { return m_ready != 0; }
    bool ValidatePositions(LONGLONG* pStart, LONGLONG* pStop, CStreamSeeking* pSeeking);
    // Made once the seeking object has left its lock.
    HRESULT RequestSeek(const SeekRequest& request);
    void SetPlaybackRate(double rate) { m_playbackRate = rate; }
    double PlaybackRate() const { return m_playbackRate; }
    // The default seeking object's IMediaSeeking, or null.
    IMediaSeeking* DefaultSeeking();
    CStreamSeeking* DefaultSeekingObject() const { return m_pDefaultSeeking; }

    REFERENCE_TIME SeekStart();
    REFERENCE_TIME SeekStop();
    DWORD BitRate() const { return m_bitRate; }
    DWORD Flags() const { return m_flags; }
    DWORD Option() const { return m_option; }
    int RunState() const { return m_runState; }
    // Seeks move the input: a complete source whose length could be measured, or a growing one
    // (by the bit rate, inside what has arrived).
    bool IsSeekable() const { return m_seekable != 0; }
    // A source still growing: its rate is measured again over what has arrived once it has
    // grown by an eighth, and once it is complete. The seeking objects call it before they
    // answer with times.
    void FollowSource();
    LONGLONG ReceivePosition() const { return m_currentPosition; }
    int SeekMode() const { return m_seekMode; }
    // What the last framework seek cost.
    SeekCounters LastSeekCounters() const { return m_lastCounters; }
    const CProgramTable& Programs() const { return m_table; }

    // Answers ISplitterSeekMode and the index-source face.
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
    // ISplitterIndexSource
    STDMETHODIMP SetIndexSource(IUnknown* pSource) override;
    int STDMETHODCALLTYPE HasNoIndexSource() override;

private:
    // Bytes per second at the bit rate; 0 when the rate is unknown (below 8 bits/s).
    LONGLONG ByteRate() const { return m_bitRate / 8; }
    void ReleaseReader();
    void ChooseSeekMode();
    int EstimateDuration();
    // Scans back from byte `length` (and at its tenths when coarse) and takes the rates the
    // stamps and bytes up to it give; 0, or the scan's failure.
    int MeasureRates(LONGLONG length, bool coarse);
    // Every video stream's pictures have times (bare video: from its time codes).
    bool PicturesTimed() const;
    void ApplyStreamInfo(bool ready);
    HRESULT SeekExact(REFERENCE_TIME tStart, REFERENCE_TIME tStop, const SeekRequest& request, bool exactStop,
                      LONGLONG* pStartByte, LONGLONG* pStopByte);
    HRESULT ExecuteSeek(REFERENCE_TIME t);
    void ResetStreamTimes();
    // Restarts the clocks and the parser for a new range; the caller makes sure no pull worker
    // parses meanwhile.
    void RestartForSeek();
    SeekEngineValues EngineValues();
    // The video streams the seek just made placed; under the state lock.
    StreamAnnouncement PlacedStreams();
    // Announces a seek's streams now, or hands them to the hold when this thread holds one.
    void AnnounceOrHold(StreamAnnouncement streams);

    CSplitterFilter* m_pFilter;
    CCritSec* m_pLock;
    CCritSec m_csSeek;
    CCritSec m_csState;

    IAsyncReader* m_pReader;
    std::atomic<LONGLONG> m_currentPosition;
    std::atomic<DWORD> m_bitRate;
    DWORD m_frameTime;
    int m_positionsAccepted;
    int m_seekable;
    // The source had less available than its total at connection.
    int m_growing;
    // The bytes the rate was last measured over.
    LONGLONG m_measuredLength;
    LONGLONG m_stopPosition;
    ISourceRange* m_pRange;
    CStreamSeeking* m_pDefaultSeeking;
    std::atomic<double> m_playbackRate;
    std::atomic<int> m_ready;
    std::vector<std::unique_ptr<CStreamSeeking>> m_videoSeeking;
    std::atomic<int> m_runState;
    int m_pausedAfterSeek;
    CStreamClockEngine m_clocks;
    std::unique_ptr<CDemuxContainer> m_pContainer;
    CProgramTable m_table;
    DWORD m_rateFromTimeStamps;
    DWORD m_rateBeforeEstimate;
    CSeekIndex m_seekIndex;
    int m_savedMode;
    std::atomic<DWORD> m_flags;
    std::atomic<int> m_seekMode;
    // The last seek asked for, in stream time (also the position reported while paused), and
    // the bytes it landed on (-1 before any): the same request lands there again.
    REFERENCE_TIME m_seekStartTime;
    REFERENCE_TIME m_seekStopTime;
    LONGLONG m_seekStartByte;
    LONGLONG m_seekStopByte;
    CStreamParser* m_pParser;
    DWORD m_option;
    SeekCounters m_lastCounters;
    // The thread holding announcements back, or 0, how many holds it has and the streams its
    // seeks handed to the hold: written under the filter lock, the holder read by any thread that
    // seeks. Only the holder's own seeks touch the streams.
    std::atomic<DWORD> m_announceHolder;
    int m_announceHolds;
    StreamAnnouncement m_heldStreams;
};

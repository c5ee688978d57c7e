// The playback path's MPEG parser: recognises a transport stream (188- or 204-byte packets), an
// MPEG-1 or MPEG-2 program stream or a bare MPEG video stream from the first bytes of a source,
// creates one output per elementary stream with a description built from its first headers,
// and then cuts every buffer it is given into payloads that it hands, still lying in that
// buffer, to the outputs with their times. Portable: the filter reaches it through the small
// faces below, and the same code runs natively under the sanitizers and the fuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/core/mpeg_headers.h"
#include "mpegsplit/core/portable_types.h"
#include "mpegsplit/core/ts_demux.h"

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

class IPositionalSource;
class CPlainReader;

// Kinds of source, numbered as the filter's source information numbers them.
enum ParserSourceKind {
    PARSER_SOURCE_NONE = 0,
    PARSER_SOURCE_PROGRAM_STREAM = 1,
    PARSER_SOURCE_VIDEO_ES = 2,
    PARSER_SOURCE_TRANSPORT_STREAM = 3,
};

// What an output stream carries; the filter turns it into the platform's media type.
enum StreamFormat {
    STREAM_FORMAT_MPEG1_VIDEO,
    STREAM_FORMAT_MPEG2_VIDEO,
    STREAM_FORMAT_MPEG_AUDIO, // layers I and II: an MPEG1WAVEFORMAT block
    STREAM_FORMAT_MP3,        // layer III: an MPEGLAYER3WAVEFORMAT block
    STREAM_FORMAT_AC3,
    STREAM_FORMAT_LPCM,
    STREAM_FORMAT_SUBPICTURE,
};

struct StreamDescription {
    StreamFormat format;
    SequenceHeaderInfo video;   // the video formats
    uint8_t wave[40];           // the audio formats' block, platform layout
    size_t waveLength;          // 0 for video and subpictures
    bool bare;                  // a bare video stream: no PES packets to deliver whole
};

// One output as the parser sees it.
class IParserOutput {
public:
    virtual ~IParserOutput() {}
    virtual HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                            double rate) = 0;
    // The downstream connection asked for whole PES packets, headers included.
    virtual BOOL WantsWholePes() = 0;
};

// The filter as the parser sees it.
class IParserHost {
public:
    virtual ~IParserHost() {}
    // Creates the output of a new stream; on failure the stream keeps no output.
    virtual HRESULT CreateOutput(const char* name, int program, BYTE streamId, const StreamDescription& description,
                                 IParserOutput** output) = 0;
    virtual void SetVideoDescription(const StreamDescription& description) = 0;
    virtual void SetSourceKind(ParserSourceKind kind) = 0;
    // The subpicture setting, read at every reset.
    virtual BOOL ReadSubpictureSetting() = 0;
};

struct StreamNode {
    virtual ~StreamNode() {}
    int resync = 1;
    int program = 0;
    BYTE streamId = 0;
    int hasKey = 1;
    int wholePes = 0;
    int key = 0;
    int skip = 0;
    int frameRateCode = 0; // of a video stream's sequence header
    // After a seek a video stream waits for a key frame; the payload bytes passed over meanwhile.
    bool awaitingKeyFrame = false;
    size_t passedOver = 0;
    IParserOutput* output = nullptr;
    StreamNode* next = nullptr;

    bool Matches(int k) const { return !hasKey || key == k; }
};

// What the parser needs of the engine: stream registration and the stream clocks.
class IParserEngine {
public:
    virtual ~IParserEngine() {}
    virtual void RegisterStream(StreamNode* node) = 0;
    // Converts a 90 kHz PTS to the stream's time; 0 drops the payload.
    virtual int UpdateStreamClock(int program, BYTE streamId, int key, int64_t pts, REFERENCE_TIME* time,
                                  double* rate, int64_t position) = 0;
    // A program clock value (100 ns) for every clock of the program.
    virtual void NotifyProgramClock(int program, REFERENCE_TIME time) = 0;
    // The stream's pending discontinuity, cleared as it is taken.
    virtual BOOL TakeStreamDiscontinuity(BYTE streamId, int key) = 0;
    virtual double CurrentRate() = 0;
    // Bare video has no stamps: the time its first picture after a seek (of this temporal
    // reference) is shown at, counted from the seek's target; the segment's start (0) when the
    // engine placed no target.
    virtual REFERENCE_TIME SeekPictureTime(int /*program*/, BYTE /*streamId*/, int /*temporalReference*/) { return 0; }
};

// The engine's face until the engine itself is built: stamps become times unchanged and every
// payload is delivered.
class CPlainParserEngine : public IParserEngine {
public:
    void RegisterStream(StreamNode*) override {}
    int UpdateStreamClock(int, BYTE, int, int64_t pts, REFERENCE_TIME* time, double* rate, int64_t) override
    {
        *time = TimeFrom90kHz(pts);
        if (rate)
            *rate = 1.0;
        return 1;
    }
    void NotifyProgramClock(int, REFERENCE_TIME) override {}
    BOOL TakeStreamDiscontinuity(BYTE, int) override { return FALSE; }
    double CurrentRate() override { return 1.0; }
};

// The start of the source as the analysis reads it.
class IAnalysisSource {
public:
    virtual ~IAnalysisSource() {}
    virtual HRESULT TotalLength(int64_t* total) = 0;
    virtual HRESULT AvailableLength(int64_t* available) = 0;
    // Sequential read; S_OK when all came, S_FALSE when fewer did (*read tells how many).
    virtual HRESULT Read(BYTE* buffer, LONG count, LONG* read) = 0;
    // Waits while the source grows.
    virtual void Wait(int milliseconds) = 0;
};

// Bytes of a payload where they lie.
struct PayloadSpan {
    const BYTE* data;
    size_t length;
};

// Results of the analysis besides the common ones.
constexpr HRESULT PARSER_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022AL); // VFW_E_TYPE_NOT_ACCEPTED
constexpr HRESULT PARSER_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240L); // VFW_E_UNKNOWN_FILE_TYPE
constexpr HRESULT PARSER_E_WAIT_TIMEOUT = static_cast<HRESULT>(0x80070102L);      // HRESULT_FROM_WIN32(WAIT_TIMEOUT)

// Sub-streams of private stream 1 get an output only after several of their packets were seen.
enum CandidateType { CANDIDATE_AC3 = 0, CANDIDATE_LPCM = 3 };

struct SubstreamCandidate {
    BYTE streamId;
    int substreamId;
    int program;
    int type;
    int packets;
    int errors;

    bool IsConfirmed() const { return type == CANDIDATE_AC3 ? packets > 3 : packets >= 4 && errors == 0; }
    bool IsPending() const { return packets >= 1 && !IsConfirmed(); }
};

class CCandidateList {
public:
    // Counts a packet (flag set) or an error against the matching candidate; a flagged packet
    // creates the candidate when there is none. The candidate, or null.
    SubstreamCandidate* Count(BYTE streamId, int substreamId, int program, int type, bool flag);
    bool HasPending() const;

private:
    std::vector<SubstreamCandidate> list_;
};

constexpr int PARSER_BUFFER_SIZE = 65536;
constexpr int PARSER_BUFFER_COUNT = 32;
// An MPEG-2 packet of unknown length waits for the next start code at most this long; then the
// bytes in hand are delivered as the packet.
constexpr size_t PARSER_UNBOUNDED_PACKET_LIMIT = 256 * 1024;
// A video stream waits this many payload bytes at most for a key frame after a seek (a seek
// reads from a packet's margin before one); a stream whose key frames are not found then goes on
// as it is read.
constexpr size_t PARSER_KEY_FRAME_WAIT_LIMIT = 4 * 1024 * 1024;

class CMpegStreamParser {
public:
    CMpegStreamParser(IParserHost* host, IParserEngine* engine);
    ~CMpegStreamParser();
    CMpegStreamParser(const CMpegStreamParser&) = delete;
    CMpegStreamParser& operator=(const CMpegStreamParser&) = delete;

    HRESULT AnalyseStream(IAnalysisSource* source);
    void GetBufferRequirements(LONG* bufferSize, LONG* bufferCount);
    void Restart();
    // S_OK, or the first failure an output answered (the rest of the buffer was still parsed).
    HRESULT ProcessBuffer(const BYTE* data, LONG length, LONG* consumed, BOOL discontinuity, LONG carry,
                          int64_t position);
    BOOL GetSubpictureOutput() const { return subpictures_; }
    void SetSubpictureOutput(BOOL enabled) { subpictures_ = enabled ? 1 : 0; }
    void SeekReset();
    BYTE GetVideoStreamId() const { return firstVideoId_; }
    BOOL IsTransportStream() const { return transportMode_; }
    int CreateStream(BYTE streamId, int key, int program, const BYTE* data, LONG length, int pmtStreamType);
    // A reader over the source (which it owns from now on): PES bytes of the programs for a
    // transport stream, else the plain bytes. E_POINTER, E_OUTOFMEMORY or the reader's set-up
    // failure, with *out null.
    HRESULT CreateReader(std::unique_ptr<IPositionalSource> source, CPlainReader** out);

    ParserSourceKind SourceKind() const { return kind_; }
    CTsPidDemux* Demux() const { return demux_; }
    // The first node of a stream id's chain, for inspection.
    const StreamNode* FirstNode(BYTE streamId) const { return streamId >= 0xBC ? slots_[streamId - 0xBC].head : nullptr; }

private:
    struct StreamSlot {
        StreamNode* head = nullptr;
        int present = 0;
    };

    void Reset();
    void DeleteStreams();
    StreamSlot* Slot(int streamId) { return streamId >= 0xBC && streamId <= 0xFF ? &slots_[streamId - 0xBC] : nullptr; }
    StreamNode* FindNode(int streamId, int key);
    void ResetStreams();

    HRESULT AnalyseTransport(IAnalysisSource* source, BYTE* buffer, size_t start, size_t filled, int packetSize,
                             bool growing);
    HRESULT AnalyseProgramStream(IAnalysisSource* source, BYTE* buffer, size_t filled, bool growing);
    bool ProgramStreamStep(const BYTE* p, size_t remaining, size_t* step);
    bool TransportScanComplete(bool* anyEntry);

    int CreateMpegAudioStream(BYTE streamId, int key, int program, const BYTE* data, size_t length);
    int CreateMpegVideoStream(BYTE streamId, int key, int program, const BYTE* data, size_t length);
    int CreatePrivateStream(BYTE streamId, int key, int program, const BYTE* data, size_t length);
    int CreateAc3Stream(BYTE streamId, int key, int program, const BYTE* data, size_t length);
    int CreateSubpictureStream(BYTE streamId, int key, int program, const BYTE* data, size_t length);
    int CreateLpcmStream(BYTE streamId, int key, int program, const BYTE* data, size_t length);
    int AddStreamNode(BYTE streamId, int program, const StreamDescription& description, int key, int nameId,
                      StreamNode** created);

    size_t ProcessProgramStream(const BYTE* data, size_t length, int64_t position);
    // end: where the bytes in hand end, for a look at the packets after this one.
    void DeliverPacket(const BYTE* packet, size_t packetLength, const PesPacketInfo& info, int64_t position,
                       const BYTE* end);
    // After a seek every video stream waits for a key frame.
    void AwaitKeyFrames();
    // A payload of a video stream that may wait for its key frame: false passes it over; true
    // delivers it from *cut on, with *pts (its stamp, -1 for none) moved to the key frame's. A
    // stream with stamps resumes only with a stamped payload, whose first sample opens the segment.
    // packetsEnd: in a program stream, where the bytes in hand after the payload's packet end (the
    // key frame's picture may begin in the stream's next packet); null elsewhere.
    static bool ResumeAtKeyFrame(StreamNode* node, PayloadSpan payload, const BYTE* packetsEnd, bool stamped,
                                 size_t* cut, int64_t* pts);
    // Offers the held packets to the clocks again, once a picture's stamp is in.
    void OfferHeldPackets();
    void NotifyProgramClock(int program, REFERENCE_TIME time) { engine_->NotifyProgramClock(program, time); }
    // Keeps the first failed delivery of the buffer being processed, which ProcessBuffer returns.
    void NoteDelivery(HRESULT hr)
    {
        if (FAILED(hr) && SUCCEEDED(deliveryResult_))
            deliveryResult_ = hr;
    }

    static void OnTsPacket(int, void* context, const void* argument);
    static void OnTsPesHeader(int, void* context, const void* argument);
    static void OnTsPcr(int, void* context, const void* argument);
    static void OnTsNewStream(int, void* context, const void* argument);
    static void OnTsPesPayload(int, void* context, const void* argument);
    static void OnTsDiscontinuity(int, void* context, const void* argument);

    IParserHost* host_;
    IParserEngine* engine_;
    double rate_ = 1.0;
    CCandidateList candidates_;
    int audioListed_ = 0;
    int videoListed_ = 0;
    StreamSlot slots_[68];
    int ptsSeen_ = 0;
    uint32_t scanLimit_ = 20000000;
    BYTE firstVideoId_ = 0;
    int psSyntaxSeen_ = 0;
    int videoEsMode_ = 0;
    int transportMode_ = 0;
    BYTE packetStart_ = 1;
    CTsEventTable* eventTable_ = nullptr;
    CTsPidDemux* demux_ = nullptr;
    int subpictures_ = 0;
    int esDiscontinuity_ = 1;
    int pcrSeen_ = 0;
    ParserSourceKind kind_ = PARSER_SOURCE_NONE;
    // Where the search for the end of a packet of unknown length stopped (source position of the
    // packet and the offset reached), so a growing packet is not searched again from its start.
    int64_t unboundedPacketAt_ = -1;
    size_t unboundedSearchedTo_ = 0;
    HRESULT deliveryResult_ = S_OK;
    // A program stream's clock is its pictures' stamps. After the input moves, the audio packet
    // that holds the sound of the first picture read often lies just before it, and the clocks
    // refuse it for want of a program clock: such packets wait, while their bytes are in the
    // buffer being processed, for the first picture's stamp, and are offered again after it.
    struct HeldPacket {
        const BYTE* packet;
        size_t length;
        PesPacketInfo info;
        int64_t position;
    };
    static constexpr size_t HELD_PACKETS = 8; // the latest ones; earlier ones lie further before
    HeldPacket held_[HELD_PACKETS] = {};
    size_t heldCount_ = 0;
    int pictureStampSeen_ = 0;
    // Video streams wait for a key frame since a seek, and since every restart after one (the
    // input moves with its flush, after the worker may have read on at the old position).
    int seeked_ = 0;
};

// The offset of the first of four 188-byte (or three 204-byte) packets, or -1.
long ProbeTransportStream(const BYTE* data, size_t length, int* packetSize);

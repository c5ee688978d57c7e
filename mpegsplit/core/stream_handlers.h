// The per-stream handlers an output pin passes its payloads through before they go downstream.
// The audio handler, after a discontinuity, drops bytes up to the first frame header that matches
// the connected format. The video handler, while the filter is paused after a seek, cuts the
// video at picture starts and gives each picture a time rebuilt from the picture numbering, so
// the picture the seek aimed at gets time 0.
//
// Portable: the pin reaches the handlers, and they reach the pin, through the small faces below.
// Every byte they hand on lies in memory the pin gave them; nothing is copied on the way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include "mpegsplit/core/recursive_lock.h"
#include <vector>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/core/mpeg_headers.h"
#include "mpegsplit/core/portable_types.h"

// A stream's seek state as the video handler counts from it.
struct VideoSeekState {
    int64_t picturesToSkip;             // R0
    int64_t previousGroupPictures;      // F
    int64_t firstPictureNumber;         // R1
    int64_t previousFirstPictureNumber; // R2
};

// The time of a picture counted from a seek state: its temporal reference, after `base` pictures
// of the groups before its own since the seek's decoding began (0 in the first group).
REFERENCE_TIME CountedPictureTime(const VideoSeekState& seek, int64_t base, int temporalReference,
                                  REFERENCE_TIME frameDuration);

// The pin as its handlers see it.
class IHandlerOutput {
public:
    virtual ~IHandlerOutput() {}
    // Delivers bytes as one sample; time MAX_TIME for a sample without time.
    virtual HRESULT DeliverBytes(const BYTE* data, LONG count, REFERENCE_TIME time) = 0;
    // Keeps bytes alive beyond the current payload: a token, or null without memory.
    virtual void* HoldBytes(const BYTE* data, LONG count) = 0;
    // Delivers held bytes as they are, giving up the token; time MAX_TIME for none.
    virtual void DeliverHeld(void* token, REFERENCE_TIME time) = 0;
    virtual void ReleaseHeld(void* token) = 0;
};

// The audio formats a handler can resynchronise on, by the subtype the pin offers.
enum AudioResyncMode {
    AUDIO_RESYNC_MPEG = 0, // MPEG audio payload (layers I and II)
    AUDIO_RESYNC_MP3 = 1,  // MPEG layer-3
    AUDIO_RESYNC_AC3 = 2,
    AUDIO_RESYNC_NONE = 4, // no known type: bytes pass unchanged
};

class CStreamHandler {
public:
    explicit CStreamHandler(IHandlerOutput* output) : output_(output) {}
    virtual ~CStreamHandler() {}
    CStreamHandler(const CStreamHandler&) = delete;
    CStreamHandler& operator=(const CStreamHandler&) = delete;

    // S_OK when the handler dealt with the bytes, S_FALSE when it did not.
    virtual HRESULT Receive(const BYTE* data, LONG count, REFERENCE_TIME time, BOOL discontinuity) = 0;
    virtual void DiscardPending() {}
    virtual void DeliverPending() {}
    virtual void SetRate(double) {}

protected:
    IHandlerOutput* output_;
};

class CAudioResyncHandler : public CStreamHandler {
public:
    explicit CAudioResyncHandler(IHandlerOutput* output) : CStreamHandler(output) {}

    // Keeps the connected format block; a block shorter than its format needs is refused
    // (E_INVALIDARG) and the mode stays AUDIO_RESYNC_NONE.
    HRESULT LearnFormat(AudioResyncMode mode, const BYTE* format, size_t length);
    HRESULT Receive(const BYTE* data, LONG count, REFERENCE_TIME time, BOOL discontinuity) override;

    AudioResyncMode Mode() const { return mode_; }
    // Offset of the first frame header whose format is the kept one, or -1.
    long FindMatchingFrame(const BYTE* data, size_t count) const;

private:
    bool SameFormatAt(const BYTE* data, size_t count, long* at) const;

    AudioResyncMode mode_ = AUDIO_RESYNC_NONE;
    // The kept format block, zero-filled past its length so either record layout compares.
    uint8_t format_[sizeof(Mpeg1WaveFormatRecord)] = {};
};

// The handler's picture counting across groups, cleared by Reset.
struct PictureState {
    int64_t base = 0;  // pictures counted before the current group
    int64_t count = 0; // pictures since the current group began
    bool groupStart = false;
    bool started = false;
    bool targetSeen = false; // a picture with time 0 has been met
    bool givenUp = false;
    bool frameReady = false; // a picture after the target has been met
    bool lastWasP = false;
    bool headersOpen = false; // the first group's headers wait for its first picture
    int total = 0; // pictures since the reset
};

// The most pictures the handler counts after a reset before it gives up.
constexpr int VIDEO_HANDLER_PICTURE_LIMIT = 50;
// A picture start with fewer bytes after it waits for the next payload.
constexpr size_t VIDEO_HANDLER_LOOKAHEAD = 128;
// The most bytes the first group's headers wait for its first picture.
constexpr size_t VIDEO_HANDLER_HEADER_HOLD = 4096;

class CVideoStreamHandler : public CStreamHandler {
public:
    explicit CVideoStreamHandler(IHandlerOutput* output);
    ~CVideoStreamHandler() override;

    // Mode 0 leaves the pin to deliver payloads as they are; 1 counts pictures from the seek state.
    void Configure(int mode, const VideoSeekState& seek, REFERENCE_TIME frameDuration);
    void Reset();
    HRESULT Receive(const BYTE* data, LONG count, REFERENCE_TIME time, BOOL discontinuity) override
    {
        return JoinData(data, count, time, discontinuity);
    }
    void DiscardPending() override;
    void DeliverPending() override;
    void SetRate(double rate) override;

    HRESULT JoinData(const BYTE* data, LONG count, REFERENCE_TIME time, BOOL discontinuity);

    int Mode();
    BOOL FrameReady();
    BOOL TargetSeen();
    REFERENCE_TIME FirstTime();

    // The time of a picture (temporal reference and coding type) from the picture state; public
    // so that the numbering can be checked on its own.
    REFERENCE_TIME ComputeTimeStamp(int temporalReference, int codingType);

private:
    // Bytes held back: each piece lies where it arrived (held bytes and a later payload are not
    // adjacent in memory), the pieces together are the unfinished tail of the video.
    struct HeldPiece {
        void* token;
        const BYTE* data;
        size_t length;
    };

    // Delivers a range of the joined bytes (held pieces, then the payload) from where its bytes
    // lie: one sample per piece it touches, the first with the current time.
    void DeliverRange(size_t offset, size_t length, const BYTE* data, size_t count);
    // Holds a range of the joined bytes, one token per piece it touches; false without memory.
    bool HoldRange(size_t offset, const BYTE* data, size_t count, std::vector<HeldPiece>* pieces);
    // Forgets the held pieces, handing them to the caller.
    std::vector<HeldPiece> TakeHeld();
    void DeliverHeldLocked();
    void DropHeld();

    CRecursiveLock lock_;
    std::vector<HeldPiece> held_;
    size_t heldLength_ = 0;
    bool heldStartDealt_ = false; // the held bytes begin at a start code already dealt with
    size_t heldSearchFrom_ = 0;   // where in the held bytes the next search begins
    REFERENCE_TIME time_ = MAX_TIME;
    // The time of the payload the held bytes begin in, and of the one the first group's
    // headers came in (MAX_TIME for none).
    REFERENCE_TIME heldPayloadTime_ = MAX_TIME;
    REFERENCE_TIME headersTime_ = MAX_TIME;
    int mode_ = 0;
    REFERENCE_TIME firstTime_ = 0;
    PictureState state_;
    VideoSeekState seek_ = {};
    REFERENCE_TIME frameDuration_ = 1;
    double rate_ = 1.0;
    std::vector<BYTE> work_;
};

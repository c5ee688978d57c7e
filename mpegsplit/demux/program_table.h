// The splitter engine's table of programs and their elementary streams. The scanners fill each
// video stream's scan record and time indexes when a source connects; the seek operations write
// each video stream's seek state, which the output pins read back before every sample.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/demux/time_index.h"

// What the scanners learn of a video stream.
struct CIndexSlots {
    uint32_t headerBitRate = 0;    // bits/s, from the sequence header
    uint32_t chosenRate = 0;       // bits/s, the duration estimate's choice
    uint32_t peakRate = 0;         // bits/s, the largest rate seen over a second of pictures
    uint32_t pictureRate = 0;      // bits/s, the largest picture's bytes over one picture time
    uint32_t frameTime = 0;        // 100 ns per picture
    int64_t chosenDuration = 0;    // whole seconds
    REFERENCE_TIME firstTimeStamp = -1;
    REFERENCE_TIME firstGopTime = -1;
    REFERENCE_TIME lastGopTime = -1;
    // The fields the pictures from the last GOP header to the end of the source show, as the end
    // scan saw them (two a frame; a repeated first field adds one), once it found that header.
    uint32_t lastGroupFields = 0;
    bool lastGroupCounted = false;
    // The last group begins at the first GOP header: the stream is one group, its fields its time.
    bool lastGroupIsFirst = false;
    // Where the last group's GOP header lies, once counted (-1: not known).
    int64_t lastGroupPosition = -1;
    // The largest stamp the end scan read and the fields shown from its picture on to the end of
    // the source (0: none counted); the pictures shown after the last stamp last that much more.
    REFERENCE_TIME lastStampTime = -1;
    uint32_t lastStampFields = 0;
    // The fields shown after the last GOP header the start scan read (-1: it read none), the
    // pictures read there and the last place in the group one is shown at, and where that header
    // and the first lie.
    int64_t headGroupFields = -1;
    uint32_t headGroupPictures = 0;
    int headGroupLastShown = -1;
    int64_t headGroupPosition = -1;
    int64_t firstGopPosition = -1;
    // The first stamp the start scan met (90 kHz): every stamp of the stream is read as the count
    // that runs on from it, so a stream whose stamps wrap keeps rising times.
    int64_t stampOrigin = -1;
    // Bare video, which carries no stamps: its GOP time codes time its pictures.
    bool timedByTimeCodes = false;
    // The first picture's top_field_first (-1 until a coding extension is read). A time code
    // counts whole frames, rounded down: an interlaced group whose first picture starts on the
    // other field began half a frame after its time code (soft 3:2 pull-down).
    int firstFieldTop = -1;
};

// Where decoding of a video stream starts after a seek and which picture is the target.
struct CTimeRange {
    REFERENCE_TIME targetTime = MAX_TIME;
    // A byte position while referenceIsPosition is 1, else a time: the gate the other streams of
    // the program wait for after the seek.
    int64_t referenceValue = 0;
    int referenceIsPosition = 1;
    int64_t picturesToSkip = -1;
    int64_t firstPictureNumber = 0;
    int64_t previousFirstPictureNumber = 0;
    int64_t previousGroupCount = 0;
    int64_t startPosition = -1;
    int64_t stopPosition = -1;
};

class CProgramEntry;

inline bool IsVideoStream(int streamId) { return streamId >= 0xE0 && streamId <= 0xEF; }

class CStreamEntry {
public:
    CStreamEntry(CProgramEntry* program, int streamId)
        : program(program), streamId(streamId), video(IsVideoStream(streamId) ? 1 : 0)
    {
    }

    // The stream's 33-bit stamp as a time on its own rising line (see CIndexSlots::stampOrigin).
    REFERENCE_TIME StampTime(int64_t pts90k) const;
    // Takes pts90k as the stream's origin when it has none yet.
    void NoteStamp(int64_t pts90k);

    CProgramEntry* program;
    int streamId;
    uint8_t video;
    CIndexSlots slots;
    CTimeRange seek;
    CTimePositionIndex ptsIndex;
    CTimePositionIndex gopIndex;
};

class CProgramEntry {
public:
    explicit CProgramEntry(int number) : number(number) {}

    // Appends a stream for an id not yet known; false without memory.
    bool AddStream(int streamId);
    CStreamEntry* FindStream(int streamId) const;
    // firstTime := the earliest first point of the video streams' time-stamp indexes; 1 when it
    // meets a video stream whose index is empty (firstTime then holds the streams before it).
    int UpdateFirstTime();
    bool HasFirstTime() const { return firstTime != -1; }

    int number;
    std::vector<std::unique_ptr<CStreamEntry>> streams;
    REFERENCE_TIME firstTime = -1;
};

class CProgramTable {
public:
    struct Summary {
        uint32_t headerBitRateSum = 0;
        // The start scan read the source up to here, and saw every header before it.
        int64_t scannedHead = 0;
        uint8_t ptsDisorder = 0;
        uint8_t gopDisorder = 0;
    };

    // Finds or makes the program, then the stream; E_OUTOFMEMORY when either cannot be made.
    HRESULT AddStream(int program, int streamId);
    CProgramEntry* FindProgram(int program) const;
    CStreamEntry* FindStream(int program, int streamId) const;
    // The first video stream in program and insertion order, or null.
    CStreamEntry* GetFirstActiveStream() const;
    // The least start (stop) byte position among the video streams' seek states that have one
    // (all ones when none has): 1 when some video stream has none, else 0.
    int GetEarliestStart(int64_t* position) const;
    int GetEarliestStop(int64_t* position) const;
    // The video streams' header bit rates added up (saturating), also kept in the summary.
    uint32_t SumHeaderBitRates();
    // Sets both disorder flags from the video streams' indexes; true when either is set.
    bool UpdateDisorderFlags();
    // Every video stream's seek state back to its initial values.
    void ResetSeekStates();
    void Clear();

    // Calls f(CStreamEntry&) for every video stream in program and insertion order.
    template <class F>
    void ForEachVideoStream(F f) const
    {
        for (const auto& p : programs)
            for (const auto& s : p->streams)
                if (s->video)
                    f(*s);
    }

    std::vector<std::unique_ptr<CProgramEntry>> programs;
    Summary summary;

private:
    int GetEarliest(int64_t CTimeRange::*field, int64_t* position) const;
};

// Seeking by time stamps or by byte rate. A seek finds a byte position near the target (by
// interpolating in the stream's time index, or from the bit rate), reads forward from a little
// before it, and lets one probe per video stream watch the pictures go by, grouped from one
// random-access point to the next, until each probe knows the group that holds the target
// picture. The probe then writes the stream's seek state: where decoding starts, how many
// pictures to skip, and which picture and time are the target.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "mpegsplit/demux/demux_container.h"
#include "mpegsplit/demux/program_table.h"
#include "mpegsplit/demux/scanners.h"

// One picture of a group, in arrival (decoding) order.
struct PictureEntry {
    bool valid = false;
    uint32_t number = 0; // temporal reference: display order within the group
    int kind = 0;        // 1 for an intra-coded picture
    REFERENCE_TIME time = -1; // -1 until known
    int64_t duration = 0;
    int64_t position = 0; // of the packet that carried the picture
};

class CEntryContainer {
public:
    size_t Append(const PictureEntry& e);
    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    uint32_t Lowest() const { return lowest_; }
    uint32_t Highest() const { return highest_; }
    // The last entry with that number, or null.
    const PictureEntry* Find(uint32_t number) const;
    const std::deque<PictureEntry>& Entries() const { return entries_; }

protected:
    std::deque<PictureEntry> entries_;
    uint32_t lowest_ = 0;
    uint32_t highest_ = 0;
};

// A group of pictures from one random-access point to the next.
class CEntryQueue : public CEntryContainer {
public:
    void Clear();
    // Display times in number order, each the time of the picture before it plus that
    // picture's duration, counted from the first picture that has a time stamp (-1 all along
    // when none has).
    void RecomputeTimes();
    bool HasBothPositions() const { return startPosition != -1 && endPosition != -1; }

    int64_t startPosition = -1;
    int64_t endPosition = -1;
};

// What a seek reads of the engine.
struct SeekEngineValues {
    uint32_t bitRate = 0;   // bits/s
    uint32_t frameTime = 0; // 100 ns per picture
    int64_t totalLength = 0;
};

// What a seek cost: repositions of the container and read steps, for the benchmarks; and the
// seeks by time stamps that fell back to the byte rate.
struct SeekCounters {
    int repositions = 0;
    int readSteps = 0;
    int fallbacks = 0;
};

class CSeekOperation;

// Interpolates the byte position of a time in one stream's time-stamp index, reading the source
// at each guess and adding what it reads to the index, until a stamp within a second of the
// target is found.
class CInterpolatingSeek : public CRegisteredProbe {
public:
    // Guesses tried before the seek gives up.
    static constexpr int MAX_GUESSES = 32;

    CInterpolatingSeek(CDemuxContainer* container, CStreamEntry* stream, SeekCounters* counters = nullptr)
        : CRegisteredProbe(stream), container_(container), counters_(counters)
    {
    }
    // 0 found; 1 when no points bracket the target, no progress is made or the data end (bare
    // video: found at the place reached, see PlaceInGroup); negative on a read failure.
    int SeekByInterpolation(REFERENCE_TIME target, int64_t* position);

    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override;

private:
    // Where no reading from p comes closer, or the index holds nothing on the target's other
    // side: found at p for bare video, else 1.
    int PlaceInGroup(int64_t p, int64_t* position) const;

    CDemuxContainer* container_;
    SeekCounters* counters_;
    REFERENCE_TIME lastTime_ = -1;
};

enum SeekProbeState { PROBE_UNDECIDED = 0, PROBE_FOUND = 1, PROBE_STOPPED = 2, PROBE_OVERSHOOT = 3 };

class CSeekProbe : public CRegisteredProbe {
public:
    CSeekProbe(CStreamEntry* stream, CSeekOperation* operation);

    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnSequenceHeader(int64_t position, const CSequenceHeaderSyntax& header) override;
    void OnGopHeader(int64_t position, const CGopHeaderSyntax& header) override;
    void OnSequenceExtension(int64_t position, const CSequenceExtensionSyntax& header) override;
    void OnPictureCodingExtension(int64_t position, const CPictureCodingExtensionSyntax& header) override;
    void OnQuery() override;
    void OnReset() override;

    int State() const { return state_; }
    // A random-access point was read since the reposition.
    bool SawBoundary() const { return groupOpen_ || groupPending_ || boundary_; }
    // The probe wrote its stream's seek state in this seek.
    bool Placed() const { return placed_; }
    // Undecided inside a timed group: the pictures shown up to the one after the target have not
    // all been read.
    virtual bool BeforeTarget() const { return false; }

protected:
    // Decides on a completed group, or on the group being read when the reading ends (final).
    virtual void Step(const CEntryQueue& g, bool final) = 0;
    // The first group boundary since the reposition: first is the group's first picture.
    virtual void FirstGroupOpens(const PictureEntry& first) { (void)first; }
    virtual void Stop();
    // Writes the seek state from candidate c (or none), the previous group P and the group g.
    // Returns the picture the state names as the target (null when there is none);
    // needsPrevious := decoding for it starts in the previous group (whether P is there or not).
    const PictureEntry* FillSeekState(const PictureEntry* c, const CEntryQueue& P, const CEntryQueue& g, bool final,
                                      bool* needsPrevious = nullptr);

    // The group being read, so far.
    const CEntryQueue& Collecting() const { return collecting_; }
    // A random-access point opened a group since the reposition: the pictures collected belong
    // to it (its start is -1 where the reading may have missed the beginning of its unit).
    bool GroupOpen() const { return groupOpen_; }

    int state_ = PROBE_UNDECIDED;
    bool placed_ = false;
    CEntryQueue previous_;
    CTimeRange* seek_;
    CSeekOperation* operation_;

private:
    // The current picture joins its group; a picture record (or none, to flush) becomes current.
    void TakePicture(int64_t position, const CPictureHeaderSyntax* picture, int64_t pts);

    bool groupPending_ = false;
    bool groupOpen_ = false;
    bool boundary_ = false;
    bool progressiveSequence_ = false;
    // A picture was read since the reposition; a sequence header since the last picture; the
    // current picture's access unit was read from its first byte.
    bool pictureRead_ = false;
    bool sequenceHeaderAhead_ = false;
    bool currentWhole_ = false;
    int64_t pictureDuration_ = DEFAULT_PICTURE_DURATION;
    PictureEntry current_;
    CEntryQueue collecting_;
    CEntryQueue completed_;

    static constexpr int64_t DEFAULT_PICTURE_DURATION = 333333;
};

class CIndexSeekProbe : public CSeekProbe {
public:
    CIndexSeekProbe(CStreamEntry* stream, CSeekOperation* operation, REFERENCE_TIME targetTime)
        : CSeekProbe(stream, operation), targetTime_(targetTime)
    {
    }
    void OnPicture(int64_t position, const CPictureHeaderSyntax& picture, int64_t pts) override;
    void OnReset() override;
    bool BeforeTarget() const override
    {
        return state_ == PROBE_UNDECIDED && SawBoundary() && timed_;
    }

protected:
    void Step(const CEntryQueue& g, bool final) override;
    void FirstGroupOpens(const PictureEntry& first) override;
    void Stop() override;

private:
    // Overshoot (the index misled: the seek restarts by the byte rate) when no picture read since
    // the reposition came within five seconds, and a fifth, of the target; true in that state.
    bool Misled();
    void DecideBeforeGroupEnds();

    REFERENCE_TIME targetTime_;
    REFERENCE_TIME bestTime_ = 0;
    bool bestSet_ = false;
    PictureEntry candidate_;
    // The least distance from the target of a picture read since the reposition.
    REFERENCE_TIME nearest_ = MAX_TIME;
    // Pictures without a time were read before the first random-access point.
    bool untimedBefore_ = false;
    // A picture read since the reposition had a time.
    bool timed_ = false;
};

class CRateSeekProbe : public CSeekProbe {
public:
    CRateSeekProbe(CStreamEntry* stream, CSeekOperation* operation, int64_t targetPosition, int64_t targetPictures)
        : CSeekProbe(stream, operation), targetPosition_(targetPosition), targetPictures_(targetPictures)
    {
    }

protected:
    void Step(const CEntryQueue& g, bool final) override;

private:
    int64_t targetPosition_;
    int64_t targetPictures_;
};

class CSeekOperation {
public:
    enum Mode { MODE_BYTE_RATE, MODE_INDEX };

    // The most a seek keeps of what it reads: a reading back takes the bytes an earlier reading
    // of the same seek read from memory, not from the source again.
    static constexpr uint32_t KEPT_READS = 4 * CDemuxContainer::READ_BUFFER_SIZE;

    CSeekOperation(CDemuxContainer* container, CProgramTable* table, const SeekEngineValues& engine)
        : container_(container), table_(table), engine_(engine)
    {
        container_->KeepReads(KEPT_READS);
    }
    ~CSeekOperation()
    {
        ReleaseProbes();
        container_->ForgetReads();
    }
    CSeekOperation(const CSeekOperation&) = delete;
    CSeekOperation& operator=(const CSeekOperation&) = delete;

    // time: the requested time from the program's start; pictures: the same in pictures.
    HRESULT SeekByByteRate(REFERENCE_TIME time, int64_t pictures, bool keyFrame);
    // fellBack := 1 when the seek ended up by byte rate.
    HRESULT SeekByIndex(REFERENCE_TIME time, int64_t pictures, int* fellBack, bool keyFrame);
    HRESULT CreateSeekProbes();
    HRESULT RunSeekProbes(int64_t start);
    void ReleaseProbes() { probes_.clear(); }

    const SeekEngineValues& Engine() const { return engine_; }
    bool KeyFrame() const { return keyFrame_; }
    // The reading since the last reposition met the end of the data.
    bool ReadingEnded() const { return readingEnded_; }
    // Where the last reposition of the seek put the reading.
    int64_t ReadingStart() const { return readingStart_; }
    const SeekCounters& Counters() const { return counters_; }
    SeekCounters* MutableCounters() { return &counters_; }

private:
    // One second of data before position, within the source.
    int64_t StartBefore(int64_t position) const;
    // The first probe that is undecided or overshot, or null.
    const CSeekProbe* FirstOpenProbe() const;
    bool OpenProbeSawBoundary() const;
    bool OpenProbeBeforeTarget() const;
    bool AllPlaced() const;
    int ReadStep();
    void Reposition(int64_t position);

    CDemuxContainer* container_;
    CProgramTable* table_;
    SeekEngineValues engine_;
    std::vector<std::unique_ptr<CSeekProbe>> probes_;
    int64_t start_ = 0;
    int64_t readingStart_ = -1;
    int64_t targetPictures_ = 0;
    int64_t targetPosition_ = 0;
    REFERENCE_TIME targetTime_ = 0;
    Mode mode_ = MODE_BYTE_RATE;
    bool keyFrame_ = false;
    bool readingEnded_ = false;
    SeekCounters counters_;
};

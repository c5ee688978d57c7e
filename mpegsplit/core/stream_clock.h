// Per-stream clocks: turn a stream's presentation stamps into one continuous output time line,
// anchored at every restart, re-anchored on jumps and aligned across the streams of a program.
// The streams of a program share one time line: the first stream to take a stamp after a restart
// lays it down (its stamp maps to the start of the segment), and every stream that starts later
// maps its first stamp through it, so each keeps its real distance from the others.
#pragma once

#include <cstdint>
#include <list>

#include "mpegsplit/core/media_time.h"
#include "mpegsplit/core/portable_types.h"

class CStreamClock;

// The engine's clock list; clocks find the other clocks of their program through it.
typedef std::list<CStreamClock> CStreamClockList;

// A clock's "not set" value: an unset end time lets every stamp through a plain comparison.
constexpr REFERENCE_TIME CLOCK_TIME_UNSET = MAX_TIME;

// What the engine hands to Restart: the gate applied until the first admissible stamp.
struct ClockRestartRecord {
    REFERENCE_TIME startValue = 0;
    int gateMode = 1; // 0: by time, 1: by byte position, other: no gate
    int spare = 0;
};

// Update types: program clock values, and a stamp of the clock's own stream.
enum ClockUpdateType { CLOCK_UPDATE_PROGRAM_CLOCK_0 = 0, CLOCK_UPDATE_PROGRAM_CLOCK = 1, CLOCK_UPDATE_STAMP = 2 };

inline bool IsVideoStreamId(int streamId) { return streamId >= 0xE0 && streamId <= 0xEF; }

class CStreamClockBase {
public:
    CStreamClockBase(int program, int streamId, int key) : program(program), streamId(streamId), key(key) {}
    virtual ~CStreamClockBase() = default;

    REFERENCE_TIME timeRecords[4] = {};
    int program;
    int streamId;
    int key;
};

class CStreamClock : public CStreamClockBase {
public:
    CStreamClock(CStreamClockList* clockList, int program, int streamId, int key)
        : CStreamClockBase(program, streamId, key), clockList(clockList)
    {
    }

    // 1 when t lies after the end time.
    virtual int IsPastEnd(const REFERENCE_TIME* t) const { return t && *t > endTime ? 1 : 0; }
    virtual void Restart(const ClockRestartRecord* record);
    // 1 accepted, 0 refused. position: the stamp's byte position, MAX_TIME when there is none.
    virtual int Update(int type, REFERENCE_TIME time, REFERENCE_TIME position, void* ignored);

    void AlignStreams();
    int MapTime(REFERENCE_TIME time);

    int pendingDiscontinuity = 0;
    int restartPending = 0;
    REFERENCE_TIME startValue = 0;
    int gateMode = 1;
    int spare = 0;
    REFERENCE_TIME lastStamp = CLOCK_TIME_UNSET;
    REFERENCE_TIME mapped = 0;
    REFERENCE_TIME offset = 0;
    REFERENCE_TIME anchor = 0;
    REFERENCE_TIME programEarliest = CLOCK_TIME_UNSET;
    REFERENCE_TIME endTime = CLOCK_TIME_UNSET;
    REFERENCE_TIME window = 15000000; // 1.5 s
    CStreamClockList* clockList;

private:
    bool IsJump(REFERENCE_TIME t) const;
    const CStreamClock* FirstOtherOfProgram() const;
    // Another running clock of the program whose last stamp lies within reach of t, or null:
    // the program's time line that a stream starting or jumping to t joins.
    const CStreamClock* ProgramLine(REFERENCE_TIME t, REFERENCE_TIME reach) const;
    // The stamp a seek placed the program's segment start at (a restart record that gates by
    // time, this clock's own first), or CLOCK_TIME_UNSET.
    REFERENCE_TIME ProgramSeekStamp() const;
    bool IsRunning() const { return !restartPending && lastStamp != CLOCK_TIME_UNSET; }
    REFERENCE_TIME MapStamp(REFERENCE_TIME t) const { return SaturatingAdd(offset, SaturatingSub(t, anchor)); }
};

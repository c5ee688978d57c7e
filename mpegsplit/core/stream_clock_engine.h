// The stream clocks behind the parser: one clock per registered stream turns the stream's
// presentation stamps into the output time line (0 at the first admissible stamp after a
// restart, or at the stamp a seek landed on; continuous across jumps and stamp wrap-arounds,
// aligned across a program's streams).
// This is the part of the splitter engine the parser talks to; the engine's seeking and program
// tables build on it.
//
// Stamps and program clock values are 33-bit counts that wrap about every 26.5 hours. Each is
// unwrapped to the value nearest the program's latest time before it reaches a clock, so a wrap
// is no jump: times run on across it and the streams of a program stay in step.
#pragma once

#include "mpegsplit/core/mpeg_parser.h"
#include "mpegsplit/core/stream_clock.h"

class CStreamClockEngine : public IParserEngine {
public:
    // IParserEngine
    void RegisterStream(StreamNode* node) override;
    int UpdateStreamClock(int program, BYTE streamId, int key, int64_t pts, REFERENCE_TIME* time, double* rate,
                          int64_t position) override;
    void NotifyProgramClock(int program, REFERENCE_TIME time) override;
    BOOL TakeStreamDiscontinuity(BYTE streamId, int key) override;
    double CurrentRate() override { return 1.0; }

    // Every clock starts over: the next admissible stamp of each stream maps to 0.
    void StopStreams();
    // The first picture after a seek shows at time on the clocks of its program; 0 when the
    // stream has no clock.
    int MapStreamTime(int program, BYTE streamId, REFERENCE_TIME time);
    // Forgets every clock (the streams went away with the input connection).
    void Clear() { clocks_.clear(); }

    const CStreamClockList& Clocks() const { return clocks_; }
    CStreamClockList& Clocks() { return clocks_; }

private:
    // The first clock of the stream; a key of 0 matches any key.
    CStreamClock* Find(int program, int streamId, int key);
    // The program's latest time (a clock's last stamp, else the stamp a seek landed on, else
    // its earliest program clock value), or CLOCK_TIME_UNSET; preferred is asked first.
    REFERENCE_TIME ProgramReference(int program, const CStreamClock* preferred) const;

    CStreamClockList clocks_;
};

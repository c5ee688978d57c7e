#include "mpegsplit/core/stream_clock.h"

void CStreamClock::Restart(const ClockRestartRecord* record)
{
    offset = 0;
    mapped = 0;
    restartPending = 1;
    const ClockRestartRecord r = record ? *record : ClockRestartRecord();
    startValue = r.startValue;
    gateMode = r.gateMode;
    spare = r.spare;
    programEarliest = CLOCK_TIME_UNSET;
    lastStamp = CLOCK_TIME_UNSET;
}

const CStreamClock* CStreamClock::FirstOtherOfProgram() const
{
    if (!clockList)
        return nullptr;
    for (const CStreamClock& c : *clockList)
        if (&c != this && c.program == program)
            return &c;
    return nullptr;
}

const CStreamClock* CStreamClock::ProgramLine(REFERENCE_TIME t, REFERENCE_TIME reach) const
{
    if (!clockList)
        return nullptr;
    for (const CStreamClock& c : *clockList) {
        if (&c == this || c.program != program || !c.IsRunning())
            continue;
        const REFERENCE_TIME apart = SaturatingSub(t, c.lastStamp);
        if (apart >= -reach && apart <= reach)
            return &c;
    }
    return nullptr;
}

REFERENCE_TIME CStreamClock::ProgramSeekStamp() const
{
    if (gateMode == 0)
        return startValue;
    if (clockList) {
        for (const CStreamClock& c : *clockList)
            if (c.program == program && c.restartPending && c.gateMode == 0)
                return c.startValue;
    }
    return CLOCK_TIME_UNSET;
}

bool CStreamClock::IsJump(REFERENCE_TIME t) const
{
    // The caller deals with an unset last stamp; the unset value never enters a sum.
    if (t >= SaturatingSub(lastStamp, window) && t <= SaturatingAdd(lastStamp, window))
        return false;
    const CStreamClock* other = FirstOtherOfProgram();
    if (!other || other->mapped == CLOCK_TIME_UNSET)
        return true;
    // A stream that still agrees with another stream of its program keeps its anchor.
    const REFERENCE_TIME would = MapStamp(t);
    const REFERENCE_TIME half = window / 2;
    return would <= SaturatingSub(other->mapped, half) || would >= SaturatingAdd(other->mapped, half);
}

int CStreamClock::Update(int type, REFERENCE_TIME time, REFERENCE_TIME position, void* /*ignored*/)
{
    if (type == CLOCK_UPDATE_PROGRAM_CLOCK_0 || type == CLOCK_UPDATE_PROGRAM_CLOCK) {
        if (time < programEarliest)
            programEarliest = time;
        return 1;
    }
    if (type != CLOCK_UPDATE_STAMP)
        return 1;

    // No stamp before the program clock (an unset earliest refuses everything), except a
    // lead-in: the first packet of a stream other than video may begin up to a window before
    // the program's start. It holds what plays at the start (a program stream's 2 KB audio
    // packet lasts up to a quarter of a second), so it goes out with a time before the
    // segment's start, and downstream plays it from the start, rather than being lost.
    if (programEarliest == CLOCK_TIME_UNSET)
        return 0;
    const bool leadIn = restartPending && !IsVideoStreamId(streamId);
    const REFERENCE_TIME earliest = leadIn ? SaturatingSub(programEarliest, window) : programEarliest;
    if (time < earliest)
        return 0;
    pendingDiscontinuity = 0;
    const bool starting = restartPending || lastStamp == CLOCK_TIME_UNSET;
    if (starting || IsJump(time)) {
        if (leadIn) {
            if (gateMode == 0 && time < startValue)
                return 0;
            if (gateMode == 1 && position < startValue)
                return 0;
        }
        // A stream that starts while its program already has a time line maps its first stamp
        // through that line, keeping its real distance from the other streams; one that jumps
        // joins a stream of its program that has already jumped to the same stamps. Otherwise
        // the stream anchors here and its output time goes on from where it was.
        REFERENCE_TIME joined = MAX_TIME;
        const CStreamClock* line = ProgramLine(time, starting ? 3 * window : window);
        if (line) {
            joined = line->MapStamp(time);
            // The segment starts at the line's start: an earlier stamp waits, as before the
            // program clock, unless it is a lead-in or a picture read before a seek's stamp. A
            // jump never takes the output time back.
            const bool preroll = IsVideoStreamId(streamId) && ProgramSeekStamp() != CLOCK_TIME_UNSET;
            if (restartPending && !preroll && joined < (leadIn ? -window : 0))
                return 0;
            if (!starting && joined < mapped)
                joined = MAX_TIME;
        } else if (time < programEarliest) {
            return 0; // a lead-in maps through its program's line; it never lays one down
        }
        offset = joined != MAX_TIME ? joined : mapped;
        anchor = time;
        // After a seek to a known stamp the program's line starts there, whichever stream
        // comes first: pictures read before it carry times before the segment's start (the
        // decoder needs them), other streams wait for it.
        const REFERENCE_TIME seekStamp = restartPending && joined == MAX_TIME ? ProgramSeekStamp() : CLOCK_TIME_UNSET;
        if (seekStamp != CLOCK_TIME_UNSET) {
            if (!IsVideoStreamId(streamId) && time < seekStamp)
                return 0;
            offset = 0;
            anchor = seekStamp;
        }
        pendingDiscontinuity = restartPending;
        restartPending = 0;
    }
    lastStamp = time;
    mapped = MapStamp(time);
    AlignStreams();
    return 1;
}

void CStreamClock::AlignStreams()
{
    if (!clockList || programEarliest == CLOCK_TIME_UNSET)
        return;
    bool videoSeen = false;
    for (CStreamClock& o : *clockList) {
        if (&o == this || o.program != program || o.lastStamp == CLOCK_TIME_UNSET)
            continue;
        if (IsVideoStreamId(o.streamId) && !videoSeen) {
            videoSeen = true; // the program's first video stream sets the pace; it is not moved
            continue;
        }
        if (o.mapped == 0 || mapped == 0)
            continue;
        const REFERENCE_TIME apart = SaturatingSub(lastStamp, o.lastStamp);
        const REFERENCE_TIME limit = 3 * window;
        if (apart > limit || apart < -limit)
            continue;
        o.offset = SaturatingAdd(mapped, SaturatingSub(o.anchor, lastStamp));
    }
}

int CStreamClock::MapTime(REFERENCE_TIME time)
{
    if (clockList) {
        for (CStreamClock& c : *clockList)
            if (c.program == program && c.lastStamp != CLOCK_TIME_UNSET)
                c.offset = SaturatingSub(c.anchor, c.lastStamp);
    }
    offset = SaturatingAdd(offset, time);
    return 1;
}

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

    // No stamp before the program clock (an unset earliest refuses everything).
    if (programEarliest == CLOCK_TIME_UNSET || time < programEarliest)
        return 0;
    pendingDiscontinuity = 0;
    const bool starting = restartPending || lastStamp == CLOCK_TIME_UNSET;
    if (starting || IsJump(time)) {
        if (restartPending && !IsVideoStreamId(streamId)) {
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
        if (const CStreamClock* line = ProgramLine(time, starting ? 3 * window : window)) {
            joined = line->MapStamp(time);
            // The segment starts at the line's start: an earlier stamp waits, as before the
            // program clock. A jump never takes the output time back.
            if (restartPending && joined < 0)
                return 0;
            if (!starting && joined < mapped)
                joined = MAX_TIME;
        }
        offset = joined != MAX_TIME ? joined : mapped;
        anchor = time;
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

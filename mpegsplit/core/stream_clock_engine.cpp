#include "mpegsplit/core/stream_clock_engine.h"

#include <new>

namespace {

constexpr int64_t STAMP_PERIOD = int64_t(1) << 33; // 90 kHz ticks

// The 90 kHz stamp plus the whole number of periods that brings it nearest the reference (in
// 100 ns). Values outside one period are not wrapped stamps and stay as they are.
int64_t Unwrap90kHz(int64_t ticks, REFERENCE_TIME reference)
{
    if (ticks < 0 || ticks >= STAMP_PERIOD || reference == CLOCK_TIME_UNSET || reference < 0)
        return ticks;
    const int64_t nearTicks = MulDivSaturating(reference, 9, 1000);
    const int64_t periods = (nearTicks - ticks + STAMP_PERIOD / 2) / STAMP_PERIOD;
    return periods > 0 ? SaturatingAdd(ticks, MulDivSaturating(periods, STAMP_PERIOD, 1)) : ticks;
}

// The same for a time already in 100 ns (a program clock value). A period is not a whole number
// of 100 ns units, so a whole number of periods is converted at once.
REFERENCE_TIME UnwrapTime(REFERENCE_TIME time, REFERENCE_TIME reference)
{
    const REFERENCE_TIME period = TimeFrom90kHz(STAMP_PERIOD);
    if (time < 0 || time > period || reference == CLOCK_TIME_UNSET || reference < 0)
        return time;
    const int64_t periods = SaturatingAdd(SaturatingSub(reference, time), period / 2) / period;
    return periods > 0 ? SaturatingAdd(time, TimeFrom90kHz(MulDivSaturating(periods, STAMP_PERIOD, 1))) : time;
}

} // namespace

CStreamClock* CStreamClockEngine::Find(int program, int streamId, int key)
{
    for (CStreamClock& c : clocks_) {
        if (c.program == program && c.streamId == streamId && (key == 0 || c.key == key))
            return &c;
    }
    return nullptr;
}

void CStreamClockEngine::RegisterStream(StreamNode* node)
{
    if (!node || Find(node->program, node->streamId, node->hasKey ? node->key : 0))
        return;
    try {
        clocks_.emplace_back(&clocks_, node->program, node->streamId, node->hasKey ? node->key : 0);
    } catch (const std::bad_alloc&) {
        // The stream plays without a clock: its payloads carry no time.
    }
}

int CStreamClockEngine::UpdateStreamClock(int program, BYTE streamId, int key, int64_t pts, REFERENCE_TIME* time,
                                          double* rate, int64_t position)
{
    *time = 0;
    CStreamClock* clock = Find(program, streamId, key);
    if (!clock)
        return 0;
    const REFERENCE_TIME t = TimeFrom90kHz(Unwrap90kHz(pts, ProgramReference(program, clock)));
    if (!clock->IsPastEnd(&t) && !clock->Update(CLOCK_UPDATE_STAMP, t, position, nullptr))
        return 0;
    const REFERENCE_TIME v = clock->mapped;
    if (v == MAX_TIME)
        return 0;
    // Playback runs at the normal rate until the engine's rate control exists.
    *time = v;
    if (rate)
        *rate = 1.0;
    return 1;
}

REFERENCE_TIME CStreamClockEngine::ProgramReference(int program, const CStreamClock* preferred) const
{
    if (preferred && preferred->lastStamp != CLOCK_TIME_UNSET)
        return preferred->lastStamp;
    REFERENCE_TIME earliest = CLOCK_TIME_UNSET;
    REFERENCE_TIME seekStamp = CLOCK_TIME_UNSET;
    for (const CStreamClock& c : clocks_) {
        if (c.program != program)
            continue;
        if (c.lastStamp != CLOCK_TIME_UNSET)
            return c.lastStamp;
        if (earliest == CLOCK_TIME_UNSET)
            earliest = c.programEarliest;
        if (seekStamp == CLOCK_TIME_UNSET && c.restartPending && c.gateMode == 0)
            seekStamp = c.startValue;
    }
    // After a seek the stamp it landed on (counted on across a wrap, as the seek counts) comes
    // before a program clock value read since, which has not been counted on yet.
    return seekStamp != CLOCK_TIME_UNSET ? seekStamp : earliest;
}

void CStreamClockEngine::NotifyProgramClock(int program, REFERENCE_TIME time)
{
    time = UnwrapTime(time, ProgramReference(program, nullptr));
    for (CStreamClock& c : clocks_) {
        if (c.program == program)
            c.Update(CLOCK_UPDATE_PROGRAM_CLOCK, time, MAX_TIME, nullptr);
    }
}

BOOL CStreamClockEngine::TakeStreamDiscontinuity(BYTE streamId, int key)
{
    CStreamClock* clock = Find(0, streamId, key);
    if (!clock)
        return FALSE;
    const BOOL pending = clock->pendingDiscontinuity ? TRUE : FALSE;
    clock->pendingDiscontinuity = 0;
    return pending;
}

void CStreamClockEngine::StopStreams()
{
    ClockRestartRecord record;
    record.startValue = 0;
    record.gateMode = 1;
    for (CStreamClock& c : clocks_)
        c.Restart(&record);
}

int CStreamClockEngine::MapStreamTime(int program, BYTE streamId, REFERENCE_TIME time)
{
    CStreamClock* clock = Find(program, streamId, 0);
    if (!clock)
        return 0;
    // A clock that started at the stamp its seek landed on already shows the target picture
    // at 0, as the video handler does; only a seek by byte position leaves the handler's count
    // to place the program's line.
    if (clock->gateMode == 0)
        return 1;
    return clock->MapTime(time);
}

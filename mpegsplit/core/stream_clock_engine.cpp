#include "mpegsplit/core/stream_clock_engine.h"

#include <new>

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
    const REFERENCE_TIME t = TimeFrom90kHz(pts);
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

void CStreamClockEngine::NotifyProgramClock(int program, REFERENCE_TIME time)
{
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
    return clock ? clock->MapTime(time) : 0;
}

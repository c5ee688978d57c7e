// Any bytes as a source for the scanners and the seek operations: the start and end scans and the
// rate choice as a connection runs them, then seeks by time stamps and by byte rate to targets the
// input chooses, anywhere from before the start to past the end. A placed stream must start and
// stop inside the source. The first nine bytes choose: four 16-bit targets (as parts of the
// duration, the last one taken as raw 100 ns units), then the scan's and the seeks' options.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpegsplit/demux/tests/scan_harness.h"

namespace {

const size_t CONTROL = 9;

void CheckPlacements(const ScannedSource& s)
{
    s.table.ForEachVideoStream([&](CStreamEntry& e) {
        if (e.seek.startPosition < -1 || e.seek.startPosition > s.length)
            __builtin_trap();
        if (e.seek.stopPosition < -1 || e.seek.stopPosition > s.length)
            __builtin_trap();
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < CONTROL)
        return 0;
    const uint8_t options = data[CONTROL - 1];
    ScannedSource s(std::vector<uint8_t>(data + CONTROL, data + size));
    if (s.probe != S_OK || s.Connect((options & 1) != 0) != 0)
        return 0;
    const REFERENCE_TIME duration = s.Duration();
    const bool keyFrame = (options & 2) != 0;
    for (size_t i = 0; i < 4; i++) {
        const int64_t part = int64_t(data[2 * i]) << 8 | data[2 * i + 1];
        // Parts of the duration from -1/8 to 7/8 past the end; the last one raw.
        const REFERENCE_TIME t = i == 3 ? (part - 0x8000) * 1000 : duration / 8 * (part / 4096 - 1);
        const SeekEngineValues engine = s.Engine();
        const int64_t pictures = engine.frameTime > 0 ? t / engine.frameTime : 0;
        s.table.ResetSeekStates();
        {
            CSeekOperation op(&s.container, &s.table, engine);
            int fellBack = 0;
            op.SeekByIndex(t, pictures, &fellBack, keyFrame);
        }
        CheckPlacements(s);
        s.table.ResetSeekStates();
        {
            CSeekOperation op(&s.container, &s.table, engine);
            op.SeekByByteRate(t, pictures, keyFrame);
        }
        CheckPlacements(s);
    }
    return 0;
}

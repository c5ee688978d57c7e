// Arbitrary stamps, restarts and seeks through a program's stream clocks, and the same through
// the clock engine, whose stamps and program clock values are unwrapped 33-bit counts. The
// sanitizers turn any signed overflow into a finding; unset values must never reach a sum.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mpegsplit/core/stream_clock.h"
#include "mpegsplit/core/stream_clock_engine.h"

namespace {

class Input {
public:
    Input(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool Empty() const { return n_ == 0; }
    uint8_t U8()
    {
        if (!n_)
            return 0;
        --n_;
        return *d_++;
    }
    int64_t I64()
    {
        uint8_t b[8] = {};
        for (uint8_t& x : b)
            x = U8();
        uint64_t v;
        memcpy(&v, b, 8);
        // Favour the values the clocks treat specially.
        switch (b[0] & 7) {
        case 0:
            return CLOCK_TIME_UNSET;
        case 1:
            return MEDIA_TIME_UNSET;
        case 2:
            return MIN_TIME;
        case 3:
            return static_cast<int64_t>(v % (1ull << 33)) * 1000 / 9; // a real stamp
        default:
            return static_cast<int64_t>(v);
        }
    }

private:
    const uint8_t* d_;
    size_t n_;
};

const int STREAM_IDS[] = {0xE0, 0xC0, 0xC1, 0xBD, 0xE1};

} // namespace

namespace {

// The engine as the parser drives it: 33-bit stamps (or any value), program clock values,
// restarts, seeks and discontinuity reads.
void ThroughTheEngine(Input& in)
{
    CStreamClockEngine engine;
    StreamNode nodes[4];
    const int count = 1 + in.U8() % 4;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = in.U8();
        nodes[i].program = b & 1;
        nodes[i].streamId = static_cast<BYTE>(STREAM_IDS[(b >> 1) % 5]);
        nodes[i].key = b >> 4;
        nodes[i].hasKey = b & 8 ? 1 : 0;
        engine.RegisterStream(&nodes[i]);
    }
    for (int step = 0; step < 4096 && !in.Empty(); ++step) {
        const uint8_t op = in.U8();
        const StreamNode& n = nodes[(op >> 4) % count];
        const int64_t v = in.I64();
        switch (op & 7) {
        case 0:
            engine.StopStreams();
            break;
        case 1:
            engine.NotifyProgramClock(n.program, v);
            break;
        case 2:
        case 3:
        case 4: {
            // Mostly real 33-bit stamps, often near the wrap.
            int64_t pts = v;
            if ((op & 7) != 4)
                pts = (op & 1 ? (int64_t(1) << 33) - 1 - (v & 0xFFFFFF) : v) & ((int64_t(1) << 33) - 1);
            REFERENCE_TIME time = 0;
            double rate = 0;
            engine.UpdateStreamClock(n.program, n.streamId, n.hasKey ? n.key : 0, pts, &time, &rate, in.I64());
            break;
        }
        case 5:
            engine.MapStreamTime(n.program, n.streamId, v);
            break;
        case 6:
            engine.TakeStreamDiscontinuity(n.streamId, n.hasKey ? n.key : 0);
            break;
        default:
            // A program clock value as a transport stream gives it: a 27 MHz count of 33 + 9 bits.
            engine.NotifyProgramClock(n.program, TimeFrom27MHz((v & ((int64_t(1) << 33) - 1)) * 300 + (v >> 40 & 0xFF)));
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    if (size && (data[0] & 0x80)) {
        in.U8();
        ThroughTheEngine(in);
        return 0;
    }
    CStreamClockList clocks;
    const int count = 1 + in.U8() % 4;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = in.U8();
        clocks.emplace_back(&clocks, b & 1, STREAM_IDS[(b >> 1) % 5], b >> 4);
    }
    for (int step = 0; step < 4096 && !in.Empty(); ++step) {
        const uint8_t op = in.U8();
        auto it = clocks.begin();
        for (int i = (op >> 4) % count; i > 0; --i)
            ++it;
        CStreamClock& c = *it;
        switch (op & 7) {
        case 0: {
            ClockRestartRecord r;
            r.startValue = in.I64();
            r.gateMode = in.U8() % 3;
            c.Restart(&r);
            break;
        }
        case 1:
            c.Update(CLOCK_UPDATE_PROGRAM_CLOCK, in.I64(), 0, nullptr);
            break;
        case 2:
        case 3: {
            const int64_t t = in.I64();
            const int64_t position = in.I64();
            if (!c.IsPastEnd(&t))
                c.Update(CLOCK_UPDATE_STAMP, t, position, nullptr);
            break;
        }
        case 4:
            c.MapTime(in.I64());
            break;
        case 5:
            c.endTime = in.I64();
            break;
        case 6:
            c.Update(CLOCK_UPDATE_PROGRAM_CLOCK_0, in.I64(), 0, nullptr);
            break;
        default:
            c.Update(in.U8(), in.I64(), in.I64(), nullptr);
            break;
        }
    }
    return 0;
}

// Arbitrary stamps, restarts and seeks through a program's stream clocks. The sanitizers turn
// any signed overflow into a finding; unset values must never reach a sum.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "mpegsplit/core/stream_clock.h"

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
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

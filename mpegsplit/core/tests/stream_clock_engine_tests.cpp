// The parser timed by the stream clocks: real streams start at 0, run on without a jump across
// a wrap of the 33-bit stamps, keep their streams together, and start at 0 again after a restart.
#include <gtest/gtest.h>

#include "mpegsplit/core/stream_clock_engine.h"
#include "mpegsplit/core/tests/parser_harness.h"

using namespace parsertest;

namespace {

struct ClockedParser {
    RecordingHost host;
    CStreamClockEngine engine;
    CMpegStreamParser parser{&host, &engine};

    explicit ClockedParser(const Bytes& bytes)
    {
        MemorySource source(bytes);
        EXPECT_EQ(S_OK, parser.AnalyseStream(&source));
        engine.StopStreams();
    }
    void Play(const Bytes& bytes)
    {
        parser.Restart();
        FeedInPieces(parser, bytes, 65536);
    }
};

std::vector<REFERENCE_TIME> Times(const RecordingOutput& o)
{
    std::vector<REFERENCE_TIME> times;
    for (const Delivery& d : o.deliveries)
        if (d.timeValid)
            times.push_back(d.time);
    return times;
}

const REFERENCE_TIME SECOND = 10000000;

TEST(ClockedParser, TimesStartAtZeroAndRunOnAcrossAStampWrap)
{
    for (const char* file : {"fixtures/ts/av.ts", "fixtures/ts/wrap.ts", "fixtures/parser/dvd.vob"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        ASSERT_FALSE(bytes.empty());
        ClockedParser p(bytes);
        p.Play(bytes);
        REFERENCE_TIME firstOfAll = MAX_TIME;
        for (const auto& o : p.host.outputs) {
            const std::vector<REFERENCE_TIME> times = Times(*o);
            if (times.empty())
                continue; // a stream whose payloads carry no stamps
            firstOfAll = std::min(firstOfAll, times.front());
            // The clips last a few seconds: every time lies within them, and no time goes back
            // by more than the reordering of pictures explains.
            for (size_t i = 0; i < times.size(); i++) {
                EXPECT_GE(times[i], 0) << o->name << " #" << i;
                EXPECT_LT(times[i], 7 * SECOND) << o->name << " #" << i;
                if (i > 0) {
                    EXPECT_GT(times[i], times[i - 1] - SECOND / 2) << o->name << " #" << i;
                }
            }
            // The streams of a program start together.
            EXPECT_LT(times.front(), SECOND) << o->name;
        }
        EXPECT_EQ(0, firstOfAll);

        // After a restart the same bytes give the same times.
        std::vector<std::vector<REFERENCE_TIME>> before;
        for (const auto& o : p.host.outputs) {
            before.push_back(Times(*o));
            o->deliveries.clear();
            o->bytes.clear();
        }
        p.engine.StopStreams();
        p.Play(bytes);
        for (size_t i = 0; i < p.host.outputs.size(); i++)
            EXPECT_EQ(before[i], Times(*p.host.outputs[i])) << p.host.outputs[i]->name;
    }
}

TEST(ClockedParser, AStreamWithoutAClockGetsNoTimeAndMappingNeedsAClock)
{
    CStreamClockEngine engine;
    REFERENCE_TIME t = 5;
    EXPECT_EQ(0, engine.UpdateStreamClock(0, 0xE0, 0, 90000, &t, nullptr, 0));
    EXPECT_EQ(0, t);
    EXPECT_FALSE(engine.TakeStreamDiscontinuity(0xE0, 0));
    EXPECT_EQ(0, engine.MapStreamTime(0, 0xE0, 100));

    StreamNode node;
    node.streamId = 0xE0;
    engine.RegisterStream(&node);
    engine.RegisterStream(&node);
    EXPECT_EQ(1u, engine.Clocks().size()) << "one clock per stream";
    engine.StopStreams();
    // No program clock yet: the stamp is refused.
    EXPECT_EQ(0, engine.UpdateStreamClock(0, 0xE0, 0, 90000, &t, nullptr, 0));
    engine.NotifyProgramClock(0, SECOND);
    double rate = 0;
    EXPECT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, 90000, &t, &rate, 0));
    EXPECT_EQ(0, t);
    EXPECT_EQ(1.0, rate);
    EXPECT_TRUE(engine.TakeStreamDiscontinuity(0xE0, 0)) << "the restart was consumed";
    EXPECT_FALSE(engine.TakeStreamDiscontinuity(0xE0, 0));
    EXPECT_EQ(1, engine.UpdateStreamClock(0, 0xE0, 0, 90000 + 9000, &t, nullptr, 0));
    EXPECT_EQ(SECOND / 10, t);
}

} // namespace

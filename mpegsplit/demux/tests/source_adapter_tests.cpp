// The framework reading through a real IAsyncReader: the same streams as from memory, the end of
// a growing source, failed reads, and one reference on the reader for the container's life.
#include <gtest/gtest.h>

#include <windows.h>
#include <vfwmsgs.h>

#include "mpegsplit/demux/source_adapter.h"
#include "mpegsplit/demux/tests/demux_harness.h"
#include "platform/dshow/testkit/memory_source.h"

namespace {

struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

MemorySourceConfig Config(const std::vector<uint8_t>& data)
{
    MemorySourceConfig config;
    config.data.assign(data.begin(), data.end());
    return config;
}

// Reads to the end with listeners on every stream.
std::map<StreamKey, StreamRecord> ReadThrough(CDemuxContainer& c, int* lastResult = nullptr)
{
    CEveryStreamListeners listeners(c.Router());
    int r = READ_STEP_MORE;
    while (r == READ_STEP_MORE)
        r = c.ReadStep();
    if (lastResult)
        *lastResult = r;
    return listeners.Streams();
}

} // namespace

TEST(DemuxSourceAdapter, TheReaderGivesWhatMemoryGives)
{
    ComScope com;
    for (const char* name : {"ts/programs.ts", "parser/dvd.vob", "pva/pva.pva", "parser/es2.m2v"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = Fixture(name);
        MemoryUpstream up(Config(data));
        ASSERT_NE(up.reader, nullptr);
        const ULONG before = up.References();
        const DemuxRun memory = ReadAll(data);
        {
            CDemuxContainer c;
            ASSERT_EQ(c.ProbeFormat(up.reader), S_OK);
            EXPECT_EQ(c.GetDemuxKind(), memory.kind);
            EXPECT_EQ(up.References(), before + 1);
            EXPECT_EQ(c.Source()->Length(), static_cast<int64_t>(data.size()));
            int last = 0;
            const auto streams = ReadThrough(c, &last);
            EXPECT_EQ(last, READ_STEP_END);
            EXPECT_EQ(c.GetPosition(), static_cast<int64_t>(data.size()));
            ASSERT_EQ(streams.size(), memory.streams.size());
            for (const auto& s : memory.streams) {
                EXPECT_EQ(streams.at(s.first).trace, s.second.trace);
                EXPECT_EQ(streams.at(s.first).packets, s.second.packets);
                EXPECT_EQ(streams.at(s.first).pictures, s.second.pictures);
            }
        }
        EXPECT_EQ(up.References(), before);
    }
}

TEST(DemuxSourceAdapter, AGrowingSourceEndsAtItsAvailableLength)
{
    ComScope com;
    const std::vector<uint8_t> data = Fixture("ts/wrap.ts");
    MemorySourceConfig config = Config(data);
    config.availableLength = 150000;
    MemoryUpstream up(config);
    CDemuxContainer c;
    ASSERT_EQ(c.ProbeFormat(up.reader), S_OK);
    EXPECT_EQ(c.Source()->Length(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(c.Source()->AvailableLength(), 150000);
    int last = 0;
    ReadThrough(c, &last);
    EXPECT_EQ(last, READ_STEP_END);
    EXPECT_EQ(c.GetPosition(), 150000);
    up.filter->SetAvailableLength(static_cast<LONGLONG>(data.size()));
    ReadThrough(c, &last);
    EXPECT_EQ(c.GetPosition(), static_cast<int64_t>(data.size()));
}

TEST(DemuxSourceAdapter, FailedReads)
{
    ComScope com;
    const std::vector<uint8_t> data = Fixture("parser/dvd.vob");
    {
        // The probe's own read fails: a failure, not a source without a format.
        MemorySourceConfig config = Config(data);
        config.failAtRead = 1;
        MemoryUpstream up(config);
        CDemuxContainer c;
        EXPECT_EQ(c.ProbeFormat(up.reader), E_FAIL);
        EXPECT_EQ(c.GetDemuxKind(), DEMUX_NONE);
        EXPECT_EQ(c.ReadStep(), READ_STEP_END);
    }
    // Past the head the probe read (the steps in it take it from memory): the step that leaves
    // the head is the second read, the step after it the third.
    std::vector<uint8_t> three;
    for (int i = 0; i < 3; ++i)
        three.insert(three.end(), data.begin(), data.end());
    for (HRESULT failure : {E_FAIL, VFW_E_SAMPLE_REJECTED_EOS}) {
        // A read step whose read fails ends the reading where it stands.
        MemorySourceConfig config = Config(three);
        config.failAtRead = 3;
        config.failResult = failure;
        MemoryUpstream up(config);
        CDemuxContainer c;
        ASSERT_EQ(c.ProbeFormat(up.reader), S_OK);
        int step = READ_STEP_MORE;
        for (int i = 0; i < 100 && step == READ_STEP_MORE; ++i)
            step = c.ReadStep();
        EXPECT_EQ(step, READ_STEP_END);
        EXPECT_EQ(c.GetPosition(), 17 * 65535);
        EXPECT_EQ(c.FailedReads(), failure == E_FAIL ? 1 : 0);
    }
    {
        MemoryUpstream up(Config(data));
        CDemuxContainer c;
        EXPECT_EQ(c.ProbeFormat(static_cast<IAsyncReader*>(nullptr)), E_POINTER);
    }
}

// The reader adapters over the upstream IAsyncReader, as the engine gets them from the parser
// behind the filter's faces.
#include <gtest/gtest.h>

#include <windows.h>
#include <vfwmsgs.h>

#include "mpegsplit/filter/parser_adapter.h"
#include "mpegsplit/demux/source_reader.h"
#include "mpegsplit/core/tests/parser_harness.h"
#include "mpegsplit/core/tests/reader_harness.h"
#include "platform/dshow/testkit/memory_source.h"

using parsertest::LoadFile;
using namespace readertest;

namespace {

// Keeps COM initialised for the multithreaded apartment over its scope; each test declares it
// first, so it is destroyed last, after every COM object the test made.
struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

TEST(AsyncReaderAdapter, PlainReadsStopAtTheAvailableEndAndPassFailuresOn)
{
    ComScope com;
    MemorySourceConfig config;
    // Byte i holds i*7+5 cut to a byte, so a slice read from the wrong offset differs from the
    // expected one; byte 500, for example, holds 3505 mod 256 = 177.
    config.data = parsertest::Bytes(1000);
    for (size_t i = 0; i < config.data.size(); ++i)
        config.data[i] = static_cast<BYTE>(i * 7 + 5);
    // Only 600 of the 1000 bytes count as arrived, and the third upstream read answers failResult;
    // here that is the end-of-stream rejection, which the adapter reports as S_FALSE.
    config.availableLength = 600;
    config.failAtRead = 3;
    config.failResult = VFW_E_SAMPLE_REJECTED_EOS;
    MemoryUpstream up(config);
    ASSERT_NE(up.reader, nullptr);
    // The source's count before the adapter exists: the reader must raise it while it lives and
    // give it back when destroyed, as checked once the scope closes.
    const ULONG before = up.References();
    {
        CMpegParserAdapter adapter(nullptr, nullptr, nullptr);
        CPlainReader* created = nullptr;
        EXPECT_EQ(adapter.CreateReader(nullptr, &created), E_POINTER);
        EXPECT_EQ(adapter.CreateReader(up.reader, nullptr), E_POINTER);
        ASSERT_EQ(adapter.CreateReader(up.reader, &created), S_OK);
        std::unique_ptr<CPlainReader> reader(created);
        // Before any stream is analysed, the adapter hands out a plain reader, not the
        // transport-stream payload reader.
        EXPECT_EQ(dynamic_cast<CTsPayloadReader*>(reader.get()), nullptr);
        EXPECT_GT(up.References(), before) << "the reader holds the source";

        ReadResult r = ReadAll(*reader, 500, 50);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.bytes, Bytes(config.data.begin() + 500, config.data.begin() + 550));
        // A read of 100 bytes from 550 crosses the available end at 600: it returns S_FALSE with
        // bytes 550..599 and leaves the rest of the buffer as the harness filled it.
        r = ReadAll(*reader, 550, 100);
        EXPECT_EQ(r.hr, S_FALSE);
        EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 50), Bytes(config.data.begin() + 550, config.data.begin() + 600));
        EXPECT_EQ(r.bytes[50], 0xEE) << "nothing past the available end is written";
        EXPECT_EQ(ReadAll(*reader, 700, 10).hr, S_FALSE);
        EXPECT_EQ(ReadAll(*reader, 0, 10).hr, S_FALSE) << "the end as the upstream reader rejects it";
        // Raising the available length lets a later read reach byte 1000, so the adapter does not
        // keep the end it met earlier.
        up.filter->SetAvailableLength(1000);
        EXPECT_EQ(ReadAll(*reader, 900, 100).hr, S_OK);
    }
    EXPECT_EQ(up.References(), before);

    config.failResult = E_ACCESSDENIED;
    MemoryUpstream failing(config);
    CMpegParserAdapter adapter(nullptr, nullptr, nullptr);
    CPlainReader* created = nullptr;
    ASSERT_EQ(adapter.CreateReader(failing.reader, &created), S_OK);
    std::unique_ptr<CPlainReader> reader(created);
    // The same setup with E_ACCESSDENIED: reads one and two succeed, and the third passes the
    // error on as it is rather than as S_FALSE.
    EXPECT_EQ(ReadAll(*reader, 0, 10).hr, S_OK);
    EXPECT_EQ(ReadAll(*reader, 0, 10).hr, S_OK);
    EXPECT_EQ(ReadAll(*reader, 0, 10).hr, E_ACCESSDENIED);
}

TEST(AsyncReaderAdapter, TransportStreamsGivePesPacketsThroughTheUpstreamReader)
{
    ComScope com;
    MemorySourceConfig config;
    config.data = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(config.data.empty()) << "fixture missing";
    MemoryUpstream up(config);
    CMpegParserAdapter adapter(nullptr, nullptr, nullptr);
    {
        CSourceReader source(up.reader);
        ASSERT_EQ(adapter.AnalyseStream(&source), S_OK);
    }
    CPlainReader* created = nullptr;
    ASSERT_EQ(adapter.CreateReader(up.reader, &created), S_OK);
    std::unique_ptr<CPlainReader> reader(created);
    CTsPayloadReader* payload = dynamic_cast<CTsPayloadReader*>(reader.get());
    ASSERT_NE(payload, nullptr);
    // Asks for the whole file's length; the PES payload is shorter than the file, so the read ends
    // with S_FALSE and only FilledLength bytes are meaningful.
    const ReadResult r = ReadAll(*reader, 0, static_cast<LONG>(config.data.size()));
    EXPECT_EQ(r.hr, S_FALSE);
    std::map<int, Bytes> streams;
    ASSERT_TRUE(SplitPes(Bytes(r.bytes.begin(), r.bytes.begin() + payload->FilledLength()), &streams));
    EXPECT_TRUE(streams[0xE0] == LoadFile("fixtures/ts/av.m2v"));
    EXPECT_TRUE(streams[0xC0] == LoadFile("fixtures/ts/av.mp2"));
}

} // namespace

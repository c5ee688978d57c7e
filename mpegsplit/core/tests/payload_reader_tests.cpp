// The parser's reader adapters: plain positional reads, and the transport payload reader that
// fills the caller's buffer with the PES packets of the programs, checked against the
// elementary streams ffmpeg extracts and on sources too short for a whole pass.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

#include "mpegsplit/core/payload_reader.h"
#include "mpegsplit/core/tests/parser_harness.h"
#include "mpegsplit/core/tests/reader_harness.h"
#include "mpegsplit/core/tests/ts_test_streams.h"

using parsertest::Bytes;
using parsertest::LoadFile;
using parsertest::ParserUnderTest;
using namespace readertest;

namespace {

// Programs as (number, program-map PID, entries of (stream type, PID)) in the tree's order.
using TreeShape = std::vector<std::tuple<int, int, std::vector<std::pair<int, int>>>>;

// A demultiplexer set up as the parser's, with the given programs entered.
struct ParserDemux {
    CTsEventTable events;
    // demux is declared after events and keeps a pointer to it, so the table is built first and
    // outlives the demux.
    CTsPidDemux demux{&events};

    ParserDemux(int packetSize, const TreeShape& programs)
    {
        demux.SetPacketSize(packetSize);
        demux.SetProgramTree(new CTsProgramTree);
        // Network PID 5, which the payload reader is expected to copy.
        demux.SetNetworkPid(5);
        for (const auto& p : programs) {
            // One node per program, with its entries added in the order given, which ShapeOf then
            // reproduces.
            CTsProgramNode* node = new CTsProgramNode(std::get<0>(p), std::get<1>(p));
            for (const auto& e : std::get<2>(p))
                node->AddEntry(e.first, e.second);
            demux.AddStream(node);
        }
    }
};

// Follows the tree's next links from Head, so two shapes compare equal only when programs and
// entries match in number, values and order.
TreeShape ShapeOf(const CTsPidDemux* demux)
{
    TreeShape shape;
    for (const CTsProgramNode* p = demux->GetProgramTree()->Head(); p; p = p->next) {
        std::vector<std::pair<int, int>> entries;
        for (size_t i = 0; i < p->Count(); ++i)
            entries.emplace_back(p->Entry(i).stream_type, p->Entry(i).elementary_PID);
        shape.emplace_back(p->program_number, p->program_map_PID, entries);
    }
    return shape;
}

// A payload reader over the bytes with the programs that the parser found in them.
struct TsReaderUnderTest {
    SourceLog log;
    std::unique_ptr<CTsPayloadReader> reader;

    // failAt counts source reads from 1 and makes that read fail; ordinary cases use the default
    // 0.
    TsReaderUnderTest(const Bytes& ts, const CTsPidDemux* parserDemux, size_t failAt = 0)
        : reader(new CTsPayloadReader(SourceOf(ts, &log, failAt)))
    {
        EXPECT_EQ(reader->Setup(parserDemux), S_OK);
    }
};

// ---------------------------------------------------------------------------------------------
// Plain reader

TEST(PlainReader, ReadsAtPositionsAndReportsTheEndAsSFalse)
{
    // Reads of 100 bytes from 950 return 50 bytes and S_FALSE, reads at or past the end return
    // none with S_FALSE, and a zero length returns S_OK.
    const Bytes data = tstest::Pattern(1000, 3);
    const struct {
        int64_t position;
        LONG length;
        HRESULT hr;
        size_t copied;
    } cases[] = {
        {0, 100, S_OK, 100}, {900, 100, S_OK, 100}, {950, 100, S_FALSE, 50}, {1000, 10, S_FALSE, 0},
        {5000, 10, S_FALSE, 0}, {10, 0, S_OK, 0},
    };
    for (const auto& c : cases) {
        SourceLog log;
        CPlainReader reader(SourceOf(data, &log));
        const ReadResult r = ReadAll(reader, c.position, c.length);
        EXPECT_EQ(r.hr, c.hr) << c.position << " " << c.length;
        for (size_t i = 0; i < r.bytes.size(); ++i)
            EXPECT_EQ(r.bytes[i], i < c.copied ? data[static_cast<size_t>(c.position) + i] : 0xEE) << i;
        // A request with a non-zero length makes exactly one source read; a zero-length request
        // makes none.
        EXPECT_EQ(log.positions.size(), c.length > 0 ? 1u : 0u);
    }

    SourceLog log;
    // The first source read fails, and its SOURCE_BROKEN result is passed through unchanged.
    CPlainReader failing(SourceOf(data, &log, 1));
    EXPECT_EQ(ReadAll(failing, 0, 10).hr, SOURCE_BROKEN);
    BYTE b = 0;
    EXPECT_EQ(failing.Read(0, -1, &b), E_INVALIDARG);
    EXPECT_EQ(failing.Read(0, 1, nullptr), E_POINTER);
}

// ---------------------------------------------------------------------------------------------
// Creation and set-up

TEST(ReaderCreation, TransportStreamsGetAPayloadReaderWithACopyOfTheProgramTree)
{
    const Bytes ts = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(ts.empty()) << "fixture missing";
    ParserUnderTest t(ts);
    ASSERT_EQ(t.analysis, S_OK);
    SourceLog log;
    CPlainReader* created = nullptr;
    ASSERT_EQ(t.parser.CreateReader(SourceOf(ts, &log), &created), S_OK);
    std::unique_ptr<CPlainReader> reader(created);
    CTsPayloadReader* payload = dynamic_cast<CTsPayloadReader*>(reader.get());
    ASSERT_NE(payload, nullptr);
    // The payload reader has its own demux, distinct from the parser's, yet with the same program
    // tree.
    ASSERT_NE(payload->Demux(), t.parser.Demux());
    EXPECT_EQ(ShapeOf(payload->Demux()), ShapeOf(t.parser.Demux()));
    EXPECT_EQ(ShapeOf(payload->Demux()),
              (TreeShape{{1, 0x1000, {{0x81, 0x103}, {0x03, 0x102}, {0x02, 0x101}}}}));
    EXPECT_EQ(payload->Demux()->GetNetworkPid(), 5);
}

TEST(ReaderCreation, OtherSourcesGetAPlainReaderAndNullArgumentsAreRefused)
{
    const Bytes ps = LoadFile("fixtures/parser/mpeg1.mpg");
    ASSERT_FALSE(ps.empty()) << "fixture missing";
    ParserUnderTest t(ps);
    ASSERT_EQ(t.analysis, S_OK);
    SourceLog log;
    CPlainReader* created = nullptr;
    ASSERT_EQ(t.parser.CreateReader(SourceOf(ps, &log), &created), S_OK);
    std::unique_ptr<CPlainReader> reader(created);
    EXPECT_EQ(dynamic_cast<CTsPayloadReader*>(reader.get()), nullptr);
    const ReadResult r = ReadAll(*reader, 100, 64);
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.bytes, Bytes(ps.begin() + 100, ps.begin() + 164));

    EXPECT_EQ(t.parser.CreateReader(SourceOf(ps, &log), nullptr), E_POINTER);
    // created is first set to a non-null pointer, so the test can see that a refused call resets
    // it to null.
    created = reinterpret_cast<CPlainReader*>(&log);
    EXPECT_EQ(t.parser.CreateReader(nullptr, &created), E_POINTER);
    EXPECT_EQ(created, nullptr);
}

TEST(PayloadReaderSetup, CopiesEveryProgramInOrderWithThePacketSize)
{
    const TreeShape programs{{2, 0x30, {{0x02, 0x31}, {0x04, 0x32}}}, {7, 0x70, {{0x81, 0x71}}}, {9, 0x90, {}}};
    ParserDemux parser(TS_PACKET_SIZE_204, programs);
    SourceLog log;
    CTsPayloadReader reader(SourceOf(Bytes(), &log));
    EXPECT_EQ(reader.Setup(nullptr), E_POINTER);
    BYTE b = 0;
    // Read fails with E_FAIL until Setup has succeeded.
    EXPECT_EQ(reader.Read(0, 1, &b), E_FAIL) << "not set up";
    ASSERT_EQ(reader.Setup(&parser.demux), S_OK);
    EXPECT_EQ(ShapeOf(reader.Demux()), ShapeOf(&parser.demux));
    EXPECT_EQ(reader.Demux()->GetPacketSize(), TS_PACKET_SIZE_204);
    for (const auto& p : programs) {
        // The reader's demux has to know the program-map PID of each program and every elementary
        // PID.
        EXPECT_NE(reader.Demux()->FindPid(std::get<1>(p)), nullptr);
        for (const auto& e : std::get<2>(p))
            EXPECT_NE(reader.Demux()->FindPid(e.second), nullptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Reading PES bytes of a real stream

TEST(PayloadReaderRealStream, GathersWholePesPacketsWhosePayloadsAreTheExtractedStreams)
{
    const Bytes ts = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(ts.empty()) << "fixture missing";
    ParserUnderTest t(ts);
    ASSERT_EQ(t.analysis, S_OK);

    TsReaderUnderTest whole(ts, t.parser.Demux());
    const ReadResult r = ReadAll(*whole.reader, 0, static_cast<LONG>(ts.size()));
    // The PES bytes are fewer than the transport bytes, so the buffer is not filled and the result
    // is S_FALSE.
    EXPECT_EQ(r.hr, S_FALSE);
    const size_t filled = static_cast<size_t>(whole.reader->FilledLength());
    ASSERT_GT(filled, 0u);
    ASSERT_TRUE(IsPesStart(r.bytes, 0));
    const Bytes pes(r.bytes.begin(), r.bytes.begin() + static_cast<long>(filled));
    // Past FilledLength, the buffer must read as zeros.
    EXPECT_EQ(Bytes(r.bytes.begin() + static_cast<long>(filled), r.bytes.end()), Bytes(ts.size() - filled, 0));
    std::map<int, Bytes> payload;
    // SplitPes divides the PES bytes into payloads keyed by stream id; exactly three ids may
    // appear.
    ASSERT_TRUE(SplitPes(pes, &payload));
    EXPECT_TRUE(payload[0xE0] == LoadFile("fixtures/ts/av.m2v"));
    EXPECT_TRUE(payload[0xC0] == LoadFile("fixtures/ts/av.mp2"));
    EXPECT_TRUE(payload[0xBD] == LoadFile("fixtures/ts/av.ac3"));
    EXPECT_EQ(payload.size(), 3u);

    // Passes of a hundred packets, the last two of each read again by the next.
    ASSERT_GT(whole.log.lengths.size(), 2u);
    for (size_t i = 0; i < whole.log.lengths.size(); ++i) {
        EXPECT_EQ(whole.log.lengths[i], TS_PAYLOAD_READ_CHUNK);
        // Each pass moves on 98 packets, so pass 2 starts at 2 * 98 * 188 = 36848.
        EXPECT_EQ(whole.log.positions[i], static_cast<int64_t>(i) * 98 * 188);
    }

    // A buffer of exactly the PES bytes is full at the end of the data: S_OK, the same bytes.
    TsReaderUnderTest exact(ts, t.parser.Demux());
    // Asking for exactly the filled length fills the buffer when the data ends, so the result is
    // S_OK rather than S_FALSE.
    const ReadResult e = ReadAll(*exact.reader, 0, static_cast<LONG>(filled));
    EXPECT_EQ(e.hr, S_OK);
    EXPECT_TRUE(e.bytes == pes);
}

TEST(PayloadReaderRealStream, ALengthOf1000ReadsThatManyBytesPerPassAndStopsOnceFull)
{
    const Bytes ts = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(ts.empty()) << "fixture missing";
    ParserUnderTest t(ts);
    ASSERT_EQ(t.analysis, S_OK);
    TsReaderUnderTest all(ts, t.parser.Demux());
    const Bytes pes = ReadAll(*all.reader, 0, static_cast<LONG>(ts.size())).bytes;

    TsReaderUnderTest small(ts, t.parser.Demux());
    const ReadResult r = ReadAll(*small.reader, 0, 1000);
    EXPECT_EQ(r.hr, S_OK);
    // A request for 1000 bytes ends once 1000 bytes are filled, long before the data runs out.
    EXPECT_EQ(small.reader->FilledLength(), 1000);
    EXPECT_TRUE(r.bytes == Bytes(pes.begin(), pes.begin() + 1000));
    const size_t passes = small.log.lengths.size();
    ASSERT_GT(passes, 1u);
    for (size_t i = 0; i < passes; ++i) {
        EXPECT_EQ(small.log.lengths[i], 1000);
        // Four whole packets parsed per pass; the rest is read again.
        EXPECT_EQ(small.log.positions[i], static_cast<int64_t>(i) * 4 * 188);
    }

    // The last pass was needed, and nothing was read after it; a failing read is passed on.
    TsReaderUnderTest failsInLastPass(ts, t.parser.Demux(), passes);
    EXPECT_EQ(ReadAll(*failsInLastPass.reader, 0, 1000).hr, SOURCE_BROKEN);
    TsReaderUnderTest failsAfter(ts, t.parser.Demux(), passes + 1);
    EXPECT_EQ(ReadAll(*failsAfter.reader, 0, 1000).hr, S_OK);
    TsReaderUnderTest failsFirst(ts, t.parser.Demux(), 1);
    EXPECT_EQ(ReadAll(*failsFirst.reader, 0, 1000).hr, SOURCE_BROKEN);
}

// ---------------------------------------------------------------------------------------------
// Sources shorter than a pass

struct ShortSourceCase {
    const char* name;
    int packetSize;
    size_t sourceBytes;
    LONG length;
    HRESULT hr;
    size_t filled;
};

// gtest prints a parameter with this function, so failure output shows the case name.
void PrintTo(const ShortSourceCase& c, std::ostream* os) { *os << c.name; }

class PayloadReaderShortSource : public ::testing::TestWithParam<ShortSourceCase> {};

TEST_P(PayloadReaderShortSource, EndsWithThePesBytesOfTheWholePacketsInHand)
{
    const ShortSourceCase c = GetParam();
    // One PES packet filling three packets exactly: packet k carries PES bytes [184k, 184k + 184).
    Bytes pes = tstest::PesHeader(0xE0, 90000);
    tstest::Append(pes, tstest::Pattern(3 * 184 - pes.size(), 9));
    int cc = 0;
    const Bytes packets = tstest::PesPackets(0x100, cc, pes);
    Bytes ts;
    for (size_t at = 0; at < packets.size(); at += 188) {
        ts.insert(ts.end(), packets.begin() + static_cast<long>(at), packets.begin() + static_cast<long>(at + 188));
        // 204-byte cases pad each packet with 16 bytes of 0xA5.
        ts.insert(ts.end(), static_cast<size_t>(c.packetSize - 188), 0xA5);
    }
    // Truncation can leave a partial packet; for example, 476 bytes hold two whole packets plus
    // 100 bytes.
    ts.resize(c.sourceBytes);
    ParserDemux parser(c.packetSize, {{1, 0x1000, {{0x02, 0x100}}}});

    TsReaderUnderTest t(ts, &parser.demux);
    const ReadResult r = ReadAll(*t.reader, 0, c.length);
    EXPECT_EQ(r.hr, c.hr);
    EXPECT_EQ(static_cast<size_t>(t.reader->FilledLength()), c.filled);
    Bytes expected(pes.begin(), pes.begin() + static_cast<long>(c.filled));
    // Past the filled bytes, the expected buffer is zeros up to the requested length.
    expected.resize(static_cast<size_t>(c.length), 0);
    EXPECT_TRUE(r.bytes == expected);
    EXPECT_LE(t.log.positions.size(), 3u);
    for (LONG length : t.log.lengths)
        EXPECT_GE(length, 3 * c.packetSize);
}

// filled is 184 for every whole packet in hand, capped by the length: 476 bytes give 368 because
// the partial third packet is not used, and 408 bytes of 204-byte packets also give 368.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadReaderShortSource,
    ::testing::Values(ShortSourceCase{"onePacketShortLength", 188, 188, 100, S_OK, 100},
                      ShortSourceCase{"onePacket", 188, 188, 1000, S_FALSE, 184},
                      ShortSourceCase{"twoPackets", 188, 376, 1000, S_FALSE, 368},
                      ShortSourceCase{"twoPacketsOneByte", 188, 376, 1, S_OK, 1},
                      ShortSourceCase{"threePackets", 188, 564, 18800, S_FALSE, 552},
                      ShortSourceCase{"threePacketsShortLength", 188, 564, 150, S_OK, 150},
                      ShortSourceCase{"threePacketsExactLength", 188, 564, 552, S_OK, 552},
                      ShortSourceCase{"endsMidPacket", 188, 376 + 100, 1000, S_FALSE, 368},
                      ShortSourceCase{"empty", 188, 0, 1000, S_FALSE, 0},
                      ShortSourceCase{"packets204", 204, 408, 1000, S_FALSE, 368},
                      ShortSourceCase{"packets204ShortLength", 204, 612, 150, S_OK, 150}),
    [](const ::testing::TestParamInfo<ShortSourceCase>& i) { return std::string(i.param.name); });

TEST(PayloadReader, ALengthOfZeroReadsNothing)
{
    ParserDemux parser(188, {{1, 0x1000, {{0x02, 0x100}}}});
    TsReaderUnderTest t(Bytes(188 * 5, 0x47), &parser.demux);
    // A zero length succeeds even with a null buffer; a negative length is refused before the
    // pointer check, and neither case reads the source.
    EXPECT_EQ(t.reader->Read(0, 0, nullptr), S_OK);
    EXPECT_EQ(t.reader->Read(0, -1, nullptr), E_INVALIDARG);
    EXPECT_EQ(t.reader->Read(0, 10, nullptr), E_POINTER);
    EXPECT_TRUE(t.log.positions.empty());
}

} // namespace

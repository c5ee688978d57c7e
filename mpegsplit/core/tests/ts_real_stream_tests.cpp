// Real transport streams written by ffmpeg: the program tree, the streams' payload against the
// elementary streams ffmpeg extracts, time stamps and the PTS wrap, in several packet layouts.
#include <gtest/gtest.h>

#include "mpegsplit/core/tests/ts_test_streams.h"

using namespace tstest;

namespace {

// 16 trailing bytes after each 188-byte packet, as in 204-byte broadcast captures.
Bytes To204(const Bytes& ts)
{
    Bytes out;
    // A partial packet at the end is dropped; each full packet gets 16 filler bytes.
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        out.insert(out.end(), ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at + 188));
        out.insert(out.end(), 16, 0xA5);
    }
    return out;
}

// Feeds the bytes in buffers of the given size, offering unconsumed bytes again with the next
// buffer as the parser does with the input ring.
void ParseInPieces(DemuxUnderTest& t, const Bytes& bytes, size_t piece)
{
    size_t consumed = 0;
    size_t offered = 0;
    while (consumed < bytes.size()) {
        // The window grows by piece bytes each round while starting at the first unconsumed byte,
        // so an incomplete packet is offered again with more data.
        offered = std::min(bytes.size(), offered + piece);
        CBitReader reader(bytes.data() + consumed, offered - consumed);
        t.demux.SetSource(&reader);
        // Stops at overrun, leaving that packet for the next round.
        while (reader.Remaining() > 0 && t.demux.ParseOnePacket() != TS_ERROR_OVERRUN) {
        }
        consumed += reader.Position();
        if (offered == bytes.size())
            break;
    }
    t.demux.SetSource(nullptr);
}

struct Layout {
    const char* name;
    int packetSize;
    size_t junk;  // bytes before the first packet
    size_t piece; // buffer size the bytes arrive in (0: all at once)
};

class RealStreamLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(RealStreamLayouts, PayloadOfEveryPidEqualsTheExtractedElementaryStream)
{
    const Layout layout = GetParam();
    Bytes ts = LoadFixture("av.ts");
    ASSERT_FALSE(ts.empty()) << "fixture missing";
    if (layout.packetSize == TS_PACKET_SIZE_204)
        ts = To204(ts);
    Bytes input(layout.junk, 0x00);
    for (size_t i = 0; i < layout.junk; ++i)
        input[i] = static_cast<uint8_t>(i * 13 + 1) == 0x47 ? 0 : static_cast<uint8_t>(i * 13 + 1);
    Append(input, ts);

    DemuxUnderTest t(layout.packetSize);
    if (layout.piece)
        ParseInPieces(t, input, layout.piece);
    else
        t.Parse(input);

    const CTsProgramNode* program = t.Program(1);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(t.demux.GetProgramTree()->Count(), 1);
    std::map<int, int> types;
    for (size_t i = 0; i < program->Count(); ++i)
        types[program->Entry(i).elementary_PID] = program->Entry(i).stream_type;
    EXPECT_EQ(types, (std::map<int, int>{{0x101, 0x02}, {0x102, 0x03}, {0x103, 0x81}}));

    EXPECT_EQ(t.events.payload[0x101], LoadFixture("av.m2v"));
    EXPECT_EQ(t.events.payload[0x102], LoadFixture("av.mp2"));
    EXPECT_EQ(t.events.payload[0x103], LoadFixture("av.ac3"));
    EXPECT_EQ(t.events.Count(TS_EVENT_DISCONTINUITY), 0);
    EXPECT_EQ(t.events.Count(TS_EVENT_CRC_ERROR), 0);
    EXPECT_GT(t.events.Count(TS_EVENT_PCR), 0);
    // Dividing the stream without junk by packet size shows junk bytes are never counted as
    // packets.
    EXPECT_EQ(t.demux.PacketCount(), ts.size() / static_cast<size_t>(layout.packetSize));
}

INSTANTIATE_TEST_SUITE_P(Layouts, RealStreamLayouts,
                         ::testing::Values(Layout{"plain", 188, 0, 0}, Layout{"packets204", 204, 0, 0},
                                           Layout{"leadingJunk", 188, 77, 0},
                                           Layout{"ringBuffers", 188, 0, 4096},
                                           Layout{"oddBuffers204", 204, 5, 1000}),
                         [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

TEST(RealStreams, TwoProgramsGiveTwoProgramNodesWithTheirOwnStreams)
{
    DemuxUnderTest t;
    const Bytes ts = LoadFixture("programs.ts");
    ASSERT_FALSE(ts.empty());
    t.Parse(ts);
    ASSERT_EQ(t.demux.GetProgramTree()->Count(), 2);
    for (int number : {1, 2}) {
        const CTsProgramNode* p = t.Program(number);
        ASSERT_NE(p, nullptr) << number;
        EXPECT_EQ(p->Count(), 2u);
        EXPECT_NE(t.demux.FindPid(p->program_map_PID), nullptr);
        for (size_t i = 0; i < p->Count(); ++i) {
            const int pid = p->Entry(i).elementary_PID;
            const CTsPidEntry* entry = t.demux.FindPid(pid);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(entry->handler->Kind(), TS_HANDLER_PES);
            // Each stream's record carries the number of the program whose map listed it.
            EXPECT_EQ(static_cast<const CPesAssembler*>(entry->handler)->Record().program_number, number);
            EXPECT_FALSE(t.events.payload[pid].empty());
        }
    }
}

TEST(RealStreams, StampsRunOnThroughThe33BitWrap)
{
    DemuxUnderTest t;
    const Bytes ts = LoadFixture("wrap.ts");
    ASSERT_FALSE(ts.empty());
    t.Parse(ts);
    std::vector<int64_t> video;
    for (const Recorder::Event& e : t.events.events)
        if (e.id == TS_EVENT_PES_TIMESTAMP && e.pid == 0x100)
            video.push_back(e.pts);
    ASSERT_GT(video.size(), 100u);
    int wraps = 0;
    for (size_t i = 1; i < video.size(); ++i) {
        EXPECT_GE(video[i], 0);
        EXPECT_LT(video[i], int64_t(1) << 33);
        // A drop of more than 2^32 from the previous stamp counts as one 33-bit wrap; ordinary
        // reordering drops far less.
        if (video[i] < video[i - 1] - (int64_t(1) << 32))
            ++wraps;
    }
    EXPECT_EQ(wraps, 1);
}

} // namespace

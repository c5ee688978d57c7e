// Packet layer: sync search, packet sizes, continuity counters, adaptation fields and the order
// in which a packet's events are raised.
#include <gtest/gtest.h>

#include "mpegsplit/core/tests/ts_test_streams.h"

using namespace tstest;

namespace {

// PIDs of the single program's PMT and its video stream; ProgramTables and every packet the tests
// build refer to these two.
constexpr int PMT_PID = 0x100;
constexpr int VIDEO_PID = 0x101;

// PAT and PMT of one program with one MPEG-2 video stream.
Bytes ProgramTables(int pcrPid = VIDEO_PID)
{
    // The PAT and the PMT each keep a continuity counter of their own, so the two tables' packets
    // are numbered independently.
    int patCc = 0, pmtCc = 0;
    Bytes b = SectionPackets(TS_PID_PAT, patCc, Pat({{1, PMT_PID}}));
    // The PMT lists only VIDEO_PID, with no descriptors, and takes its PCR PID from the argument.
    Append(b, SectionPackets(PMT_PID, pmtCc, Pmt(1, pcrPid, {{0x02, VIDEO_PID, {}}})));
    return b;
}

TEST(TsPackets, SyncSearchSkipsJunkAndGivesUpAfter1001Bytes)
{
    struct Case {
        const char* name;
        size_t junk;
        TsError first;       // result of the first ParseOnePacket
        size_t firstCursor;  // reader position after it
    };
    // Junk of 0x11 bytes, which never equals the sync byte, comes before one null packet. The
    // search covers offsets 0 to 1000: with 1000 junk bytes the packet is read and the cursor ends
    // at 1000 + 188 = 1188, while with 1001 the search fails and the cursor stays just past the
    // junk.
    const Case cases[] = {
        {"noJunk", 0, TS_OK, 188},
        {"someJunk", 100, TS_OK, 100 + 188},
        {"syncAtLastSearchedByte", 1000, TS_OK, 1000 + 188},
        {"syncJustOutOfReach", 1001, TS_ERROR_SYNC, 1001},
    };
    for (const Case& c : cases) {
        Bytes input(c.junk, 0x11);
        Append(input, Packet(TS_PID_NULL, false, 0, Pattern(184, 1)));
        CTsEventTable table;
        CTsPidDemux demux(&table);
        CBitReader reader(input.data(), input.size());
        demux.SetSource(&reader);
        EXPECT_EQ(demux.ParseOnePacket(), c.first) << c.name;
        EXPECT_EQ(reader.Position(), c.firstCursor) << c.name;
    }
}

TEST(TsPackets, APacketNotWhollyInHandWaitsAtItsSyncByte)
{
    DemuxUnderTest t;
    Bytes input(10, 0x00);
    Append(input, Packet(TS_PID_NULL, false, 0, Pattern(184, 1)));
    // Truncating to 10 + 100 leaves only 100 of the packet's 188 bytes. The parser reports an
    // overrun without moving the cursor off the sync byte at 10 and raises no event.
    input.resize(10 + 100);
    CBitReader reader(input.data(), input.size());
    t.demux.SetSource(&reader);
    EXPECT_EQ(t.demux.ParseOnePacket(), TS_ERROR_OVERRUN);
    EXPECT_EQ(reader.Position(), 10u);
    EXPECT_TRUE(t.events.events.empty());

    Bytes empty;
    // A reader over no bytes at all also gives an overrun rather than a sync error.
    CBitReader none(empty.data(), 0);
    t.demux.SetSource(&none);
    EXPECT_EQ(t.demux.ParseOnePacket(), TS_ERROR_OVERRUN);
}

TEST(TsPackets, PacketsOf204BytesSkipTheirTrailer)
{
    DemuxUnderTest t(TS_PACKET_SIZE_204);
    const Bytes tables = ProgramTables();
    Bytes input;
    // Each 188-byte table packet is followed by 16 trailer bytes, making 204. The test expects all
    // input consumed and exactly 2 packets counted, so the 0x47 trailer bytes must never be taken
    // for packet starts.
    for (size_t at = 0; at < tables.size(); at += 188) {
        input.insert(input.end(), tables.begin() + static_cast<long>(at), tables.begin() + static_cast<long>(at + 188));
        input.insert(input.end(), 16, 0x47); // a trailer full of sync lookalikes
    }
    EXPECT_EQ(t.Parse(input), input.size());
    EXPECT_EQ(t.demux.PacketCount(), 2u);
    ASSERT_NE(t.Program(1), nullptr);
    EXPECT_NE(t.demux.FindPid(VIDEO_PID), nullptr);
    EXPECT_EQ(t.events.Count(TS_EVENT_UNKNOWN_PID), 0);
}

TEST(TsPackets, PacketSizeIs188Or204)
{
    CTsEventTable table;
    CTsPidDemux demux(&table);
    EXPECT_EQ(demux.GetPacketSize(), 188);
    EXPECT_TRUE(demux.SetPacketSize(204));
    EXPECT_EQ(demux.GetPacketSize(), 204);
    // Any size other than 188 or 204, such as 192, is refused and leaves the current size
    // unchanged.
    EXPECT_FALSE(demux.SetPacketSize(192));
    EXPECT_EQ(demux.GetPacketSize(), 204);
}

TEST(TsPackets, ContinuityCountersFindGapsAndDropDuplicates)
{
    struct Case {
        const char* name;
        std::vector<int> counters;
        int discontinuities;
        size_t payloadChunks;
    };
    // A repeated counter drops its packet's payload without raising a discontinuity (three
    // packets, two chunks). A skipped or backward counter raises one discontinuity but still
    // delivers the payload. The step from 15 to 0 counts as in order.
    const Case cases[] = {
        {"inOrder", {5, 6, 7}, 0, 3},
        {"duplicate", {5, 5, 6}, 0, 2},
        {"gap", {5, 7}, 1, 2},
        {"wrap", {14, 15, 0, 1}, 0, 4},
        {"backwards", {5, 4}, 1, 2},
    };
    for (const Case& c : cases) {
        DemuxUnderTest t;
        Bytes input = ProgramTables();
        for (size_t i = 0; i < c.counters.size(); ++i) {
            Bytes pes = i == 0 ? PesHeader(0xE0) : Bytes();
            Append(pes, Pattern(184 - pes.size(), static_cast<uint8_t>(i)));
            Append(input, Packet(VIDEO_PID, i == 0, c.counters[i], pes));
        }
        t.Parse(input);
        EXPECT_EQ(t.events.Count(TS_EVENT_DISCONTINUITY), c.discontinuities) << c.name;
        size_t chunks = 0;
        // Only payload events that are not PES headers are counted, so the header carried by the
        // first packet does not add a chunk.
        for (const Recorder::Event& e : t.events.events)
            chunks += e.id == TS_EVENT_PES_PAYLOAD && !e.isHeader;
        EXPECT_EQ(chunks, c.payloadChunks) << c.name;
    }
}

TEST(TsPackets, AdaptationFieldsAreReadWithinTheirLength)
{
    // flags byte onwards; the length byte is written by the packet builder.
    const Bytes pcrField{0x50, 0x00, 0x00, 0x00, 0x01, 0x7F, 0x05}; // random access + PCR
    struct Case {
        const char* name;
        Bytes packet;
        int64_t pcr;
        int randomAccess;
        size_t payload;
        int discontinuities;
    };
    Bytes zeroLength = Packet(VIDEO_PID, false, 0, Pattern(183, 3));
    zeroLength[4] = 0; // adaptation_field_length 0: present, no fields, payload from byte 5
    Bytes tooLong = Packet(VIDEO_PID, false, 0, Pattern(100, 3));
    // A length of 184 exceeds the 183 bytes after the length byte. The case expects no payload
    // from this packet and one discontinuity.
    tooLong[4] = 184;
    Bytes pcrCutShort = Packet(VIDEO_PID, false, 0, Pattern(180, 3));
    // A length of 2 leaves the payload at 184 - 1 - 2 = 181 bytes. The PCR flag is set, but the
    // PCR is expected to stay at -1 with no PCR event.
    pcrCutShort[4] = 2;
    pcrCutShort[5] = 0x10; // PCR flag, but the field has room for one byte of it
    const Case cases[] = {
        {"pcr", Packet(VIDEO_PID, false, 0, Pattern(100, 3), &pcrField), 2 * 300 + 0x105, 1, 100, 0},
        {"lengthZero", zeroLength, -1, 0, 183, 0},
        {"lengthAbove183", tooLong, -1, 0, 0, 1},
        {"pcrBeyondTheField", pcrCutShort, -1, 0, 181, 0},
    };
    for (const Case& c : cases) {
        DemuxUnderTest t;
        Bytes input = ProgramTables();
        Bytes start = PesHeader(0xE0);
        const size_t startPayload = 184 - start.size();
        Append(start, Pattern(startPayload, 9));
        Append(input, Packet(VIDEO_PID, true, 15, start));
        Append(input, c.packet);
        // The trailing null packet shows the next sync was found. The count of 5 is the PAT, the
        // PMT, the start packet, the case packet and the null packet.
        Append(input, Packet(TS_PID_NULL, false, 0, Pattern(184, 0)));
        EXPECT_EQ(t.Parse(input), input.size()) << c.name;
        const TsPacketRecord& rec = t.demux.FindPid(VIDEO_PID)->record;
        EXPECT_EQ(rec.adaptation_field_present, 1) << c.name;
        EXPECT_EQ(rec.PCR, c.pcr) << c.name;
        EXPECT_EQ(t.events.Count(TS_EVENT_PCR), c.pcr >= 0 ? 1 : 0) << c.name;
        EXPECT_EQ(t.events.Count(TS_EVENT_RANDOM_ACCESS), c.randomAccess) << c.name;
        EXPECT_EQ(t.events.Count(TS_EVENT_DISCONTINUITY), c.discontinuities) << c.name;
        EXPECT_EQ(t.events.payload[VIDEO_PID].size(), startPayload + c.payload) << c.name;
        // Whatever the field said, the next packet was found where it starts.
        EXPECT_EQ(t.demux.PacketCount(), 5u) << c.name;
    }
}

TEST(TsPackets, EventsOfAPacketComeInOrder)
{
    DemuxUnderTest t;
    Bytes input = ProgramTables();
    t.Parse(input);
    // Clearing the table events leaves the expected sequence covering only the three packets
    // below.
    t.events.events.clear();
    // Counter gap, random access and PCR in the field, then a PES header with PTS and DTS.
    const Bytes field{0x50, 0x00, 0x00, 0x00, 0x01, 0x7F, 0x05};
    Bytes pes = PesHeader(0xE0, 900000, 896400);
    Append(pes, Pattern(60, 1));
    Bytes packets = Packet(VIDEO_PID, true, 3, pes, &field);
    Append(packets, Packet(VIDEO_PID, false, 4, Pattern(184, 2)));
    Append(packets, Packet(0x1234, false, 0, Pattern(184, 2)));
    t.Parse(packets);
    // The string lists the event ids in the order the three packets raise them, ending with one
    // event for the unlisted PID 0x1234.
    EXPECT_EQ(t.events.Sequence({}), "7 8 0 9 1 10 10 0 10 11");
    // The first packet of a PID sets the counter without a gap.
    EXPECT_EQ(t.events.Count(TS_EVENT_DISCONTINUITY), 0);
}

TEST(TsPackets, NullPacketsAreSilentAndUnknownPidsAreReported)
{
    DemuxUnderTest t;
    Bytes input = Packet(TS_PID_NULL, false, 0, Pattern(184, 0));
    Append(input, Packet(0x0777, true, 0, Pattern(184, 0)));
    t.Parse(input);
    // The null packet raises nothing, yet both packets are counted. The unknown PID raises the
    // single event and carries its PID.
    EXPECT_EQ(t.events.Sequence({}), "11");
    EXPECT_EQ(t.events.events[0].pid, 0x0777);
    EXPECT_EQ(t.demux.PacketCount(), 2u);
}

} // namespace

// PES assembly across transport packets: headers with and without stamps, headers that start
// mid-payload or span packets, optional header fields, resets and dropped units.
#include <gtest/gtest.h>

#include "mpegsplit/core/tests/ts_test_streams.h"

using namespace tstest;

namespace {

// PID of the elementary stream in every test here; PesStream's constructor maps it in program 1's
// PMT, so the demux gives it a PES assembler before any test sends data.
constexpr int PID = 0x101;

// Holds the continuity counter in cc across Send calls, so units sent one after another carry
// consecutive counters and raise no discontinuity.
struct PesStream : DemuxUnderTest {
    int cc = 0;
    PesStream()
    {
        // SectionPackets increments the counter of each PID it writes; a fresh map starts PID 0
        // and PID 0x100 at 0.
        std::map<int, int> counters;
        Bytes tables = SectionPackets(0, counters[0], Pat({{1, 0x100}}));
        Append(tables, SectionPackets(0x100, counters[0x100], Pmt(1, PID, {{0x02, PID, {}}})));
        // The PAT and PMT must be parsed before any PES data, or PID has no assembler and Record()
        // would dereference a missing handler.
        Parse(tables);
        // Only the event list is cleared: the table events are dropped so that Sequence() and
        // Count() see PES events alone.
        events.events.clear();
    }
    void Send(const Bytes& pes) { Parse(PesPackets(PID, cc, pes)); }
    std::vector<Recorder::Event> Payloads() const
    {
        std::vector<Recorder::Event> out;
        for (const Recorder::Event& e : events.events)
            if (e.id == TS_EVENT_PES_PAYLOAD)
                out.push_back(e);
        return out;
    }
    const PesRecord& Record() const
    {
        // Looks up the assembler through the demux's PID table; this holds only after the PMT has
        // listed PID.
        return static_cast<const CPesAssembler*>(demux.FindPid(PID)->handler)->Record();
    }
};

TEST(TsPes, StampsAreReportedOnceAndFlagTheFirstPayloadChunk)
{
    struct Case {
        const char* name;
        int64_t pts, dts;
        std::string sequence; // without packet events
    };
    const Case cases[] = {
        {"ptsAndDts", 0x1FFFFFFFFll, 123456, "9 1 10 10 10"},
        {"ptsOnly", 900000, -1, "9 1 10 10 10"},
        {"none", -1, -1, "1 10 10 10"},
    };
    for (const Case& c : cases) {
        PesStream s;
        Bytes pes = PesHeader(0xE0, c.pts, c.dts);
        const size_t headerSize = pes.size();
        const Bytes body = Pattern(300, 4);
        Append(pes, body);
        s.Send(pes);
        EXPECT_EQ(s.events.Sequence(), c.sequence) << c.name;
        EXPECT_EQ(s.Record().PTS, c.pts) << c.name;
        EXPECT_EQ(s.Record().DTS, c.dts) << c.name;
        const auto chunks = s.Payloads();
        // With both stamps the header is 19 bytes and the unit 319, giving two packets: the header
        // chunk, then 184-19=165 body bytes from the first packet and 135 from the second.
        ASSERT_EQ(chunks.size(), 3u) << c.name;
        EXPECT_EQ(chunks[0].isHeader, 1);
        EXPECT_EQ(chunks[0].length, headerSize);
        // Stamp flags never go on the header chunk, only on the first body chunk.
        EXPECT_EQ(chunks[0].hasPts + chunks[0].hasDts, 0);
        EXPECT_EQ(chunks[1].hasPts, c.pts >= 0) << c.name;
        EXPECT_EQ(chunks[1].hasDts, c.dts >= 0) << c.name;
        EXPECT_EQ(chunks[2].hasPts + chunks[2].hasDts, 0) << c.name;
        EXPECT_EQ(s.events.payload[PID], body) << c.name;
        EXPECT_EQ(s.events.headers[PID], Bytes(pes.begin(), pes.begin() + static_cast<long>(headerSize)));
    }
}

TEST(TsPes, APtsWithAClearMarkerBitStillGivesItsValue)
{
    PesStream s;
    Bytes pes = PesHeader(0xC0, 0x123456789ll);
    // Byte 2 of the PTS field holds a marker bit in bit 0, so this clears it and leaves the 33
    // stamp bits untouched.
    pes[9 + 2] &= 0xFE;
    Append(pes, Pattern(50, 1));
    s.Send(pes);
    EXPECT_EQ(s.Record().PTS, 0x123456789ll);
    EXPECT_EQ(s.events.Count(TS_EVENT_PES_TIMESTAMP), 1);
}

TEST(TsPes, AHeaderThatStartsMidPayloadIsCollectedFromItsStartCode)
{
    PesStream s;
    // Bytes before the start code in the unit's first packet, then a header with 200 stuffing
    // bytes so that it spans two packets.
    Bytes unit = Pattern(150, 0x10);
    // The unit starts with 150 bytes that belong to no header; the expected payload below holds
    // the body alone, so these bytes are not reported.
    unit[149] = 0x02;
    // The header is 9+5+200=214 bytes starting at offset 150, so 34 of its bytes land in the first
    // packet and 180 in the second.
    Bytes pes = PesHeader(0xE0, 5000, -1, Bytes(), 0, 200);
    Append(unit, pes);
    const Bytes body = Pattern(400, 8);
    Append(unit, body);
    s.Send(unit);
    EXPECT_EQ(s.Record().PTS, 5000);
    EXPECT_EQ(s.Record().stuffing_bytes, 200);
    EXPECT_EQ(s.events.payload[PID], body);
    EXPECT_EQ(s.events.Count(TS_EVENT_DISCONTINUITY), 0);
}

TEST(TsPes, OptionalHeaderFieldsAreRead)
{
    PesStream s;
    Bytes fields{
        0x44, 0x00, 0x04, 0x00, 0x04, 0x01, // ESCR base 0, extension 0 with its markers
        0x80, 0x00, 0x03,                   // ES_rate 1
        0x3C,                               // trick mode: slow motion, rep_cntrl 28
        0x85,                               // additional_copy_info 5
        0xBE, 0xEF,                         // previous_PES_packet_CRC
        0x31,                               // extension: sequence counter, P-STD, extension 2
        0x85, 0x82,                         // counter 5, stuffing length 2
        0x60, 0x10,                         // P-STD scale 1, size 0x10
        0x82, 0xAA, 0xBB,                   // PES_extension_field_length 2
    };
    // flags2 0x3F sets all six flags below PTS_DTS_flags, so the 21 field bytes above must follow
    // the header's field order.
    Bytes pes = PesHeader(0xE0, 1000, -1, fields, 0x3F);
    Append(pes, Pattern(20, 1));
    s.Send(pes);
    const PesRecord& r = s.Record();
    EXPECT_EQ(r.ESCR, 0);
    EXPECT_EQ(r.ES_rate, 1);
    EXPECT_EQ(r.trick_mode_kind, 'S');
    EXPECT_EQ(r.rep_cntrl, 28);
    EXPECT_EQ(r.additional_copy_info, 5);
    EXPECT_EQ(r.previous_PES_packet_CRC, 0xBEEF);
    EXPECT_EQ(r.program_packet_sequence_counter_kind, 'P');
    EXPECT_EQ(r.program_packet_sequence_counter, 5);
    EXPECT_EQ(r.original_stuff_length, 2);
    EXPECT_EQ(r.P_STD_kind, 'B');
    EXPECT_EQ(r.P_STD_buffer_scale, 1);
    EXPECT_EQ(r.P_STD_buffer_size, 0x10);
    EXPECT_EQ(r.PES_extension_field_length, 2);
    EXPECT_EQ(r.stuffing_bytes, 0);
    EXPECT_EQ(s.events.payload[PID], Pattern(20, 1));
}

TEST(TsPes, BrokenUnitsAreDroppedUntilTheNextUnitStart)
{
    struct Case {
        const char* name;
        Bytes first;       // the unit that is dropped
        int discontinuities;
    };
    // Stream id 0xB3 lies below 0xBC; such a unit is dropped without a discontinuity event.
    Bytes lowId = PesHeader(0xB3);
    Append(lowId, Pattern(100, 1));
    Bytes fieldsBeyondHeader = PesHeader(0xE0);
    // Byte 7 is the second flags byte; PesHeader wrote header_data_length 0, so the 10 announced
    // stamp bytes lie past the header and the unit is dropped with one discontinuity.
    fieldsBeyondHeader[7] = 0xC0; // PTS and DTS announced, no header bytes for them
    Append(fieldsBeyondHeader, Pattern(100, 1));
    const Case cases[] = {
        {"streamIdBelowBC", lowId, 0},
        {"flagsBeyondTheHeader", fieldsBeyondHeader, 1},
    };
    for (const Case& c : cases) {
        PesStream s;
        s.Send(c.first);
        EXPECT_TRUE(s.events.payload[PID].empty()) << c.name;
        EXPECT_EQ(s.events.Count(TS_EVENT_PES_HEADER), 0) << c.name;
        EXPECT_EQ(s.events.Count(TS_EVENT_DISCONTINUITY), c.discontinuities) << c.name;
        // The good unit continues s.cc, so its recovery depends only on its unit start flag.
        Bytes good = PesHeader(0xE0, 90000);
        Append(good, Pattern(10, 2));
        s.Send(good);
        EXPECT_EQ(s.events.payload[PID], Pattern(10, 2)) << c.name;
    }
}

TEST(TsPes, PaddingAndPrivateStream2HaveNoHeaderFields)
{
    PesStream s;
    // Stream id 0xBF has no flags bytes, so all four bytes after PES_packet_length are payload.
    Bytes pes{0x00, 0x00, 0x01, 0xBF, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44};
    s.Send(pes);
    EXPECT_EQ(s.events.payload[PID], (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(s.Record().stream_id, 0xBF);
    EXPECT_EQ(s.events.Count(TS_EVENT_PES_HEADER), 1);
}

TEST(TsPes, AfterAResetContinuationPacketsAreDiscontinuitiesUntilAUnitStart)
{
    PesStream s;
    Bytes pes = PesHeader(0xE0, 3000);
    Append(pes, Pattern(500, 3));
    Bytes packets = PesPackets(PID, s.cc, pes);
    // The 514-byte unit fills three packets; only the first is parsed before the reset.
    const size_t firstPacket = 188;
    s.Parse(Bytes(packets.begin(), packets.begin() + firstPacket));
    s.demux.ResetHandlers();
    // Clearing here leaves only the events of the two continuation packets; each yields one event
    // with id 6 and no payload.
    s.events.events.clear();
    s.Parse(Bytes(packets.begin() + firstPacket, packets.end()));
    EXPECT_EQ(s.events.Sequence(), "6 6");
    EXPECT_EQ(s.events.events[1].pid, -1); // no packet record with it
    Bytes next = PesHeader(0xE0, 6000);
    Append(next, Pattern(10, 1));
    // The payload map still holds the first packet's body from before the reset, so it is cleared
    // before the next unit is compared.
    s.events.payload.clear();
    s.Send(next);
    EXPECT_EQ(s.events.payload[PID], Pattern(10, 1));
}

// Payload chunks point into the caller's bytes; only headers come from the assembler.
TEST(TsPes, PayloadIsNotCopied)
{
    struct Seen {
        std::vector<std::pair<const uint8_t*, size_t>> chunks;
    } seen;
    PesStream s;
    s.events.table.Register(
        TS_EVENT_PES_PAYLOAD,
        [](int, void* context, const void* argument) {
            const TsPayloadEvent* e = static_cast<const TsPayloadEvent*>(argument);
            if (!e->isHeader)
                static_cast<Seen*>(context)->chunks.emplace_back(e->data, e->length);
        },
        &seen);
    Bytes pes = PesHeader(0xE0, 3000);
    Append(pes, Pattern(300, 3));
    const Bytes packets = PesPackets(PID, s.cc, pes);
    // The packets vector stays alive through the loop, so chunk pointers can be compared against
    // its bounds.
    CBitReader reader(packets.data(), packets.size());
    s.demux.SetSource(&reader);
    // Parses until ParseOnePacket stops returning TS_OK.
    while (s.demux.ParseOnePacket() == TS_OK) {
    }
    // The 14-byte header and 300 body bytes give two packets, hence two body chunks of 170 and 130
    // bytes.
    ASSERT_EQ(seen.chunks.size(), 2u);
    for (const auto& c : seen.chunks) {
        EXPECT_GE(c.first, packets.data());
        EXPECT_LE(c.first + c.second, packets.data() + packets.size());
    }
}

} // namespace

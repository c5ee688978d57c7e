// The framework's header syntaxes, detectors and scanners on hand-made bytes: the edge cases of
// each field, and that no parse reads past the bytes it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mpegsplit/demux/ps_demux.h"
#include "mpegsplit/demux/pva_demux.h"
#include "mpegsplit/demux/ts_demuxer.h"
#include "mpegsplit/demux/video_syntax.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// A 5-byte time stamp field with prefix p.
Bytes TimeStamp(int prefix, uint64_t t)
{
    return {static_cast<uint8_t>(prefix << 4 | ((t >> 29) & 0x0E) | 1), static_cast<uint8_t>(t >> 22),
            static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
            static_cast<uint8_t>(((t << 1) & 0xFE) | 1)};
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Parses from a heap copy of exactly the bytes: a read past them is a sanitizer finding.
template <class Syntax>
bool ParseExact(Syntax& syntax, const Bytes& bytes)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() ? bytes.size() : 1]);
    if (!bytes.empty())
        memcpy(copy.get(), bytes.data(), bytes.size());
    return syntax.Parse(copy.get(), static_cast<uint32_t>(bytes.size()));
}

// Every prefix of a header parses without reading past it.
template <class Syntax>
void EveryPrefixIsBounded(const Bytes& header)
{
    for (size_t n = 0; n <= header.size(); ++n) {
        Syntax s;
        ParseExact(s, Bytes(header.begin(), header.begin() + n));
    }
}

Bytes PesHeader(uint8_t id, uint16_t length, int flags, std::initializer_list<Bytes> fields)
{
    Bytes body = Cat(fields);
    return Cat({{0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80,
                 static_cast<uint8_t>(flags << 6), static_cast<uint8_t>(body.size())},
                body});
}

} // namespace

TEST(DemuxTimeStamp, DecodesAllThirtyThreeBitsAndChecksMarkers)
{
    uint64_t v = 7;
    const Bytes full = TimeStamp(2, 0x1FFFFFFFFull);
    EXPECT_TRUE(DecodeTimeStamp(full.data(), &v));
    EXPECT_EQ(v, 0x1FFFFFFFFull);
    Bytes bad = TimeStamp(2, 12345);
    bad[2] &= 0xFE; // b2 bit 0 clear
    v = 7;
    EXPECT_FALSE(DecodeTimeStamp(bad.data(), &v));
    EXPECT_EQ(v, 0u);
}

TEST(DemuxPesHeader, FieldsLengthsAndTimeStamps)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
        int headerLength;
        int64_t pts;
        int64_t dts;
    };
    Bytes badMarker = PesHeader(0xE0, 100, 2, {TimeStamp(2, 900)});
    badMarker[13] &= 0xFE;
    const Case cases[] = {
        {"no time stamps", PesHeader(0xC0, 100, 0, {}), true, 9, -1, -1},
        {"PTS", PesHeader(0xE0, 100, 2, {TimeStamp(2, 900)}), true, 14, 900, -1},
        {"PTS and DTS", PesHeader(0xE0, 0, 3, {TimeStamp(3, 900), TimeStamp(1, 600)}), true, 19, 900, 600},
        {"PTS with a clear marker", badMarker, false, 14, -1, -1},
        {"padding stream", {0, 0, 1, 0xBE, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF}, true, 6, -1, -1},
        {"private stream 2", {0, 0, 1, 0xBF, 0, 4, 1, 2, 3, 4}, true, 6, -1, -1},
        {"MPEG-1 flags", {0, 0, 1, 0xE0, 0, 8, 0x0F, 0, 0, 0}, false, 6, -1, -1},
        {"stream id below 0xBC", {0, 0, 1, 0xBB, 0, 8, 0x80, 0, 0, 0}, false, 0, -1, -1},
        {"cut after the flags", {0, 0, 1, 0xE0, 0, 8, 0x80, 0x80, 5, 0x21}, false, 14, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPesHeaderSyntax h;
        EXPECT_EQ(ParseExact(h, c.bytes), c.valid);
        EXPECT_EQ(h.IsValid(), c.valid);
        EXPECT_EQ(h.header_length, c.headerLength);
        EXPECT_EQ(h.pts_present ? static_cast<int64_t>(h.PTS) : -1, c.pts);
        EXPECT_EQ(h.dts_present ? static_cast<int64_t>(h.DTS) : -1, c.dts);
        EveryPrefixIsBounded<CPesHeaderSyntax>(c.bytes);
    }
}

TEST(DemuxPesHeader, PrivateStreamOneNamesItsSubStreamWhenTheByteIsInHand)
{
    const Bytes header = PesHeader(0xBD, 20, 0, {});
    CPesHeaderSyntax h;
    EXPECT_EQ(CPesHeaderSyntax::Extent(header.data(), static_cast<uint32_t>(header.size())), 10u);
    ASSERT_TRUE(ParseExact(h, Cat({header, {0x80}})));
    EXPECT_EQ(h.sub_stream_id, 0x80);
    ASSERT_TRUE(ParseExact(h, header));
    EXPECT_EQ(h.sub_stream_id, -1);
    // A private stream 1 packet without payload needs no sub-stream byte.
    const Bytes empty = PesHeader(0xBD, 3, 0, {});
    EXPECT_EQ(CPesHeaderSyntax::Extent(empty.data(), static_cast<uint32_t>(empty.size())), 9u);
}

TEST(DemuxPackHeader, ClockReferenceRateAndLength)
{
    // SCR base 2^32 + 5: bit 32 set, the rest 5; mux rate 0x3FFFFF; 3 stuffing bytes.
    const uint64_t scr = (uint64_t{1} << 32) + 5;
    Bytes pack = {0, 0, 1, 0xBA,
                  static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 3)),
                  static_cast<uint8_t>(scr >> 20),
                  static_cast<uint8_t>(((scr >> 12) & 0xF8) | 4 | ((scr >> 13) & 3)),
                  static_cast<uint8_t>(scr >> 5),
                  static_cast<uint8_t>(((scr << 3) & 0xF8) | 4),
                  1, 0xFF, 0xFF, 0xFF, 0xFB, 0xFF, 0xFF, 0xFF};
    CPackHeaderSyntax h;
    ASSERT_TRUE(ParseExact(h, pack));
    EXPECT_EQ(h.system_clock_reference_base, scr);
    EXPECT_EQ(h.program_mux_rate, 0x3FFFFFu);
    EXPECT_EQ(h.mux_rate, 0x3FFFFFull * 50);
    EXPECT_EQ(CPackHeaderSyntax::Length(pack.data(), static_cast<uint32_t>(pack.size())), 17u);
    pack[8] &= ~4; // marker
    EXPECT_FALSE(ParseExact(h, pack));
    EveryPrefixIsBounded<CPackHeaderSyntax>(pack);
}

TEST(DemuxSystemHeader, RateIsSixtyFourBit)
{
    const Bytes header = {0, 0, 1, 0xBB, 0, 6, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    CSystemHeaderSyntax h;
    ASSERT_TRUE(ParseExact(h, header));
    EXPECT_EQ(h.rate_bound, 0x3FFFFFu);
    EXPECT_EQ(h.rate, 0x3FFFFFull * 400); // above 2^31
    EXPECT_EQ(h.header_length, 6u);
    EveryPrefixIsBounded<CSystemHeaderSyntax>(header);
}

TEST(DemuxMpeg1Packet, StuffingBufferSizeAndTimeStamps)
{
    struct Case {
        const char* what;
        Bytes bytes;
        bool valid;
        int headerLength;
        int64_t pts;
    };
    const Bytes stuffing16(16, 0xFF);
    const Bytes stuffing17(17, 0xFF);
    const Case cases[] = {
        {"no time stamps", {0, 0, 1, 0xC0, 0, 20, 0x0F}, true, 7, -1},
        {"buffer size and PTS", Cat({{0, 0, 1, 0xE0, 0, 20, 0x60, 0x2E}, TimeStamp(2, 777)}), true, 13, 777},
        {"PTS and DTS", Cat({{0, 0, 1, 0xE0, 0, 20}, TimeStamp(3, 777), TimeStamp(1, 700)}), true, 16, 777},
        {"16 stuffing bytes", Cat({{0, 0, 1, 0xC0, 0, 40}, stuffing16, {0x0F}}), true, 23, -1},
        {"17 stuffing bytes are a broken packet", Cat({{0, 0, 1, 0xC0, 0, 40}, stuffing17, {0x0F}}), false, 6, -1},
        {"stuffing to the end of the bytes", Cat({{0, 0, 1, 0xC0, 0, 40}, Bytes(10, 0xFF)}), false, 6, -1},
        {"private stream 2 reads no fields", {0, 0, 1, 0xBF, 0, 4, 0xFF, 0xFF}, true, 6, -1},
        {"padding stream is parsed", {0, 0, 1, 0xBE, 0, 4, 0x0F, 0xFF}, true, 7, -1},
        {"unexpected byte", {0, 0, 1, 0xC0, 0, 20, 0x85}, false, 6, -1},
        {"unexpected byte, length 0", {0, 0, 1, 0xC0, 0, 0, 0x85}, true, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMpeg1PacketHeaderSyntax h;
        EXPECT_EQ(ParseExact(h, c.bytes), c.valid);
        if (c.valid) {
            EXPECT_EQ(h.header_length, c.headerLength);
        }
        EXPECT_EQ(h.pts_present ? static_cast<int64_t>(h.PTS) : -1, c.pts);
        EveryPrefixIsBounded<CMpeg1PacketHeaderSyntax>(c.bytes);
    }
}

TEST(DemuxMpeg1Pack, MarkersAndRate)
{
    Bytes pack = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83};
    CMpeg1PackHeaderSyntax h;
    ASSERT_TRUE(ParseExact(h, pack));
    EXPECT_EQ(h.mux_rate_value, 0x1B83u >> 1 | 0u);
    pack[6] = 0; // marker
    EXPECT_FALSE(ParseExact(h, pack));
    EveryPrefixIsBounded<CMpeg1PackHeaderSyntax>(pack);
}

TEST(DemuxVideoSyntax, SequenceHeader)
{
    struct Case {
        uint8_t aspectAndRate;
        bool valid;
        uint32_t timePerFrame;
    };
    const Case cases[] = {
        {0x13, true, 400000}, {0x11, true, 417083}, {0x12, true, 416666}, {0x14, true, 333666},
        {0x18, true, 166666}, {0x19, false, 0},     {0x10, false, 0},     {0xF3, false, 0},
        {0x03, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspectAndRate);
        // 720 x 576, bit_rate_value 0x3FFFF
        const Bytes header = {0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, c.aspectAndRate, 0xFF, 0xFF, 0xE0, 0};
        CSequenceHeaderSyntax h;
        EXPECT_EQ(ParseExact(h, header), c.valid);
        EXPECT_EQ(h.time_per_frame, c.timePerFrame);
        if (c.valid) {
            EXPECT_EQ(h.horizontal_size, 720);
            EXPECT_EQ(h.vertical_size, 576);
            EXPECT_EQ(h.bit_rate, 104857200u);
        }
        EveryPrefixIsBounded<CSequenceHeaderSyntax>(header);
    }
}

TEST(DemuxVideoSyntax, GopHeader)
{
    struct Case {
        int hours, minutes, seconds, pictures;
        bool marker;
        bool valid;
    };
    const Case cases[] = {
        {0, 59, 59, 59, true, true}, {23, 0, 0, 0, true, true}, {24, 0, 0, 0, true, false},
        {0, 59, 59, 59, false, false}, {0, 0, 60, 0, true, false}, {0, 0, 0, 60, true, false},
    };
    for (const Case& c : cases) {
        const Bytes header = {0, 0, 1, 0xB8,
                              static_cast<uint8_t>(c.hours << 2 | c.minutes >> 4),
                              static_cast<uint8_t>((c.minutes & 15) << 4 | (c.marker ? 8 : 0) | c.seconds >> 3),
                              static_cast<uint8_t>((c.seconds & 7) << 5 | c.pictures >> 1),
                              static_cast<uint8_t>((c.pictures & 1) << 7 | 0x40)};
        CGopHeaderSyntax h;
        EXPECT_EQ(ParseExact(h, header), c.valid);
        EXPECT_EQ(h.time_code, c.hours * 3600 + c.minutes * 60 + c.seconds);
        EXPECT_TRUE(h.closed_gop);
        EveryPrefixIsBounded<CGopHeaderSyntax>(header);
    }
}

TEST(DemuxVideoSyntax, PictureHeaderAndExtensions)
{
    for (int type = 0; type < 8; ++type) {
        const Bytes header = {0, 0, 1, 0, 0x02, static_cast<uint8_t>(0x40 | type << 3 | 7), 0xFF, 0xF8};
        CPictureHeaderSyntax h;
        EXPECT_EQ(ParseExact(h, header), type >= 1 && type <= 4) << type;
        EXPECT_EQ(h.temporal_reference, 9);
        EXPECT_EQ(h.picture_coding_type, type >= 1 && type <= 4 ? type : 0);
        EXPECT_EQ(h.vbv_delay, 0xFFFF);
    }
    // Main profile at main level, progressive, 4:2:0.
    const Bytes sequenceExtension = {0, 0, 1, 0xB5, 0x14, 0x8A, 0, 1};
    CSequenceExtensionSyntax e;
    ASSERT_TRUE(ParseExact(e, sequenceExtension));
    EXPECT_EQ(e.profile, 4);
    EXPECT_EQ(e.level, 8);
    EXPECT_TRUE(e.progressive_sequence);
    EXPECT_EQ(e.chroma_format, 1);
    EveryPrefixIsBounded<CSequenceExtensionSyntax>(sequenceExtension);
    // Top field first, repeat first field, progressive frame.
    const Bytes coding = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x82, 0x80};
    CPictureCodingExtensionSyntax c;
    ASSERT_TRUE(ParseExact(c, coding));
    EXPECT_TRUE(c.top_field_first);
    EXPECT_TRUE(c.repeat_first_field);
    EXPECT_TRUE(c.progressive_frame);
    EXPECT_EQ(c.picture_structure, 3);
    EveryPrefixIsBounded<CPictureCodingExtensionSyntax>(coding);
}

TEST(DemuxDetectors, VideoElementaryStream)
{
    const Bytes slice = {0, 0, 1, 0x01, 0, 0, 0, 0, 0, 0};
    const Bytes good = {0, 0, 1, 0xB3, 0x0A, 0, 0x78, 0x13, 0, 0, 0x20, 0};
    Bytes bad = good;
    bad[7] = 0xF3; // aspect code 15
    EXPECT_TRUE(DetectVideoElementaryStream(Cat({good, slice}).data(), static_cast<uint32_t>(good.size() + slice.size())));
    EXPECT_TRUE(DetectVideoElementaryStream(Cat({slice, good}).data(), static_cast<uint32_t>(good.size() + slice.size())));
    EXPECT_FALSE(DetectVideoElementaryStream(Cat({bad, slice}).data(), static_cast<uint32_t>(bad.size() + slice.size())));
    EXPECT_FALSE(DetectVideoElementaryStream(good.data(), static_cast<uint32_t>(good.size())));
}

TEST(DemuxDetectors, ProgramAndPesStreams)
{
    const Bytes pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    const Bytes pes = Cat({PesHeader(0xC0, 3 + 8, 0, {}), Bytes(8, 0x11)});
    // A PES header before the first pack header counts as well.
    const Bytes ps = Cat({pes, pack, Bytes(16, 0)});
    EXPECT_TRUE(DetectMpeg2ProgramStream(ps.data(), static_cast<uint32_t>(ps.size())));
    EXPECT_FALSE(DetectMpeg2ProgramStream(pes.data(), static_cast<uint32_t>(pes.size())));

    // Consecutive packets that end exactly at the end of the data: not detected; one that runs
    // past the end: detected.
    const Bytes whole = Cat({pes, pes, pes});
    EXPECT_FALSE(DetectPesStream(whole.data(), static_cast<uint32_t>(whole.size())));
    const Bytes cut(whole.begin(), whole.end() - 3);
    EXPECT_TRUE(DetectPesStream(cut.data(), static_cast<uint32_t>(cut.size())));
    // A packet of length 0 does not move the walk on by its length.
    const Bytes open = Cat({PesHeader(0xE0, 0, 0, {}), Bytes(40, 0x22)});
    EXPECT_TRUE(DetectPesStream(open.data(), static_cast<uint32_t>(open.size())));

    const Bytes mpeg1 = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83, 0, 0};
    EXPECT_TRUE(DetectMpeg1SystemStream(mpeg1.data(), static_cast<uint32_t>(mpeg1.size())));
    EXPECT_FALSE(DetectMpeg1SystemStream(pack.data(), static_cast<uint32_t>(pack.size())));
}

TEST(DemuxDetectors, NoDetectorReadsPastItsData)
{
    // Every detector on every length of data that ends in the middle of a header.
    const Bytes pieces = Cat({{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8},
                              PesHeader(0xE0, 0, 3, {TimeStamp(3, 1), TimeStamp(1, 1)}),
                              {'A', 'V', 1, 0, 0x55, 0x10, 0, 4, 0, 0, 0, 0},
                              {0, 0, 1, 0xB3, 0x0A, 0, 0x78, 0x13, 0, 0, 0x20}});
    for (size_t n = 0; n <= pieces.size(); ++n) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[n ? n : 1]);
        memcpy(copy.get(), pieces.data(), n);
        const uint32_t length = static_cast<uint32_t>(n);
        DetectMpeg2ProgramStream(copy.get(), length);
        DetectPesStream(copy.get(), length);
        DetectMpeg1SystemStream(copy.get(), length);
        DetectVideoElementaryStream(copy.get(), length);
        DetectPvaStream(copy.get(), length);
        DetectTransportStream(copy.get(), length);
    }
}

TEST(DemuxTsSyntax, PacketHeaderAndAdaptationField)
{
    Bytes packet(188, 0xFF);
    packet[0] = 0x47;
    packet[1] = 0x41; // unit start, PID 0x100
    packet[2] = 0x00;
    packet[3] = 0x37; // adaptation field and payload, counter 7
    packet[4] = 7;    // PCR only
    packet[5] = 0x50; // random access, PCR
    const uint8_t pcr[6] = {0x00, 0x00, 0x01, 0x00, 0x7E, 0x05};
    memcpy(&packet[6], pcr, 6);
    CTsPacketHeaderSyntax h;
    ASSERT_TRUE(ParseExact(h, packet));
    EXPECT_TRUE(h.payload_unit_start_indicator);
    EXPECT_EQ(h.PID, 0x100);
    EXPECT_EQ(h.continuity_counter, 7);
    EXPECT_TRUE(h.adaptation.random_access_indicator);
    EXPECT_EQ(h.adaptation.PCR_base, 0x200u);
    EXPECT_EQ(h.adaptation.PCR_extension, 5);
    EXPECT_EQ(h.PayloadOffset(), 12u);
    // A PCR flag in a field too short for the PCR reads nothing beyond the field.
    packet[4] = 1;
    ASSERT_TRUE(ParseExact(h, packet));
    EXPECT_EQ(h.adaptation.PCR_base, 0u);
    EXPECT_EQ(h.PayloadOffset(), 6u);
    // A length of 0 is valid and has no flags; 183 fills the packet; 184 makes it invalid.
    packet[4] = 0;
    ASSERT_TRUE(ParseExact(h, packet));
    EXPECT_FALSE(h.adaptation.PCR_flag);
    packet[4] = 183;
    ASSERT_TRUE(ParseExact(h, packet));
    EXPECT_EQ(h.PayloadOffset(), 0u);
    packet[4] = 184;
    EXPECT_FALSE(ParseExact(h, packet));
    // Only a whole packet is parsed.
    EXPECT_FALSE(ParseExact(h, Bytes(packet.begin(), packet.begin() + 187)));

    EXPECT_EQ(CTsPacketHeaderSyntax::ClassOf(0x0000), TS_PID_CLASS_PAT);
    EXPECT_EQ(CTsPacketHeaderSyntax::ClassOf(0x0001), TS_PID_CLASS_CAT);
    EXPECT_EQ(CTsPacketHeaderSyntax::ClassOf(0x000F), TS_PID_CLASS_RESERVED);
    EXPECT_EQ(CTsPacketHeaderSyntax::ClassOf(0x0010), TS_PID_CLASS_STREAM);
    EXPECT_EQ(CTsPacketHeaderSyntax::ClassOf(0x1FFF), TS_PID_CLASS_NULL);
}

TEST(DemuxTsSyntax, ProgrammeAssociationAndMap)
{
    // pointer 0; PAT: network PID 0x10 and program 1 at 0x1000.
    const Bytes pat = {0, 0x00, 0xB0, 17, 0, 1, 0xC1, 0, 0, 0, 0, 0xE0, 0x10, 0, 1, 0xF0, 0x00, 1, 2, 3, 4};
    CPatSectionSyntax p;
    ASSERT_TRUE(ParseExact(p, pat));
    ASSERT_EQ(p.programs.size(), 2u);
    EXPECT_EQ(p.programs[0].program, 0x00100000u);
    EXPECT_EQ(p.programs[0].PID, 0);
    EXPECT_EQ(p.programs[1].program, 1u);
    EXPECT_EQ(p.programs[1].PID, 0x1000);
    EveryPrefixIsBounded<CPatSectionSyntax>(pat);
    // A section longer than the bytes in hand is not read.
    Bytes longer = pat;
    longer[3] = 200;
    EXPECT_FALSE(ParseExact(p, longer));
    // A table id with bit 6 set is refused by every section parser.
    Bytes high = pat;
    high[1] = 0x40;
    EXPECT_FALSE(ParseExact(p, high));

    // PMT of program 1: PCR PID 0x100, program descriptor "AB\0C", video at 0x100 with descriptor
    // text "xy", audio at 0x101 whose ES_info_length runs past the section.
    const Bytes pmt = {0,    0x02, 0xB0, 29,   0, 1, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 4, 'A', 'B', 0, 'C',
                       0x02, 0xE1, 0x00, 0xF0, 2, 'x', 'y',  0x03, 0xE1, 0x01, 0xF0, 9, 1, 2, 3, 4};
    CPmtSectionSyntax m;
    ASSERT_TRUE(ParseExact(m, pmt));
    EXPECT_EQ(m.program_number, 1);
    EXPECT_EQ(m.PCR_PID, 0x100);
    EXPECT_EQ(m.descriptors, "AB");
    ASSERT_EQ(m.streams.size(), 1u);
    EXPECT_EQ(m.streams[0].stream_type, 2);
    EXPECT_EQ(m.streams[0].elementary_PID, 0x100);
    EXPECT_EQ(m.streams[0].descriptors, "xy");
    EveryPrefixIsBounded<CPmtSectionSyntax>(pmt);
}

TEST(DemuxDetectors, TransportStream)
{
    Bytes s188(188 * 7, 0);
    Bytes s204(204 * 7, 0);
    for (int i = 0; i < 7; ++i) {
        s188[i * 188] = 0x47;
        s204[i * 204] = 0x47;
    }
    EXPECT_EQ(DetectTransportStream(s188.data(), static_cast<uint32_t>(s188.size())), 188);
    EXPECT_EQ(DetectTransportStream(s204.data(), static_cast<uint32_t>(s204.size())), 204);
    // Fewer than 1,225 bytes never detect.
    EXPECT_EQ(DetectTransportStream(s188.data(), 1224), 0);
    EXPECT_EQ(DetectTransportStream(s188.data(), 1225), 188);
    // 204-byte packets that also show 0x47 at 188-byte spacing count as 188.
    for (int i = 0; i < 6; ++i)
        s204[i * 188] = 0x47;
    EXPECT_EQ(DetectTransportStream(s204.data(), static_cast<uint32_t>(s204.size())), 188);
}

TEST(DemuxPvaSyntax, HeaderSizesAndBadLengths)
{
    CPvaPacketHeaderSyntax h;
    const Bytes videoPts = {'A', 'V', 1, 0, 0x55, 0x10, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    ASSERT_TRUE(ParseExact(h, videoPts));
    EXPECT_EQ(h.HeaderSize(), 12u);
    EXPECT_EQ(h.PayloadSize(), 252u);
    EXPECT_EQ(h.PTS, 0x12345678u);
    const Bytes video = {'A', 'V', 1, 0, 0x55, 0x00, 0x01, 0x00};
    ASSERT_TRUE(ParseExact(h, video));
    EXPECT_EQ(h.HeaderSize(), 8u);
    EXPECT_EQ(h.PayloadSize(), 256u);
    // An audio packet's PTS flag reads no PTS.
    const Bytes audio = {'A', 'V', 2, 0, 0x55, 0x10, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78};
    ASSERT_TRUE(ParseExact(h, audio));
    EXPECT_EQ(h.HeaderSize(), 8u);
    EXPECT_EQ(h.PTS, 0u);
    // A video PTS needs a length of at least 4: below, the payload would be some 4 GB.
    for (uint8_t length = 0; length < 4; ++length) {
        const Bytes bad = {'A', 'V', 1, 0, 0x55, 0x10, 0, length, 0, 0, 0, 0};
        EXPECT_FALSE(ParseExact(h, bad)) << int(length);
    }
    EveryPrefixIsBounded<CPvaPacketHeaderSyntax>(videoPts);
}

TEST(DemuxDetectors, PvaNeedsTwoPacketsThatLeadOnToEachOther)
{
    const Bytes packet = {'A', 'V', 2, 0, 0x55, 0, 0, 4, 1, 2, 3, 4};
    const Bytes one = Cat({packet, Bytes(8, 0)});
    EXPECT_FALSE(DetectPvaStream(one.data(), static_cast<uint32_t>(one.size())));
    const Bytes two = Cat({packet, packet});
    EXPECT_TRUE(DetectPvaStream(two.data(), static_cast<uint32_t>(two.size())));
    // A hop that lands on anything but a header undoes the answer.
    const Bytes trailed = Cat({packet, packet, Bytes(8, 0)});
    EXPECT_FALSE(DetectPvaStream(trailed.data(), static_cast<uint32_t>(trailed.size())));
    // The payload of the chain's last packet holds "AV" and a length that leads to no header:
    // bytes inside a packet the chain accepted are not read as headers.
    const Bytes last = Cat({{'A', 'V', 2, 1, 0x55, 0, 0, 40, 'A', 'V', 2, 0, 0x55, 0, 0, 4}, Bytes(32, 0)});
    const Bytes tailed = Cat({packet, last});
    EXPECT_TRUE(DetectPvaStream(tailed.data(), static_cast<uint32_t>(tailed.size())));
    // A video packet with a PTS and length 0 makes no 4 GB hop: it is passed over.
    const Bytes bad = Cat({{'A', 'V', 1, 0, 0x55, 0x10, 0, 0, 0, 0, 0, 0}, packet, packet});
    EXPECT_TRUE(DetectPvaStream(bad.data(), static_cast<uint32_t>(bad.size())));
}

namespace {
class CStartCodeScannerUnderTest : public CStartCodeScanner {
public:
    using CStartCodeScanner::CStartCodeScanner;
};

// The offsets of every candidate and where the scan stopped.
std::pair<std::vector<uint32_t>, uint32_t> ScanAll(CSyncScanner& s, const Bytes& data)
{
    std::vector<uint32_t> found;
    s.SetRange(data.data(), static_cast<uint32_t>(data.size()));
    while (const uint8_t* p = s.Next())
        found.push_back(static_cast<uint32_t>(p - data.data()));
    return {found, s.Cursor()};
}
} // namespace

TEST(DemuxScanners, CandidatesNeedTheirLongestHeaderBehindThem)
{
    struct Case {
        const char* what;
        uint32_t required;
        size_t at;
        size_t size;
        bool offered;
    };
    const Case cases[] = {
        {"program stream, 35 behind", PS_REQUIRED_BYTES, 5, 40, true},
        {"program stream, 34 behind", PS_REQUIRED_BYTES, 6, 40, false},
        {"MPEG-1, 49 behind", MPEG1_REQUIRED_BYTES, 1, 50, true},
        {"MPEG-1, 48 behind", MPEG1_REQUIRED_BYTES, 2, 50, false},
        {"video, 11 behind", VIDEO_HEADER_MAX_BYTES, 9, 20, true},
        {"video, 10 behind", VIDEO_HEADER_MAX_BYTES, 10, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data(c.size, 0xAA);
        data[c.at] = 0;
        data[c.at + 1] = 0;
        data[c.at + 2] = 1;
        CStartCodeScannerUnderTest s(c.required);
        const auto r = ScanAll(s, data);
        EXPECT_EQ(r.first.size(), c.offered ? 1u : 0u);
        // A candidate not offered stays for the next range: the scan stops at it.
        EXPECT_EQ(r.second, c.offered ? c.size - 2 : c.at);
    }
}

TEST(DemuxScanners, EmptyRangesAndRangesWithoutCandidates)
{
    CStartCodeScannerUnderTest video(VIDEO_HEADER_MAX_BYTES);
    EXPECT_EQ(ScanAll(video, Bytes()).second, 0u);
    // Without a candidate, only bytes that may begin a prefix stay.
    EXPECT_EQ(ScanAll(video, Bytes(100, 0xAA)).second, 98u);
    CTsScanner ts(188);
    EXPECT_EQ(ScanAll(ts, Bytes()).second, 0u);
    EXPECT_EQ(ScanAll(ts, Bytes(500, 0)).second, 500u);
    // A sync byte without a whole packet behind it is not offered, however many bytes lie before it.
    Bytes data(400, 0);
    data[300] = 0x47;
    const auto r = ScanAll(ts, data);
    EXPECT_TRUE(r.first.empty());
    EXPECT_EQ(r.second, 300u);
    CPvaScanner pva(PVA_REQUIRED_BYTES);
    EXPECT_EQ(ScanAll(pva, Bytes()).second, 0u);
    Bytes av(20, 0);
    av[19] = 'A';
    EXPECT_EQ(ScanAll(pva, av).second, 19u);
}

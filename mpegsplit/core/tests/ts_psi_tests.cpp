// Program-specific information: PAT and PMT trees, CRC checks, the network PID, and sections
// whose lengths do not fit what was collected.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpegsplit/core/tests/ts_test_streams.h"

using namespace tstest;

namespace {

TsHandlerKind KindOf(const DemuxUnderTest& t, int pid)
{
    const CTsPidEntry* e = t.demux.FindPid(pid);
    // Gives TS_HANDLER_BASE both for an unknown PID and for an entry without a handler; tests that
    // need absence use FindPid.
    return e && e->handler ? e->handler->Kind() : TS_HANDLER_BASE;
}

std::vector<int> PidsOf(const CTsProgramNode* node)
{
    std::vector<int> pids;
    // A null node yields an empty list; sorting makes comparisons independent of the node's entry
    // order.
    for (size_t i = 0; node && i < node->Count(); ++i)
        pids.push_back(node->Entry(i).elementary_PID);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// Packets of a whole stream's tables, with counters kept per PID.
struct TableWriter {
    // Each PID's counter starts at 0 on first use and keeps rising, so later sections on the same
    // PID continue its sequence.
    std::map<int, int> cc;
    Bytes Write(int pid, const Bytes& section) { return SectionPackets(pid, cc[pid], section); }
};

TEST(TsPsi, OneProgramBuildsItsTreeAndHandlers)
{
    DemuxUnderTest t;
    TableWriter w;
    Bytes input = w.Write(0, Pat({{1, 0x100}}));
    // The last entry carries descriptors; the section still checks.
    Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}, {0x03, 0x102, {}},
                                              {0x81, 0x103, {0x0A, 0x04, 'e', 'n', 'g', 0x00}}})));
    t.Parse(input);
    // One event per table, in the order sent, and no CRC error despite the descriptor.
    EXPECT_EQ(t.events.Sequence(), "2 3");
    EXPECT_EQ(PidsOf(t.Program(1)), (std::vector<int>{0x101, 0x102, 0x103}));
    EXPECT_EQ(t.Program(1)->program_map_PID, 0x100);
    // PIDs 0 and 1 and network PID 5 (set by DemuxUnderTest) get fixed handlers without any table
    // naming them.
    EXPECT_EQ(KindOf(t, 0), TS_HANDLER_PAT);
    EXPECT_EQ(KindOf(t, 1), TS_HANDLER_CAT);
    EXPECT_EQ(KindOf(t, 5), TS_HANDLER_NETWORK);
    EXPECT_EQ(KindOf(t, 0x100), TS_HANDLER_PMT);
    for (int pid : {0x101, 0x102, 0x103})
        EXPECT_EQ(KindOf(t, pid), TS_HANDLER_PES) << pid;
    const TsPmtSectionRecord& pmt = static_cast<const CPmtHandler*>(t.demux.FindPid(0x100)->handler)->Record();
    EXPECT_EQ(pmt.program_number, 1);
    EXPECT_EQ(pmt.PCR_PID, 0x101);
}

TEST(TsPsi, ASectionLongerThanAPacketIsCollectedAcrossPackets)
{
    DemuxUnderTest t;
    TableWriter w;
    Bytes input = w.Write(0, Pat({{7, 0x200}}));
    std::vector<EsEntry> streams;
    for (int i = 0; i < 30; ++i)
        streams.push_back({0x04, 0x300 + i, Bytes(10, 0x55)});
    const Bytes pmt = Pmt(7, 0x300, streams);
    // 30 entries of 15 bytes give a 466-byte section, plus the pointer field 467 bytes; more than
    // 368 guarantees three packets.
    ASSERT_GT(pmt.size(), 2 * 184u);
    Append(input, w.Write(0x200, pmt));
    t.Parse(input);
    EXPECT_EQ(t.Program(7)->Count(), 30u);
    EXPECT_EQ(t.events.Count(TS_EVENT_CRC_ERROR), 0);
}

TEST(TsPsi, ADamagedTableRaisesACrcErrorAndChangesNothing)
{
    {
        DemuxUnderTest t;
        TableWriter w;
        Bytes input = w.Write(0, Pat({{1, 0x100}}));
        Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}})));
        Bytes pat = Pat({{2, 0x200}});
        // Byte 8 is the first body byte, so flipping a bit there breaks the CRC and program 2 is
        // never added.
        pat[8] ^= 0x10;
        Append(input, w.Write(0, pat));
        // Version 1 of the map, sent after the damaged PAT, still replaces the stream list, so the
        // PMT handler kept working.
        Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x105, {}}}, 1)));
        t.Parse(input);
        EXPECT_EQ(t.events.Sequence(), "2 3 5 3");
        EXPECT_EQ(t.Program(2), nullptr);
        EXPECT_EQ(PidsOf(t.Program(1)), (std::vector<int>{0x105}));
    }
    // A damaged PMT leaves the program's map as it was.
    DemuxUnderTest t;
    TableWriter w;
    Bytes input = w.Write(0, Pat({{1, 0x100}}));
    Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}})));
    Bytes bad = Pmt(1, 0x101, {{0x02, 0x109, {}}}, 1);
    // Flipping the last CRC byte makes the section fail its check, so PID 0x109 gets no entry.
    bad[bad.size() - 1] ^= 1;
    Append(input, w.Write(0x100, bad));
    t.Parse(input);
    EXPECT_EQ(t.events.Sequence(), "2 3 5");
    EXPECT_EQ(PidsOf(t.Program(1)), (std::vector<int>{0x101}));
    EXPECT_EQ(t.demux.FindPid(0x109), nullptr);
}

TEST(TsPsi, ThePatMovesTheNetworkPidAndDropsVanishedPrograms)
{
    DemuxUnderTest t;
    TableWriter w;
    Bytes input = w.Write(0, Pat({{1, 0x100}, {2, 0x200}}));
    Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}})));
    Append(input, w.Write(0x200, Pmt(2, 0x201, {{0x02, 0x201, {}}})));
    // Program 0 names the network PID, moving it from 5 to 0x10; program 1 is missing, so its map
    // PID and stream PID lose their entries.
    Append(input, w.Write(0, Pat({{0, 0x10}, {2, 0x200}})));
    t.Parse(input);
    EXPECT_EQ(t.demux.GetNetworkPid(), 0x10);
    EXPECT_EQ(KindOf(t, 0x10), TS_HANDLER_NETWORK);
    EXPECT_EQ(t.demux.FindPid(5), nullptr);
    EXPECT_EQ(t.Program(1), nullptr);
    EXPECT_EQ(t.demux.FindPid(0x100), nullptr);
    EXPECT_EQ(t.demux.FindPid(0x101), nullptr);
    // The remaining program keeps its map and handlers.
    EXPECT_EQ(PidsOf(t.Program(2)), (std::vector<int>{0x201}));
    EXPECT_EQ(KindOf(t, 0x201), TS_HANDLER_PES);
}

TEST(TsPsi, ReservedPidsAreNeverTakenForMapsOrStreams)
{
    DemuxUnderTest t;
    TableWriter w;
    // Programs mapped to PIDs 0, 1 and 0x1FFF are refused; program 0 at PID 0 leaves the network
    // PID at 5.
    Bytes input = w.Write(0, Pat({{0, 0x0000}, {1, 0x0001}, {2, 0x1FFF}, {3, 0x300}}));
    Append(input, w.Write(0x300, Pmt(3, 0x301, {{0x02, 0x0000, {}}, {0x03, 0x0001, {}}, {0x03, 0x1FFF, {}},
                                              {0x02, 0x301, {}}})));
    // The PAT handler still runs on PID 0 afterwards.
    Append(input, w.Write(0, Pat({{3, 0x300}, {4, 0x400}})));
    t.Parse(input);
    EXPECT_EQ(KindOf(t, 0), TS_HANDLER_PAT);
    EXPECT_EQ(KindOf(t, 1), TS_HANDLER_CAT);
    EXPECT_EQ(t.demux.FindPid(0x1FFF), nullptr);
    EXPECT_EQ(t.demux.GetNetworkPid(), 5);
    EXPECT_EQ(t.Program(1), nullptr);
    EXPECT_EQ(PidsOf(t.Program(3)), (std::vector<int>{0x301}));
    EXPECT_NE(t.Program(4), nullptr);
    EXPECT_EQ(t.events.Count(TS_EVENT_PAT), 2);
}

TEST(TsPsi, APidThatChangesKindGetsANewHandler)
{
    DemuxUnderTest t;
    TableWriter w;
    Bytes input = w.Write(0, Pat({{1, 0x100}}));
    Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}, {0x03, 0x102, {}}})));
    // 0x101 becomes a program map, 0x102 the network PID.
    Append(input, w.Write(0, Pat({{0, 0x102}, {1, 0x100}, {2, 0x101}})));
    t.Parse(input);
    EXPECT_EQ(KindOf(t, 0x101), TS_HANDLER_PMT);
    EXPECT_EQ(KindOf(t, 0x102), TS_HANDLER_NETWORK);
    // The new map handler reads the program's table.
    Bytes more = w.Write(0x101, Pmt(2, 0x201, {{0x02, 0x201, {}}}));
    t.Parse(more);
    EXPECT_EQ(PidsOf(t.Program(2)), (std::vector<int>{0x201}));
    EXPECT_EQ(t.events.Count(TS_EVENT_CRC_ERROR), 0);
}

// A section with a hand-written header: table_id, the 16-bit word with section_length, and the
// bytes after it (no CRC is added).
Bytes RawSection(int tableId, int lengthWord, const Bytes& rest)
{
    Bytes s{static_cast<uint8_t>(tableId)};
    Put16(s, lengthWord);
    Append(s, rest);
    return s;
}

TEST(TsPsi, SectionLengthsThatDoNotFitAreRefused)
{
    // Extension 1, version/current byte, two section numbers, PCR PID 0x101 and
    // program_info_length 0.
    Bytes pmtBody{0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x01, 0xF0, 0x00};
    Bytes esTooLong = pmtBody;
    Append(esTooLong, Bytes{0x02, 0xE1, 0x01, 0xF0, 0x40}); // ES_info_length 64 with 4 bytes left
    Append(esTooLong, Bytes(8, 0));
    Bytes infoTooLong = pmtBody;
    infoTooLong[7] = 0xF3; // program_info_length 0x300
    Append(infoTooLong, Bytes(8, 0));
    struct Case {
        const char* name;
        int pid;
        Bytes section;
    };
    const Case cases[] = {
        {"patAboveThePsiLimit", 0, RawSection(0x00, 0xBFFF, Bytes(600, 0x00))},
        {"patShorterThanItsFixedFields", 0, RawSection(0x00, 0xB005, Bytes(5, 0x00))},
        {"pmtShorterThanItsFixedFields", 0x100, RawSection(0x02, 0xB008, Bytes(8, 0x00))},
        {"pmtEsInfoBeyondTheSection", 0x100, RawSection(0x02, 0xB000 | static_cast<int>(esTooLong.size()), esTooLong)},
        {"pmtProgramInfoBeyondTheSection", 0x100,
         RawSection(0x02, 0xB000 | static_cast<int>(infoTooLong.size()), infoTooLong)},
        {"catDescriptorBeyondTheSection", 1, RawSection(0x01, 0xB00F, Bytes{0xFF, 0xFF, 0xC1, 0, 0, 0x09, 0x20})},
    };
    for (const Case& c : cases) {
        DemuxUnderTest t;
        TableWriter w;
        Bytes input = w.Write(0, Pat({{1, 0x100}}));
        Append(input, w.Write(0x100, Pmt(1, 0x101, {{0x02, 0x101, {}}})));
        Append(input, w.Write(c.pid, c.section));
        // Tables that follow are read as usual.
        Append(input, w.Write(0, Pat({{1, 0x100}, {2, 0x200}})));
        t.Parse(input);
        EXPECT_EQ(PidsOf(t.Program(1)), (std::vector<int>{0x101})) << c.name;
        EXPECT_NE(t.Program(2), nullptr) << c.name;
        EXPECT_EQ(t.events.Count(TS_EVENT_PAT), 2) << c.name;
        EXPECT_EQ(t.events.Count(TS_EVENT_PMT), 1) << c.name;
        EXPECT_EQ(t.events.Count(TS_EVENT_CAT), 0) << c.name;
    }
}

TEST(TsPsi, APointerFieldBeyondThePayloadStartsNoSection)
{
    DemuxUnderTest t;
    // Pointer field 0xFF points beyond the 183 bytes that follow, so no section may start in this
    // packet.
    Bytes payload{0xFF};
    Append(payload, Pattern(183, 0));
    t.Parse(Packet(0, true, 0, payload));
    // Counter 1 continues the broken packet's counter 0.
    int cc = 1;
    Bytes good = SectionPackets(0, cc, Pat({{1, 0x100}}));
    t.Parse(good);
    EXPECT_EQ(t.events.Count(TS_EVENT_PAT), 1);
    EXPECT_NE(t.Program(1), nullptr);
}

TEST(TsPsi, AConditionalAccessTableIsReported)
{
    DemuxUnderTest t;
    int cc = 0;
    // One CA descriptor and one too short for its CA_system_ID and CA_PID.
    const Bytes body{0x09, 0x04, 0x0B, 0x00, 0xE1, 0x23, 0x09, 0x01, 0x00};
    t.Parse(SectionPackets(1, cc, Section(0x01, 0xFFFF, body)));
    EXPECT_EQ(t.events.Sequence(), "4");
}

TEST(TsPsi, NetworkSectionsAreCheckedButRaiseNoEvent)
{
    DemuxUnderTest t;
    int cc = 0;
    Bytes nit = Section(0x40, 0x1234, Bytes{0xF0, 0x00, 0xF0, 0x00});
    Bytes bad = nit;
    // Byte 4 is the low extension byte; the bad copy fails its CRC, and only that failure raises
    // an event.
    bad[4] ^= 1;
    Bytes input = SectionPackets(5, cc, nit);
    Append(input, SectionPackets(5, cc, bad));
    t.Parse(input);
    EXPECT_EQ(t.events.Sequence(), "5");
}

TEST(TsPsi, APcrOnTheProgramMapPidIsReportedWithThatPid)
{
    DemuxUnderTest t;
    TableWriter w;
    Bytes input = w.Write(0, Pat({{1, 0x100}}));
    Append(input, w.Write(0x100, Pmt(1, 0x100, {{0x02, 0x101, {}}})));
    t.Parse(input);
    // Flags 0x10 set the PCR flag; base bits 0x00001000 shifted left once plus the top bit of 0x7E
    // (0) give 0x2000, extension 0, so PCR = 0x2000*300.
    const Bytes field{0x10, 0x00, 0x00, 0x10, 0x00, 0x7E, 0x00};
    // Pointer field 0, so the section follows the adaptation field directly; version 1 adds 0x102,
    // proving that payload was read.
    Bytes section{0x00};
    Append(section, Pmt(1, 0x100, {{0x02, 0x101, {}}, {0x03, 0x102, {}}}, 1));
    t.Parse(Packet(0x100, true, 1, section, &field));
    EXPECT_EQ(t.events.Count(TS_EVENT_PCR, 0x100), 1);
    EXPECT_EQ(t.demux.FindPid(0x100)->record.PCR, 0x2000 * 300);
    EXPECT_EQ(PidsOf(t.Program(1)), (std::vector<int>{0x101, 0x102}));
}

} // namespace

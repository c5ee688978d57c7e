// The container over real and made-up sources: which demultiplexer each source gets, how read
// steps end, that the results do not depend on how the source hands out its bytes, and the
// process-wide component registry.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "mpegsplit/demux/ps_demux.h"
#include "mpegsplit/demux/tests/demux_harness.h"
#include "mpegsplit/demux/tests/scan_harness.h"
#include "mpegsplit/demux/ts_demuxer.h"

namespace {

// The transport stream with 16 parity bytes after every packet.
std::vector<uint8_t> As204(const std::vector<uint8_t>& ts)
{
    std::vector<uint8_t> out;
    // Only whole 188-byte packets are copied; a trailing piece shorter than a packet is dropped.
    // For example, 400 bytes give two packets and 408 output bytes.
    for (size_t i = 0; i + 188 <= ts.size(); i += 188) {
        out.insert(out.end(), ts.begin() + i, ts.begin() + i + 188);
        // Sixteen filler bytes of one constant value follow each packet, which makes the 204-byte
        // packet size that the verdict table and the position scaling below expect.
        out.insert(out.end(), 16, 0xA5);
    }
    return out;
}

// The PES packets of a program stream without its pack and system headers.
std::vector<uint8_t> BarePes(const std::vector<uint8_t>& ps)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    // Six bytes are needed to read the start code prefix, the stream id and the 16-bit length
    // field. Bytes that do not begin a start code prefix are stepped over one at a time.
    while (i + 6 <= ps.size()) {
        const uint8_t* p = ps.data() + i;
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            ++i;
            continue;
        }
        // A pack header has no length field of its own, so its length comes from
        // CPackHeaderSyntax::Length. That length includes any stuffing, and the scan resumes right
        // after it.
        if (p[3] == 0xBA) {
            i += CPackHeaderSyntax::Length(p, static_cast<uint32_t>(ps.size() - i));
            continue;
        }
        // The packet is the 6 header bytes plus the PES_packet_length field. For example, a field
        // of 0x07EC (2,028) gives a packet of 2,034 bytes.
        const size_t length = 6u + (p[4] << 8 | p[5]);
        // Stream ids from 0xBC up are kept, except the padding stream (0xBE) and private stream 2
        // (0xBF). The system header (0xBB) lies below 0xBC and is dropped. A packet that runs past
        // the end is not copied, but i still moves past it, so the loop ends.
        if (p[3] >= 0xBC && p[3] != 0xBE && p[3] != 0xBF && i + length <= ps.size())
            out.insert(out.end(), p, p + length);
        i += length;
    }
    return out;
}

// The bytes depend only on the seed, since std::mt19937 is deterministic. Each test therefore sees
// the same junk on every run.
std::vector<uint8_t> Junk(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(random() % 0x46); // no 0x47, "A" or "V"
    return out;
}

// Concatenates the parts in the order given.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One row of the probe table: the source bytes, the HRESULT ProbeFormat must return, the
// demultiplexer kind it must pick and, for transport streams, the packet size (0 otherwise).
struct Verdict {
    std::string what;
    std::vector<uint8_t> data;
    HRESULT probe;
    DemuxKind kind;
    int packetSize; // transport streams
};

// The result is 0 for any demultiplexer that is not a CTsDemuxer. Because dynamic_cast of a null
// pointer yields null, it is also 0 when the container has no demultiplexer.
int PacketSizeOf(const CDemuxContainer& c)
{
    const CTsDemuxer* ts = dynamic_cast<const CTsDemuxer*>(c.Demuxer());
    return ts ? ts->PacketSize() : 0;
}

} // namespace

TEST(DemuxContainer, ProbeVerdictForEveryKindOfSource)
{
    const std::vector<uint8_t> ts = Fixture("ts/av.ts");
    const std::vector<uint8_t> vob = Fixture("parser/dvd.vob");
    ASSERT_FALSE(ts.empty());
    ASSERT_FALSE(vob.empty());
    const std::vector<uint8_t> pes = BarePes(vob);
    ASSERT_GT(pes.size(), 1000u);
    std::string text;
    // The sentence is 50 characters long, so the text source is 100,000 bytes of plain text.
    for (int i = 0; i < 2000; ++i)
        text += "neither a transport stream nor a program stream; ";
    // Rows cover plain, shifted and repacketised transport streams, program, MPEG-1 system, PVA
    // and bare video streams, and sources that must be refused with S_FALSE and DEMUX_NONE.
    const std::vector<Verdict> verdicts = {
        {"ts/av.ts", ts, S_OK, DEMUX_TRANSPORT_STREAM, 188},
        {"ts/programs.ts", Fixture("ts/programs.ts"), S_OK, DEMUX_TRANSPORT_STREAM, 188},
        {"ts/wrap.ts", Fixture("ts/wrap.ts"), S_OK, DEMUX_TRANSPORT_STREAM, 188},
        {"av.ts in 204-byte packets", As204(ts), S_OK, DEMUX_TRANSPORT_STREAM, 204},
        {"5,000 junk bytes, then av.ts", Join({Junk(5000, 3), ts}), S_OK, DEMUX_TRANSPORT_STREAM, 188},
        {"parser/dvd.vob", vob, S_OK, DEMUX_PROGRAM_STREAM, 0},
        {"5,000 junk bytes, then dvd.vob", Join({Junk(5000, 4), vob}), S_OK, DEMUX_PROGRAM_STREAM, 0},
        {"parser/mpeg1.mpg", Fixture("parser/mpeg1.mpg"), S_OK, DEMUX_MPEG1_SYSTEM, 0},
        {"pva/pva.pva", Fixture("pva/pva.pva"), S_OK, DEMUX_PVA, 0},
        {"junk, then pva.pva", Join({Junk(777, 5), Fixture("pva/pva.pva")}), S_OK, DEMUX_PVA, 0},
        {"parser/es1.m1v", Fixture("parser/es1.m1v"), S_OK, DEMUX_VIDEO_ES, 0},
        {"parser/es2.m2v", Fixture("parser/es2.m2v"), S_OK, DEMUX_VIDEO_ES, 0},
        {"PES packets of dvd.vob, the last one cut", std::vector<uint8_t>(pes.begin(), pes.end() - 100), S_OK,
         DEMUX_PROGRAM_STREAM, 0},
        // All packets whole to the very end: the PES detector wants the next packet found again,
        // so the video inside is what is recognised.
        {"PES packets of dvd.vob, all whole", pes, S_OK, DEMUX_VIDEO_ES, 0},
        {"nothing", {}, S_FALSE, DEMUX_NONE, 0},
        {"9 bytes", {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4}, S_FALSE, DEMUX_NONE, 0},
        {"1 MB of zeros", std::vector<uint8_t>(1 << 20, 0), S_FALSE, DEMUX_NONE, 0},
        {"1 MB of random bytes", Junk(1 << 20, 6), S_FALSE, DEMUX_NONE, 0},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), S_FALSE, DEMUX_NONE, 0},
        {"the audio of av.ts", Fixture("ts/av.mp2"), S_FALSE, DEMUX_NONE, 0},
    };
    // The table is printed so that a run's log shows every verdict, not only the failing ones.
    printf("\n%-45s %-8s %s\n", "source", "probe", "DemuxKind");
    for (const Verdict& v : verdicts) {
        SCOPED_TRACE(v.what);
        CDemuxContainer c;
        const HRESULT hr = c.ProbeFormat(std::make_unique<CMemoryByteSource>(v.data.data(), v.data.size()));
        printf("%-45s %-8s %d%s\n", v.what.c_str(), hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "failed",
               c.GetDemuxKind(),
               PacketSizeOf(c) ? (" (" + std::to_string(PacketSizeOf(c)) + "-byte packets)").c_str() : "");
        EXPECT_EQ(hr, v.probe);
        EXPECT_EQ(c.GetDemuxKind(), v.kind);
        EXPECT_EQ(PacketSizeOf(c), v.packetSize);
        // The probe leaves the source at 0.
        EXPECT_EQ(c.Source()->GetPosition(), 0);
        EXPECT_EQ(c.GetPosition(), 0);
        // The same verdict when the source hands out its bytes in 64 KiB pieces or short reads.
        for (ReadPattern pattern : {ReadPattern::BLOCKS_64K, ReadPattern::RANDOM_SHORT}) {
            CDemuxContainer p;
            // Seed 7 fixes the random short read lengths, so a failure here repeats on every run.
            EXPECT_EQ(p.ProbeFormat(std::make_unique<CPatternSource>(v.data, pattern, 7)), v.probe);
            EXPECT_EQ(p.GetDemuxKind(), v.kind);
            EXPECT_EQ(PacketSizeOf(p), v.packetSize);
        }
    }
}

TEST(DemuxContainer, TwoHundredFourBytePacketsGiveTheSameStreams)
{
    const std::vector<uint8_t> ts = Fixture("ts/av.ts");
    const DemuxRun a = ReadAll(ts);
    // Both runs read the same packets and differ only in the 16 filler bytes after each one.
    const DemuxRun b = ReadAll(As204(ts));
    ASSERT_EQ(a.streams.size(), b.streams.size());
    for (const auto& s : a.streams) {
        const StreamRecord& other = b.streams.at(s.first);
        EXPECT_EQ(s.second.trace, other.trace);
        ASSERT_EQ(s.second.packets.size(), other.packets.size());
        // Positions scale with the packet size.
        for (size_t i = 0; i < s.second.packets.size(); ++i)
            EXPECT_EQ(s.second.packets[i].position / 188 * 204, other.packets[i].position);
    }
}

TEST(DemuxContainer, ReadStepsEndAtTheEndOfTheSource)
{
    const std::vector<uint8_t> vob = Fixture("parser/dvd.vob");
    struct Case {
        size_t length;
        std::vector<int> results;
    };
    // A step that reads a whole 65,535 bytes may be followed by more; a shorter one ends.
    const Case cases[] = {{65535, {READ_STEP_MORE, READ_STEP_END}}, {65534, {READ_STEP_END}},
                          {65536, {READ_STEP_MORE, READ_STEP_END}}, {131070, {READ_STEP_MORE, READ_STEP_MORE, READ_STEP_END}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        CDemuxContainer container;
        // The memory source exposes only the first c.length bytes of the program stream, so the
        // end of the source falls at exactly that length.
        ASSERT_EQ(container.ProbeFormat(std::make_unique<CMemoryByteSource>(vob.data(), c.length)), S_OK);
        std::vector<int> results;
        // The loop stops at the first result other than READ_STEP_MORE. The cap of 10 steps turns
        // a step that never ends into a failed comparison instead of a hang.
        for (int r = READ_STEP_MORE; r == READ_STEP_MORE && results.size() < 10;) {
            r = container.ReadStep();
            results.push_back(r);
        }
        EXPECT_EQ(results, c.results);
        // However the steps divide the bytes, the reading ends with the position at the very end
        // of the source.
        EXPECT_EQ(container.GetPosition(), static_cast<int64_t>(c.length));
    }
}

TEST(DemuxContainer, WithoutADemultiplexerEveryStepEnds)
{
    const std::vector<uint8_t> junk = Junk(200000, 7);
    CDemuxContainer c;
    ASSERT_EQ(c.ProbeFormat(std::make_unique<CMemoryByteSource>(junk.data(), junk.size())), S_FALSE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.ReadStep(), READ_STEP_END);
    // A container that probed a source but found no demultiplexer still accepts a reset, and its
    // steps keep ending.
    EXPECT_EQ(c.Reset(0), S_OK);
    EXPECT_EQ(c.ReadStep(), READ_STEP_END);
    // And a container never probed.
    CDemuxContainer empty;
    EXPECT_EQ(empty.ReadStep(), READ_STEP_END);
    // Without a source, Reset returns S_FALSE, and an empty source pointer given to ProbeFormat
    // returns E_POINTER.
    EXPECT_EQ(empty.Reset(0), S_FALSE);
    EXPECT_EQ(empty.ProbeFormat(std::unique_ptr<CByteSource>()), E_POINTER);
}

TEST(DemuxContainer, AFailingSourceIsReportedNotTakenForEmpty)
{
    const std::vector<uint8_t> vob = Fixture("parser/dvd.vob");
    auto failing = std::make_unique<CMemoryByteSource>(vob.data(), vob.size());
    failing->SetFailing(true);
    CDemuxContainer c;
    // A source that fails from its first read yields E_FAIL rather than the S_FALSE an empty or
    // unrecognised source gets.
    EXPECT_EQ(c.ProbeFormat(std::move(failing)), E_FAIL);
    EXPECT_EQ(c.GetDemuxKind(), DEMUX_NONE);
    EXPECT_EQ(c.ReadStep(), READ_STEP_END);

    // A read that fails later ends the reading where it stands: past the head the probe read,
    // which is read again from memory, even in the step that leaves it.
    const std::vector<uint8_t> three = Join({vob, vob, vob});
    auto later = std::make_unique<CMemoryByteSource>(three.data(), three.size());
    CMemoryByteSource* source = later.get();
    CDemuxContainer d;
    ASSERT_EQ(d.ProbeFormat(std::move(later)), S_OK);
    // One successful step comes before the source starts failing.
    EXPECT_EQ(d.ReadStep(), READ_STEP_MORE);
    source->SetFailing(true);
    int step = READ_STEP_MORE;
    for (int i = 0; i < 100 && step == READ_STEP_MORE; ++i)
        step = d.ReadStep();
    EXPECT_EQ(step, READ_STEP_END);
    // The position stops at PROBE_SIZE: the kept head is read from memory up to there, and the
    // first read from the source beyond it fails.
    EXPECT_EQ(d.GetPosition(), CDemuxContainer::PROBE_SIZE);
    EXPECT_EQ(d.FailedReads(), 1);
    // Once the head is no longer kept, a read in it fails too.
    d.ReleaseKeptBytes();
    ASSERT_EQ(d.Reset(0), S_OK);
    EXPECT_EQ(d.ReadStep(), READ_STEP_END);
    EXPECT_EQ(d.GetPosition(), 0);
    EXPECT_EQ(d.FailedReads(), 2);
    // A negative position is refused with S_FALSE.
    EXPECT_EQ(d.Reset(-1), S_FALSE);
}

// Windows read back from the end, each a little past its end, as the scan from the end reads
// them: with the head and the windows' first bytes kept, the source gives each byte once, and the
// streams see what they see when every byte comes from the source.
TEST(DemuxContainer, KeptBytesReadAsTheSourceGivesThem)
{
    const std::vector<uint8_t> vob = Fixture("parser/dvd.vob");
    const std::vector<uint8_t> ts = Fixture("ts/wrap.ts");
    for (const std::vector<uint8_t>& data : {ts, Join({vob, vob, vob}), Join({ts, ts, ts, ts, ts})}) {
        SCOPED_TRACE(data.size());
        std::map<StreamKey, StreamRecord> seen[2];
        uint64_t read[2] = {};
        // keep 0 drops the kept bytes right after the probe, so every byte comes from the source.
        // keep 1 keeps them. The two passes must record the same streams.
        for (int keep = 0; keep < 2; ++keep) {
            CDemuxContainer c;
            auto counting = std::make_unique<CCountingMemorySource>(data.data(), data.size());
            const CCountingMemorySource* source = counting.get();
            ASSERT_EQ(c.ProbeFormat(std::move(counting)), S_OK);
            if (!keep)
                c.ReleaseKeptBytes();
            CEveryStreamListeners listeners(c.Router());
            int64_t end = static_cast<int64_t>(data.size());
            // The windows double as they go back from the end: 40,000, then 80,000, then 160,000
            // bytes, and so on. The last one is clamped to start at 0.
            for (int64_t window = 40000; end > 0; window *= 2) {
                const int64_t start = std::max<int64_t>(0, end - window);
                ASSERT_EQ(c.Reset(start), S_OK);
                int step = READ_STEP_MORE;
                while (step == READ_STEP_MORE && c.GetPosition() < end)
                    step = c.ReadStep(static_cast<uint32_t>(std::min<int64_t>(end - c.GetPosition(), 65535)));
                // If the window ended with more to read, one more step of KEPT_START_SIZE reads a
                // little past its end. This is the part the next window's kept first bytes can
                // supply again.
                if (step == READ_STEP_MORE)
                    c.ReadStep(CDemuxContainer::KEPT_START_SIZE);
                end = start;
            }
            c.Router().QueryAllOutputs();
            seen[keep] = listeners.Streams();
            read[keep] = source->BytesRead();
        }
        // With kept bytes, the source never hands out more bytes than it holds, however the
        // windows overlap.
        EXPECT_LE(read[1], data.size());
        ASSERT_EQ(seen[0].size(), seen[1].size());
        for (const auto& s : seen[0]) {
            EXPECT_EQ(seen[1].at(s.first).trace, s.second.trace);
            EXPECT_EQ(seen[1].at(s.first).pictures, s.second.pictures);
        }
    }
}

TEST(DemuxContainer, AGrowingSourceIsReadToItsAvailableEnd)
{
    const std::vector<uint8_t> ts = Fixture("ts/wrap.ts");
    auto source = std::make_unique<CMemoryByteSource>(ts.data(), ts.size());
    // The source reports only 100,000 bytes as available, although it holds all of wrap.ts.
    source->SetAvailableLength(100000);
    CMemoryByteSource* s = source.get();
    CDemuxContainer c;
    ASSERT_EQ(c.ProbeFormat(std::move(source)), S_OK);
    EXPECT_EQ(c.ReadStep(), READ_STEP_MORE);
    // The second step ends at the available end rather than waiting for more bytes.
    EXPECT_EQ(c.ReadStep(), READ_STEP_END);
    EXPECT_EQ(c.GetPosition(), 100000);
    // More arrives: the reading goes on from there.
    s->SetAvailableLength(-1);
    int r = READ_STEP_MORE;
    while (r == READ_STEP_MORE)
        r = c.ReadStep();
    EXPECT_EQ(r, READ_STEP_END);
    EXPECT_EQ(c.GetPosition(), static_cast<int64_t>(ts.size()));
}

TEST(DemuxContainer, ResultsDoNotDependOnHowTheSourceHandsOutItsBytes)
{
    for (const char* name : {"ts/av.ts", "ts/programs.ts", "ts/wrap.ts", "parser/dvd.vob", "parser/mpeg1.mpg",
                             "parser/es1.m1v", "parser/es2.m2v", "pva/pva.pva"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> data = Fixture(name);
        const DemuxRun whole = ReadAll(data, ReadPattern::WHOLE);
        ASSERT_FALSE(whole.streams.empty());
        // One run reads in 64 KiB blocks and three more read in random short pieces, with seeds 1
        // to 3. All four are compared against the whole read.
        std::vector<DemuxRun> others = {ReadAll(data, ReadPattern::BLOCKS_64K)};
        for (uint32_t seed = 1; seed <= 3; ++seed)
            others.push_back(ReadAll(data, ReadPattern::RANDOM_SHORT, seed));
        for (const DemuxRun& other : others) {
            EXPECT_EQ(other.probe, whole.probe);
            EXPECT_EQ(other.kind, whole.kind);
            EXPECT_EQ(other.lastResult, READ_STEP_END);
            ASSERT_EQ(other.streams.size(), whole.streams.size());
            for (const auto& s : whole.streams) {
                const StreamRecord& o = other.streams.at(s.first);
                EXPECT_EQ(o.trace, s.second.trace);
                EXPECT_EQ(o.packets, s.second.packets);
                EXPECT_EQ(o.pictures, s.second.pictures);
                ASSERT_EQ(o.gops.size(), s.second.gops.size());
                // Only the positions of the GOP headers are compared; the parsed headers
                // themselves are not.
                for (size_t i = 0; i < o.gops.size(); ++i)
                    EXPECT_EQ(o.gops[i].first, s.second.gops[i].first);
            }
        }
    }
}

TEST(DemuxContainer, DataWithoutCandidatesIsPassedOverNotStalledOn)
{
    // Two megabytes without a start code between two copies of a program stream: both copies are
    // read, the second at its own positions.
    const std::vector<uint8_t> vob = Fixture("parser/dvd.vob");
    // The 2 MiB of 0xFF bytes hold no start code, so the demultiplexer has to pass over them to
    // reach the second copy.
    const std::vector<uint8_t> data = Join({vob, std::vector<uint8_t>(2 << 20, 0xFF), vob});
    const DemuxRun once = ReadAll(vob);
    const DemuxRun twice = ReadAll(data);
    EXPECT_EQ(twice.lastResult, READ_STEP_END);
    const auto& video = twice.streams.at(StreamKey{0, 0xE0});
    const auto& first = once.streams.at(StreamKey{0, 0xE0});
    ASSERT_EQ(video.pictures.size(), 2 * first.pictures.size());
    // The second copy begins at the size of the program stream plus 2,097,152 bytes.
    const int64_t offset = static_cast<int64_t>(vob.size() + (2 << 20));
    // The second copy's first picture is the single copy's first picture moved by exactly that
    // offset.
    EXPECT_EQ(video.pictures[first.pictures.size()].position, first.pictures[0].position + offset);
}

TEST(DemuxContainer, ResetStartsTheStreamsOverAtThePosition)
{
    const std::vector<uint8_t> ts = Fixture("ts/av.ts");
    CDemuxContainer c;
    ASSERT_EQ(c.ProbeFormat(std::make_unique<CMemoryByteSource>(ts.data(), ts.size())), S_OK);
    CEveryStreamListeners listeners(c.Router());
    while (c.ReadStep() == READ_STEP_MORE) {
    }
    const auto all = listeners.Streams();
    // The video stream 0xE0 of program 1 is the one followed through the reset.
    const StreamRecord& video = all.at(StreamKey{1, 0xE0});
    EXPECT_EQ(video.resets, 0);
    // Back to the twentieth video packet: the listeners are reset, and what follows is the same.
    const int64_t at = video.packets[20].position;
    EXPECT_EQ(c.Reset(at), S_OK);
    EXPECT_EQ(c.GetPosition(), at);
    while (c.ReadStep() == READ_STEP_MORE) {
    }
    const auto after = listeners.Streams();
    const StreamRecord& again = after.at(StreamKey{1, 0xE0});
    EXPECT_EQ(again.resets, 1);
    // The packet list holds every packet from the first pass, plus those from index 20 on read a
    // second time after the reset.
    ASSERT_EQ(again.packets.size(), video.packets.size() + video.packets.size() - 20);
    // Everything read after the reset matches the first pass from packet 20 to the end.
    EXPECT_TRUE(std::equal(video.packets.begin() + 20, video.packets.end(), again.packets.begin() + video.packets.size()));
}

TEST(DemuxRegistry, SharedByContainersAndFreedByTheLast)
{
    // The registry starts unused, with no global instance, so an earlier test that left one alive
    // would fail here.
    EXPECT_EQ(CComponentRegistry::UseCount(), 0);
    EXPECT_EQ(g_ComponentRegistry, nullptr);
    const std::vector<uint8_t> es = Fixture("parser/es2.m2v");
    auto first = std::make_unique<CDemuxContainer>();
    auto second = std::make_unique<CDemuxContainer>();
    ASSERT_EQ(first->ProbeFormat(std::make_unique<CMemoryByteSource>(es.data(), es.size())), S_OK);
    ASSERT_EQ(second->ProbeFormat(std::make_unique<CMemoryByteSource>(es.data(), es.size())), S_OK);
    // Only the second container reads the stream, so only its bare-video component makes the child
    // object on the heap.
    while (second->ReadStep() == READ_STEP_MORE) {
    }
    // The bare video's syntax component was made on the heap when its first sequence header came.
    const CVideoEsComponent* top = dynamic_cast<const CVideoEsComponent*>(second->Demuxer()->GetOutput());
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->GetVideoChild(), nullptr);
    EXPECT_TRUE(top->GetVideoChild()->IsRegistered());
    // It keeps the sequence header it was made for.
    EXPECT_EQ(top->GetVideoChild()->SequenceHeader().horizontal_size, 160);
    const CRegisteredObject* child = top->GetVideoChild();
    // With one container still alive, the registry and the registered child both survive.
    first.reset();
    EXPECT_NE(g_ComponentRegistry, nullptr);
    EXPECT_TRUE(CComponentRegistry::Contains(child));
    second.reset();
    // Destroying the last container frees the global registry and brings its use count back to 0.
    EXPECT_EQ(g_ComponentRegistry, nullptr);
    EXPECT_EQ(CComponentRegistry::UseCount(), 0);
}

TEST(DemuxRegistry, ContainersOnSeveralThreadsAtOnce)
{
    const std::vector<uint8_t> es = Fixture("parser/es2.m2v");
    const std::vector<uint8_t> ts = Fixture("ts/av.ts");
    std::atomic<int> pictures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // Odd-numbered threads read the bare video stream and even-numbered ones the
                // transport stream, so both kinds of container share the registry at the same
                // time.
                const DemuxRun run = ReadAll(t % 2 ? es : ts);
                for (const auto& s : run.streams)
                    pictures += static_cast<int>(s.second.pictures.size());
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    // The expectation counts 4 threads times 20 runs times 50 pictures per run. It holds only if
    // every run of either fixture reports 50 pictures.
    EXPECT_EQ(pictures.load(), 4 * 20 * 50);
    // Once every thread has finished, no registry is left.
    EXPECT_EQ(g_ComponentRegistry, nullptr);
}

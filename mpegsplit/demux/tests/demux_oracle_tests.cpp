// The framework against ffprobe on the same files: per elementary stream, every packet's start
// position and PTS as ffprobe's demultiplexer delivers them unparsed, and for video the pictures
// (types in display order, time stamps), the groups' time codes and the picture size.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpegsplit/demux/pva_demux.h"
#include "mpegsplit/demux/tests/demux_harness.h"
#include "mpegsplit/demux/tests/oracle.h"

namespace {

// ffprobe gives a PVA video packet the position of its payload, and an audio PES packet that of
// the audio behind its header: where the packet or PES header at pos leads.
int64_t PvaPayloadPosition(const std::vector<uint8_t>& data, int64_t pos)
{
    const uint8_t* at = data.data() + pos;
    const uint32_t available = static_cast<uint32_t>(data.size() - pos);
    CPvaPacketHeaderSyntax h;
    if (h.Parse(at, available))
        return pos + h.HeaderSize();
    CPesHeaderSyntax pes;
    if (pes.Parse(at, available))
        return pos + pes.header_length;
    return -1;
}

// In a bare video stream a picture starts at the first of the sequence and GOP headers right
// before its picture header, as ffprobe's parser cuts it.
std::vector<int64_t> PictureStarts(const StreamRecord& ours)
{
    std::vector<int64_t> starts;
    size_t s = 0, g = 0, p = 0;
    int64_t first = -1;
    for (char c : ours.trace) {
        const int64_t at = c == 'S' ? ours.sequences[s++].first : c == 'G' ? ours.gops[g++].first : -1;
        if (at >= 0 && first < 0)
            first = at;
        if (c == 'P') {
            starts.push_back(first >= 0 ? first : ours.pictures[p].position);
            ++p;
            first = -1;
        }
    }
    return starts;
}

const char PICTURE_LETTERS[] = "?IPBD";

std::string TimeCode(const CGopHeaderSyntax& g)
{
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", g.hours, g.minutes, g.seconds, g.pictures);
    return text;
}

// ffprobe counts time stamps on across a wrap (either way); the stream holds them modulo 2^33.
int64_t Wrapped(int64_t pts)
{
    constexpr int64_t modulo = int64_t{1} << 33;
    return (pts % modulo + modulo) % modulo;
}

struct OracleRow {
    std::string fixture;
    std::string stream;
    size_t probePackets = 0;
    size_t ourPackets = 0;
    bool packetsMatch = false;
    std::string pictures = "-";
    std::string gops = "-";
};

std::vector<OracleRow> g_rows;

class OracleTest : public testing::TestWithParam<const char*> {};

TEST_P(OracleTest, PacketsPicturesAndGroupsMatchFfprobe)
{
    const std::string name = GetParam();
    const std::vector<uint8_t> data = Fixture(name);
    ASSERT_FALSE(data.empty()) << name;
    const std::vector<OracleStream> oracle = ReadOracle("fixtures/" + name + ".oracle");
    ASSERT_FALSE(oracle.empty()) << name;
    const DemuxRun run = ReadAll(data);
    ASSERT_EQ(run.probe, S_OK);
    const bool pva = run.kind == DEMUX_PVA;

    for (const OracleStream& o : oracle) {
        SCOPED_TRACE(name + " stream " + std::to_string(o.index));
        OracleRow row;
        row.fixture = name;
        char label[48];
        snprintf(label, sizeof label, "%d/%02X%s", o.program, o.streamId,
                 o.subStreamId >= 0 ? ("." + std::to_string(o.subStreamId)).c_str() : "");
        row.stream = label;
        const auto it = run.streams.find(StreamKey{o.program, o.streamId});
        ASSERT_NE(it, run.streams.end());
        const StreamRecord& ours = it->second;

        std::vector<std::pair<int64_t, int64_t>> packets;
        for (const PacketEvent& p : ours.packets) {
            if (o.subStreamId >= 0 && p.subStreamId != o.subStreamId)
                continue;
            packets.emplace_back(pva ? PvaPayloadPosition(data, p.position) : p.position, p.pts);
        }
        if (run.kind == DEMUX_VIDEO_ES) {
            // No packet layer: ffprobe's packets are the pictures, without time stamps.
            for (int64_t start : PictureStarts(ours))
                packets.emplace_back(start, -1);
        }
        std::vector<std::pair<int64_t, int64_t>> expected;
        for (const auto& e : o.packets) {
            // A PVA audio packet without a time stamp continues a PES packet: no packet starts.
            if (pva && o.streamId != 0xE0 && e.second == -1)
                continue;
            // A bare video stream has no time stamps (ffprobe's parser makes one up for the first).
            const bool timed = e.second != -1 && run.kind != DEMUX_VIDEO_ES;
            expected.emplace_back(e.first, timed ? Wrapped(e.second) : -1);
        }
        row.probePackets = expected.size();
        row.ourPackets = packets.size();
        row.packetsMatch = packets == expected;
        EXPECT_EQ(packets, expected);

        if (o.width >= 0) {
            ASSERT_FALSE(ours.sequences.empty());
            EXPECT_EQ(ours.sequences.front().second.horizontal_size, o.width);
            EXPECT_EQ(ours.sequences.front().second.vertical_size, o.height);
            // Display order: groups in stream order, pictures by temporal reference.
            std::vector<PictureEvent> display = ours.pictures;
            std::stable_sort(display.begin(), display.end(), [](const PictureEvent& a, const PictureEvent& b) {
                return std::tie(a.gopIndex, a.temporalReference) < std::tie(b.gopIndex, b.temporalReference);
            });
            std::string types;
            for (const PictureEvent& p : display)
                types += PICTURE_LETTERS[p.type];
            EXPECT_EQ(types, o.pictureTypes);
            // A picture with a time stamp has the one ffprobe decodes it with.
            size_t timed = 0;
            for (size_t i = 0; i < display.size() && i < o.picturePts.size(); ++i) {
                if (display[i].pts < 0)
                    continue;
                ++timed;
                EXPECT_EQ(display[i].pts, o.picturePts[i] == -1 ? -1 : Wrapped(o.picturePts[i])) << "picture " << i;
            }
            std::vector<std::string> codes;
            for (const auto& g : ours.gops)
                codes.push_back(TimeCode(g.second));
            EXPECT_EQ(codes, o.gopTimeCodes);
            row.pictures = std::to_string(types.size()) + " (" + std::to_string(timed) + " timed) " +
                           (types == o.pictureTypes ? "=" : "!=") + " " + std::to_string(o.pictureTypes.size());
            row.gops = std::to_string(codes.size()) + (codes == o.gopTimeCodes ? " =" : " !=");
        }
        g_rows.push_back(row);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OracleTest,
                         testing::Values("ts/av.ts", "ts/programs.ts", "ts/wrap.ts", "parser/dvd.vob", "parser/mpeg1.mpg",
                                         "parser/es1.m1v", "parser/es2.m2v", "pva/pva.pva", "pva/pva_tail.pva",
                                         "seek/vcd.mpg", "seek/dvd.vob"));

// The table across fixtures, printed once all of them ran.
class OracleTable : public testing::Environment {
public:
    void TearDown() override
    {
        if (g_rows.empty())
            return;
        printf("\n%-18s %-10s %8s %8s %6s  %-26s %s\n", "fixture", "stream", "ffprobe", "ours", "equal", "pictures",
               "GOPs");
        for (const OracleRow& r : g_rows)
            printf("%-18s %-10s %8zu %8zu %6s  %-26s %s\n", r.fixture.c_str(), r.stream.c_str(), r.probePackets,
                   r.ourPackets, r.packetsMatch ? "yes" : "NO", r.pictures.c_str(), r.gops.c_str());
    }
};

const testing::Environment* const g_table = testing::AddGlobalTestEnvironment(new OracleTable);

} // namespace

// Routing on hand-made streams, where each case is built to show one behaviour: which picture a
// PTS belongs to, video headers cut across packets, outputs that wait for the programme map, the
// bare video stream's one output, packets of unknown length, broken MPEG-1 and PVA packets.
#include <gtest/gtest.h>

#include "mpegsplit/demux/tests/demux_harness.h"
#include "mpegsplit/demux/video_reassembly.h"

namespace {

typedef std::vector<uint8_t> Bytes;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes TimeStamp(int prefix, uint64_t t)
{
    return {static_cast<uint8_t>(prefix << 4 | ((t >> 29) & 0x0E) | 1), static_cast<uint8_t>(t >> 22),
            static_cast<uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<uint8_t>(t >> 7),
            static_cast<uint8_t>(((t << 1) & 0xFE) | 1)};
}

// Video pieces: a 352 x 288, 25 fps sequence header, a GOP header, a picture header and slice data.
const Bytes SEQUENCE = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0x0F, 0xFF, 0xF8, 0};
const Bytes GOP = {0, 0, 1, 0xB8, 0, 8, 0, 0};
Bytes Picture(int type, int temporalReference)
{
    return {0, 0, 1, 0, static_cast<uint8_t>(temporalReference >> 2),
            static_cast<uint8_t>((temporalReference & 3) << 6 | type << 3), 0xFF, 0xF8};
}
Bytes Slice(size_t n)
{
    Bytes s = {0, 0, 1, 0x01};
    s.resize(4 + n, 0x55);
    return s;
}

const Bytes PACK = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};

// A PES packet of a program stream; pts -1 for none; bounded false for a length of 0.
Bytes Pes(uint8_t id, const Bytes& payload, int64_t pts, bool bounded = true)
{
    const Bytes fields = pts >= 0 ? TimeStamp(2, static_cast<uint64_t>(pts)) : Bytes();
    const size_t length = bounded ? 3 + fields.size() + payload.size() : 0;
    return Cat({{0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80,
                 static_cast<uint8_t>(pts >= 0 ? 0x80 : 0), static_cast<uint8_t>(fields.size())},
                fields, payload});
}

struct PictureSeen {
    int64_t position;
    int64_t pts;
    bool operator==(const PictureSeen& o) const { return position == o.position && pts == o.pts; }
};

void PrintTo(const PictureSeen& p, std::ostream* os)
{
    *os << "picture at " << p.position << " PTS " << p.pts;
}

std::vector<PictureSeen> Pictures(const DemuxRun& run, StreamKey key = {0, 0xE0})
{
    std::vector<PictureSeen> out;
    const auto it = run.streams.find(key);
    if (it != run.streams.end())
        for (const PictureEvent& p : it->second.pictures)
            out.push_back({p.position, p.pts});
    return out;
}

// Reads the bytes whole and in random short pieces; both must give the same.
DemuxRun ReadBothWays(const Bytes& data)
{
    const DemuxRun whole = ReadAll(data);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const DemuxRun pieces = ReadAll(data, ReadPattern::RANDOM_SHORT, seed);
        EXPECT_EQ(pieces.streams.size(), whole.streams.size());
        for (const auto& s : whole.streams) {
            EXPECT_EQ(pieces.streams.at(s.first).trace, s.second.trace) << "seed " << seed;
            EXPECT_EQ(pieces.streams.at(s.first).pictures, s.second.pictures) << "seed " << seed;
            EXPECT_EQ(pieces.streams.at(s.first).packets, s.second.packets) << "seed " << seed;
        }
    }
    return whole;
}

// Enough stream after the case for the scanner's required bytes behind the last header.
const Bytes TAIL = Cat({PACK, Pes(0xC0, Bytes(60, 0x11), -1), PACK, Pes(0xC0, Bytes(60, 0x11), -1)});

} // namespace

TEST(DemuxStream, APtsGoesToTheFirstPictureThatStartsInItsPacket)
{
    // Packet 1 (PTS 9000) starts two pictures; packet 2 (no PTS) one; packet 3 (PTS 18000)
    // begins with the rest of a slice and starts one picture.
    const Bytes p1 = Pes(0xE0, Cat({SEQUENCE, GOP, Picture(1, 0), Slice(40), Picture(2, 1), Slice(40)}), 9000);
    const Bytes p2 = Pes(0xE0, Cat({Picture(2, 2), Slice(40)}), -1);
    const Bytes p3 = Pes(0xE0, Cat({Bytes(30, 0x77), Picture(3, 3), Slice(40)}), 18000);
    const Bytes data = Cat({PACK, p1, PACK, p2, PACK, p3, TAIL});
    const int64_t at1 = 14, at2 = at1 + p1.size() + 14, at3 = at2 + p2.size() + 14;
    const DemuxRun run = ReadBothWays(data);
    ASSERT_EQ(run.kind, DEMUX_PROGRAM_STREAM);
    const std::vector<PictureSeen> expected = {{at1, 9000}, {at1, -1}, {at2, -1}, {at3, 18000}};
    EXPECT_EQ(Pictures(run), expected);
    const StreamRecord& video = run.streams.at(StreamKey{0, 0xE0});
    ASSERT_EQ(video.packets.size(), 3u);
    EXPECT_EQ(video.packets[0].position, at1);
    EXPECT_EQ(video.packets[0].pts, 9000);
    EXPECT_EQ(video.packets[1].pts, -1);
}

TEST(DemuxStream, StartCodesAndHeadersCutAcrossPacketsAreFoundOnce)
{
    // The picture start code is cut after "00 00"; the sequence header after 5 of its bytes; an
    // audio packet lies between the pieces. Each header counts once, in the packet where its
    // first byte is, and the first packet's PTS goes to the picture that starts in it.
    const Bytes seqHead(SEQUENCE.begin(), SEQUENCE.begin() + 5);
    const Bytes seqTail(SEQUENCE.begin() + 5, SEQUENCE.end());
    const Bytes picture = Picture(1, 0);
    const Bytes p1 = Pes(0xE0, Cat({Bytes(20, 0x33), seqHead}), 9000);
    const Bytes p2 = Pes(0xE0, Cat({seqTail, GOP, Bytes(picture.begin(), picture.begin() + 2)}), 12600);
    const Bytes audio = Pes(0xC0, Bytes(50, 0x22), 9000);
    const Bytes p3 = Pes(0xE0, Cat({Bytes(picture.begin() + 2, picture.end()), Slice(50)}), -1);
    const Bytes data = Cat({PACK, p1, PACK, p2, audio, PACK, p3, TAIL});
    const int64_t at1 = 14, at2 = at1 + p1.size() + 14;
    const DemuxRun run = ReadBothWays(data);
    const StreamRecord& video = run.streams.at(StreamKey{0, 0xE0});
    ASSERT_EQ(video.sequences.size(), 1u);
    EXPECT_EQ(video.sequences[0].first, at1);
    EXPECT_EQ(video.sequences[0].second.horizontal_size, 352);
    ASSERT_EQ(video.gops.size(), 1u);
    EXPECT_EQ(video.gops[0].first, at2);
    // The picture's access unit begins with the sequence header in packet 1: the picture lies
    // there and takes packet 1's PTS; packet 2 begins no access unit.
    const std::vector<PictureSeen> expected = {{at1, 9000}};
    EXPECT_EQ(Pictures(run), expected);
    // A header is raised once its bytes are all in: the sequence header with packet 2, the GOP
    // header (which the picture start behind it must complete) with packet 3.
    EXPECT_EQ(video.trace, "KKSKGP");
}

namespace {
// Records what a video syntax component raises: kind, source position and value.
class CRecordingLink : public CDemuxLink {
public:
    CRecordingLink() : CDemuxLink(nullptr) {}
    int OnEvent(CDemuxComponent* from) override
    {
        if (from->EventRecord())
            seen.push_back({from->EventKind(), from->EventRecord()->Position(), from->EventRecord()->Value()});
        return from->EventKind();
    }
    struct Seen {
        int kind;
        int64_t position;
        int64_t value;
        bool operator==(const Seen& o) const { return kind == o.kind && position == o.position && value == o.value; }
    };
    std::vector<Seen> seen;
};
} // namespace

TEST(DemuxVideoReassembly, HeadersAreReportedAtTheSourcePositionOfTheirFirstByte)
{
    for (uint32_t bufferSize : {65536u, 16u}) {
        SCOPED_TRACE(bufferSize);
        CEmbeddedVideoDemuxer demux(bufferSize);
        ASSERT_TRUE(demux.Initialise());
        CRecordingLink link;
        link.AttachTo(&demux.VideoComponent());
        // Chunk 1 at 1000: 10 bytes, then a sequence header cut after "00 00 01" and "B3".
        const Bytes one = Cat({Bytes(10, 0x44), Bytes(SEQUENCE.begin(), SEQUENCE.begin() + 4)});
        demux.FeedPayload(1000, one.data(), static_cast<uint32_t>(one.size()), 1, 900);
        // Chunk 2 at 5000: the rest, a picture, then a long run of slice data with a GOP header
        // and a picture in it (far more than a 16-byte buffer holds at once).
        const Bytes two = Cat({Bytes(SEQUENCE.begin() + 4, SEQUENCE.end()), Picture(1, 0), Bytes(300, 0x55), GOP,
                               Picture(2, 1), Bytes(20, 0x55)});
        demux.FeedPayload(5000, two.data(), static_cast<uint32_t>(two.size()), 1, 900);
        // Chunk 3 at 9000 of the next packet (PTS 4500): a picture cut after its first byte, ...
        const Bytes picture = Picture(3, 2);
        demux.FeedPayload(9000, picture.data(), 1, 2, 4500);
        // ... completed by chunk 4 at 9500 of the packet after it (PTS 8100).
        demux.FeedPayload(9500, picture.data() + 1, static_cast<uint32_t>(picture.size() - 1), 3, 8100);
        const Bytes tail(12, 0x66);
        demux.FeedPayload(9507, tail.data(), static_cast<uint32_t>(tail.size()), 3, 8100);
        // A picture lies where its access unit begins: at the sequence or GOP header before it.
        const int64_t picture1 = 5000 + 8;
        const std::vector<CRecordingLink::Seen> expected = {
            {VIDEO_EVENT_SEQUENCE_HEADER, 1010, -1},
            {VIDEO_EVENT_PICTURE_HEADER, 1010, 900},
            {VIDEO_EVENT_GOP_HEADER, picture1 + 8 + 300, -1},
            {VIDEO_EVENT_PICTURE_HEADER, picture1 + 8 + 300, -1},
            {VIDEO_EVENT_PICTURE_HEADER, 9000, 4500},
        };
        EXPECT_EQ(link.seen, expected);
        EXPECT_LT(demux.Buffered(), VIDEO_HEADER_MAX_BYTES);
    }
}

namespace {
Bytes TsPacket(uint16_t pid, bool unitStart, const Bytes& payload, uint8_t counter)
{
    Bytes p = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | pid >> 8), static_cast<uint8_t>(pid), 0};
    const size_t room = 184 - payload.size();
    if (room == 0) {
        p[3] = static_cast<uint8_t>(0x10 | (counter & 15));
    } else {
        p[3] = static_cast<uint8_t>(0x30 | (counter & 15));
        p.push_back(static_cast<uint8_t>(room - 1));
        if (room > 1) {
            p.push_back(0);
            p.insert(p.end(), room - 2, 0xFF);
        }
    }
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// PAT with program 1 at PID 0x100; PMT of program 1 listing MPEG-2 video at 0x101 and MPEG audio
// at 0x102 (CRCs are not checked).
const Bytes PAT = {0, 0x00, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, 0xE1, 0x00, 0, 0, 0, 0};
const Bytes PMT = {0, 0x02, 0xB0, 23, 0, 1, 0xC1, 0, 0, 0xE1, 0x01, 0xF0, 0, 0x02, 0xE1, 0x01, 0xF0, 0,
                   0x03, 0xE1, 0x02, 0xF0, 0, 0, 0, 0, 0};
} // namespace

TEST(DemuxStream, TransportOutputsWaitForAProgrammeMapThatListsThePid)
{
    const Bytes video = Pes(0xE0, Cat({SEQUENCE, GOP, Picture(1, 0), Slice(60)}), 3600, false);
    const Bytes audio = Pes(0xC0, Bytes(100, 0x11), 3000);
    Bytes data = Cat({TsPacket(0x101, true, video, 0), TsPacket(0x102, true, audio, 0), TsPacket(0, true, PAT, 0),
                      TsPacket(0x100, true, PMT, 0), TsPacket(0x101, true, video, 1), TsPacket(0x102, true, audio, 1),
                      TsPacket(0x103, true, audio, 0), TsPacket(0x101, true, video, 2)});
    for (int i = 0; i < 7; ++i)
        data = Cat({data, TsPacket(0x1FFF, false, Bytes(184, 0xFF), 0)});
    const DemuxRun run = ReadBothWays(data);
    ASSERT_EQ(run.kind, DEMUX_TRANSPORT_STREAM);
    // Nothing before the programme map; afterwards the listed PIDs, and not the unlisted 0x103.
    ASSERT_EQ(run.streams.size(), 2u);
    const StreamRecord& v = run.streams.at(StreamKey{1, 0xE0});
    const StreamRecord& a = run.streams.at(StreamKey{1, 0xC0});
    ASSERT_EQ(v.packets.size(), 2u);
    EXPECT_EQ(v.packets[0].position, 4 * 188);
    EXPECT_EQ(v.packets[1].position, 7 * 188);
    ASSERT_EQ(a.packets.size(), 1u);
    EXPECT_EQ(a.packets[0].position, 5 * 188);
    EXPECT_EQ(a.packets[0].pts, 3000);
    const std::vector<PictureSeen> pictures = {{4 * 188, 3600}, {7 * 188, 3600}};
    EXPECT_EQ(Pictures(run, StreamKey{1, 0xE0}), pictures);
}

namespace {
typedef std::vector<std::pair<Bytes, int64_t>> VideoPackets; // payload, PTS or -1

// Video packets in a system layer, with the position of each packet's header, and enough of the
// layer behind them for the scanner to pass the last video header.
struct Layered {
    Bytes data;
    std::vector<int64_t> at;
};

Layered InProgramStream(const VideoPackets& video)
{
    Layered out;
    for (const auto& v : video) {
        out.data = Cat({out.data, PACK});
        out.at.push_back(static_cast<int64_t>(out.data.size()));
        out.data = Cat({out.data, Pes(0xE0, v.first, v.second)});
    }
    out.data = Cat({out.data, TAIL});
    return out;
}

Layered InMpeg1SystemStream(const VideoPackets& video)
{
    const Bytes pack = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83};
    auto packet = [](uint8_t id, const Bytes& payload, int64_t pts) {
        const Bytes fields = pts >= 0 ? TimeStamp(2, static_cast<uint64_t>(pts)) : Bytes{0x0F};
        const size_t length = fields.size() + payload.size();
        return Cat({{0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)}, fields, payload});
    };
    Layered out;
    for (const auto& v : video) {
        out.data = Cat({out.data, pack});
        out.at.push_back(static_cast<int64_t>(out.data.size()));
        out.data = Cat({out.data, packet(0xE0, v.first, v.second)});
    }
    for (int i = 0; i < 2; ++i)
        out.data = Cat({out.data, pack, packet(0xC0, Bytes(60, 0x11), -1)});
    return out;
}

Layered InTransportStream(const VideoPackets& video)
{
    Layered out;
    out.data = Cat({TsPacket(0, true, PAT, 0), TsPacket(0x100, true, PMT, 0)});
    uint8_t counter = 0;
    for (const auto& v : video) {
        out.at.push_back(static_cast<int64_t>(out.data.size()));
        out.data = Cat({out.data, TsPacket(0x101, true, Pes(0xE0, v.first, v.second), counter++)});
    }
    for (int i = 0; i < 7; ++i)
        out.data = Cat({out.data, TsPacket(0x1FFF, false, Bytes(184, 0xFF), 0)});
    return out;
}

Layered InPva(const VideoPackets& video)
{
    auto packet = [](uint8_t stream, const Bytes& payload, int64_t pts) {
        const Bytes stamp = pts >= 0 ? Bytes{static_cast<uint8_t>(pts >> 24), static_cast<uint8_t>(pts >> 16),
                                             static_cast<uint8_t>(pts >> 8), static_cast<uint8_t>(pts)}
                                     : Bytes();
        const size_t length = stamp.size() + payload.size();
        return Cat({{'A', 'V', stream, 0, 0x55, static_cast<uint8_t>(pts >= 0 ? 0x10 : 0), static_cast<uint8_t>(length >> 8),
                     static_cast<uint8_t>(length)},
                    stamp, payload});
    };
    Layered out;
    for (const auto& v : video) {
        out.at.push_back(static_cast<int64_t>(out.data.size()));
        out.data = Cat({out.data, packet(1, v.first, v.second)});
    }
    for (int i = 0; i < 2; ++i)
        out.data = Cat({out.data, packet(2, Pes(0xC0, Bytes(60, 0x11), -1), -1)});
    return out;
}
} // namespace

TEST(DemuxStream, APictureBeginsWithTheSequenceAndGroupHeadersBeforeIt)
{
    // Packet 0 (PTS 9000) ends with the sequence and GOP headers of an I picture whose picture
    // header opens packet 1 (PTS 12600), which then starts a B picture. The picture lies where
    // its access unit begins, in packet 0, in every layer. A PES packet's PTS belongs to the
    // first picture whose access unit begins in it: 9000 to the I picture, 12600 to the B
    // picture. A PVA packet's belongs to the first picture header in it: 12600 to the I picture.
    const VideoPackets video = {{Cat({Bytes(20, 0x55), SEQUENCE, GOP}), 9000},
                                {Cat({Picture(1, 2), Slice(40), Picture(3, 0), Slice(40)}), 12600},
                                {Cat({Picture(3, 1), Slice(40)}), 16200}};
    struct Case {
        const char* layer;
        Layered (*make)(const VideoPackets&);
        StreamKey key;
        int64_t stamps[3];
    };
    const Case cases[] = {
        {"program stream", InProgramStream, {0, 0xE0}, {9000, 12600, 16200}},
        {"MPEG-1 system stream", InMpeg1SystemStream, {0, 0xE0}, {9000, 12600, 16200}},
        {"transport stream", InTransportStream, {1, 0xE0}, {9000, 12600, 16200}},
        {"PVA", InPva, {0, 0xE0}, {12600, -1, 16200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        const Layered stream = c.make(video);
        const DemuxRun run = ReadBothWays(stream.data);
        const std::vector<PictureSeen> expected = {
            {stream.at[0], c.stamps[0]}, {stream.at[1], c.stamps[1]}, {stream.at[2], c.stamps[2]}};
        EXPECT_EQ(Pictures(run, c.key), expected);
    }
    // Slices behind the headers, the picture header lost: the next picture begins its own
    // access unit, in its own packet, with that packet's PTS.
    const Layered lost = InProgramStream({{Cat({SEQUENCE, GOP, Slice(40)}), 9000}, {Cat({Picture(2, 3), Slice(40)}), 12600}});
    const std::vector<PictureSeen> expected = {{lost.at[1], 12600}};
    EXPECT_EQ(Pictures(ReadBothWays(lost.data)), expected);
}

TEST(DemuxStream, BareVideoRaisesNothingBeforeItsFirstSequenceHeaderThenHasOneOutput)
{
    const Bytes data = Cat({GOP, Picture(1, 0), Slice(30), SEQUENCE, GOP, Picture(1, 0), Slice(30), Picture(2, 1),
                            Slice(30), SEQUENCE, Slice(30)});
    CDemuxContainer c;
    ASSERT_EQ(c.OpenAs(std::make_unique<CMemoryByteSource>(data.data(), data.size()), DEMUX_VIDEO_ES), S_OK);
    CEveryStreamListeners listeners(c.Router());
    while (c.ReadStep() == READ_STEP_MORE) {
    }
    ASSERT_EQ(c.Router().OutputCount(), 1u);
    const CSubstreamOutput& out = c.Router().Outputs().front();
    EXPECT_EQ(out.Id(), 0);
    EXPECT_EQ(out.StreamId(), 0xE0);
    EXPECT_EQ(out.Program(), 0);
    const auto streams = listeners.Streams();
    ASSERT_EQ(streams.size(), 1u);
    const StreamRecord& video = streams.at(StreamKey{0, 0xE0});
    // The first sequence header itself reaches the listeners.
    EXPECT_EQ(video.trace, "SGPPS");
    const int64_t first = static_cast<int64_t>(GOP.size() + 8 + 34);
    EXPECT_EQ(video.sequences[0].first, first);
    EXPECT_EQ(video.pictures[0].position, first + 12 + 8);
    EXPECT_EQ(video.pictures[0].pts, -1);
}

TEST(DemuxStream, BareVideoKeepsItsOneOutputAcrossResets)
{
    // Every seek repositions the container and reads on: the stream's output is found again, so
    // a listener hears each reset once and settles once, however many seeks came before.
    const Bytes data = Cat({SEQUENCE, GOP, Picture(1, 0), Slice(30), Picture(2, 1), Slice(30), SEQUENCE, Slice(30)});
    CDemuxContainer c;
    ASSERT_EQ(c.OpenAs(std::make_unique<CMemoryByteSource>(data.data(), data.size()), DEMUX_VIDEO_ES), S_OK);
    StreamRecord heard;
    CRecordingListener listener(0, 0xE0, &heard);
    c.Router().AddListener(&listener);
    const int resets = 50;
    for (int n = 0; n < resets; ++n) {
        ASSERT_EQ(c.Reset(0), S_OK);
        while (c.ReadStep() == READ_STEP_MORE) {
        }
    }
    c.Router().QueryAllOutputs();
    c.Router().RemoveListener(&listener);
    EXPECT_EQ(c.Router().OutputCount(), 1u);
    EXPECT_EQ(heard.resets, resets - 1) << "the first reset came before the output was made";
    EXPECT_EQ(heard.queries, 1);
    EXPECT_EQ(heard.pictures.size(), 2u * resets);
}

TEST(DemuxStream, APacketOfUnknownLengthRunsToTheNextSystemStartCode)
{
    // Bare PES: video packets of length 0 (as a transport stream carries them) between audio
    // packets; one video packet is longer than a read step.
    Bytes big = Picture(2, 1);
    const Bytes slice = Slice(40);
    for (int i = 0; i < 3000; ++i)
        big.insert(big.end(), slice.begin(), slice.end());
    const Bytes v1 = Pes(0xE0, Cat({SEQUENCE, GOP, Picture(1, 0), Slice(100)}), 3600, false);
    const Bytes v2 = Pes(0xE0, big, 7200, false);
    const Bytes v3 = Pes(0xE0, Cat({Picture(2, 2), Slice(100)}), 10800, false);
    const Bytes a = Pes(0xC0, Bytes(200, 0x11), 3000);
    Bytes data = Cat({v1, a, v2, a, v3, a, a});
    data.resize(data.size() - 50); // the last packet runs past the end: a PES stream
    const DemuxRun run = ReadBothWays(data);
    ASSERT_EQ(run.kind, DEMUX_PROGRAM_STREAM);
    const int64_t at2 = static_cast<int64_t>(v1.size() + a.size());
    const int64_t at3 = at2 + static_cast<int64_t>(v2.size() + a.size());
    const std::vector<PictureSeen> expected = {{0, 3600}, {at2, 7200}, {at3, 10800}};
    EXPECT_EQ(Pictures(run), expected);
    EXPECT_EQ(run.streams.at(StreamKey{0, 0xC0}).packets.size(), 4u);
}

TEST(DemuxStream, BrokenMpeg1AndPvaPacketsArePassedOver)
{
    // MPEG-1: 16 stuffing bytes are a packet, 17 a broken one.
    const Bytes pack = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83};
    auto packet = [](size_t stuffing) {
        return Cat({{0, 0, 1, 0xC0, 0, static_cast<uint8_t>(stuffing + 1 + 40)}, Bytes(stuffing, 0xFF), {0x0F},
                    Bytes(40, 0x22)});
    };
    const Bytes mpeg1 = Cat({pack, packet(16), pack, packet(17), pack, packet(0), pack, Bytes(60, 0)});
    const DemuxRun m = ReadBothWays(mpeg1);
    ASSERT_EQ(m.kind, DEMUX_MPEG1_SYSTEM);
    const StreamRecord& audio = m.streams.at(StreamKey{0, 0xC0});
    ASSERT_EQ(audio.packets.size(), 2u);
    EXPECT_EQ(audio.packets[0].position, 12);

    // PVA: a video packet with a PTS and a length below 4 is no packet; the stream goes on.
    auto pva = [](uint8_t stream, uint8_t flags, const Bytes& rest) {
        return Cat({{'A', 'V', stream, 0, 0x55, flags, static_cast<uint8_t>(rest.size() >> 8),
                     static_cast<uint8_t>(rest.size())},
                    rest});
    };
    const Bytes v1 = pva(1, 0x10, Cat({{0, 0, 0x23, 0x28}, SEQUENCE, GOP, Picture(1, 0), Slice(20)}));
    const Bytes broken = {'A', 'V', 1, 1, 0x55, 0x10, 0, 2, 0, 0, 0, 0};
    const Bytes v2 = pva(1, 0x10, Cat({{0, 0, 0x37, 0xA0}, Picture(2, 1), Slice(20)}));
    const Bytes a1 = pva(2, 0, Pes(0xC0, Bytes(30, 0x11), 8000));
    const Bytes data = Cat({v1, a1, broken, v2, a1, v1});
    const DemuxRun p = ReadBothWays(data);
    ASSERT_EQ(p.kind, DEMUX_PVA);
    const int64_t at2 = static_cast<int64_t>(v1.size() + a1.size() + broken.size());
    const int64_t at3 = at2 + static_cast<int64_t>(v2.size() + a1.size());
    const std::vector<PictureSeen> expected = {{0, 9000}, {at2, 14240}, {at3, 9000}};
    EXPECT_EQ(Pictures(p), expected);
    const StreamRecord& pvaAudio = p.streams.at(StreamKey{0, 0xC0});
    ASSERT_EQ(pvaAudio.packets.size(), 2u);
    EXPECT_EQ(pvaAudio.packets[0].position, static_cast<int64_t>(v1.size() + 8));
    EXPECT_EQ(pvaAudio.packets[0].pts, 8000);
}

TEST(DemuxRouter, SelectionByIdWaitsForAProgrammeMapAndFollowsIt)
{
    CStreamRouter router(nullptr);
    StreamRecord listened;
    CRecordingListener listener(2, 0xE0, &listened);
    router.AddListener(&listener);
    PacketStart video;
    video.streamId = 0xE0;
    video.hasPts = true;
    video.pts = 900;
    // Before any programme map: no output.
    router.SelectStream(1880, 0x201);
    router.SelectStreamById(1884, video);
    EXPECT_EQ(router.OutputCount(), 0u);
    EXPECT_FALSE(router.ProgramMapKnown());

    ProgramMap map;
    map[1].program_number = 1;
    map[1].streams = {ElementaryStreamRecord{2, 0x101, ""}};
    map[2].program_number = 2;
    map[2].streams = {ElementaryStreamRecord{3, 0x202, ""}, ElementaryStreamRecord{2, 0x201, ""}};
    router.SetProgramMap(map);
    EXPECT_TRUE(router.ProgramMapKnown());
    EXPECT_EQ(router.ProgramOfId(0x201), 2);
    EXPECT_EQ(router.ProgramOfId(0x300), -1);
    // A PID outside the map gets no output; one in it an output of its program, and its packet
    // starts map to the transport packet that selected them.
    router.SelectStream(3760, 0x300);
    router.SelectStreamById(3764, video);
    EXPECT_EQ(router.OutputCount(), 0u);
    router.SelectStream(5640, 0x201);
    router.SelectStreamById(5650, video);
    ASSERT_EQ(router.OutputCount(), 1u);
    EXPECT_EQ(router.Outputs().front().Program(), 2);
    EXPECT_EQ(router.FindOutput(0x201, 0xE0), &router.Outputs().front());
    ASSERT_EQ(listened.packets.size(), 1u);
    EXPECT_EQ(listened.packets[0].position, 5640);
    EXPECT_EQ(listened.packets[0].pts, 900);
    // Later packets of the PID select its output without a PES header.
    router.SelectStream(7520, 0x201);
    router.SelectStream(9400, 0x201);
    video.pts = 4500;
    router.SelectStreamById(9420, video);
    ASSERT_EQ(listened.packets.size(), 2u);
    EXPECT_EQ(listened.packets[1].position, 9400);
    router.ResetAllOutputs();
    EXPECT_EQ(listened.resets, 1);
    router.RemoveListener(&listener);
}

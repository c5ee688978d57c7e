// Synthesised streams for what ffmpeg cannot make or a real file shows only by chance: DVD
// sub-streams of private stream 1 (AC-3, LPCM, subpictures), PES packets without stamps or of
// unknown length, broken headers, 204-byte packets, whole-PES delivery and odd piece sizes.
#include <gtest/gtest.h>

#include "mpegsplit/core/tests/parser_harness.h"

using namespace parsertest;

namespace {

// Stamps here are in 90 kHz ticks, and the expected delivery times scale them by 1000/9, so 90000
// becomes 10,000,000.
constexpr int64_t PTS0 = 90000;

// Picture 0 also carries the sequence header. After it come a picture start code with the picture
// number as its next byte, then 300 filler bytes of 0x11 + picture, so each picture's bytes differ
// from the others.
Bytes VideoPayload(int picture)
{
    Bytes b = picture == 0 ? VideoSequence() : Bytes{};
    Put(b, {0, 0, 1, 0x00, picture, 0x10, 0xFF, 0xF8});
    b.resize(b.size() + 300, static_cast<uint8_t>(0x11 + picture));
    return b;
}

// A DVD-like program stream: a video packet with the sequence header, then each private
// stream 1 payload in its own pack, each followed by a video packet without a stamp, then
// padding so the analysis sees every packet, and the end code.
Bytes DvdStream(const std::vector<Bytes>& privatePayloads, Bytes* video = nullptr)
{
    Bytes b, v;
    PutPack(b);
    // Only this first video packet has a stamp; the later video packets are written without one.
    PutPes(b, 0xE0, VideoPayload(0), PTS0);
    // v gathers the elementary video in stream order, which is what the video output is expected
    // to receive.
    v = VideoPayload(0);
    int picture = 1;
    for (const Bytes& p : privatePayloads) {
        PutPack(b, 2);
        // The n-th private payload is stamped PTS0 + 3600 * n, so the first is at 93600 and the
        // second at 97200.
        PutPes(b, 0xBD, p, PTS0 + 3600 * picture);
        const Bytes pic = VideoPayload(picture++);
        PutPes(b, 0xE0, pic);
        v.insert(v.end(), pic.begin(), pic.end());
    }
    // The 300-byte padding packet comes after the last packet that matters, so the analysis
    // reaches every one of them.
    PutPes(b, 0xBE, Bytes(300, 0xFF));
    Put(b, {0, 0, 1, 0xB9});
    if (video)
        *video = v;
    return b;
}

// A four-byte DVD sub-stream header is followed by the frame-th 384-byte slice of the AC-3 file;
// the file needs at least (frame + 1) * 384 bytes.
Bytes Ac3Payload(const Bytes& ac3, size_t frame)
{
    Bytes b = {0x80, 0x01, 0x00, 0x01};
    b.insert(b.end(), ac3.begin() + static_cast<long>(frame * 384), ac3.begin() + static_cast<long>((frame + 1) * 384));
    return b;
}

// A seven-byte LPCM sub-stream header whose sixth byte is the quantisation code (0x01, 0x41 and
// 0x81 give 16, 20 and 24 bits), then samples counting bytes 0, 1, 2 and so on.
Bytes LpcmPayload(int code, size_t samples = 96)
{
    Bytes b = {0xA0, 0x01, 0x00, 0x04, 0x00, static_cast<uint8_t>(code), 0x80};
    for (size_t i = 0; i < samples; ++i)
        b.push_back(static_cast<uint8_t>(i));
    return b;
}

// A subpicture packet is padded to 40 bytes in all, and the tests expect it delivered at that full
// size.
Bytes SubpicturePayload()
{
    Bytes b = {0x20, 0x00, 0x06, 0x12, 0x34, 0x56, 0xFF};
    b.resize(40, 0x77);
    return b;
}

std::vector<Bytes> Repeat(const Bytes& b, int n) { return std::vector<Bytes>(static_cast<size_t>(n), b); }

TEST(SyntheticStreams, SubstreamsOfPrivateStreamOneGetTheirOutputAfterEnoughPackets)
{
    const Bytes ac3 = LoadFile("fixtures/ts/av.ac3");
    // Six 384-byte slices are required, although this test uses only the first four.
    ASSERT_GE(ac3.size(), 384u * 6);
    std::vector<Bytes> four, three;
    for (size_t i = 0; i < 4; ++i)
        four.push_back(Ac3Payload(ac3, i));
    three.assign(four.begin(), four.begin() + 3);
    // The subpicture packet shares private stream 1 with the LPCM packets, so the LPCM detection
    // sees one packet without an LPCM header.
    const std::vector<Bytes> lpcmAndSubpicture = {LpcmPayload(0x01), SubpicturePayload(), LpcmPayload(0x01),
                                                  LpcmPayload(0x01), LpcmPayload(0x01)};
    struct Case {
        const char* name;
        std::vector<Bytes> payloads;
        BOOL subpictures;
        std::vector<int> formats; // of the private-stream outputs
    } cases[] = {
        {"AC-3 on its fourth packet", four, FALSE, {STREAM_FORMAT_AC3}},
        {"AC-3 not on its third", three, FALSE, {}},
        {"LPCM on its fourth packet", Repeat(LpcmPayload(0x01), 4), FALSE, {STREAM_FORMAT_LPCM}},
        {"LPCM not on its third", Repeat(LpcmPayload(0x01), 3), FALSE, {}},
        {"LPCM not once a packet without its header was seen", lpcmAndSubpicture, FALSE, {}},
        {"subpictures while they are on", {SubpicturePayload()}, TRUE, {STREAM_FORMAT_SUBPICTURE}},
        {"no subpictures while they are off", {SubpicturePayload()}, FALSE, {}},
    };
    for (const Case& c : cases) {
        const Bytes stream = DvdStream(c.payloads);
        // The second argument turns subpicture outputs on for the parser.
        ParserUnderTest t(stream, c.subpictures);
        ASSERT_EQ(t.analysis, S_OK) << c.name;
        std::vector<int> formats;
        // Of(0xBD) lists the outputs made for private stream 1, so an empty list means no
        // sub-stream was accepted.
        for (const RecordingOutput* o : t.host.Of(0xBD))
            formats.push_back(o->description.format);
        EXPECT_EQ(formats, c.formats) << c.name;
    }
}

TEST(SyntheticStreams, SubstreamPayloadsLoseTheirDvdHeaders)
{
    const Bytes ac3 = LoadFile("fixtures/ts/av.ac3");
    ASSERT_GE(ac3.size(), 384u * 6);
    std::vector<Bytes> payloads;
    Bytes ac3Expected, lpcmExpected, subExpected;
    for (size_t i = 0; i < 4; ++i) {
        payloads.push_back(Ac3Payload(ac3, i));
        ac3Expected.insert(ac3Expected.end(), ac3.begin() + static_cast<long>(i * 384), ac3.begin() + static_cast<long>((i + 1) * 384));
    }
    // LPCM packets only after the AC-3 ones: an AC-3 packet reaching the LPCM test would count
    // as an error against it.
    for (int i = 0; i < 4; ++i) {
        payloads.push_back(LpcmPayload(0x81));
        const Bytes p = LpcmPayload(0x81);
        // The parser strips LPCM_SKIP header bytes from each LPCM packet, so only the samples
        // after them are expected.
        lpcmExpected.insert(lpcmExpected.end(), p.begin() + LPCM_SKIP, p.end());
    }
    Bytes video;
    const Bytes stream = DvdStream(payloads, &video);
    ParserUnderTest t(stream);
    ASSERT_EQ(t.analysis, S_OK);
    // FeedInPieces sends the stream through again after the analysis, in pieces of 64 KiB.
    FeedInPieces(t.parser, stream, 65536);
    ASSERT_EQ(t.host.Of(0xBD).size(), 2u);
    // The order of the two outputs is not assumed, so each one is picked out by its format.
    const RecordingOutput* lpcm = t.host.Of(0xBD)[0]->description.format == STREAM_FORMAT_LPCM ? t.host.Of(0xBD)[0] : t.host.Of(0xBD)[1];
    const RecordingOutput* dolby = t.host.Of(0xBD)[0] == lpcm ? t.host.Of(0xBD)[1] : t.host.Of(0xBD)[0];
    EXPECT_TRUE(dolby->bytes == ac3Expected);
    EXPECT_TRUE(lpcm->bytes == lpcmExpected);
    WaveFormatRecord f;
    memcpy(&f, lpcm->description.wave, sizeof f);
    // Code 0x81 selects 24-bit samples.
    EXPECT_EQ(f.wBitsPerSample, 24);
    EXPECT_EQ(lpcm->description.waveLength, 18u);
    // The private streams between the video packets must not change the video output's bytes.
    EXPECT_TRUE(t.host.Of(0xE0).at(0)->bytes == video);
}

TEST(SyntheticStreams, LpcmQuantisationSetsTheSampleSize)
{
    // 16-, 20- and 24-bit for codes 0, 1 and 2; the reserved code 3 reads as 24-bit.
    const struct {
        int code;
        int bits;
    } cases[] = {{0x01, 16}, {0x41, 20}, {0x81, 24}, {0xC1, 24}};
    for (const auto& c : cases) {
        const Bytes stream = DvdStream(Repeat(LpcmPayload(c.code), 4));
        ParserUnderTest t(stream);
        ASSERT_EQ(t.host.Of(0xBD).size(), 1u) << c.code;
        WaveFormatRecord f;
        memcpy(&f, t.host.Of(0xBD)[0]->description.wave, sizeof f);
        EXPECT_EQ(f.wBitsPerSample, c.bits) << c.code;
        EXPECT_EQ(f.nChannels, 2) << c.code;
        // Two channels: 16 bits give 4, 20 bits give 5 and 24 bits give 6 bytes per block.
        EXPECT_EQ(f.nBlockAlign, c.bits * 2 / 8) << c.code;
    }
}

TEST(SyntheticStreams, PacketsWithoutStampsCarryNoTime)
{
    Bytes video;
    // Two subpicture packets produce three video packets: the stamped first one and two without
    // stamps.
    const Bytes stream = DvdStream(Repeat(SubpicturePayload(), 2), &video);
    ParserUnderTest t(stream, TRUE);
    ASSERT_EQ(t.analysis, S_OK);
    FeedInPieces(t.parser, stream, 65536);
    const RecordingOutput* v = t.host.Of(0xE0).at(0);
    ASSERT_EQ(v->deliveries.size(), 3u);
    EXPECT_TRUE(v->deliveries[0].timeValid);
    // 90000 * 1000 / 9 = 10,000,000.
    EXPECT_EQ(v->deliveries[0].time, PTS0 * 1000 / 9);
    EXPECT_FALSE(v->deliveries[1].timeValid);
    EXPECT_FALSE(v->deliveries[2].timeValid);
    const RecordingOutput* sub = t.host.Of(0xBD).at(0);
    ASSERT_EQ(sub->deliveries.size(), 2u);
    // The second subpicture is stamped PTS0 + 7200, which gives 97200 * 1000 / 9 = 10,800,000.
    EXPECT_EQ(sub->deliveries[1].time, (PTS0 + 7200) * 1000 / 9);
    EXPECT_TRUE(sub->bytes.size() == 2 * SubpicturePayload().size());
}

TEST(SyntheticStreams, RefusedSources)
{
    Bytes audioOnly;
    const Bytes mp2 = LoadFile("fixtures/ts/av.mp2");
    ASSERT_GE(mp2.size(), 2000u);
    for (int i = 0; i < 5; ++i) {
        PutPack(audioOnly);
        // Five 192-byte slices of MPEG audio, each stamped 2160 ticks after the previous one, with
        // no video at all.
        PutPes(audioOnly, 0xC0, Bytes(mp2.begin() + i * 192, mp2.begin() + (i + 1) * 192), PTS0 + i * 2160);
    }
    Bytes noStamps;
    for (int i = 0; i < 3; ++i) {
        PutPack(noStamps);
        PutPes(noStamps, 0xE0, VideoPayload(i));
    }
    PutPes(noStamps, 0xBE, Bytes(300, 0xFF));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"audio only", audioOnly},
        {"video without any stamp", noStamps},
        {"noise", Bytes(5000, 0x5A)},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        ParserUnderTest t(c.bytes);
        EXPECT_NE(t.analysis, S_OK) << c.name;
        // An empty source must only fail; every other refused source must fail with
        // PARSER_E_TYPE_NOT_ACCEPTED.
        if (!c.bytes.empty()) {
            EXPECT_EQ(t.analysis, PARSER_E_TYPE_NOT_ACCEPTED) << c.name;
        }
    }
}

TEST(SyntheticStreams, HeaderSplitAcrossBuffersChangesNothing)
{
    const Bytes ac3 = LoadFile("fixtures/ts/av.ac3");
    std::vector<Bytes> payloads;
    // Five AC-3 packets: one more than the four an AC-3 output needs.
    for (size_t i = 0; i < 5; ++i)
        payloads.push_back(Ac3Payload(ac3, i));
    Bytes video;
    const Bytes stream = DvdStream(payloads, &video);
    ParserUnderTest whole(stream), tiny(stream);
    FeedInPieces(whole.parser, stream, stream.size());
    // The same stream arrives in the pieces RandomPieces(3, 11) gives, so start codes and headers
    // can fall across buffer boundaries.
    Feed(tiny.parser, stream, RandomPieces(3, 11));
    ASSERT_EQ(whole.host.outputs.size(), 2u);
    // Outputs are matched by index, which relies on both parsers creating their outputs in the
    // same order.
    for (size_t i = 0; i < whole.host.outputs.size(); ++i) {
        const RecordingOutput& a = *whole.host.outputs[i];
        const RecordingOutput& b = *tiny.host.outputs[i];
        EXPECT_TRUE(a.bytes == b.bytes) << a.name;
        ASSERT_EQ(a.deliveries.size(), b.deliveries.size()) << a.name;
        for (size_t k = 0; k < a.deliveries.size(); ++k) {
            EXPECT_EQ(a.deliveries[k].time, b.deliveries[k].time);
            EXPECT_EQ(a.deliveries[k].timeValid, b.deliveries[k].timeValid);
        }
    }
    EXPECT_TRUE(whole.host.Of(0xE0).at(0)->bytes == video);
}

TEST(SyntheticStreams, BrokenPacketsAreSkippedNeverDeliveredShort)
{
    Bytes video;
    const Bytes good = DvdStream(Repeat(LpcmPayload(0x01), 4), &video);
    ParserUnderTest t(good);
    ASSERT_EQ(t.analysis, S_OK);
    Bytes broken;
    // A header longer than its packet, an LPCM packet with nothing after its 7 header bytes,
    // then a good video packet.
    Put(broken, {0, 0, 1, 0xE0, 0x00, 0x08, 0x81, 0x80, 0x30, 0x21, 0x00, 0x01, 0x00, 0x01});
    PutPes(broken, 0xBD, Bytes{0xA0, 0x01, 0x00, 0x04, 0x00, 0x01, 0x80}, PTS0);
    const Bytes last = VideoPayload(9);
    PutPes(broken, 0xE0, last);
    Put(broken, {0, 0, 1, 0xB9});
    // These outputs come from analysing the good stream; only the broken bytes are fed after that.
    RecordingOutput* v = t.host.Of(0xE0).at(0);
    RecordingOutput* lpcm = t.host.Of(0xBD).at(0);
    FeedInPieces(t.parser, broken, 65536);
    // Only the final good video packet may reach the video output.
    EXPECT_TRUE(v->bytes == last);
    // The LPCM packet had no samples after its header, so it must produce no delivery.
    EXPECT_TRUE(lpcm->deliveries.empty());
    for (const Delivery& d : v->deliveries)
        EXPECT_GT(d.length, 0u);
}

TEST(SyntheticStreams, PacketOfUnknownLengthEndsAtTheNextPacket)
{
    Bytes video;
    const Bytes head = DvdStream({}, &video);
    ParserUnderTest t(head);
    ASSERT_EQ(t.analysis, S_OK);
    RecordingOutput* v = t.host.Of(0xE0).at(0);
    Bytes open;
    // A PES length of zero leaves the packet's end open, and a header-data length of 0 means it
    // has no stamp.
    Put(open, {0, 0, 1, 0xE0, 0x00, 0x00, 0x81, 0x00, 0x00});
    const Bytes pictures = VideoPayload(3);
    open.insert(open.end(), pictures.begin(), pictures.end());
    LONG used = 0;
    t.parser.ProcessBuffer(open.data(), static_cast<LONG>(open.size()), &used, FALSE, 0, 0);
    // Without a following start code the packet's end is unknown, so nothing is consumed or
    // delivered yet.
    EXPECT_EQ(used, 0);
    EXPECT_TRUE(v->deliveries.empty());
    Bytes closed = open;
    // The padding packet's start code marks where the open packet ends.
    PutPes(closed, 0xBE, Bytes(20, 0xFF));
    t.parser.ProcessBuffer(closed.data(), static_cast<LONG>(closed.size()), &used, FALSE, 0, 0);
    EXPECT_EQ(static_cast<size_t>(used), closed.size());
    // The video output receives the pictures with the 9-byte PES header removed.
    EXPECT_TRUE(v->bytes == pictures);
}

TEST(SyntheticStreams, PacketOfUnknownLengthCannotStallThePipeline)
{
    const Bytes head = DvdStream({});
    ParserUnderTest t(head);
    ASSERT_EQ(t.analysis, S_OK);
    RecordingOutput* v = t.host.Of(0xE0).at(0);
    Bytes endless;
    Put(endless, {0, 0, 1, 0xE0, 0x00, 0x00, 0x81, 0x00, 0x00});
    endless.resize(PARSER_UNBOUNDED_PACKET_LIMIT + 5000, 0x42);
    size_t consumed = 0;
    size_t offered = 0;
    while (offered < endless.size()) {
        // Each call offers 64 KiB more than the last one, starting from the first byte not yet
        // consumed, and passes that offset as the position.
        offered = std::min(endless.size(), offered + 65536);
        LONG used = 0;
        t.parser.ProcessBuffer(endless.data() + consumed, static_cast<LONG>(offered - consumed), &used, FALSE, 0,
                               static_cast<int64_t>(consumed));
        consumed += static_cast<size_t>(used);
    }
    EXPECT_GE(consumed + 4, endless.size()); // the walk leaves at most a start code's length
    ASSERT_EQ(v->deliveries.size(), 1u);
    // The open packet is cut at PARSER_UNBOUNDED_PACKET_LIMIT bytes, 9 of them header, as a single
    // delivery; the 5000 bytes after the cut are consumed without being delivered.
    EXPECT_EQ(v->bytes.size(), PARSER_UNBOUNDED_PACKET_LIMIT - 9);
}

TEST(SyntheticStreams, WholePesAfterRestartWhenDownstreamAsksForIt)
{
    Bytes video;
    const Bytes stream = DvdStream({}, &video);
    ParserUnderTest t(stream);
    ASSERT_EQ(t.analysis, S_OK);
    RecordingOutput* v = t.host.Of(0xE0).at(0);
    // The output asks for whole PES packets, and the Restart that follows makes the parser take
    // that request into account.
    v->wholePes = TRUE;
    t.parser.Restart();
    FeedInPieces(t.parser, stream, 65536);
    Bytes expected;
    // DvdStream({}) has just one video packet, so the expected bytes are that packet with its
    // header and stamp.
    PutPes(expected, 0xE0, VideoPayload(0), PTS0);
    EXPECT_TRUE(v->bytes == expected);
    v->wholePes = FALSE;
    v->bytes.clear();
    t.parser.Restart();
    FeedInPieces(t.parser, stream, 65536);
    EXPECT_TRUE(v->bytes == video);
}

TEST(SyntheticStreams, TransportPacketsOf204Bytes)
{
    const Bytes ts = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(ts.empty());
    // Each 188-byte packet is followed by 16 bytes of 0xA5, making 204-byte packets, and 7 junk
    // bytes come before the first packet.
    Bytes ts204(7, 0x00); // a few bytes of junk before the first packet
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        ts204.insert(ts204.end(), ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at + 188));
        ts204.insert(ts204.end(), 16, 0xA5);
    }
    ParserUnderTest t(ts204);
    ASSERT_EQ(t.analysis, S_OK);
    EXPECT_EQ(t.parser.Demux()->GetPacketSize(), 204);
    Feed(t.parser, ts204, RandomPieces(11, 70000));
    // Both elementary streams must match the fixture files, even though the packets are 204 bytes
    // long and arrive in random pieces.
    EXPECT_TRUE(t.host.Of(0xE0).at(0)->bytes == LoadFile("fixtures/ts/av.m2v"));
    EXPECT_TRUE(t.host.Of(0xC0).at(0)->bytes == LoadFile("fixtures/ts/av.mp2"));
}

TEST(SyntheticStreams, DiscontinuityParsesTheCarryThenResyncs)
{
    const Bytes ts = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(ts.empty());
    ParserUnderTest t(ts);
    ASSERT_EQ(t.analysis, S_OK);
    LONG used = 0;
    // With TRUE and 188 * 3 as the fourth and fifth arguments, all 50 packets in the buffer must
    // still be consumed.
    t.parser.ProcessBuffer(ts.data(), 188 * 50, &used, TRUE, 188 * 3, 0);
    EXPECT_EQ(used, 188 * 50);
    // A buffer of less than one packet is left for the next call.
    t.parser.ProcessBuffer(ts.data() + used, 100, &used, FALSE, 0, used);
    // 100 bytes is less than one 188-byte packet, so nothing is consumed.
    EXPECT_EQ(used, 0);
}

} // namespace

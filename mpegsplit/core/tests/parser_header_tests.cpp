// The header readers on their own: PES and pack headers, sequence headers, audio frame headers
// from ffmpeg's streams, sub-stream headers, transport-stream recognition and the rounding of
// the format arithmetic. Every case hands the reader exactly the bytes it may read.
#include <gtest/gtest.h>

#include <cstring>

#include "mpegsplit/core/tests/parser_harness.h"

using namespace parsertest;

namespace {

// One row of the PES table: a name for failure messages, the bytes handed over, the value
// ParsePesPacket must return, and the headerLength and hasPts expected whenever that value is not
// PES_INVALID.
struct PesCase {
    const char* name;
    Bytes bytes;
    size_t result;
    size_t headerLength;
    int hasPts;
};

// Builds a video PES (stream 0xE0) whose 16-bit length field, flags byte and header-data-length
// byte are taken as given, then pads or cuts it to total bytes. For example, Mpeg2Pes(100, 0, 0,
// 50) hands over 50 bytes of a packet whose length field claims 6 + 100 = 106.
Bytes Mpeg2Pes(int dataLength, int headerDataLength, int flags, size_t total)
{
    Bytes b;
    Put(b, {0, 0, 1, 0xE0, dataLength >> 8, dataLength & 0xFF, 0x81, flags, headerDataLength});
    // resize both pads and truncates, so a total below nine cuts into the fixed header itself.
    b.resize(total, 0);
    // The PTS is only written when the flag asks for it and its five bytes at offset 9, where the
    // MPEG-2 optional fields begin, lie inside total.
    if (flags & 0x80 && total >= 14) {
        Bytes pts;
        PutPts(pts, 2, 90000);
        std::copy(pts.begin(), pts.end(), b.begin() + 9);
    }
    return b;
}

// Builds an MPEG-1 audio PES (stream 0xC0) whose length field is total minus the six-byte prefix,
// with the given header bytes after the prefix.
Bytes Mpeg1Pes(const Bytes& header, size_t total)
{
    Bytes b;
    const size_t dataLength = total - 6;
    Put(b, {0, 0, 1, 0xC0, static_cast<int>(dataLength >> 8), static_cast<int>(dataLength & 0xFF)});
    b.insert(b.end(), header.begin(), header.end());
    b.resize(total + 4, 0); // the four bytes an MPEG-1 packet needs after it
    return b;
}

// Each row traces a length rule. With length 100 the packet is 6 + 100 = 106 bytes, returned even
// when only 50 are in hand, with headerLength 0 because the header is not read then. In hand, 9
// fixed bytes + 5 header-data bytes give 14. A length field of 0 returns 0 but still reads the
// header when it fits. MPEG-1 with PTS: 6 + 2 stuffing + 2 buffer-field + 5 PTS = 15.
TEST(PesHeader, LengthsAndStampsAreReadOnlyFromBytesInHand)
{
    // Two stuffing bytes, a two-byte buffer-size field, then a PTS with prefix 2 appended after
    // them.
    Bytes ptsHeader = {0xFF, 0xFF, 0x40, 0x20};
    PutPts(ptsHeader, 2, 1234);
    const Bytes mpeg1Pts = Mpeg1Pes(ptsHeader, 30);
    const PesCase cases[] = {
        {"fewer than six bytes", {0, 0, 1, 0xE0, 0}, 0, 0, 0},
        {"whole packet not in hand", Mpeg2Pes(100, 0, 0, 50), 106, 0, 0},
        {"MPEG-2 with PTS", Mpeg2Pes(100, 5, 0x80, 106), 106, 14, 1},
        {"MPEG-2 without PTS", Mpeg2Pes(100, 0, 0, 106), 106, 9, 0},
        {"header longer than its packet", Mpeg2Pes(20, 40, 0, 26), PES_INVALID, 0, 0},
        {"PTS flag without room for it", Mpeg2Pes(20, 2, 0x80, 26), PES_INVALID, 11, 0},
        {"unknown length, header in hand", Mpeg2Pes(0, 5, 0x80, 20), 0, 14, 1},
        {"unknown length, header not in hand", Mpeg2Pes(0, 40, 0, 20), 0, 0, 0},
        {"MPEG-1 without PTS", Mpeg1Pes({0xFF, 0x0F}, 30), 30, 8, 0},
        {"MPEG-1 stuffing, buffer field and PTS", mpeg1Pts, 30, 15, 1},
        {"MPEG-1 field past the packet", Mpeg1Pes({0xFF, 0xFF, 0xFF, 0x40}, 10), PES_INVALID, 0, 0},
        {"MPEG-1 unknown marker", Mpeg1Pes({0x0E}, 20), PES_INVALID, 0, 0},
    };
    for (const PesCase& c : cases) {
        // An exact heap copy, so a read past the end is caught by the sanitizers.
        std::vector<uint8_t> exact(c.bytes);
        exact.shrink_to_fit();
        PesPacketInfo info;
        EXPECT_EQ(ParsePesPacket(exact.data(), exact.size(), &info), c.result) << c.name;
        // headerLength and hasPts are only compared for accepted packets; for a refusal the test
        // sets no rule on what info holds.
        if (c.result != PES_INVALID) {
            EXPECT_EQ(info.headerLength, c.headerLength) << c.name;
            EXPECT_EQ(info.hasPts, c.hasPts) << c.name;
        }
    }
    // The stamp's value is checked on the MPEG-1 packet, where the PTS sits behind stuffing and
    // the buffer field, so the reader must have skipped both to get 1234 back.
    PesPacketInfo info;
    ParsePesPacket(mpeg1Pts.data(), mpeg1Pts.size(), &info);
    EXPECT_EQ(info.pts, 1234);
}

// The largest 33-bit value must round-trip. Clearing the low bit of byte 2, a marker bit in the
// standard PTS layout, must be refused. So must a field whose high nibble in byte 0 is 5 rather
// than the prefix 2 it was written with.
TEST(PesHeader, PtsFieldNeedsItsPrefixAndMarkers)
{
    Bytes field;
    PutPts(field, 2, (int64_t(1) << 33) - 1);
    int64_t pts = 0;
    ASSERT_TRUE(ReadPts(field.data(), &pts));
    EXPECT_EQ(pts, (int64_t(1) << 33) - 1);
    field[2] &= 0xFE;
    EXPECT_FALSE(ReadPts(field.data(), &pts));
    field[2] |= 1;
    field[0] = static_cast<uint8_t>((field[0] & 0x0F) | 0x50);
    EXPECT_FALSE(ReadPts(field.data(), &pts));
}

// A 12-byte MPEG-1 pack header is measured from its bytes alone. For the MPEG-2 pack the answer is
// 21, and 0 comes back whenever any of it is missing: 20 bytes lack its last byte, and 13 stop
// short even of the 14-byte fixed part.
TEST(PackHeader, Mpeg1AndMpeg2Lengths)
{
    Bytes mpeg1 = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
    EXPECT_EQ(PackHeaderLength(mpeg1.data(), mpeg1.size()), 12u);
    Bytes mpeg2;
    PutPack(mpeg2, 7);
    EXPECT_EQ(PackHeaderLength(mpeg2.data(), mpeg2.size()), 21u);
    EXPECT_EQ(PackHeaderLength(mpeg2.data(), 20), 0u);
    EXPECT_EQ(PackHeaderLength(mpeg2.data(), 13), 0u);
}

// The returned 18 is the 6-byte prefix plus the length field 12. Entries are three bytes each from
// offset 12. listed is indexed by stream id minus 0xBC.
TEST(SystemHeader, ListsStreamsAndRefusesBrokenHeaders)
{
    const Bytes good = {0, 0, 1, 0xBB, 0, 12, 0x80, 0, 1, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8, 0xC0, 0xC0, 0x20};
    SystemHeaderStreams s;
    EXPECT_EQ(ParseSystemHeader(good.data(), good.size(), &s), 18u);
    EXPECT_TRUE(s.audioListed && s.videoListed);
    EXPECT_TRUE(s.listed[0xE0 - 0xBC] && s.listed[0xC0 - 0xBC]);
    // One byte short of the 18 gives 0, not a refusal.
    EXPECT_EQ(ParseSystemHeader(good.data(), 17, &s), 0u);
    Bytes badId = good;
    // Byte 15 is the second entry's stream id; 0x20 is not an id this header can list.
    badId[15] = 0x20;
    EXPECT_LE(ParseSystemHeader(badId.data(), badId.size(), &s), PES_INVALID);
    Bytes badMarker = good;
    // Byte 8 carries a marker bit; clearing it must be refused.
    badMarker[8] = 0;
    EXPECT_LE(ParseSystemHeader(badMarker.data(), badMarker.size(), &s), PES_INVALID);
    Bytes ragged = good;
    // A length field of 11 leaves 6 + 11 - 12 = 5 bytes of entries, which is not a whole number of
    // three-byte entries.
    ragged[5] = 11;
    ragged.pop_back();
    EXPECT_LE(ParseSystemHeader(ragged.data(), ragged.size(), &s), PES_INVALID);
}

// timePerFrame is in 100 ns units, so 400000 is 40 ms per frame. bitRate counts the header's field
// in 400 bit/s units, 251 of them. The 22-byte headerLength is the 12-byte header plus the 10-byte
// sequence extension, copied into info.header.
TEST(SequenceHeader, FieldsAndRefusals)
{
    const Bytes seq = VideoSequence();
    SequenceHeaderInfo info;
    ASSERT_TRUE(ReadVideoSequence(seq.data(), seq.size(), &info));
    EXPECT_EQ(info.width, 160);
    EXPECT_EQ(info.height, 120);
    EXPECT_EQ(info.aspectCode, 0x20);
    EXPECT_EQ(info.timePerFrame, 400000);
    EXPECT_EQ(info.bitRate, 251u * 400u);
    EXPECT_EQ(info.pelAspectX, 2000);
    EXPECT_EQ(info.pelAspectY, 1347); // MulDiv(2000, 6735, 10000) rounds 1347.0
    EXPECT_TRUE(info.mpeg2);
    EXPECT_EQ(info.profile, 4);
    EXPECT_EQ(info.level, 8);
    EXPECT_EQ(info.progressive, 1);
    EXPECT_EQ(info.headerLength, 22u); // the extension is kept with the header
    EXPECT_EQ(memcmp(info.header, seq.data(), 22), 0);

    // Each row overwrites one byte of a copy of the header, then states whether
    // ParseSequenceHeader accepts it and, if so, which frameRateCode it reports.
    struct Case {
        const char* name;
        int byte, value;
        bool ok;
        int rateCode;
    } cases[] = {
        {"aspect code 0", 7, 0x03, false, 0},
        {"frame-rate code 0", 7, 0x20, false, 0},
        {"marker clear", 10, 0xC0, false, 0},
        {"frame-rate code 12 reads as 4", 7, 0x2C, true, 4},
        {"frame-rate code 8", 7, 0x28, true, 8},
    };
    for (const Case& c : cases) {
        Bytes b = seq;
        b[static_cast<size_t>(c.byte)] = static_cast<uint8_t>(c.value);
        SequenceHeaderInfo out;
        EXPECT_EQ(ParseSequenceHeader(b.data(), b.size(), &out), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(out.frameRateCode, c.rateCode) << c.name;
        }
    }
    // Quantiser matrices announced but not in hand, and a header cut short.
    Bytes matrices = seq;
    // With the quantiser-matrix flag set, the header alone needs 12 + 64 bytes, more than the 60
    // handed over.
    matrices[11] = 0x02;
    EXPECT_FALSE(ParseSequenceHeader(matrices.data(), 60, &info));
    // Eleven bytes are one short of the 12-byte fixed header.
    EXPECT_FALSE(ParseSequenceHeader(seq.data(), 11, &info));
    // The MPEG-1 form has no extension, so only the 12-byte header is kept.
    Bytes mpeg1 = VideoSequence(false);
    ASSERT_TRUE(ReadVideoSequence(mpeg1.data(), mpeg1.size(), &info));
    EXPECT_FALSE(info.mpeg2);
    EXPECT_EQ(info.headerLength, 12u);
}

TEST(AudioHeaders, MpegAudioFromFfmpegStream)
{
    const Bytes mp2 = LoadFile("fixtures/ts/av.mp2");
    ASSERT_GE(mp2.size(), 1000u);
    // Three bytes that are not a frame start come first, so the returned 3 is the offset of the
    // first real header past them.
    Bytes shifted = {0x00, 0xFF, 0x01};
    shifted.insert(shifted.end(), mp2.begin(), mp2.begin() + 1000);
    Mpeg1WaveFormatRecord f;
    EXPECT_EQ(ParseMpegAudioHeader(shifted.data(), shifted.size(), &f), 3);
    EXPECT_EQ(f.wfx.wFormatTag, WAVE_TAG_MPEG);
    EXPECT_EQ(f.wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(f.wfx.nChannels, 1);
    EXPECT_EQ(f.fwHeadLayer, MPEG_LAYER2);
    EXPECT_EQ(f.dwHeadBitrate, 64000u);
    // 64000 bit/s / 8 = 8000 bytes per second.
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, 8000u);
    EXPECT_EQ(f.wfx.nBlockAlign, 192); // 144 x 64000 / 48000
    EXPECT_EQ(f.fwHeadMode, 8);
    EXPECT_EQ(f.wfx.cbSize, 22);
    EXPECT_TRUE(SameMpegAudioFormat(f, f));
    // The layer-3 record is derived from the parsed MPEG record, with its own tag, a 12-byte extra
    // part and wID 1.
    const Mpeg3WaveFormatRecord l3 = MakeLayer3Format(f);
    EXPECT_EQ(l3.wfx.wFormatTag, WAVE_TAG_MPEGLAYER3);
    EXPECT_EQ(l3.wfx.cbSize, 12);
    EXPECT_EQ(l3.wID, 1);
    // Three bytes cannot hold a four-byte frame header, so -1.
    EXPECT_EQ(ParseMpegAudioHeader(mp2.data(), 3, &f), -1);
    const uint8_t badSampling[] = {0xFF, 0xFD, 0x4C, 0xC4};
    EXPECT_EQ(ParseMpegAudioHeader(badSampling, sizeof badSampling, &f), -1);
}

TEST(AudioHeaders, Ac3FromFfmpegStream)
{
    const Bytes ac3 = LoadFile("fixtures/ts/av.ac3");
    ASSERT_GE(ac3.size(), 1000u);
    Ac3WaveFormatRecord f;
    ASSERT_EQ(ParseAc3Header(ac3.data(), ac3.size(), &f), 0);
    EXPECT_EQ(f.wfx.wFormatTag, WAVE_TAG_AC3);
    EXPECT_EQ(f.wfx.nSamplesPerSec, 48000u);
    // 96 kbit/s is 96 × 125 = 12000 bytes per second.
    EXPECT_EQ(f.wfx.nAvgBytesPerSec, 96u * 125u);
    EXPECT_EQ(f.wfx.nBlockAlign, 384); // MulDiv(1536, 12000, 48000)
    EXPECT_EQ(f.wfx.nChannels, 1);
    EXPECT_EQ(f.wfx.cbSize, 5);
    EXPECT_TRUE(SameAc3Format(f.wfx, f.wfx));
    // Seven bytes are too few for the AC-3 header to be read.
    EXPECT_EQ(ParseAc3Header(ac3.data(), 7, &f), -1);
    // A frame whose successor is in hand but does not start with the sync word.
    Bytes broken(ac3.begin(), ac3.begin() + 1000);
    // With nBlockAlign 384, the second frame begins at offset 384; zeroing its first byte breaks
    // the sync check the parser makes on the next frame.
    broken[384] = 0;
    EXPECT_EQ(ParseAc3Header(broken.data(), broken.size(), &f), -1);
}

TEST(SubstreamHeaders, SubpictureAndLpcm)
{
    const Bytes sub = {0x20, 0x00, 0x04, 0x00, 0xFF};
    EXPECT_TRUE(IsSubpicturePayload(sub.data(), sub.size()));
    EXPECT_TRUE(IsSubpicturePayload(sub.data(), 4)); // the offset lies beyond the packet
    Bytes notFF = sub;
    notFF[4] = 0;
    EXPECT_FALSE(IsSubpicturePayload(notFF.data(), notFF.size()));
    // Two bytes are too few and are refused even though the first two bytes are unchanged.
    EXPECT_FALSE(IsSubpicturePayload(sub.data(), 2));

    struct Case {
        int code;
        int bits, channels, rate;
    } cases[] = {{0x01, 16, 2, 48000}, {0x41, 20, 2, 48000}, {0x81, 24, 2, 48000}, {0x95, 24, 6, 96000}, {0x20, 16, 1, 44100}};
    for (const Case& c : cases) {
        const Bytes lpcm = {0xA0, 0x01, 0x00, 0x04, 0x00, static_cast<uint8_t>(c.code), 0x80};
        WaveFormatRecord f;
        ASSERT_TRUE(ReadLpcmFormat(lpcm.data(), lpcm.size(), &f));
        EXPECT_EQ(f.wBitsPerSample, c.bits) << c.code;
        EXPECT_EQ(f.nChannels, c.channels) << c.code;
        EXPECT_EQ(f.nSamplesPerSec, static_cast<uint32_t>(c.rate)) << c.code;
        EXPECT_EQ(f.nBlockAlign, c.bits * c.channels / 8) << c.code;
        EXPECT_EQ(f.nAvgBytesPerSec, static_cast<uint32_t>(c.bits * c.channels / 8 * c.rate)) << c.code;
        // Dropping the last byte refuses every code.
        EXPECT_FALSE(ReadLpcmFormat(lpcm.data(), 6, &f));
    }
}

// Sync bytes 0x47 every 188 bytes from offset 5 give start 5 and size 188. Three syncs 204 apart
// from offset 9 (9, 213, 417) give size 204. The first 1019 bytes are refused although six syncs
// at 5, 193, …, 945 lie in them. Two syncs 204 apart are refused where three were accepted.
TEST(TransportProbe, SyncBytesFindPacketSizeAndStart)
{
    Bytes at5(2000, 0);
    for (size_t i = 5; i < at5.size(); i += 188)
        at5[i] = 0x47;
    int size = 0;
    EXPECT_EQ(ProbeTransportStream(at5.data(), at5.size(), &size), 5);
    EXPECT_EQ(size, 188);
    Bytes three204(2000, 0);
    for (size_t i = 9; i < 9 + 3 * 204; i += 204)
        three204[i] = 0x47;
    EXPECT_EQ(ProbeTransportStream(three204.data(), three204.size(), &size), 9);
    EXPECT_EQ(size, 204);
    EXPECT_EQ(ProbeTransportStream(at5.data(), 1019, &size), -1);
    Bytes two204(2000, 0);
    two204[9] = two204[213] = 0x47;
    EXPECT_EQ(ProbeTransportStream(two204.data(), two204.size(), &size), -1);
}

// 5 × 3 / 2 = 7.5 rounds to 8 and −7.5 to −8. 7 / 2 = 3.5 gives 4. A zero divisor gives −1. 2000 ×
// 10950 / 10000 = 2190 is exact.
TEST(FormatArithmetic, MulDivRoundsHalvesAwayFromZero)
{
    struct Case {
        int32_t a, b, c, result;
    } cases[] = {{2000, 6735, 10000, 1347}, {2000, 10950, 10000, 2190}, {5, 3, 2, 8}, {-5, 3, 2, -8}, {1, 1, 0, -1}, {7, 1, 2, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(MulDivRounded(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

// A video payload written from a picture pattern: "tail" the rest of a picture begun before,
// "S" a sequence header, "G" a group header, a coding type letter with its temporal reference
// ("B7", "P11", "I2") a picture; after a picture its coding extension: "x" a frame picture's,
// "f" a field picture's, "r" one with a repeated field. Each item is followed by some data.
struct VideoPayload {
    // Each item's start offset is recorded before its bytes are appended, and three filler bytes
    // follow every item, so at[i] is where item i's start code begins.
    VideoPayload(std::initializer_list<const char*> items)
    {
        for (const char* item : items) {
            const std::string s = item;
            at.push_back(bytes.size());
            if (s == "tail")
                Put(bytes, {0x12, 0x34, 0x56});
            else if (s == "S")
                Put(bytes, {0, 0, 1, 0xB3, 0x0A, 0x00, 0x78, 0x23, 0x00, 0x3E, 0xE0, 0x00});
            else if (s == "G")
                Put(bytes, {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00});
            else if (s == "x" || s == "f" || s == "r")
                Put(bytes, {0, 0, 1, 0xB5, 0x8F, 0xFF, s == "f" ? 0xF1 : 0xF3, s == "r" ? 0x82 : 0x80, 0x80});
            else {
                const int type = s[0] == 'I' ? 1 : s[0] == 'P' ? 2 : 3;
                // The ten-bit temporal reference is split across two bytes: for "P11", byte 4 gets
                // 11 >> 2 = 2 and byte 5 gets (3 << 6) | (2 << 3) = 0xD0.
                const int tr = std::stoi(s.substr(1));
                Put(bytes, {0, 0, 1, 0x00, tr >> 2, (tr & 3) << 6 | type << 3, 0xFF, 0xF8});
            }
            Put(bytes, {0x01, 0x02, 0x03});
        }
    }
    Bytes bytes;
    std::vector<size_t> at; // where each item begins
};

// The rows fix two rules. The access unit begins at the sequence header when one precedes the key
// frame, otherwise at the group header, otherwise at the picture. periods counts picture periods
// from the payload's first coded picture to the key frame's display; in "anchors only" P1 and P2
// show before I0, giving 2. Rows with field pictures or repeated fields find the start but give
// −1.
TEST(KeyFrameStart, WhereTheKeyFrameBeginsAndHowFarItsStampLiesFromThePayloadsFirstPicture)
{
    struct Case {
        const char* what;
        VideoPayload payload;
        int startItem; // the item the key frame's access unit begins at; -1: none found
        int64_t periods;
    } cases[] = {
        {"the key frame first", {"tail", "S", "G", "I2", "B0"}, 1, 0},
        // ffmpeg's DVD packets at a low rate: B pictures of the group before, shown before the
        // key frame's group; the key frame is shown after its own two B pictures.
        {"B pictures before", {"tail", "B7", "B8", "S", "G", "I2"}, 3, 5},
        // An anchor first is shown after the B pictures that follow it.
        {"an anchor and its B pictures before", {"P11", "B9", "B10", "S", "G", "I2"}, 3, 3},
        {"anchors only", {"P1", "P2", "S", "I0"}, 2, 2},
        {"a group header without a sequence header", {"B7", "G", "I2"}, 1, 4},
        {"an intra picture without headers", {"P5", "I0"}, 1, 1},
        {"frame pictures", {"B7", "x", "S", "I2", "x"}, 2, 4},
        {"field pictures do not tell", {"B7", "f", "B7", "f", "S", "I2"}, 4, -1},
        {"a repeated field does not tell", {"B7", "r", "S", "I2"}, 2, -1},
        {"nor does the key frame's own", {"B7", "S", "I2", "r"}, 1, -1},
        // Its picture starts in the next payload.
        {"a sequence header last after pictures", {"B7", "B8", "S"}, 2, -1},
        {"a sequence header last after the rest of a picture", {"tail", "S"}, 1, 0},
        {"no key frame", {"tail", "B7", "P11", "B9"}, -1, -1},
        {"nothing", {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes& b = c.payload.bytes;
        KeyFrameStart key = {};
        // FindKeyFrameStart must return true exactly when the row names a start item.
        ASSERT_EQ(c.startItem >= 0, FindKeyFrameStart(b.data(), b.size(), &key));
        if (c.startItem >= 0) {
            EXPECT_EQ(c.payload.at[static_cast<size_t>(c.startItem)], key.offset);
            EXPECT_EQ(c.periods, key.periods);
        }
        // Every shorter payload is read within its bounds.
        for (size_t n = 0; n < b.size(); n++) {
            // Every prefix of the payload is parsed and its result discarded; only a read past the
            // cut shows, through the sanitizers.
            const Bytes cut(b.begin(), b.begin() + static_cast<long>(n));
            FindKeyFrameStart(cut.data(), cut.size(), &key);
        }
    }
}

// Ticks are at 90 kHz. Rate code 3 gives 3600 per picture, so 5 periods make 18000. Code 1 gives
// 3753.75, so 4 periods make 15015 and 1 period rounds to 3754. Code 7 gives 1501.5, rounded to
// 1502. Codes 0 and 9 and a negative count give −1.
TEST(KeyFrameStart, PicturePeriodsInTicks)
{
    struct Case {
        int rateCode;
        int64_t periods;
        int64_t ticks;
    } cases[] = {{3, 5, 18000}, {1, 4, 15015}, {1, 1, 3754}, {4, 2, 6006}, {8, 1, 1500},
                 {7, 1, 1502},  {0, 1, -1},    {9, 1, -1},   {3, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(c.ticks, PicturePeriodsTo90kHz(c.rateCode, c.periods)) << c.rateCode << " x " << c.periods;
}

} // namespace

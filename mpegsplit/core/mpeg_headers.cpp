/*
 * Parses the headers of MPEG program and elementary streams from bytes in hand: PES packets,
 * system and pack headers, video sequence headers and key-frame starts, MPEG audio, AC-3 and DVD
 * LPCM and subpicture payloads. Each parser takes a pointer and the count of bytes available and
 * fills an out record. Size parsers return 0 when more bytes are needed and PES_INVALID on
 * malformed input. Format parsers first locate a sync word with their Find function and return its
 * offset, or -1. ReadVideoSequence chains NextStartCode, ParseSequenceHeader and
 * ApplySequenceExtension.
 */
#include "mpegsplit/core/mpeg_headers.h"

#include <cstring>

// a * b / c, computed in 64 bits and rounded half away from zero; -1 for c == 0 or a magnitude
// above INT32_MAX. For example 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3.
int32_t MulDivRounded(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const int64_t n = product < 0 ? -product : product;
    const int64_t d = c < 0 ? -static_cast<int64_t>(c) : c;
    // Rounding on magnitudes makes ties move away from zero on both sides. 2000 * 6735 / 10000
    // gives (13470000 + 5000) / 10000 = 1347.
    const int64_t q = (n + d / 2) / d;
    if (q > INT32_MAX)
        return -1;
    return static_cast<int32_t>(negative ? -q : q);
}

// Moves cursor and remaining forward together until a prefix is found. The loop stops once four
// bytes remain, so a prefix in the last four bytes is never reported, and on failure cursor is
// left there.
bool FindStartCodePrefix(const uint8_t*& cursor, size_t& remaining)
{
    while (remaining > 4) {
        if (IsStartCodePrefix(cursor))
            return true;
        ++cursor;
        --remaining;
    }
    return false;
}

// Takes a 5-byte stamp field: the top three bits of byte 0 must be 001 and the low bits of bytes 2
// and 4 must be set. The 3 + 8 + 7 + 8 + 7 bits are packed into a 33-bit count.
bool ReadPts(const uint8_t* f, int64_t* value)
{
    if ((f[0] >> 5) != 1 || !(f[2] & 1) || !(f[4] & 1))
        return false;
    *value = static_cast<int64_t>((f[0] >> 1) & 7) << 30 | static_cast<int64_t>(f[1]) << 22 |
             static_cast<int64_t>(f[2] >> 1) << 15 | static_cast<int64_t>(f[3]) << 7 | (f[4] >> 1);
    return true;
}

namespace {

// Stream ids whose packets this code treats as data straight after the six-byte prefix, with no
// optional header.
bool HasNoPesHeader(int streamId)
{
    static const uint8_t ids[] = {0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xF2, 0xF8, 0xFF};
    for (uint8_t id : ids)
        if (id == streamId)
            return true;
    return false;
}

// The MPEG-1 header fields from byte 6 up to the end of the packet (length bytes in hand).
size_t ParseMpeg1PesHeader(const uint8_t* data, size_t length, PesPacketInfo* out)
{
    // Stuffing bytes of 0xFF come first. Top bits 01 start the two-byte buffer-size field, which
    // is skipped.
    size_t at = 6;
    while (at < length && data[at] == 0xFF)
        ++at;
    if (at < length && (data[at] >> 6) == 1)
        at += 2;
    if (at >= length)
        return PES_INVALID;
    const uint8_t b = data[at];
    // 0x0F marks a header without stamps; the header ends after this byte.
    if (b == 0x0F) {
        out->headerLength = at + 1;
        return length;
    }
    // Kind 2 is a 5-byte PTS and kind 3 is PTS followed by DTS in 10 bytes; only the PTS is read.
    const int kind = b >> 4;
    if (kind != 2 && kind != 3)
        return PES_INVALID;
    const size_t fields = kind == 2 ? 5 : 10;
    if (at + fields > length || !ReadPts(data + at, &out->pts))
        return PES_INVALID;
    out->hasPts = 1;
    out->headerLength = at + fields;
    return length;
}

} // namespace

// Returns the full packet length once the packet is usable. It returns that length when fewer
// bytes are in hand, so the caller learns how many to gather. Bytes 4-5 of 00 10 give 6 + 16 = 22.
size_t ParsePesPacket(const uint8_t* data, size_t available, PesPacketInfo* out)
{
    *out = PesPacketInfo{};
    if (available < 6)
        return 0;
    const size_t length = 6 + (static_cast<size_t>(data[4]) << 8 | data[5]);
    if (available < length)
        return length;
    // A packet of exactly six bytes still needs byte 6 to tell MPEG-2 from MPEG-1.
    if (available < 7)
        return 0;
    const bool mpeg2 = (data[6] >> 6) == 2;
    // An MPEG-1-looking packet is parsed only once four bytes past its end are in hand.
    if (!mpeg2 && available < length + 4)
        return 0;
    if (HasNoPesHeader(data[3])) {
        out->headerLength = 6;
        out->packetLength = length;
        return length;
    }
    if (mpeg2) {
        // The header must be in hand, and inside its packet, before its flags are read.
        if (available < 9)
            return 0;
        const size_t headerLength = 9 + static_cast<size_t>(data[8]);
        // A length field below 3 leaves no room for the header, so the packet counts as unbounded.
        // packetLength is then 0, and 0 is also returned after out has been filled.
        const size_t packetLength = length > 8 ? length : 0;
        if (packetLength && headerLength > packetLength)
            return PES_INVALID;
        if (available < headerLength)
            return 0;
        out->headerLength = headerLength;
        out->packetLength = packetLength;
        // The top flag bit means a PTS is present in bytes 9-13, so the header must reach byte 14.
        // hasPts stays set even when the marker bits fail, with pts -1.
        if (data[7] & 0x80) {
            if (headerLength < 14)
                return PES_INVALID;
            out->hasPts = 1;
            if (!ReadPts(data + 9, &out->pts))
                out->pts = -1;
        }
        return packetLength;
    }
    if (length <= 6)
        return PES_INVALID;
    out->packetLength = length;
    return ParseMpeg1PesHeader(data, length, out);
}

// Unlike ParsePesPacket, returns 0 until the whole header is in hand. Bytes 6, 8 and 10 each carry
// a required marker bit.
size_t ParseSystemHeader(const uint8_t* data, size_t available, SystemHeaderStreams* out)
{
    *out = SystemHeaderStreams{};
    if (available < 6)
        return 0;
    const size_t length = 6 + (static_cast<size_t>(data[4]) << 8 | data[5]);
    if (available < length)
        return 0;
    if (length <= 11)
        return PES_INVALID;
    if (!(data[6] & 0x80) || !(data[8] & 0x01) || !(data[10] & 0x20))
        return PES_INVALID;
    // After the 12 fixed bytes, the stream entries are 3 bytes each.
    if ((length - 12) % 3)
        return PES_INVALID;
    for (size_t at = 12; at + 3 <= length; at += 3) {
        const int id = data[at];
        // 0xB8 and 0xB9 stand for all audio and all video streams. Ids from 0xBC up mark their
        // slot, id - 0xBC, and also set the matching audio or video flag.
        if (id == 0xB8)
            out->audioListed = 1;
        else if (id == 0xB9)
            out->videoListed = 1;
        else if (id >= 0xBC) {
            out->audioListed |= id >= 0xC0 && id <= 0xDF;
            out->videoListed |= id >= 0xE0 && id <= 0xEF;
            out->listed[id - 0xBC] = 1;
        } else
            return PES_INVALID;
    }
    return length;
}

size_t PackHeaderLength(const uint8_t* data, size_t available)
{
    if (available < 12)
        return 0;
    // A high nibble of 2 in byte 4 means the 12-byte MPEG-1 pack header. Otherwise the header is
    // 14 bytes plus the stuffing count in the low three bits of byte 13, so 0xFA gives 16.
    if ((data[4] >> 4) == 2)
        return 12;
    if (available < 14)
        return 0;
    const size_t length = 14 + (data[13] & 7);
    return available < length ? 0 : length;
}

// ---------------------------------------------------------------------------------------------
// Video

namespace {

// 10,000,000 / frame rate, to the nearest 100 ns, for frame-rate codes 1-8.
const int64_t TIME_PER_FRAME[9] = {0, 417083, 416667, 400000, 333667, 333333, 200000, 166833, 166667};
// The frame rates of the frame-rate codes 1-8, as fractions.
struct FrameRate {
    int64_t num, den;
};
// Indexed by frame-rate code as TIME_PER_FRAME is. Entry 0 has numerator 0, so callers must reject
// code 0 before dividing.
const FrameRate FRAME_RATES[9] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                  {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
// Pel aspect ratio x 10,000 of the MPEG-1 aspect codes.
const int32_t PEL_ASPECT[16] = {10000, 10000, 6735, 7031, 7615, 8055, 8437, 8935,
                                9157,  9815,  10255, 10695, 10950, 11575, 12015, 10000};
struct AspectPair {
    uint32_t x, y;
};
// Only codes 2, 3 and 4 give distinct ratios (4:3, 16:9, 2.21:1); every other code reads as 1:1.
const AspectPair PICTURE_ASPECT[16] = {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {221, 100}, {1, 1}, {1, 1}, {1, 1},
                                       {1, 1}, {1, 1}, {1, 1},  {1, 1},  {1, 1},     {1, 1}, {1, 1}, {1, 1}};

// nullptr when no prefix starts before the last four bytes.
const uint8_t* NextStartCode(const uint8_t* from, const uint8_t* end)
{
    size_t remaining = static_cast<size_t>(end - from);
    return FindStartCodePrefix(from, remaining) ? from : nullptr;
}

void ApplySequenceExtension(const uint8_t* ext, SequenceHeaderInfo* info)
{
    info->profile = ext[4] & 7;
    info->level = ext[5] >> 4;
    info->progressive = (ext[5] >> 3) & 1;
    // The extension adds two high bits above the 12-bit width and height, so a horizontal
    // extension of 1 adds 4096. Calling it twice would add them twice.
    info->width += (((ext[5] & 1) << 1) | (ext[6] >> 7)) << 12;
    info->height += ((ext[6] >> 5) & 3) << 12;
    const uint32_t rateExtension = static_cast<uint32_t>(ext[6] & 0x1F) << 7 | (ext[7] >> 1);
    info->bitRate += rateExtension * 400u * (1u << 18);
    info->mpeg2 = 1;
}

} // namespace

void Mpeg2PictureAspect(int aspectCode, uint32_t* x, uint32_t* y)
{
    const AspectPair& p = PICTURE_ASPECT[aspectCode & 15];
    *x = p.x;
    *y = p.y;
}

// periods * 90000 * den / num, rounded to the nearest tick. Code 4 (30000/1001) and one period
// give (180180000 + 30000) / 60000 = 3003. The INT32_MAX bound keeps the product inside 64 bits.
int64_t PicturePeriodsTo90kHz(int frameRateCode, int64_t periods)
{
    if (frameRateCode < 1 || frameRateCode > 8 || periods < 0 || periods > INT32_MAX)
        return -1;
    const FrameRate& r = FRAME_RATES[frameRateCode];
    return (periods * 90000 * r.den * 2 + r.num) / (2 * r.num);
}

// ---------------------------------------------------------------------------------------------
// Key frames in a video payload

namespace {

constexpr uint8_t PICTURE_START_CODE = 0x00;
constexpr uint8_t SEQUENCE_HEADER_CODE = 0xB3;
constexpr uint8_t EXTENSION_START_CODE = 0xB5;
constexpr uint8_t GROUP_START_CODE = 0xB8;
constexpr int PICTURE_CODING_EXTENSION = 8;
constexpr int FRAME_PICTURE = 3;
constexpr int CODING_TYPE_I = 1;
constexpr int CODING_TYPE_B = 3;

// The offset of the next start code (00 00 01 xx, all four bytes in hand) at or after from;
// length when there is none.
size_t StartCodeFrom(const uint8_t* data, size_t from, size_t length)
{
    // The start code is returned only when all four bytes are in hand, so data[i + 3] may be read.
    for (size_t i = from; i + 4 <= length; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
            return i;
    return length;
}

// An extension at ext that makes its picture other than one frame shown once: a picture coding
// extension of a field picture or with a repeated field, or one not all in hand.
bool IsIrregularPicture(const uint8_t* ext, size_t available)
{
    // The extension id is the high nibble of byte 4 and 8 means picture coding. A truncated
    // picture coding extension counts as irregular, since its fields cannot be checked.
    if (available < 5 || ext[4] >> 4 != PICTURE_CODING_EXTENSION)
        return false;
    if (available < 8)
        return true;
    // Structure 3 is a frame picture, and bit 1 of byte 7 repeats a field.
    const int structure = ext[6] & 3;
    const bool repeatFirstField = (ext[7] >> 1) & 1;
    return structure != FRAME_PICTURE || repeatFirstField;
}

} // namespace

bool FindKeyFrameStart(const uint8_t* data, size_t length, KeyFrameStart* out)
{
    *out = KeyFrameStart{0, -1};
    // Reset after each picture, so only a header between the last picture and the key frame is
    // used. The earliest such header is kept.
    size_t header = SIZE_MAX; // a sequence or group header since the last picture
    int64_t before = 0;       // pictures that start before the key frame
    int firstType = 0;
    int64_t bFollowingFirst = 0; // B pictures right after the first picture in coding order
    bool bRun = true;
    bool irregular = false;
    for (size_t p = StartCodeFrom(data, 0, length); p < length; p = StartCodeFrom(data, p + 4, length)) {
        const uint8_t code = data[p + 3];
        if (code == SEQUENCE_HEADER_CODE || code == GROUP_START_CODE) {
            if (header == SIZE_MAX)
                header = p;
            continue;
        }
        if (code == EXTENSION_START_CODE) {
            irregular = irregular || IsIrregularPicture(data + p, length - p);
            continue;
        }
        if (code != PICTURE_START_CODE)
            continue;
        if (p + 6 > length)
            break; // its coding type is not in hand
        // The coding type is in bits 3-5 of byte 5.
        const int type = (data[p + 5] >> 3) & 7;
        if (type == CODING_TYPE_I) {
            out->offset = header != SIZE_MAX ? header : p;
            const size_t next = StartCodeFrom(data, p + 4, length);
            // The key frame's own picture coding extension, which follows it, is checked too.
            if (next < length && data[next + 3] == EXTENSION_START_CODE)
                irregular = irregular || IsIrregularPicture(data + next, length - next);
            // The payload's stamp is its first picture's. In coding order the pictures run one
            // period apart; an anchor picture is shown after the B pictures that follow it, and
            // the key frame after the B pictures shown before it in its group (its temporal
            // reference counts them).
            const int64_t temporalReference = int64_t(data[p + 4]) << 2 | data[p + 5] >> 6;
            const int64_t firstShownLater = firstType == CODING_TYPE_B ? 0 : 1 + bFollowingFirst;
            out->periods = before == 0 ? 0 : irregular ? -1 : before - firstShownLater + 1 + temporalReference;
            return true;
        }
        if (before == 0)
            firstType = type;
        else if (bRun && type == CODING_TYPE_B)
            bFollowingFirst++;
        else
            bRun = false;
        before++;
        header = SIZE_MAX;
    }
    // A sequence header whose picture starts in the next payload.
    if (header == SIZE_MAX)
        return false;
    out->offset = header;
    out->periods = before == 0 ? 0 : -1;
    return true;
}

bool ParseSequenceHeader(const uint8_t* h, size_t length, SequenceHeaderInfo* out)
{
    if (length < 12)
        return false;
    SequenceHeaderInfo info{};
    int rateCode = h[7] & 15;
    // Reserved rate codes 9-15 are kept to their low three bits, so 12 is read as 4.
    if (rateCode >= 9)
        rateCode &= 7;
    const int aspect = h[7] >> 4;
    // The marker bit in byte 10 is required. Aspect and rate code 0 are forbidden.
    if (!(h[10] & 0x20) || aspect == 0 || rateCode == 0)
        return false;
    info.width = h[4] << 4 | h[5] >> 4;
    info.height = (h[5] & 15) << 8 | h[6];
    // The aspect code is kept in the high nibble.
    info.aspectCode = static_cast<uint8_t>(aspect << 4);
    info.frameRateCode = rateCode;
    info.timePerFrame = TIME_PER_FRAME[rateCode];
    const uint32_t rateValue = static_cast<uint32_t>(h[8]) << 10 | static_cast<uint32_t>(h[9]) << 2 | h[10] >> 6;
    // The all-ones rate value is stored as 0.
    info.bitRate = rateValue == 0x3FFFF ? 0 : rateValue * 400u;
    info.pelAspectX = 2000;
    // The pel aspect is kept as 2000 : Y, so code 2 gives 2000 : 1347.
    info.pelAspectY = MulDivRounded(2000, PEL_ASPECT[aspect], 10000);
    size_t headerLength = 12;
    bool nonIntra = h[11] & 1;
    // A loaded intra matrix takes 64 bytes and shifts the non-intra flag to the low bit of its
    // last byte, h[75].
    if (h[11] & 2) {
        headerLength += 64;
        if (length < headerLength)
            return false;
        nonIntra = h[headerLength - 1] & 1;
    }
    if (nonIntra)
        headerLength += 64;
    if (length < headerLength)
        return false;
    info.headerLength = headerLength;
    memcpy(info.header, h, headerLength);
    *out = info;
    return true;
}

// Needs a sequence header with at least 20 bytes after its start code and a further start code
// after it. A following extension must be a sequence extension (id 1) with 8 bytes in hand, or the
// call fails.
bool ReadVideoSequence(const uint8_t* data, size_t length, SequenceHeaderInfo* out)
{
    const uint8_t* end = data + length;
    const uint8_t* p = NextStartCode(data, end);
    while (p && p[3] != 0xB3)
        p = NextStartCode(p + 4, end);
    if (!p || end - p < 20 || !ParseSequenceHeader(p, static_cast<size_t>(end - p), out))
        return false;
    const uint8_t* afterHeader = p + out->headerLength;
    const uint8_t* next = NextStartCode(afterHeader, end);
    if (!next)
        return false;
    if (next[3] != 0xB5)
        return true;
    if ((next[4] >> 4) != 1 || end - next < 8)
        return false;
    ApplySequenceExtension(next, out);
    // Every consecutive extension is stepped over. Their bytes are appended to the stored header
    // only if a later start code ends them and they fit in SEQUENCE_HEADER_MAX.
    while (next && next[3] == 0xB5)
        next = NextStartCode(next + 4, end);
    if (next) {
        const size_t extra = static_cast<size_t>(next - afterHeader);
        if (out->headerLength + extra <= SEQUENCE_HEADER_MAX) {
            memcpy(out->header + out->headerLength, afterHeader, extra);
            out->headerLength += extra;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// MPEG audio

namespace {

const uint32_t SAMPLE_RATES[3][3] = {
    {44100, 48000, 32000}, // MPEG-1
    {22050, 24000, 16000}, // MPEG-2
    {11025, 12000, 8000},  // MPEG-2.5
};
// kbit/s by bit-rate index: MPEG-1 layers I, II, III; MPEG-2 and 2.5 layer I, layers II and III.
const uint16_t BIT_RATES[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

} // namespace

bool IsMpegAudioSync(uint32_t h)
{
    // Eleven sync bits, with bit-rate index 15 and sampling index 3 rejected.
    return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 12) & 15) != 15 && ((h >> 10) & 3) != 3;
}

long FindMpegAudioSync(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i + 4 <= length; ++i)
        if (data[i] == 0xFF && IsMpegAudioSync(ReadBigEndian32(data + i)))
            return static_cast<long>(i);
    return -1;
}

long ParseMpegAudioHeader(const uint8_t* data, size_t length, Mpeg1WaveFormatRecord* out)
{
    const long at = FindMpegAudioSync(data, length);
    if (at < 0)
        return -1;
    const uint32_t h = ReadBigEndian32(data + at);
    const int layerBits = (h >> 17) & 3;
    const int sampling = (h >> 10) & 3;
    if (sampling == 3 || layerBits == 0)
        return -1;
    const bool bit20 = h & (1u << 20);
    const bool bit19 = h & (1u << 19);
    // Bit 20 clear means MPEG-2.5 (row 2). Otherwise bit 19 picks MPEG-1 (row 0) or MPEG-2 (row
    // 1).
    const int version = !bit20 ? 2 : bit19 ? 0 : 1;
    // Layer bits 01, 10 and 11 are layers III, II and I; 00 was rejected above.
    const uint16_t layer = layerBits == 1 ? MPEG_LAYER3 : layerBits == 2 ? MPEG_LAYER2 : MPEG_LAYER1;
    const int row = version == 0 ? (layer == MPEG_LAYER1 ? 0 : layer == MPEG_LAYER2 ? 1 : 2) : (layer == MPEG_LAYER1 ? 3 : 4);
    const uint32_t frequency = SAMPLE_RATES[version][sampling];
    const int rateIndex = (h >> 12) & 15;
    // Index 0 gives 0 kbit/s and so a bit rate of 0.
    const uint32_t kbits = BIT_RATES[row][rateIndex];

    Mpeg1WaveFormatRecord f{};
    f.fwHeadLayer = layer;
    f.dwHeadBitrate = kbits * 1000;
    f.wfx.nAvgBytesPerSec = kbits * 125;
    const int mode = (h >> 6) & 3;
    // Each mode becomes one flag bit. Mode 3 gives 8, the only single-channel case.
    f.fwHeadMode = static_cast<uint16_t>(1 << mode);
    f.wfx.nChannels = f.fwHeadMode == 8 ? 1 : 2;
    f.fwHeadModeExt = static_cast<uint16_t>(1 << ((h >> 4) & 3));
    f.wHeadEmphasis = static_cast<uint16_t>((h & 3) + 1);
    f.fwHeadFlags = static_cast<uint16_t>(((h >> 8) & 1 ? 0x01 : 0) | ((h >> 3) & 1 ? 0x02 : 0) |
                                          ((h >> 2) & 1 ? 0x04 : 0) | ((h >> 16) & 1 ? 0x08 : 0) | (bit19 ? 0x10 : 0));
    uint32_t blockAlign;
    if (frequency == 44100)
        blockAlign = 1;
    else if (layer == MPEG_LAYER3)
        blockAlign = rateIndex == 0 ? 1 : 144 * f.dwHeadBitrate / frequency;
    else if (layer == MPEG_LAYER1)
        blockAlign = (12 * f.dwHeadBitrate / frequency) * 4;
    else
        blockAlign = 144 * f.dwHeadBitrate / frequency;
    f.wfx.nBlockAlign = static_cast<uint16_t>(blockAlign);
    f.wfx.nSamplesPerSec = frequency;
    f.wfx.wFormatTag = WAVE_TAG_MPEG;
    f.wfx.wBitsPerSample = 0;
    f.wfx.cbSize = 22;
    *out = f;
    return at;
}

// Compares the same wave fields as AC-3 formats, plus the layer.
bool SameMpegAudioFormat(const Mpeg1WaveFormatRecord& a, const Mpeg1WaveFormatRecord& b)
{
    return SameAc3Format(a.wfx, b.wfx) && a.fwHeadLayer == b.fwHeadLayer;
}

Mpeg3WaveFormatRecord MakeLayer3Format(const Mpeg1WaveFormatRecord& parsed)
{
    Mpeg3WaveFormatRecord f{};
    f.wfx = parsed.wfx;
    f.wfx.wFormatTag = WAVE_TAG_MPEGLAYER3;
    f.wfx.cbSize = 12;
    f.wID = 1;
    f.fdwFlags = 0;
    f.nBlockSize = 1;
    f.nFramesPerBlock = 1;
    f.nCodecDelay = 0;
    return f;
}

// ---------------------------------------------------------------------------------------------
// AC-3

namespace {

const uint16_t AC3_BIT_RATES[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
const uint8_t AC3_CHANNELS[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// Bit n (0 = most significant of byte 0) of data.
int BitAt(const uint8_t* data, int n) { return (data[n >> 3] >> (7 - (n & 7))) & 1; }

} // namespace

long FindAc3Sync(const uint8_t* data, size_t length)
{
    if (length < 8)
        return -1;
    for (size_t i = 0; i + 8 <= length; ++i)
        if (data[i] == 0x0B && IsAc3Sync(ReadBigEndian32(data + i)))
            return static_cast<long>(i);
    return -1;
}

long ParseAc3Header(const uint8_t* data, size_t length, Ac3WaveFormatRecord* out)
{
    const long at = FindAc3Sync(data, length);
    if (at < 0)
        return -1;
    const uint8_t* s = data + at; // 8 bytes in hand
    const int fscod = s[4] >> 6;
    const int frmsizecod = s[4] & 0x3F;
    // Sample-rate code 3, frame-size codes from 38 and stream ids from 12 are rejected.
    if (fscod == 3 || frmsizecod >= 38 || (s[5] >> 3) >= 12)
        return -1;
    const uint32_t frequency = fscod == 1 ? 44100 : fscod == 2 ? 32000 : 48000;
    const uint32_t kbits = AC3_BIT_RATES[frmsizecod >> 1];
    const int acmod = s[6] >> 5;
    // The channel mode is the three bits after bit 51. Each mix field present for that mode adds
    // two bits before the LFE bit.
    int bit = 6 * 8 + 3;
    if ((acmod & 1) && acmod != 1)
        bit += 2;
    if (acmod & 4)
        bit += 2;
    if (acmod == 2)
        bit += 2;
    const int lfeon = BitAt(s, bit);

    // Frame size in bytes: 448 kbit/s at 48000 Hz gives 4 * 448 = 1792. At 44100 Hz the odd
    // frame-size code adds one 16-bit word.
    const size_t frameSize = fscod == 0 ? 4 * kbits : fscod == 1 ? 2 * (kbits * 320 / 147 + (frmsizecod & 1)) : 6 * kbits;
    const size_t afterSync = length - static_cast<size_t>(at);
    // The next frame's sync word is checked only when it is in hand with margin. A shorter buffer
    // is accepted unchecked.
    if (frameSize + 4 + 6 < afterSync && !(s[frameSize] == 0x0B && s[frameSize + 1] == 0x77))
        return -1;

    Ac3WaveFormatRecord f{};
    f.wfx.wFormatTag = WAVE_TAG_AC3;
    f.wfx.nChannels = static_cast<uint16_t>(AC3_CHANNELS[acmod] + lfeon);
    f.wfx.nSamplesPerSec = frequency;
    f.wfx.nAvgBytesPerSec = kbits * 125;
    // Bytes per 1536-sample frame: 56000 bytes/s at 48000 Hz gives 1792.
    f.wfx.nBlockAlign = static_cast<uint16_t>(MulDivRounded(1536, static_cast<int32_t>(f.wfx.nAvgBytesPerSec), static_cast<int32_t>(frequency)));
    f.wfx.cbSize = 5;
    *out = f;
    return at;
}

bool SameAc3Format(const WaveFormatRecord& a, const WaveFormatRecord& b)
{
    return a.wFormatTag == b.wFormatTag && a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
           a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// ---------------------------------------------------------------------------------------------
// DVD sub-streams

bool IsSubpicturePayload(const uint8_t* data, size_t length)
{
    if (length < 3 || !IsSubpictureSubstreamId(data[0]))
        return false;
    // The big-endian offset in bytes 1-2 must point at 0xFF, or past the bytes in hand.
    const size_t v = static_cast<size_t>(data[1]) << 8 | data[2];
    return v >= length || data[v] == 0xFF;
}

bool ReadLpcmFormat(const uint8_t* data, size_t length, WaveFormatRecord* out)
{
    if (length < LPCM_SKIP)
        return false;
    static const uint32_t FREQUENCIES[4] = {48000, 96000, 44100, 32000};
    // In this byte the low three bits hold channels - 1, bits 4-5 the rate and the top two bits
    // the quantisation. 0x01 gives 2 channels, 48000 Hz and 16 bits, so block align is 4 and
    // 192000 bytes/s.
    const uint8_t b = data[DVD_AUDIO_HEADER + 1];
    WaveFormatRecord f{};
    f.nChannels = static_cast<uint16_t>((b & 7) + 1);
    f.nSamplesPerSec = FREQUENCIES[(b >> 4) & 3];
    // Quantisation 0 is 16-bit, 1 is 20-bit, 2 is 24-bit; the reserved 3 is read as 24-bit.
    static const uint16_t BITS[4] = {16, 20, 24, 24};
    f.wBitsPerSample = BITS[b >> 6];
    f.nBlockAlign = static_cast<uint16_t>(f.wBitsPerSample * f.nChannels / 8);
    f.nAvgBytesPerSec = f.wBitsPerSample * f.nChannels * f.nSamplesPerSec / 8;
    f.wFormatTag = 0;
    f.cbSize = 0;
    *out = f;
    return true;
}

// Readers of the MPEG headers the playback parser needs to recognise a source and describe its
// streams: pack, system and PES headers, PTS fields, video sequence headers, MPEG audio and AC-3
// frame headers, DVD subpicture and LPCM sub-stream headers. Every reader is bounded by the
// length it is given and never reads a byte beyond it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpegsplit/core/portable_types.h"

// Audio format records laid out byte for byte like the platform's WAVEFORMATEX (18 bytes),
// MPEG1WAVEFORMAT (40) and MPEGLAYER3WAVEFORMAT (30), so the same bytes serve as format blocks.
#pragma pack(push, 1)
struct WaveFormatRecord {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
struct Mpeg1WaveFormatRecord {
    WaveFormatRecord wfx;
    uint16_t fwHeadLayer;
    uint32_t dwHeadBitrate;
    uint16_t fwHeadMode;
    uint16_t fwHeadModeExt;
    uint16_t wHeadEmphasis;
    uint16_t fwHeadFlags;
    uint32_t dwPTSLow;
    uint32_t dwPTSHigh;
};
struct Mpeg3WaveFormatRecord {
    WaveFormatRecord wfx;
    uint16_t wID;
    uint32_t fdwFlags;
    uint16_t nBlockSize;
    uint16_t nFramesPerBlock;
    uint16_t nCodecDelay;
};
// The AC-3 format: a WAVEFORMATEX with five zero bytes after it.
struct Ac3WaveFormatRecord {
    WaveFormatRecord wfx;
    uint8_t extra[5];
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatRecord) == 18, "WAVEFORMATEX layout");
static_assert(sizeof(Mpeg1WaveFormatRecord) == 40, "MPEG1WAVEFORMAT layout");
static_assert(sizeof(Mpeg3WaveFormatRecord) == 30, "MPEGLAYER3WAVEFORMAT layout");
static_assert(sizeof(Ac3WaveFormatRecord) == 23, "AC-3 format layout");

constexpr uint16_t WAVE_TAG_MPEG = 0x50;
constexpr uint16_t WAVE_TAG_MPEGLAYER3 = 0x55;
constexpr uint16_t WAVE_TAG_AC3 = 0x2000;
constexpr uint16_t MPEG_LAYER1 = 1;
constexpr uint16_t MPEG_LAYER2 = 2;
constexpr uint16_t MPEG_LAYER3 = 4;

// a * b / c rounded to the nearest integer, halves away from zero, as the platform's MulDiv
// rounds; -1 when c is 0 or the result does not fit in 32 bits.
int32_t MulDivRounded(int32_t a, int32_t b, int32_t c);

inline uint32_t ReadBigEndian32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// ---------------------------------------------------------------------------------------------
// Start codes, pack, system and PES headers

inline bool IsStartCodePrefix(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Advances the cursor (decrementing remaining) to the next 00 00 01 while more than 4 bytes
// remain; true when one was found with more than 4 bytes left.
bool FindStartCodePrefix(const uint8_t*& cursor, size_t& remaining);

// A 5-byte PTS or DTS field; false when its prefix or markers are wrong.
bool ReadPts(const uint8_t* field, int64_t* value);

struct PesPacketInfo {
    size_t headerLength; // bytes before the payload, the 6-byte start included
    size_t packetLength; // 6 + PES_packet_length; 0 when unknown
    int hasPts;
    int64_t pts;
};

// Result of ParsePesPacket and ParseSystemHeader for an invalid header: the caller skips 4 bytes.
constexpr size_t PES_INVALID = 4;

// 0: more bytes needed (or an MPEG-2 packet of unknown length, then headerLength is set);
// PES_INVALID: invalid header; a result above the available length: the whole packet is not in
// hand yet; else the packet length.
size_t ParsePesPacket(const uint8_t* data, size_t available, PesPacketInfo* out);

// The streams a system header lists.
struct SystemHeaderStreams {
    int audioListed;
    int videoListed;
    uint8_t listed[68]; // one flag per stream id 0xBC-0xFF
};

// 0: more bytes needed; PES_INVALID (or any value 1-4): invalid; else the header length.
size_t ParseSystemHeader(const uint8_t* data, size_t available, SystemHeaderStreams* out);

// Length of the pack header at data (00 00 01 BA), or 0 when the bytes in hand do not hold it.
size_t PackHeaderLength(const uint8_t* data, size_t available);

// ---------------------------------------------------------------------------------------------
// Video sequence header

constexpr size_t SEQUENCE_HEADER_MAX = 280;

struct SequenceHeaderInfo {
    int profile;
    int level;
    int progressive;
    int width;
    int height;
    uint8_t aspectCode; // aspect_ratio_information in the high nibble
    int frameRateCode;
    int64_t timePerFrame; // 100 ns
    uint32_t bitRate;     // bits per second
    int32_t pelAspectX;
    int32_t pelAspectY;
    int mpeg2;
    size_t headerLength;
    uint8_t header[SEQUENCE_HEADER_MAX];
};

// The sequence header at header (00 00 01 B3); false when it is invalid or not all in hand.
bool ParseSequenceHeader(const uint8_t* header, size_t length, SequenceHeaderInfo* out);

// Finds the sequence header in a payload and reads it with its sequence extension; false when the
// payload holds no usable sequence header.
bool ReadVideoSequence(const uint8_t* data, size_t length, SequenceHeaderInfo* out);

// Picture aspect ratio of an MPEG-2 aspect code (4 bits).
void Mpeg2PictureAspect(int aspectCode, uint32_t* x, uint32_t* y);

// 90 kHz ticks of a number of picture periods at a frame-rate code (1-8), rounded; -1 for
// another code.
int64_t PicturePeriodsTo90kHz(int frameRateCode, int64_t periods);

// ---------------------------------------------------------------------------------------------
// Key frames in a video payload

// The first key frame that begins in a video payload.
struct KeyFrameStart {
    // Its access unit's first byte: the sequence or group header before its intra picture, or
    // the picture itself.
    size_t offset;
    // Picture periods from the payload's first picture to the key frame, in presentation order:
    // what a stamp of the payload's first picture lacks for the key frame. 0 when no picture
    // starts before it; -1 when the pictures before it do not tell (field pictures, repeated
    // fields, or the key frame's picture header not in the payload).
    int64_t periods;
};

// False when no key frame begins in the payload: no intra picture and no sequence header (whose
// picture may begin in the next payload). The periods assume frame pictures at a steady rate,
// each anchor picture shown after the B pictures that follow it in coding order.
bool FindKeyFrameStart(const uint8_t* data, size_t length, KeyFrameStart* out);

// ---------------------------------------------------------------------------------------------
// MPEG audio and AC-3 frame headers

bool IsMpegAudioSync(uint32_t header);
// Offset of the first window passing IsMpegAudioSync, or -1.
long FindMpegAudioSync(const uint8_t* data, size_t length);
// Offset of the frame header, or -1; fills the MPEG1WAVEFORMAT record.
long ParseMpegAudioHeader(const uint8_t* data, size_t length, Mpeg1WaveFormatRecord* out);
bool SameMpegAudioFormat(const Mpeg1WaveFormatRecord& a, const Mpeg1WaveFormatRecord& b);
// The layer-3 record built from a parsed MPEG audio format.
Mpeg3WaveFormatRecord MakeLayer3Format(const Mpeg1WaveFormatRecord& parsed);

inline bool IsAc3Sync(uint32_t header) { return (header >> 16) == 0x0B77; }
long FindAc3Sync(const uint8_t* data, size_t length);
long ParseAc3Header(const uint8_t* data, size_t length, Ac3WaveFormatRecord* out);
bool SameAc3Format(const WaveFormatRecord& a, const WaveFormatRecord& b);

// ---------------------------------------------------------------------------------------------
// DVD sub-streams of private stream 1

constexpr size_t DVD_AUDIO_HEADER = 4; // sub-stream id, frame count, first access unit pointer
constexpr int LPCM_SKIP = 7;

inline bool IsAc3SubstreamId(int id) { return id >= 0x80 && id <= 0x87; }
inline bool IsLpcmSubstreamId(int id) { return id >= 0xA0 && id <= 0xA7; }
inline bool IsSubpictureSubstreamId(int id) { return id >= 0x20 && id <= 0x3F; }

// A subpicture packet's first bytes: the sub-stream id and the control offset that points at a
// byte 0xFF when it lies inside the packet.
bool IsSubpicturePayload(const uint8_t* data, size_t length);
// The LPCM format from a payload that starts with the DVD LPCM header; false when too short.
bool ReadLpcmFormat(const uint8_t* data, size_t length, WaveFormatRecord* out);

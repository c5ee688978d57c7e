/*
 * Builds platform media types from the parser's portable stream descriptions. The static checks
 * fix the wave records and the sequence-header offsets to the platform structures. This lets wave
 * blocks be copied byte for byte and format sizes be computed from those offsets. MPEG-1 and
 * MPEG-2 video get a video info block with the sequence header appended. Subpictures get a type
 * with no format block, and audio formats are looked up in a table and carry the description's
 * wave block.
 */
#include "mpegsplit/filter/parser_media_types.h"

#include <cstddef>
#include <cstring>

#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include "mpegsplit/filter/guids.h"

// The portable records are the platform's, byte for byte.
static_assert(sizeof(WaveFormatRecord) == sizeof(WAVEFORMATEX), "WAVEFORMATEX layout");
static_assert(sizeof(Mpeg1WaveFormatRecord) == sizeof(MPEG1WAVEFORMAT), "MPEG1WAVEFORMAT layout");
static_assert(sizeof(Mpeg3WaveFormatRecord) == sizeof(MPEGLAYER3WAVEFORMAT), "MPEGLAYER3WAVEFORMAT layout");
static_assert(offsetof(Mpeg1WaveFormatRecord, dwHeadBitrate) == offsetof(MPEG1WAVEFORMAT, dwHeadBitrate), "layout");
static_assert(offsetof(Mpeg3WaveFormatRecord, nCodecDelay) == offsetof(MPEGLAYER3WAVEFORMAT, nCodecDelay), "layout");
// These offsets are where the appended sequence header begins; the format sizes below are computed
// from them.
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96, "MPEG1VIDEOINFO layout");
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132, "MPEG2VIDEOINFO layout");

namespace {

// Sets only the fields both video info layouts share. Callers zero the block first, so the source
// rectangle's left and top stay 0.
void FillVideoHeader(const SequenceHeaderInfo& v, RECT* source, DWORD* bitRate, REFERENCE_TIME* timePerFrame,
                     BITMAPINFOHEADER* bmi)
{
    source->right = v.width;
    source->bottom = v.height;
    *bitRate = v.bitRate;
    *timePerFrame = v.timePerFrame;
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = v.width;
    bmi->biHeight = v.height;
    bmi->biXPelsPerMeter = v.pelAspectX;
    bmi->biYPelsPerMeter = v.pelAspectY;
}

HRESULT BuildMpeg1Video(const SequenceHeaderInfo& v, CMediaType* pmt)
{
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    pmt->SetFormatType(&FORMAT_MPEGVideo);
    // The declared header array is counted from its offset, so a 12-byte header gives a 96 + 12 =
    // 108-byte block.
    const ULONG size = static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + v.headerLength);
    BYTE* block = pmt->AllocFormatBuffer(size);
    if (!block)
        return E_OUTOFMEMORY;
    memset(block, 0, size);
    MPEG1VIDEOINFO* info = reinterpret_cast<MPEG1VIDEOINFO*>(block);
    FillVideoHeader(v, &info->hdr.rcSource, &info->hdr.dwBitRate, &info->hdr.AvgTimePerFrame, &info->hdr.bmiHeader);
    info->dwStartTimeCode = 0;
    info->cbSequenceHeader = static_cast<DWORD>(v.headerLength);
    memcpy(info->bSequenceHeader, v.header, v.headerLength);
    return S_OK;
}

HRESULT BuildMpeg2Video(const SequenceHeaderInfo& v, CMediaType* pmt)
{
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_Mpeg2VideoStream);
    pmt->SetFormatType(&FORMAT_Mpeg2VideoInfo);
    // For example, a 140-byte header gives 132 + 140 = 272 bytes.
    const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + v.headerLength);
    BYTE* block = pmt->AllocFormatBuffer(size);
    if (!block)
        return E_OUTOFMEMORY;
    memset(block, 0, size);
    MPEG2VIDEOINFO* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    FillVideoHeader(v, &info->hdr.rcSource, &info->hdr.dwBitRate, &info->hdr.AvgTimePerFrame, &info->hdr.bmiHeader);
    // A progressive sequence clears every interlace flag.
    info->hdr.dwInterlaceFlags = v.progressive ? 0 : AMINTERLACE_IsInterlaced;
    uint32_t x = 1, y = 1;
    // The picture aspect is chosen by the upper four bits of the aspect code, so a code of 0x35
    // passes 3. The ratio starts at 1:1 before the call.
    Mpeg2PictureAspect(v.aspectCode >> 4, &x, &y);
    info->hdr.dwPictAspectRatioX = x;
    info->hdr.dwPictAspectRatioY = y;
    info->dwStartTimeCode = 0;
    info->cbSequenceHeader = static_cast<DWORD>(v.headerLength);
    info->dwProfile = static_cast<DWORD>(v.profile);
    info->dwLevel = static_cast<DWORD>(v.level);
    info->dwFlags = 0;
    memcpy(info->dwSequenceHeader, v.header, v.headerLength);
    return S_OK;
}

struct AudioSubtype {
    StreamFormat format;
    const GUID* subtype;
};

// Only these four formats produce audio types. Any format that is neither in this table nor
// handled by the switch above yields E_INVALIDARG.
const AudioSubtype AUDIO_SUBTYPES[] = {
    {STREAM_FORMAT_MPEG_AUDIO, &MEDIASUBTYPE_MPEG1AudioPayload},
    {STREAM_FORMAT_MP3, &MEDIASUBTYPE_MP3},
    {STREAM_FORMAT_AC3, &MEDIASUBTYPE_DOLBY_AC3},
    {STREAM_FORMAT_LPCM, &MEDIASUBTYPE_DvdLpcmAudio},
};

} // namespace

HRESULT BuildStreamMediaType(const StreamDescription& d, CMediaType* pmt)
{
    if (!pmt)
        return E_POINTER;
    switch (d.format) {
    case STREAM_FORMAT_MPEG1_VIDEO:
        return BuildMpeg1Video(d.video, pmt);
    case STREAM_FORMAT_MPEG2_VIDEO:
        return BuildMpeg2Video(d.video, pmt);
    case STREAM_FORMAT_SUBPICTURE:
        pmt->SetType(&MEDIATYPE_Video);
        pmt->SetSubtype(&MEDIASUBTYPE_DvdSubpicture);
        // Subpictures carry no format block.
        pmt->SetFormatType(&GUID_NULL);
        return S_OK;
    default:
        break;
    }
    for (const AudioSubtype& a : AUDIO_SUBTYPES)
        if (a.format == d.format) {
            pmt->SetType(&MEDIATYPE_Audio);
            pmt->SetSubtype(a.subtype);
            pmt->SetFormatType(&FORMAT_WaveFormatEx);
            // SetFormat copies waveLength bytes from the description; a failed copy is reported as
            // E_OUTOFMEMORY.
            return pmt->SetFormat(d.wave, static_cast<ULONG>(d.waveLength)) ? S_OK : E_OUTOFMEMORY;
        }
    return E_INVALIDARG;
}

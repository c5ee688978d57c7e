// The platform media types of the parser's streams: a stream description becomes the major
// type, subtype and format block (MPEG1VIDEOINFO, MPEG2VIDEOINFO, the wave formats) that
// downstream filters expect.
#pragma once

#include "mpegsplit/core/mpeg_parser.h"
#include "platform/dshow/dshow_base.h"

// Published identifiers that the tool chain's uuids.h lacks.
inline constexpr GUID MEDIATYPE_PesStream = {0xe06d8020, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
inline constexpr GUID MEDIASUBTYPE_Mpeg2VideoStream = {0xe06d8026, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
inline constexpr GUID MEDIASUBTYPE_DvdSubpicture = {0xe06d802d, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
inline constexpr GUID MEDIASUBTYPE_DvdLpcmAudio = {0xe06d8032, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};
inline constexpr GUID FORMAT_Mpeg2VideoInfo = {0xe06d80e3, 0xdb46, 0x11cf, {0xb4, 0xd1, 0x00, 0x80, 0x5f, 0x6c, 0xbb, 0xea}};

// E_OUTOFMEMORY when the format block cannot be allocated.
HRESULT BuildStreamMediaType(const StreamDescription& description, CMediaType* pmt);

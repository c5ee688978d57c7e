// The platform media types built from the streams the parser finds in ffmpeg's files: subtypes,
// format types and the fields of the format blocks.
#include <gtest/gtest.h>

#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include "mpegsplit/filter/guids.h"
#include "mpegsplit/filter/parser_adapter.h"
#include "mpegsplit/filter/parser_media_types.h"
#include "mpegsplit/demux/source_reader.h"
#include "mpegsplit/core/tests/parser_harness.h"

using namespace parsertest;

namespace {

// Builds the type from the description the recording host kept for one stream. It uses EXPECT_EQ
// because the function returns a value.
CMediaType TypeOf(const RecordingOutput& o)
{
    CMediaType mt;
    EXPECT_EQ(BuildStreamMediaType(o.description, &mt), S_OK);
    return mt;
}

TEST(ParserMediaTypes, VideoFormatBlocks)
{
    const struct {
        const char* file;
        const GUID* subtype;
        const GUID* formatType;
    } cases[] = {
        {"fixtures/parser/mpeg1.mpg", &MEDIASUBTYPE_MPEG1Payload, &FORMAT_MPEGVideo},
        {"fixtures/parser/dvd.vob", &MEDIASUBTYPE_Mpeg2VideoStream, &FORMAT_Mpeg2VideoInfo},
    };
    for (const auto& c : cases) {
        const Bytes bytes = LoadFile(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        ParserUnderTest t(bytes);
        ASSERT_EQ(t.analysis, S_OK) << c.file;
        // 0xE0 is the stream id of the first MPEG video stream. at(0) throws if the parser made no
        // output for it, and gtest reports that as a failure of this test.
        const CMediaType mt = TypeOf(*t.host.Of(0xE0).at(0));
        EXPECT_TRUE(mt.majortype == MEDIATYPE_Video) << c.file;
        EXPECT_TRUE(mt.subtype == *c.subtype) << c.file;
        EXPECT_TRUE(mt.formattype == *c.formatType) << c.file;
        const SequenceHeaderInfo& v = t.host.Of(0xE0).at(0)->description.video;
        if (mt.formattype == FORMAT_MPEGVideo) {
            const MPEG1VIDEOINFO* info = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.Format());
            // 96 is the offset of bSequenceHeader in MPEG1VIDEOINFO, so the block holds the fixed
            // fields followed by exactly the header bytes.
            EXPECT_EQ(mt.FormatLength(), 96 + v.headerLength);
            EXPECT_EQ(info->hdr.bmiHeader.biWidth, 160);
            EXPECT_EQ(info->hdr.bmiHeader.biHeight, 120);
            EXPECT_EQ(info->hdr.rcSource.right, 160);
            // The unit is 100 ns: 400000 is 40 ms per frame, which is 25 frames a second.
            EXPECT_EQ(info->hdr.AvgTimePerFrame, 400000);
            // This is sizeof(BITMAPINFOHEADER).
            EXPECT_EQ(info->hdr.bmiHeader.biSize, 40u);
            EXPECT_EQ(info->cbSequenceHeader, v.headerLength);
            EXPECT_EQ(memcmp(info->bSequenceHeader, v.header, v.headerLength), 0);
        } else {
            const MPEG2VIDEOINFO* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.Format());
            // 132 is the offset of dwSequenceHeader in MPEG2VIDEOINFO: the 112-byte
            // VIDEOINFOHEADER2 plus five DWORDs.
            EXPECT_EQ(mt.FormatLength(), 132 + v.headerLength);
            EXPECT_EQ(info->hdr.bmiHeader.biWidth, 160);
            // The picture's shape is given as a 4 by 3 ratio, while its pixel size is 160 by 120.
            EXPECT_EQ(info->hdr.dwPictAspectRatioX, 4u);
            EXPECT_EQ(info->hdr.dwPictAspectRatioY, 3u);
            EXPECT_EQ(info->hdr.dwInterlaceFlags, 0u); // progressive_sequence is set
            EXPECT_EQ(info->dwProfile, 4u);
            EXPECT_EQ(info->dwLevel, 8u);
            EXPECT_EQ(info->hdr.dwBitRate, 400000u);
            EXPECT_EQ(memcmp(info->dwSequenceHeader, v.header, v.headerLength), 0);
        }
    }
}

TEST(ParserMediaTypes, AudioFormatBlocks)
{
    const Bytes bytes = LoadFile("fixtures/ts/av.ts");
    ASSERT_FALSE(bytes.empty());
    ParserUnderTest t(bytes);
    ASSERT_EQ(t.analysis, S_OK);
    // 0xC0 is the first MPEG audio stream id. Its whole format block is one MPEG1WAVEFORMAT with
    // no extra bytes.
    const CMediaType mp2 = TypeOf(*t.host.Of(0xC0).at(0));
    EXPECT_TRUE(mp2.subtype == MEDIASUBTYPE_MPEG1AudioPayload);
    EXPECT_TRUE(mp2.formattype == FORMAT_WaveFormatEx);
    ASSERT_EQ(mp2.FormatLength(), sizeof(MPEG1WAVEFORMAT));
    const MPEG1WAVEFORMAT* m = reinterpret_cast<const MPEG1WAVEFORMAT*>(mp2.Format());
    EXPECT_EQ(m->wfx.wFormatTag, WAVE_FORMAT_MPEG);
    EXPECT_EQ(m->fwHeadLayer, ACM_MPEG_LAYER2);
    EXPECT_EQ(m->dwHeadBitrate, 64000u);
    EXPECT_EQ(m->fwHeadMode, ACM_MPEG_SINGLECHANNEL);

    // 0xBD is private stream 1, which carries the AC-3 stream in this fixture.
    const CMediaType ac3 = TypeOf(*t.host.Of(0xBD).at(0));
    EXPECT_TRUE(ac3.majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(ac3.subtype == MEDIASUBTYPE_DOLBY_AC3);
    // 23 bytes are the 18-byte WAVEFORMATEX plus the 5 extra bytes its cbSize announces.
    ASSERT_EQ(ac3.FormatLength(), 23u);
    const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(ac3.Format());
    EXPECT_EQ(w->nSamplesPerSec, 48000u);
    EXPECT_EQ(w->cbSize, 5);
}

} // namespace

// The parser behind the filter's faces: pins are asked for with the stream's type and its PES
// form, and payloads reach the pins' faces.
namespace {

// Serves MemorySource through the CSourceReader interface the adapter takes, with no pin behind
// it. The casts from LONGLONG* to int64_t* rely on both being 64-bit integers on this platform.
class BytesReader : public CSourceReader {
public:
    explicit BytesReader(const Bytes& data) : CSourceReader(nullptr), m_source(data) {}
    HRESULT TotalLength(LONGLONG* pTotal) override { return m_source.TotalLength(reinterpret_cast<int64_t*>(pTotal)); }
    HRESULT AvailableLength(LONGLONG* p) override { return m_source.AvailableLength(reinterpret_cast<int64_t*>(p)); }
    // The count read is passed on only when the caller asks for it, and the source's result is
    // returned unchanged.
    HRESULT Read(BYTE* pBuffer, LONG count, LONG* pRead) override
    {
        LONG read = 0;
        const HRESULT hr = m_source.Read(pBuffer, count, &read);
        if (pRead)
            *pRead = read;
        return hr;
    }

private:
    MemorySource m_source;
};

class PinFace : public IStreamOutput {
public:
    // Only the payload bytes are kept, appended in delivery order. Time, flags and rate are
    // dropped, so these tests compare bytes alone.
    HRESULT Deliver(const BYTE* pData, LONG length, REFERENCE_TIME, BOOL, BOOL, double) override
    {
        bytes.insert(bytes.end(), pData, pData + length);
        return S_OK;
    }
    // Keeps a copy of each type in the order offered, so types[0] is the first choice and types[1]
    // the second.
    HRESULT AddMediaType(const CMediaType* pmt) override
    {
        types.emplace_back(*pmt);
        return S_OK;
    }
    // Always answers "not connected", with the type zeroed.
    HRESULT GetConnectionMediaType(AM_MEDIA_TYPE* pmt) override
    {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    std::vector<CMediaType> types;
    Bytes bytes;
};

class PinSink : public IStreamSink {
public:
    // The sink owns each pin through unique_ptr, so the pointer handed out stays valid when the
    // vector grows. pins, names and ids share one index.
    HRESULT CreateOutputPin(LPCWSTR pName, IStreamOutput** ppOutput, int, BYTE streamId) override
    {
        pins.emplace_back(std::make_unique<PinFace>());
        names.emplace_back(pName);
        ids.push_back(streamId);
        *ppOutput = pins.back().get();
        return S_OK;
    }
    std::vector<std::unique_ptr<PinFace>> pins;
    std::vector<std::wstring> names;
    std::vector<BYTE> ids;
};

// The source information without the filter object it is normally a face of.
class StandaloneInfo : public CSplitterInfo {
public:
    // The reference counts never delete, because the object lives as a member of AnalysedAdapter.
    // It gives out no other interface.
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

// The adapter over recording pins, having analysed the bytes.
struct AnalysedAdapter {
    explicit AnalysedAdapter(const Bytes& bytes)
    {
        // The reader lives only for the analysis, so later bytes reach the parser through
        // FeedInPieces.
        BytesReader reader(bytes);
        analysis = adapter.AnalyseStream(&reader);
    }
    // Declared before adapter, so the sink and info are built before it and destroyed after it
    // while it holds their addresses.
    PinSink sink;
    StandaloneInfo info;
    CMpegParserAdapter adapter{&sink, &info, nullptr};
    HRESULT analysis = E_FAIL;
};

TEST(ParserAdapter, CreatesPinsWithBothTypesAndDeliversIntoThem)
{
    const Bytes bytes = LoadFile("fixtures/parser/mpeg1.mpg");
    ASSERT_FALSE(bytes.empty());
    AnalysedAdapter a(bytes);
    ASSERT_EQ(a.analysis, S_OK);
    PinSink& sink = a.sink;
    StandaloneInfo& info = a.info;
    CMpegParserAdapter& adapter = a.adapter;
    int kind = 0;
    info.GetStreamType(&kind);
    EXPECT_EQ(kind, SOURCE_PROGRAM_STREAM);
    // There are two pins, each offered first as its stream's type and second as PES packets with
    // the same subtype.
    ASSERT_EQ(sink.pins.size(), 2u);
    for (size_t i = 0; i < sink.pins.size(); ++i) {
        ASSERT_EQ(sink.pins[i]->types.size(), 2u);
        EXPECT_TRUE(sink.pins[i]->types[1].majortype == MEDIATYPE_PesStream);
        EXPECT_TRUE(sink.pins[i]->types[0].subtype == sink.pins[i]->types[1].subtype);
        EXPECT_FALSE(sink.names[i].empty());
    }
    // Restarts before feeding, so delivery begins again from the first byte after the analysis has
    // read the file.
    adapter.Restart();
    FeedInPieces(adapter.Parser(), bytes, 65536);
    for (size_t i = 0; i < sink.pins.size(); ++i) {
        if (sink.ids[i] == 0xE0) {
            EXPECT_TRUE(sink.pins[i]->bytes == LoadFile("fixtures/parser/mpeg1.mpg.video.es"));
        }
    }
    // 70000 bytes of one value, longer than one 64 KiB piece, hold no MPEG stream, and the adapter
    // refuses them.
    Bytes noise(70000, 0x33);
    BytesReader noiseReader(noise);
    EXPECT_EQ(adapter.AnalyseStream(&noiseReader), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(ParserAdapter, ABareVideoStreamIsOfferedOnlyAsVideoAndDeliversItsBytes)
{
    for (const char* file : {"fixtures/parser/es1.m1v", "fixtures/parser/es2.m2v"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = LoadFile(file);
        ASSERT_FALSE(bytes.empty());
        AnalysedAdapter a(bytes);
        ASSERT_EQ(a.analysis, S_OK);
        PinSink& sink = a.sink;
        ASSERT_EQ(sink.pins.size(), 1u);
        // No PES packets to deliver whole: the PES form is not offered.
        ASSERT_EQ(sink.pins[0]->types.size(), 1u);
        EXPECT_TRUE(sink.pins[0]->types[0].majortype == MEDIATYPE_Video);
        a.adapter.Restart();
        FeedInPieces(a.adapter.Parser(), bytes, 65536);
        // The whole file is the one stream, so it comes out byte for byte as it went in.
        EXPECT_TRUE(sink.pins[0]->bytes == bytes);
    }
}

} // namespace

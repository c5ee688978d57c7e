// The filter object before and around connection: pins, accepted input types, interfaces,
// states without a connection, the source information, and balanced reference counts.
#include <gtest/gtest.h>

#include "mpegsplit/core/tests/test_files.h"
#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/input_pin.h"
#include "mpegsplit/filter/tests/filter_object_fixture.h"
#include "platform/dshow/testkit/memory_source.h"

namespace {

using FilterObject = FilterObjectTest;

// The filter starts with its input pin only, so GetPin answers null for any index outside 0,
// whether above or below. Asking the enumerator for two pins when one exists gives S_FALSE with n
// set to 1. The pin it hands back carries a reference, which is released here so TearDown's object
// count balances.
TEST_F(FilterObject, PinIndexes)
{
    EXPECT_EQ(1, filter->GetPinCount());
    EXPECT_EQ(filter->GetInputPin(), filter->GetPin(0));
    EXPECT_EQ(nullptr, filter->GetPin(1));
    EXPECT_EQ(nullptr, filter->GetPin(-1));
    IEnumPins* pins = nullptr;
    ASSERT_EQ(S_OK, filter->EnumPins(&pins));
    IPin* got[2] = {};
    ULONG n = 0;
    EXPECT_EQ(S_FALSE, pins->Next(2, got, &n));
    ASSERT_EQ(1u, n);
    PIN_DIRECTION dir;
    got[0]->QueryDirection(&dir);
    EXPECT_EQ(PINDIR_INPUT, dir);
    got[0]->Release();
    pins->Release();
}

// With the input pin unconnected, Pause and Run are refused with VFW_E_WRONG_STATE, while Stop
// still succeeds and GetState, with a zero timeout, reports the filter stopped.
TEST_F(FilterObject, StatesWithoutAConnection)
{
    EXPECT_EQ(VFW_E_WRONG_STATE, filter->Pause());
    EXPECT_EQ(VFW_E_WRONG_STATE, filter->Run(0));
    EXPECT_EQ(S_OK, filter->Stop());
    FILTER_STATE state;
    EXPECT_EQ(S_OK, filter->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
}

TEST_F(FilterObject, InputTypesAreAcceptedByMajorTypeAndKnownSubtype)
{
    // Only MEDIATYPE_Stream is accepted, with a listed subtype, the any-stream subtype or
    // GUID_NULL. A wrong major type is refused even with a known subtype. A refusal is S_FALSE,
    // not an error code.
    struct Case {
        const GUID* major;
        const GUID* sub;
        HRESULT expected;
    } cases[] = {
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_VIDEO, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Payload, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_SplitterAnyStream, S_OK},
        {&MEDIATYPE_Stream, &GUID_NULL, S_OK},
        {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, S_FALSE},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_TRANSPORT, S_FALSE},
        {&GUID_NULL, &GUID_NULL, S_FALSE},
    };
    // Each type carries a major type and subtype but no format block, so acceptance rests on those
    // two GUIDs alone. The filter's CheckInputType and the pin's QueryAccept must give the same
    // answer.
    for (const Case& c : cases) {
        CMediaType mt(c.major);
        mt.SetSubtype(c.sub);
        EXPECT_EQ(c.expected, filter->CheckInputType(&mt));
        EXPECT_EQ(c.expected, filter->GetInputPin()->QueryAccept(&mt));
    }
}

// Index i yields MEDIATYPE_Stream with the subtype of entry i of g_InputMediaTypes, in table
// order. Each enumerated type must pass the filter's own input check.
TEST_F(FilterObject, TheInputPinEnumeratesItsEightTypes)
{
    CSplitterInputPin* pin = filter->GetInputPin();
    for (int i = 0; i < INPUT_MEDIA_TYPE_COUNT; i++) {
        CMediaType mt;
        ASSERT_EQ(S_OK, pin->GetMediaType(i, &mt));
        EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
        EXPECT_EQ(*g_InputMediaTypes[i].clsMinorType, mt.subtype);
        EXPECT_EQ(S_OK, filter->CheckInputType(&mt));
    }
    CMediaType mt;
    // The literal 8 here and at 689 equals INPUT_MEDIA_TYPE_COUNT. Past the end gives
    // VFW_S_NO_MORE_ITEMS, a negative index gives E_INVALIDARG and a null output gives E_POINTER.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pin->GetMediaType(8, &mt));
    EXPECT_EQ(E_INVALIDARG, pin->GetMediaType(-1, &mt));
    EXPECT_EQ(E_POINTER, pin->GetMediaType(0, nullptr));
    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* got[10] = {};
    ULONG n = 0;
    // Ten are asked for and eight exist, so Next returns S_FALSE with n at 8. Each returned type
    // belongs to the caller and is freed with DeleteMediaType.
    EXPECT_EQ(S_FALSE, types->Next(10, got, &n));
    EXPECT_EQ(8u, n);
    for (ULONG i = 0; i < n; i++)
        DeleteMediaType(got[i]);
    types->Release();
}

TEST_F(FilterObject, Interfaces)
{
    // The filter hands out the engine's seeking object while its setting says so.
    BOOL filterSeeking = FALSE;
    filter->GetFilterSeeking(&filterSeeking);
    // The expected answer for both seeking interfaces follows the setting read just above, so the
    // case holds whichever way the setting stands.
    const HRESULT seeking = filterSeeking ? S_OK : E_NOINTERFACE;
    struct Case {
        const IID* iid;
        HRESULT expected;
    } cases[] = {
        {&IID_IBaseFilter, S_OK},      {&IID_IMediaFilter, S_OK},         {&IID_IPersist, S_OK},
        {&IID_IAMovieSetup, S_OK},     {&IID_ISplitterSettings, S_OK},    {&IID_ISplitterInfo, S_OK},
        {&IID_ISpecifyPropertyPages, S_OK}, {&IID_IUnknown, S_OK},
        {&IID_ISplitterEvents, S_OK},  {&IID_ISplitterSeekMode, S_OK},
        {&IID_IMediaSeeking, seeking}, {&IID_IMediaPosition, seeking},
        {&IID_ISplitterIndexSource, S_OK}, {&IID_IPin, E_NOINTERFACE},
    };
    // Every interface handed out is released, so the object count compared in TearDown comes back
    // to its baseline.
    for (const Case& c : cases) {
        IUnknown* p = nullptr;
        EXPECT_EQ(c.expected, filter->QueryInterface(*c.iid, reinterpret_cast<void**>(&p)));
        if (p)
            p->Release();
    }
    CSplitterInputPin* pin = filter->GetInputPin();
    IUnknown* p = nullptr;
    // The input pin answers for IPin and IQualityControl but not IMemInputPin. The same p is
    // reused, and it is released after each success.
    EXPECT_EQ(E_NOINTERFACE, pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&p)));
    EXPECT_EQ(S_OK, pin->QueryInterface(IID_IPin, reinterpret_cast<void**>(&p)));
    p->Release();
    EXPECT_EQ(S_OK, pin->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&p)));
    p->Release();
    // The struct is filled with 5 and null beforehand, so the check proves that GetPages
    // overwrites both fields. It sets one CLSID in an array that the caller frees with
    // CoTaskMemFree.
    CAUUID pages = {5, nullptr};
    EXPECT_EQ(S_OK, filter->GetPages(&pages));
    ASSERT_EQ(1u, pages.cElems);
    EXPECT_EQ(CLSID_SplitterPropertyPage, pages.pElems[0]);
    CoTaskMemFree(pages.pElems);
    EXPECT_EQ(E_POINTER, filter->GetPages(nullptr));
    CLSID clsid;
    EXPECT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(CLSID_MpegSplitter, clsid);
}

TEST_F(FilterObject, AnUnconnectedFilterSeeksByNoModeAndAllowsOnlyTheByteRate)
{
    ISplitterSeekMode* seekMode = nullptr;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_ISplitterSeekMode, reinterpret_cast<void**>(&seekMode)));
    int mode = -1;
    // An unconnected filter reports SEEK_MODE_NONE. Null output pointers are refused with
    // E_POINTER by both getters.
    EXPECT_EQ(S_OK, seekMode->GetSeekMode(&mode));
    EXPECT_EQ(SEEK_MODE_NONE, mode);
    EXPECT_EQ(E_POINTER, seekMode->GetSeekMode(nullptr));
    EXPECT_EQ(E_POINTER, seekMode->GetDefaultSeekMode(nullptr));
    struct Case {
        int mode;
        HRESULT supported;
    } cases[] = {
        // Time stamps need a complete source that carries them; no index source is attached.
        {SEEK_MODE_TIME_STAMPS, S_FALSE}, {SEEK_MODE_TIME_STAMPS_FIXED, S_FALSE}, {SEEK_MODE_INDEX_SOURCE, S_FALSE},
        {SEEK_MODE_BYTE_RATE, S_OK},      {SEEK_MODE_NONE, S_OK},
    };
    // IsSeekModeSupported and SetSeekMode must agree: S_OK from both, or S_FALSE then E_FAIL. The
    // three refused modes are tried while the mode is still SEEK_MODE_NONE, so the not-equal check
    // compares against NONE. BYTE_RATE is then set and NONE restores the start.
    for (const Case& c : cases) {
        EXPECT_EQ(c.supported, seekMode->IsSeekModeSupported(c.mode)) << c.mode;
        EXPECT_EQ(c.supported == S_OK ? S_OK : E_FAIL, seekMode->SetSeekMode(c.mode)) << c.mode;
        seekMode->GetSeekMode(&mode);
        if (c.supported == S_OK)
            EXPECT_EQ(c.mode, mode);
        else
            EXPECT_NE(c.mode, mode) << "a refused mode is not kept";
    }
    // The face belongs to the filter object.
    IBaseFilter* base = nullptr;
    ASSERT_EQ(S_OK, seekMode->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&base)));
    EXPECT_EQ(static_cast<IBaseFilter*>(filter), base);
    base->Release();
    seekMode->Release();
}

TEST_F(FilterObject, StreamTypeFollowsTheSourceKindAndTheVideoSubtype)
{
    // A source kind of SOURCE_NONE gives 0 whatever the video subtype. The transport and video-ES
    // kinds give 3 and 4 even with a GUID_NULL subtype. Only the program-stream kind looks at the
    // subtype: 2 for MPEG-2 video, 1 for either MPEG-1 subtype, and 0 for anything else, such as
    // RGB24.
    struct Case {
        SourceKind kind;
        const GUID* video;
        int expected;
    } cases[] = {
        {SOURCE_NONE, &MEDIASUBTYPE_MPEG2_VIDEO, 0},
        {SOURCE_TRANSPORT_STREAM, &GUID_NULL, 3},
        {SOURCE_VIDEO_ES, &GUID_NULL, 4},
        {SOURCE_PROGRAM_STREAM, &MEDIASUBTYPE_MPEG2_VIDEO, 2},
        {SOURCE_PROGRAM_STREAM, &MEDIASUBTYPE_MPEG1Payload, 1},
        {SOURCE_PROGRAM_STREAM, &MEDIASUBTYPE_MPEG1Packet, 1},
        {SOURCE_PROGRAM_STREAM, &MEDIASUBTYPE_RGB24, 0},
    };
    for (const Case& c : cases) {
        CMediaType video(&MEDIATYPE_Video);
        video.SetSubtype(c.video);
        filter->SetMediaType(&video);
        filter->SetSourceKind(c.kind);
        int type = -1;
        EXPECT_EQ(S_OK, filter->GetStreamType(&type));
        EXPECT_EQ(c.expected, type);
    }
    // The kept type is the last one set, RGB24 from the final case. Reset then brings the stream
    // type back to 0.
    AM_MEDIA_TYPE kept = {};
    EXPECT_EQ(S_OK, filter->GetMediaType(&kept));
    EXPECT_EQ(MEDIASUBTYPE_RGB24, kept.subtype);
    filter->Reset();
    int type = -1;
    filter->GetStreamType(&type);
    EXPECT_EQ(0, type);
}

// A splitter connected, in a graph of its own, to a memory source whose given read fails: with
// the one type given, or as the graph tries the types the pins offer.
struct SourceConnection {
    // The test passes 0 for failAtRead to get a connection in which no read fails. The source and
    // the splitter each get one reference here, which the destructor drops. If the graph cannot be
    // made, graph stays null and connected keeps E_FAIL.
    SourceConnection(const std::vector<BYTE>& data, int failAtRead, const AM_MEDIA_TYPE* type)
    {
        MemorySourceConfig config;
        config.data = data;
        config.failAtRead = failAtRead;
        config.failResult = E_ACCESSDENIED;
        source = new CMemorySource(config);
        source->AddRef();
        HRESULT hr = S_OK;
        splitter = static_cast<CMpegSplitterFilter*>(CMpegSplitterFilter::CreateInstance(nullptr, &hr));
        splitter->NonDelegatingAddRef();
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                    reinterpret_cast<void**>(&graph))))
            return;
        graph->AddFilter(source, L"Source");
        graph->AddFilter(splitter, L"Splitter");
        connected = graph->ConnectDirect(source->OutputPin(), splitter->GetInputPin(), type);
    }
    // The filters are removed while the graph is still held, which disconnects them. Only then are
    // the graph and this object's own references released.
    ~SourceConnection()
    {
        if (graph) {
            graph->RemoveFilter(splitter);
            graph->RemoveFilter(source);
            graph->Release();
        }
        splitter->NonDelegatingRelease();
        source->Release();
    }
    // Copying would release the same source, splitter and graph twice.
    SourceConnection(const SourceConnection&) = delete;
    SourceConnection& operator=(const SourceConnection&) = delete;

    // The duration is asked of pin 1, the first pin after the input. It is -1 when that pin gives
    // no IMediaSeeking.
    LONGLONG Duration()
    {
        IMediaSeeking* seeking = nullptr;
        LONGLONG duration = -1;
        if (SUCCEEDED(splitter->GetPin(1)->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
            seeking->GetDuration(&duration);
            seeking->Release();
        }
        return duration;
    }

    IGraphBuilder* graph = nullptr;
    CMemorySource* source = nullptr;
    CMpegSplitterFilter* splitter = nullptr;
    HRESULT connected = E_FAIL;
};

// Every read of a connection fails in turn: the connection fails, or it is the whole one (the
// graph tries again with the input pin's next type), never a success with a stream lost.
TEST_F(FilterObject, AConnectionWhoseReadFailsFailsOrIsComplete)
{
    // A whole type is the one attempt the graph makes.
    const auto whole = [](const GUID& subtype) {
        CMediaType mt(&MEDIATYPE_Stream);
        mt.SetSubtype(&subtype);
        mt.SetFormatType(&FORMAT_None);
        return mt;
    };
    const CMediaType program = whole(MEDIASUBTYPE_MPEG2_PROGRAM);
    const CMediaType transport = whole(MEDIASUBTYPE_MPEG2_TRANSPORT);
    struct Case {
        const char* file;
        const AM_MEDIA_TYPE* type;
    } cases[] = {
        {"fixtures/parser/dvd.vob", &program},
        {"fixtures/parser/dvd.vob", nullptr},
        {"fixtures/ts/av.ts", &transport},
    };
    // Each case first connects with no read failing. It records the pin count, the number of reads
    // and the duration as the reference that every failing run is held to.
    for (const Case& test : cases) {
        const char* file = test.file;
        SCOPED_TRACE(std::string(file) + (test.type ? " with one type" : " with every type"));
        const std::vector<BYTE> data = ReadFileBytes(file);
        ASSERT_FALSE(data.empty());
        int pins = 0;
        int reads = 0;
        LONGLONG duration = 0;
        {
            SourceConnection whole(data, 0, test.type);
            ASSERT_EQ(S_OK, whole.connected);
            pins = whole.splitter->GetPinCount();
            reads = whole.source->ReadCount();
            duration = whole.Duration();
        }
        // The parser's and the framework's at least: the framework reads a short source once.
        ASSERT_GT(reads, 1);
        int failed = 0;
        // n runs from 1 to reads, so each read the clean connection made fails once, in a fresh
        // graph of its own. With reads at 4, four separate connections are tried. Any that
        // succeeds must match the reference's pin count and duration exactly.
        for (int n = 1; n <= reads; n++) {
            SourceConnection c(data, n, test.type);
            SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads) + " fails");
            if (FAILED(c.connected)) {
                failed++;
                EXPECT_EQ(1, c.splitter->GetPinCount()) << "a failed connection keeps no output";
                continue;
            }
            EXPECT_EQ(pins, c.splitter->GetPinCount());
            EXPECT_EQ(duration, c.Duration());
        }
        // The tally is printed for information only; the checks above decide the result.
        printf("%s %s: each of %d connect reads failing: %d failed connections, %d complete\n", file,
               test.type ? "with one type" : "with every type", reads, failed, reads - failed);
    }
}

// PictureTime multiplies in 64 bits. 25 × 400000 gives 10000000, and 3000000 × 400000 gives
// 1200000000000, past 32 bits. A -1 in either input gives -1. 0x7FFFFFFFFFFF × 0x7FFFFFFF is about
// 2^78, which exceeds 64 bits, and the expected result is the largest LONGLONG.
TEST(StreamSnapshotTime, PictureCountsTimesDurationsAreSixtyFourBit)
{
    struct Case {
        LONGLONG pictures;
        REFERENCE_TIME duration;
        REFERENCE_TIME expected;
    } cases[] = {
        {25, 400000, 10000000},
        {3000000, 400000, 1200000000000LL}, // past 32 bits
        {-1, 400000, -1},
        {5, -1, -1},
        {0x7FFFFFFFFFFFLL, 0x7FFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, PictureTime(c.pictures, c.duration)) << c.pictures << " x " << c.duration;
}

} // namespace

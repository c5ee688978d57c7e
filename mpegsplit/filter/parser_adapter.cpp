/*
 * Implements the adapter that joins the portable MPEG parser to the filter. Buffer, reset and
 * subpicture calls go straight to the parser member, and the parser's type-rejection code is
 * mapped to the platform's. As the parser's host, the adapter creates output pins through the sink
 * and offers them media types built from stream descriptions. It also hands the video description
 * and source kind to the splitter information. Each output it hands the parser is a face owned in
 * m_outputs, so the raw pointer stays valid for the adapter's whole life.
 */
#include "mpegsplit/filter/parser_adapter.h"

#include <cstdio>
#include <new>

#include "mpegsplit/filter/async_source.h"
#include "mpegsplit/filter/parser_media_types.h"
#include "mpegsplit/filter/settings.h"
#include "mpegsplit/demux/source_reader.h"

namespace {

// Wraps a source reader as the parser's analysis source. It lives on the stack for one
// AnalyseStream call only.
class CReaderSource : public IAnalysisSource {
public:
    explicit CReaderSource(CSourceReader* pReader) : m_pReader(pReader) {}
    // The casts rely on int64_t and LONGLONG both being signed 64-bit integers on this platform.
    HRESULT TotalLength(int64_t* total) override { return m_pReader->TotalLength(reinterpret_cast<LONGLONG*>(total)); }
    HRESULT AvailableLength(int64_t* available) override
    {
        return m_pReader->AvailableLength(reinterpret_cast<LONGLONG*>(available));
    }
    HRESULT Read(BYTE* buffer, LONG count, LONG* read) override { return m_pReader->Read(buffer, count, read); }
    // Blocks the calling thread for the whole interval.
    void Wait(int milliseconds) override { Sleep(static_cast<DWORD>(milliseconds)); }

private:
    CSourceReader* m_pReader;
};

} // namespace

// The parser's output over an output pin's face; whole PES packets when the pin connected with
// the PES major type.
class CMpegParserAdapter::COutputFace : public IParserOutput {
public:
    explicit COutputFace(IStreamOutput* pOutput) : m_pOutput(pOutput) {}
    HRESULT Deliver(const BYTE* data, LONG length, REFERENCE_TIME time, BOOL timeValid, BOOL discontinuity,
                    double rate) override
    {
        return m_pOutput->Deliver(data, length, time, timeValid, discontinuity, rate);
    }
    BOOL WantsWholePes() override
    {
        AM_MEDIA_TYPE mt = {};
        // A failure, such as a pin that has not connected yet, counts as not wanting whole
        // packets, so the parser delivers pieces.
        if (FAILED(m_pOutput->GetConnectionMediaType(&mt)))
            return FALSE;
        const BOOL pes = mt.majortype == MEDIATYPE_PesStream;
        // The connection type's format block was copied into mt and must be released here on the
        // success path.
        FreeMediaType(mt);
        return pes;
    }

private:
    IStreamOutput* m_pOutput;
};

// The plain engine is a member declared before m_parser, so it exists by the time the parser is
// built with this adapter as its host.
CMpegParserAdapter::CMpegParserAdapter(IStreamSink* pSink, CSplitterInfo* pInfo, IParserEngine* pEngine)
    : m_pSink(pSink), m_pInfo(pInfo), m_parser(this, pEngine ? pEngine : &m_plainEngine)
{
}

CMpegParserAdapter::~CMpegParserAdapter() = default;

HRESULT CMpegParserAdapter::AnalyseStream(CSourceReader* pReader)
{
    if (!pReader)
        return E_POINTER;
    CReaderSource source(pReader);
    const HRESULT hr = m_parser.AnalyseStream(&source);
    // Only the parser's own type-rejection code is translated; every other result passes
    // unchanged.
    return hr == PARSER_E_TYPE_NOT_ACCEPTED ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

void CMpegParserAdapter::GetBufferRequirements(LONG* pBufferSize, LONG* pBufferCount)
{
    m_parser.GetBufferRequirements(pBufferSize, pBufferCount);
}

HRESULT CMpegParserAdapter::ProcessBuffer(const BYTE* pData, LONG length, LONG* pConsumed, BOOL discontinuity,
                                          LONG carry, LONGLONG position)
{
    if (!pConsumed)
        return E_POINTER;
    return m_parser.ProcessBuffer(pData, length, pConsumed, discontinuity, carry, position);
}

HRESULT CMpegParserAdapter::CreateReader(IAsyncReader* pSource, CPlainReader** ppReader)
{
    if (!ppReader)
        return E_POINTER;
    *ppReader = nullptr;
    if (!pSource)
        return E_POINTER;
    // Ownership of the source moves into the parser's reader on success; on failure the unique_ptr
    // releases it.
    std::unique_ptr<CAsyncSource> source(new (std::nothrow) CAsyncSource(pSource));
    if (!source)
        return E_OUTOFMEMORY;
    return m_parser.CreateReader(std::move(source), ppReader);
}

HRESULT CMpegParserAdapter::CreateOutput(const char* name, int program, BYTE streamId,
                                         const StreamDescription& description, IParserOutput** output)
{
    *output = nullptr;
    if (!m_pSink)
        return E_POINTER;
    WCHAR wideName[64];
    // The narrow name is widened through %hs, and at most 64 wide characters, terminator included,
    // are written.
    swprintf(wideName, 64, L"%hs", name);
    IStreamOutput* pOutput = nullptr;
    HRESULT hr = m_pSink->CreateOutputPin(wideName, &pOutput, program, streamId);
    // A call that succeeds without producing a pin is reported as E_FAIL.
    if (FAILED(hr) || !pOutput)
        return FAILED(hr) ? hr : E_FAIL;
    std::unique_ptr<COutputFace> face(new (std::nothrow) COutputFace(pOutput));
    if (!face)
        return E_OUTOFMEMORY;
    // The stream's own type first, then the same type as PES packets as a second choice, for a
    // stream that comes in PES packets: a bare video stream has none to deliver. Their results
    // do not decide whether the stream exists.
    CMediaType mt;
    if (SUCCEEDED(BuildStreamMediaType(description, &mt))) {
        pOutput->AddMediaType(&mt);
        if (!description.bare) {
            // Only the major type changes, so the PES choice keeps the stream's subtype and format
            // block.
            mt.SetType(&MEDIATYPE_PesStream);
            pOutput->AddMediaType(&mt);
        }
    }
    *output = face.get();
    m_outputs.push_back(std::move(face));
    return S_OK;
}

void CMpegParserAdapter::SetVideoDescription(const StreamDescription& description)
{
    CMediaType mt;
    if (m_pInfo && SUCCEEDED(BuildStreamMediaType(description, &mt)))
        m_pInfo->SetMediaType(&mt);
}

void CMpegParserAdapter::SetSourceKind(ParserSourceKind kind)
{
    if (m_pInfo)
        m_pInfo->SetSourceKind(static_cast<SourceKind>(kind));
}

BOOL CMpegParserAdapter::ReadSubpictureSetting()
{
    // Subpicture output is on only when the stored value is exactly 1.
    return ReadUserSetting(SETTING_SUBPICTURES) == 1;
}

/*
 * Registers and builds the MPEG form of the splitter. Its setup data lists the accepted stream
 * subtypes and the video and audio outputs that appear on demand. It also supplies a factory, the
 * input type check, the parser adapter and one property page. The constructor creates the input
 * pin and hands it to the engine as the source range.
 */
#include "mpegsplit/filter/filter_mpeg.h"

#include <new>

#include "mpegsplit/filter/input_pin.h"
#include "mpegsplit/filter/parser_adapter.h"

const WCHAR g_wszMpegSplitterName[] = L"MPEG Stream Splitter";

// This table is both registration data and the list that CheckInputType accepts.
const AMOVIESETUP_MEDIATYPE g_InputMediaTypes[INPUT_MEDIA_TYPE_COUNT] = {
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1VideoCD},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Video},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT_STRIDE},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Payload},
};

namespace {

const AMOVIESETUP_MEDIATYPE g_outputTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_NULL},
};

// The output entry allows zero or many instances, matching pins that are made one per stream.
const AMOVIESETUP_PIN g_pins[] = {
    {const_cast<LPWSTR>(L"Input"), FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, INPUT_MEDIA_TYPE_COUNT,
     g_InputMediaTypes},
    // Output pins appear on demand, one per elementary stream.
    {const_cast<LPWSTR>(L"Output"), FALSE, TRUE, TRUE, TRUE, &CLSID_NULL, nullptr, 2, g_outputTypes},
};

} // namespace

const AMOVIESETUP_FILTER g_MpegSplitterSetup = {&CLSID_MpegSplitter, g_wszMpegSplitterName, MERIT_NORMAL, 2, g_pins};

CMpegSplitterFilter::CMpegSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CSplitterFilter(TEXT("MPEG splitter"), pUnk, CLSID_MpegSplitter, phr)
{
    m_pInput = new (std::nothrow) CSplitterInputPin(this, phr);
    if (!m_pInput && phr)
        *phr = E_OUTOFMEMORY;
    // The engine is handed the input pin as its source range only when an engine exists.
    if (m_pEngine)
        AttachSourceRange();
}

CMpegSplitterFilter::~CMpegSplitterFilter() = default;

CUnknown* CALLBACK CMpegSplitterFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CMpegSplitterFilter* pFilter = new (std::nothrow) CMpegSplitterFilter(pUnk, phr);
    if (!pFilter && phr)
        *phr = E_OUTOFMEMORY;
    return pFilter;
}

HRESULT CMpegSplitterFilter::CheckInputType(const CMediaType* pmt)
{
    // Rejections return S_FALSE rather than an error code.
    if (!pmt || pmt->majortype != MEDIATYPE_Stream)
        return S_FALSE;
    // The splitter's any-stream subtype and a null subtype are accepted without consulting the
    // table.
    if (pmt->subtype == MEDIASUBTYPE_SplitterAnyStream || pmt->subtype == GUID_NULL)
        return S_OK;
    for (const AMOVIESETUP_MEDIATYPE& entry : g_InputMediaTypes) {
        if (pmt->subtype == *entry.clsMinorType)
            return S_OK;
    }
    return S_FALSE;
}

CStreamParser* CMpegSplitterFilter::CreateParser(IStreamSink* pSink, const CMediaType*)
{
    // The adapter gets the sink for new pins, this filter, and the engine's parser face, or null
    // when there is no engine.
    return new (std::nothrow) CMpegParserAdapter(pSink, this, m_pEngine ? m_pEngine->ParserFace() : nullptr);
}

const AMOVIESETUP_FILTER* CMpegSplitterFilter::GetSetupData()
{
    return &g_MpegSplitterSetup;
}

STDMETHODIMP CMpegSplitterFilter::GetPages(CAUUID* pPages)
{
    if (!pPages)
        return E_POINTER;
    // cElems is zeroed first so a failed allocation leaves an empty result; on success the caller
    // frees pElems with CoTaskMemFree.
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->pElems[0] = CLSID_SplitterPropertyPage;
    pPages->cElems = 1;
    return S_OK;
}

/*
 * Holds what the parser reported about the source (its container kind and its video media type)
 * behind one lock, answers ISplitterInfo from them, and lets Reset return both to the empty state.
 */
#include "mpegsplit/filter/splitter_info.h"


CSplitterInfo::CSplitterInfo() : m_kind(SOURCE_NONE)
{
}

CSplitterInfo::~CSplitterInfo() = default;

STDMETHODIMP CSplitterInfo::GetStreamType(int* pType)
{
    if (!pType)
        return E_POINTER;
    CAutoLock lock(&m_csInfo);
    // Each kind maps to a fixed number: a transport stream gives 3 and bare video 4. A program
    // stream gives 0 to 2 by its video subtype, and any other kind gives 0.
    switch (m_kind) {
    case SOURCE_TRANSPORT_STREAM:
        *pType = 3;
        break;
    case SOURCE_VIDEO_ES:
        *pType = 4;
        break;
    case SOURCE_PROGRAM_STREAM:
        if (m_mtVideo.subtype == MEDIASUBTYPE_MPEG2_VIDEO)
            *pType = 2;
        else if (m_mtVideo.subtype == MEDIASUBTYPE_MPEG1Payload || m_mtVideo.subtype == MEDIASUBTYPE_MPEG1Packet)
            *pType = 1;
        else
            *pType = 0;
        break;
    default:
        *pType = 0;
        break;
    }
    return S_OK;
}

STDMETHODIMP CSplitterInfo::GetMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(&m_csInfo);
    *pmt = m_mtVideo;
    return S_OK;
}

HRESULT CSplitterInfo::SetMediaType(const AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return E_POINTER;
    CAutoLock lock(&m_csInfo);
    const CMediaType other(*pmt);
    // An equal type is left as it is. Otherwise Set copies the type with its format block, and its
    // failure code is what the caller gets.
    if (other == m_mtVideo)
        return S_OK;
    return m_mtVideo.Set(*pmt);
}

HRESULT CSplitterInfo::SetSourceKind(SourceKind kind)
{
    CAutoLock lock(&m_csInfo);
    m_kind = kind;
    return S_OK;
}

SourceKind CSplitterInfo::GetSourceKind()
{
    CAutoLock lock(&m_csInfo);
    return m_kind;
}

HRESULT CSplitterInfo::Reset()
{
    CAutoLock lock(&m_csInfo);
    // The format block is freed before InitMediaType clears the fields, so the buffer is not lost
    // when the fields are cleared.
    m_mtVideo.ResetFormatBuffer();
    m_mtVideo.InitMediaType();
    m_kind = SOURCE_NONE;
    return S_OK;
}

/*
 * Manages AM_MEDIA_TYPE format blocks in COM task memory. The free functions free, copy and
 * allocate media types. CMediaType wraps one structure, releasing its format block and held
 * IUnknown on destruction and replacing them on assignment. Every copy duplicates the format block
 * and adds a reference to pUnk.
 */
#include "platform/dshow/media_type.h"

#include <cstring>

void WINAPI FreeMediaType(AM_MEDIA_TYPE& mt)
{
    // The block is freed only when a length is recorded. Both fields are then cleared, so a second
    // call frees nothing.
    if (mt.cbFormat != 0 && mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource)
{
    *pmtTarget = *pmtSource;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            pmtTarget->cbFormat = 0;
            // No reference was taken, so the copied pointer is cleared rather than left counted.
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // A zero length or a null block in the source both give an empty target.
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    if (pmtTarget->pUnk)
        pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* WINAPI CreateMediaType(const AM_MEDIA_TYPE* pSrc)
{
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (!pSrc) {
        // With no source, the result is all zeros, not the CMediaType defaults.
        memset(pmt, 0, sizeof(*pmt));
        return pmt;
    }
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE()
{
    InitMediaType();
}

CMediaType::CMediaType(const GUID* type) : CMediaType()
{
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) : CMediaType()
{
    // The delegated constructor has already zeroed this object, so overwriting it with
    // CopyMediaType loses nothing. phr is written only on failure.
    const HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr))
        InitMediaType();
    if (phr && FAILED(hr))
        *phr = hr;
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr)
{
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt)
{
    Set(mt);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& mt)
{
    Set(mt);
    return *this;
}

bool CMediaType::operator==(const CMediaType& mt) const
{
    // Sample size, temporal compression and pUnk take no part in the comparison. The format blocks
    // are compared byte by byte only when their lengths agree.
    return IsEqualGUID(majortype, mt.majortype) && IsEqualGUID(subtype, mt.subtype) &&
           IsEqualGUID(formattype, mt.formattype) && cbFormat == mt.cbFormat &&
           (cbFormat == 0 || memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& mt)
{
    return Set(static_cast<const AM_MEDIA_TYPE&>(mt));
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt)
{
    // Without this check, FreeMediaType would release the very block that is about to be copied.
    if (&mt == this)
        return S_OK;
    FreeMediaType(*this);
    const HRESULT hr = CopyMediaType(this, &mt);
    if (FAILED(hr))
        InitMediaType();
    return hr;
}

void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        // Zero means variable-size samples. lSampleSize keeps its old value, and GetSampleSize
        // then reports 0.
        SetVariableSize();
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
}

BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length)
{
    // A zero length gives no buffer, so SetFormat fails and leaves the format unchanged.
    if (!AllocFormatBuffer(length))
        return FALSE;
    memcpy(pbFormat, pFormat, length);
    return TRUE;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0)
        return nullptr;
    // The same length reuses the existing block without clearing it. Otherwise the new block is
    // taken before the old one is freed, so a failed allocation leaves the old format intact.
    if (cbFormat == length)
        return pbFormat;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    if (cbFormat != 0)
        CoTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return pbFormat;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0)
        return nullptr;
    BYTE* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    if (cbFormat != 0) {
        // The overlap is kept: shrinking an 88-byte block to 72 keeps its first 72 bytes, and
        // growing leaves the new tail uninitialised.
        memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = p;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    if (cbFormat != 0)
        CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

void CMediaType::InitMediaType()
{
    AM_MEDIA_TYPE& mt = *this;
    // The defaults are a fixed sample size of 1, with every GUID null and no format block.
    memset(&mt, 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const
{
    // GUID_NULL on the partial side acts as a wildcard.
    auto matches = [](const GUID& mine, const GUID& theirs) {
        return IsEqualGUID(theirs, GUID_NULL) || IsEqualGUID(mine, theirs);
    };
    if (!matches(majortype, ppartial->majortype) || !matches(subtype, ppartial->subtype))
        return FALSE;
    // A partial type with no format type matches any format. Otherwise the format type, length and
    // bytes must all agree. Example: {video, GUID_NULL, GUID_NULL} matches every video type.
    if (IsEqualGUID(ppartial->formattype, GUID_NULL))
        return TRUE;
    return IsEqualGUID(formattype, ppartial->formattype) && cbFormat == ppartial->cbFormat &&
           (cbFormat == 0 || memcmp(pbFormat, ppartial->pbFormat, cbFormat) == 0);
}

BOOL CMediaType::IsPartiallySpecified() const
{
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

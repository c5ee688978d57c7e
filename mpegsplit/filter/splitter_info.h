// What kind of source the parser found: the kind of container and the video stream's type.
#pragma once

#include "mpegsplit/filter/interfaces.h"
#include "platform/dshow/dshow_base.h"

enum SourceKind { SOURCE_NONE = 0, SOURCE_PROGRAM_STREAM = 1, SOURCE_VIDEO_ES = 2, SOURCE_TRANSPORT_STREAM = 3 };

// The ISplitterInfo face; the IUnknown methods come from the object it is a base of. Its lock
// is a leaf: no other lock is taken while it is held.
class CSplitterInfo : public ISplitterInfo {
public:
    CSplitterInfo();
    virtual ~CSplitterInfo();

    STDMETHODIMP GetStreamType(int* pType) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE* pmt) override;

    HRESULT SetMediaType(const AM_MEDIA_TYPE* pmt);
    HRESULT SetSourceKind(SourceKind kind);
    SourceKind GetSourceKind();
    HRESULT Reset();

private:
    CCritSec m_csInfo;
    CMediaType m_mtVideo;
    SourceKind m_kind;
};

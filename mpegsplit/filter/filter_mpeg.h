// The MPEG splitter as the class factory creates it: the input types it accepts, the parser it
// makes and its registration record.
#pragma once

#include "mpegsplit/filter/filter.h"

constexpr int INPUT_MEDIA_TYPE_COUNT = 8;
// The byte-stream types the input pin offers, in the order it enumerates them. The source's
// content decides, not the offered subtype: every entry is probed the same way.
extern const AMOVIESETUP_MEDIATYPE g_InputMediaTypes[INPUT_MEDIA_TYPE_COUNT];
extern const AMOVIESETUP_FILTER g_MpegSplitterSetup;
extern const WCHAR g_wszMpegSplitterName[];

class CMpegSplitterFilter : public CSplitterFilter {
public:
    CMpegSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CMpegSplitterFilter() override;
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* pmt) override;
    CStreamParser* CreateParser(IStreamSink* pSink, const CMediaType* pmt) override;
    const AMOVIESETUP_FILTER* GetSetupData() override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;
};

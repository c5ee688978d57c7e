// The COM interfaces the splitter filter answers besides the platform's own. All are faces of
// the one filter object and share its reference count.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <strmif.h>

#include "mpegsplit/filter/guids.h"

// User settings, kept as numbers in the current user's registry.
struct ISplitterSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetSubpictureOutput(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSubpictureOutput(BOOL* pEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDuration(LONGLONG duration) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOption(DWORD option) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOption(DWORD* pOption) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPauseHold(BOOL hold) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFilterSeeking(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFilterSeeking(BOOL* pEnabled) = 0;
};

// What kind of source the parser found.
struct ISplitterInfo : public IUnknown {
    // 0 unknown, 1 MPEG-1 program stream, 2 MPEG-2 program stream, 3 transport stream,
    // 4 video elementary stream.
    virtual HRESULT STDMETHODCALLTYPE GetStreamType(int* pType) = 0;
    // A plain copy of the kept video type: the format block stays owned by the filter and must
    // not be freed by the caller.
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE* pmt) = 0;
};

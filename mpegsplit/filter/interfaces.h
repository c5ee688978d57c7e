// The COM interfaces the splitter filter answers besides the platform's own. All are faces of
// the one filter object and share its reference count.
#pragma once

#include <windows.h>
#include <unknwn.h>
#include <strmif.h>
#include <oaidl.h>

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

// A client's callback for the splitter's events. Not a COM interface: it has no IUnknown part,
// the filter takes no reference on it, and the client keeps it alive while it is advised.
// The event data lives only for the call; a sink that wants the values copies them.
struct ISplitterEventSink {
    virtual HRESULT STDMETHODCALLTYPE OnSplitterEvent(GUID eventId, VARIANT eventData) = 0;
};

// Registers event sinks with the filter. Advising a sink twice keeps one entry; unadvising one
// that is not advised is harmless.
struct ISplitterEvents : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Advise(ISplitterEventSink* pSink) = 0;
    virtual HRESULT STDMETHODCALLTYPE Unadvise(ISplitterEventSink* pSink) = 0;
};

// How seeks find their byte positions.
enum SeekMode {
    SEEK_MODE_NONE = 0,
    SEEK_MODE_BYTE_RATE = 1,
    SEEK_MODE_TIME_STAMPS = 2,
    // An outside index source gives the positions.
    SEEK_MODE_INDEX_SOURCE = 3,
    // Time stamps, without falling back to the byte rate for good.
    SEEK_MODE_TIME_STAMPS_FIXED = 4,
};

// The engine's seeking mode, and the default mode a new connection starts with.
struct ISplitterSeekMode : public IUnknown {
    // S_OK when the source allows the mode, S_FALSE when not.
    virtual HRESULT STDMETHODCALLTYPE IsSeekModeSupported(int mode) = 0;
    // E_FAIL for a mode the source does not allow.
    virtual HRESULT STDMETHODCALLTYPE SetSeekMode(int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSeekMode(int* pMode) = 0;
    // Stored in the user's settings.
    virtual HRESULT STDMETHODCALLTYPE SetDefaultSeekMode(int mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDefaultSeekMode(int* pMode) = 0;
};

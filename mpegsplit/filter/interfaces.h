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
    // Time stamps; a target they cannot place is sought by the byte rate, that once.
    SEEK_MODE_TIME_STAMPS = 2,
    // An outside index source gives the positions.
    SEEK_MODE_INDEX_SOURCE = 3,
    // Time stamps, as mode 2 (neither leaves its mode after a fallback).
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

// An outside index of a source's pictures (time, picture number, byte position, kind), handed to
// the engine through its index-source face. Both interfaces keep the dispatch layout of the
// component that provides them; the engine calls only the operations named here.
struct IIndexPoint : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetNumber(LONG* pNumber) = 0;
    // The time in 100 ns as two 32-bit halves.
    virtual HRESULT STDMETHODCALLTYPE GetTime(LONG* pHigh, LONG* pLow) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDuration(LONG* pHigh, LONG* pLow) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPictureNumber(ULONG* pNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSize(LONG* pSize) = 0;
    // The byte position of the picture's first packet as two 32-bit halves.
    virtual HRESULT STDMETHODCALLTYPE GetPosition(LONG* pHigh, LONG* pLow) = 0;
    // One of INDEX_KIND_INTRA, INDEX_KIND_PREDICTED, INDEX_KIND_BIDIRECTIONAL, freed by the caller.
    virtual HRESULT STDMETHODCALLTYPE GetKind(BSTR* pKind) = 0;
};

struct IIndexSource : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetName(BSTR* pName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourcePath(BSTR* pPath) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDuration(LONG* pHigh, LONG* pLow) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameTime(LONG* pTime) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWidth(LONG* pWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeight(LONG* pHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBitRate(LONG* pRate) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStreamId(LONG* pId) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProgram(LONG* pProgram) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFlags(LONG* pFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* pCount) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, IIndexPoint** ppItem) = 0;
};

// The kinds of index points; decoding can start at an intra picture.
#define INDEX_KIND_INTRA L"I"
#define INDEX_KIND_PREDICTED L"P"
#define INDEX_KIND_BIDIRECTIONAL L"B"

// The engine's face for an outside index source.
struct ISplitterIndexSource : public IUnknown {
    // Attaches the source (an object answering IIndexSource) and seeks by it; null goes back to
    // the mode used before.
    virtual HRESULT STDMETHODCALLTYPE SetIndexSource(IUnknown* pSource) = 0;
    // 1 when no source is attached, else 0.
    virtual int STDMETHODCALLTYPE HasNoIndexSource() = 0;
};

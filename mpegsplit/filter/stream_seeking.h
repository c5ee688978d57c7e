// The splitter's answer to IMediaSeeking and IMediaPosition: durations and positions from the
// engine, in media time or in pictures of the stream, and seeks handed to the engine. The engine
// keeps one default object (handed out by every output pin and, with the setting, by the filter)
// and one per video stream.
#pragma once

#include "mpegsplit/core/mpeg_parser.h"
#include "platform/dshow/dshow_base.h"
#include "platform/dshow/source_seeking.h"

class CSplitterEngine;
struct SeekRequest;

// The two time formats: media time (100 ns) and pictures of the stream.
class CTimeFormatSet {
public:
    // A time in the current format; an open end (MAX_TIME) stays open in every format.
    LONGLONG ToFormat(REFERENCE_TIME t) const;
    REFERENCE_TIME FromFormat(LONGLONG value) const;
    // A value of the current format in pictures; 0 while the time per picture is unknown.
    LONGLONG ToFrames(LONGLONG value) const;

    DWORD headerBitRate = 0;
    // 100 ns per picture; 0 until the engine knows it.
    DWORD divisor = 0;
    GUID format = TIME_FORMAT_MEDIA_TIME;
};

class CStreamSeeking : public CSourceSeeking, public CSourcePosition {
public:
    // The stream's node is null for the default object until it adopts a stream.
    CStreamSeeking(CSplitterEngine* pEngine, const StreamNode* pNode, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    // Both faces belong to the outer object.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        return CSourceSeeking::GetOwner()->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return CSourceSeeking::GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CSourceSeeking::GetOwner()->Release(); }
    // IMediaSeeking and IMediaPosition; nothing else.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceSeeking::NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceSeeking::NonDelegatingRelease(); }

    // IMediaSeeking
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;

    // When the engine is ready: the duration is read again and the stop set to it. 0, or 1 when
    // the engine is not ready.
    int RefreshPosition();
    // Takes the stream's program, id and key (none for null).
    void SetStream(const StreamNode* pNode);
    bool HasStream() const { return m_hasStream; }
    int Program() const { return m_program; }
    int StreamId() const { return m_streamId; }
    int Key() const { return m_key; }
    void SetFormatInfo(DWORD headerBitRate, DWORD frameTime);
    LONGLONG ToFormat(REFERENCE_TIME t);
    REFERENCE_TIME FromFormat(LONGLONG value);

protected:
    // A new start seeks; stop and rate changes wait for it.
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    // Under the lock: the seek to the positions and with the flags stored last; E_INVALIDARG for
    // a start after the end.
    HRESULT TakeRequest(SeekRequest* pRequest) const;
    // Under the lock, while the engine is ready: the duration in the current format, and a stop
    // that was at the end stays there.
    void RefreshDuration();

    CTimeFormatSet m_formats;
    bool m_hasStream;
    int m_program;
    int m_streamId;
    int m_key;
    CSplitterEngine* m_pEngine;
    DWORD m_startFlags;
    DWORD m_stopFlags;
};

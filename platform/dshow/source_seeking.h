// Seeking for a source or splitter: IMediaSeeking (CSourceSeeking) and IMediaPosition
// (CSourcePosition), each keeping its duration, start, stop and rate and telling the derived
// object when a change was asked for. Both share the owner's lock; the change handlers run after
// the lock is left, because they usually reposition a worker thread that takes the same lock.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <control.h>

#include "platform/dshow/com_object.h"

class CSourceSeeking : public IMediaSeeking, public CUnknown {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking. The base understands TIME_FORMAT_MEDIA_TIME only.
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    // Stores the new start and stop under the lock, leaves it, then calls ChangeStop and
    // ChangeStart for the ends that changed; the first failure is returned.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

protected:
    CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    // SetPositions' checks and stores, under the lock the caller holds: an object that seeks
    // with the values one call stored takes them before leaving the lock, since another
    // caller may store its own before a change handler could read them.
    HRESULT StorePositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags);

    // Called without the lock, after the new value was stored.
    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    REFERENCE_TIME m_rtDuration;
    REFERENCE_TIME m_rtStart;
    REFERENCE_TIME m_rtStop;
    double m_dRateSeeking;
    DWORD m_dwSeekingCaps;
    CCritSec* m_pLock;
};

// IMediaPosition's IDispatch part, served from the platform's type library of the media-graph
// interfaces when it is registered.
class CMediaPosition : public IMediaPosition, public CUnknown {
public:
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT itinfo, LCID lcid, ITypeInfo** pptinfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgdispid) override;
    STDMETHODIMP Invoke(DISPID dispidMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pdispparams,
                        VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr) override;

protected:
    CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk);
    ~CMediaPosition() override;

private:
    HRESULT LoadTypeInfo();
    ITypeInfo* m_pTypeInfo;
};

// IMediaPosition with times in seconds: keeps duration, start, stop and rate, and calls the
// change handlers without the lock, as CSourceSeeking does.
class CSourcePosition : public CMediaPosition {
public:
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override = 0;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

protected:
    CSourcePosition(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock);

    virtual HRESULT ChangeStart() = 0;
    virtual HRESULT ChangeStop() = 0;
    virtual HRESULT ChangeRate() = 0;

    // 100 ns units, as the seconds of the interface times 10,000,000.
    REFERENCE_TIME m_Duration;
    REFERENCE_TIME m_Start;
    REFERENCE_TIME m_Stop;
    double m_Rate;
    CCritSec* m_pLock;
};

// Seconds to 100 ns units and back; NaN and values beyond the range saturate.
REFERENCE_TIME SecondsToReferenceTime(REFTIME seconds);
inline REFTIME ReferenceTimeToSeconds(REFERENCE_TIME t) { return static_cast<REFTIME>(t) / 10000000.0; }

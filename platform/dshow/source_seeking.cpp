/*
 * Implements the seeking bases: CSourceSeeking answers IMediaSeeking in TIME_FORMAT_MEDIA_TIME
 * only, CMediaPosition serves IMediaPosition's IDispatch from the registered type library, and
 * CSourcePosition answers IMediaPosition in seconds. Each setter stores its value inside a scope
 * that holds the owner's lock, then calls the derived ChangeStart, ChangeStop or ChangeRate after
 * that scope ends. Getters read the values under the same lock. Relative and incremental positions
 * add with saturation, and seconds convert to 100 ns units with clamping, so neither path
 * overflows LONGLONG.
 */
#include "platform/dshow/source_seeking.h"

#include <cmath>
#include <limits>

#include <uuids.h>
#include <vfwmsgs.h>

namespace {

// OLE Automation's true.
constexpr LONG AUTOMATION_TRUE = -1;

// Overflow is only possible when a and b have the same sign, so b's sign picks the bound. Example:
// max − 5 plus 10 gives max, and min + 1 plus −3 gives min.
LONGLONG SaturatingSum(LONGLONG a, LONGLONG b)
{
    LONGLONG r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<LONGLONG>::max() : std::numeric_limits<LONGLONG>::min();
    return r;
}

// A null format stands for the current one, which each caller passes as TIME_FORMAT_MEDIA_TIME.
// Null therefore counts as media time.
bool IsMediaTime(const GUID* pFormat, const GUID& current)
{
    return (pFormat ? *pFormat : current) == TIME_FORMAT_MEDIA_TIME;
}

} // namespace

REFERENCE_TIME SecondsToReferenceTime(REFTIME seconds)
{
    const double units = seconds * 10000000.0;
    if (std::isnan(units))
        return 0;
    if (units >= 9.2233720368547758e18)
        return std::numeric_limits<REFERENCE_TIME>::max();
    if (units <= -9.2233720368547758e18)
        return std::numeric_limits<REFERENCE_TIME>::min();
    return static_cast<REFERENCE_TIME>(units);
}

// ---------------------------------------------------------------------------------------------
// CSourceSeeking

CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock)
    : CUnknown(pName, pUnk, phr), m_rtDuration(0), m_rtStart(0), m_rtStop(std::numeric_limits<LONGLONG>::max()),
      m_dRateSeeking(1.0),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pLock)
{
}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    // Only media time is accepted, so the format never changes and the other format methods can
    // answer without state.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat)
{
    if (!pFormat)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration)
{
    if (!pDuration)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop)
{
    if (!pStop)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG*)
{
    // Where playback is depends on the renderer, which answers this itself.
    return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    // Example with the constructor's caps: asking for CanSeekAbsolute | CanGetCurrentPos leaves
    // CanSeekAbsolute, which gives S_FALSE. Asking for CanGetCurrentPos alone leaves 0, which
    // gives E_FAIL. Asking for 0 gives S_OK.
    const DWORD asked = *pCapabilities;
    *pCapabilities &= m_dwSeekingCaps;
    if (*pCapabilities == asked)
        return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                               const GUID* pSourceFormat)
{
    if (!pTarget)
        return E_POINTER;
    // The only conversion supported is from media time to media time, which copies the value.
    if (IsMediaTime(pTargetFormat, TIME_FORMAT_MEDIA_TIME) && IsMediaTime(pSourceFormat, TIME_FORMAT_MEDIA_TIME)) {
        *pTarget = Source;
        return S_OK;
    }
    return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags)
{
    {
        // The lock lives only in this block, so the change handlers below run without it.
        CAutoLock lock(m_pLock);
        const HRESULT hr = StorePositions(pCurrent, CurrentFlags, pStop, StopFlags);
        if (FAILED(hr))
            return hr;
    }
    HRESULT hr = S_OK;
    // The stop is handled before the start. ChangeStart still runs after a failed ChangeStop, but
    // the stop's failure is the result returned.
    if (StopFlags & AM_SEEKING_PositioningBitsMask)
        hr = ChangeStop();
    if (CurrentFlags & AM_SEEKING_PositioningBitsMask) {
        const HRESULT hrStart = ChangeStart();
        if (SUCCEEDED(hr))
            hr = hrStart;
    }
    return hr;
}

HRESULT CSourceSeeking::StorePositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags)
{
    // Masking separates the positioning mode from other flags such as AM_SEEKING_ReturnTime. Zero
    // means that end is left unchanged.
    const DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    if ((startBits && !pCurrent) || (stopBits && !pStop))
        return E_POINTER;
    // The start cannot be given relative to itself incrementally.
    if (startBits == AM_SEEKING_IncrementalPositioning)
        return E_INVALIDARG;
    if (startBits == AM_SEEKING_AbsolutePositioning)
        m_rtStart = *pCurrent;
    else if (startBits == AM_SEEKING_RelativePositioning)
        m_rtStart = SaturatingSum(m_rtStart, *pCurrent);
    // The start is stored first, so an incremental stop counts from the new start. An absolute
    // start of 50,000,000 with an incremental stop of 10,000,000 gives a stop of 60,000,000.
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        m_rtStop = *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        m_rtStop = SaturatingSum(m_rtStart, *pStop);
    else if (stopBits == AM_SEEKING_RelativePositioning)
        m_rtStop = SaturatingSum(m_rtStop, *pStop);
    // Written back even when no positioning bit was set, as long as the pointer is given.
    if (pCurrent && (CurrentFlags & AM_SEEKING_ReturnTime))
        *pCurrent = m_rtStart;
    if (pStop && (StopFlags & AM_SEEKING_ReturnTime))
        *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    CAutoLock lock(m_pLock);
    if (pCurrent)
        *pCurrent = m_rtStart;
    if (pStop)
        *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    CAutoLock lock(m_pLock);
    // The whole range from 0 to the duration is reported as available.
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate)
{
    {
        CAutoLock lock(m_pLock);
        // The rate is stored as given, and ChangeRate runs once the lock is released.
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate)
{
    if (!pdRate)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pllPreroll)
{
    if (!pllPreroll)
        return E_POINTER;
    *pllPreroll = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CMediaPosition

CMediaPosition::CMediaPosition(LPCTSTR pName, LPUNKNOWN pUnk) : CUnknown(pName, pUnk), m_pTypeInfo(nullptr) {}

CMediaPosition::~CMediaPosition()
{
    if (m_pTypeInfo)
        m_pTypeInfo->Release();
}

STDMETHODIMP CMediaPosition::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // An IDispatch query returns the IMediaPosition pointer, since IMediaPosition derives from
    // IDispatch.
    if (riid == IID_IMediaPosition || riid == IID_IDispatch)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMediaPosition::LoadTypeInfo()
{
    // Once loaded, the type info is kept until destruction and reused without locking.
    if (m_pTypeInfo)
        return S_OK;
    ITypeLib* pLib = nullptr;
    // Loads version 1.0 of the registered library, which fails if it is not registered.
    HRESULT hr = LoadRegTypeLib(LIBID_QuartzTypeLib, 1, 0, LOCALE_SYSTEM_DEFAULT, &pLib);
    if (FAILED(hr))
        return hr;
    ITypeInfo* pInfo = nullptr;
    hr = pLib->GetTypeInfoOfGuid(IID_IMediaPosition, &pInfo);
    pLib->Release();
    if (FAILED(hr))
        return hr;
    // Another thread may have loaded it meanwhile; keep one.
    if (InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&m_pTypeInfo), pInfo, nullptr))
        pInfo->Release();
    return S_OK;
}

STDMETHODIMP CMediaPosition::GetTypeInfoCount(UINT* pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 1;
    return S_OK;
}

STDMETHODIMP CMediaPosition::GetTypeInfo(UINT itinfo, LCID, ITypeInfo** pptinfo)
{
    if (!pptinfo)
        return E_POINTER;
    *pptinfo = nullptr;
    // GetTypeInfoCount reports one type info, so only index 0 exists.
    if (itinfo != 0)
        return DISP_E_BADINDEX;
    const HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    // The caller receives its own reference; the cached one stays with the object.
    m_pTypeInfo->AddRef();
    *pptinfo = m_pTypeInfo;
    return S_OK;
}

STDMETHODIMP CMediaPosition::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgdispid)
{
    // Under IDispatch rules riid must be IID_NULL.
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    return m_pTypeInfo->GetIDsOfNames(rgszNames, cNames, rgdispid);
}

STDMETHODIMP CMediaPosition::Invoke(DISPID dispidMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pdispparams,
                                    VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    const HRESULT hr = LoadTypeInfo();
    if (FAILED(hr))
        return hr;
    // The type info calls IMediaPosition's methods on this object, so a late-bound caller reaches
    // the same getters and setters.
    return m_pTypeInfo->Invoke(static_cast<IMediaPosition*>(this), dispidMember, wFlags, pdispparams, pvarResult,
                               pexcepinfo, puArgErr);
}

// ---------------------------------------------------------------------------------------------
// CSourcePosition

CSourcePosition::CSourcePosition(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT*, CCritSec* pLock)
    : CMediaPosition(pName, pUnk), m_Duration(0), m_Start(0), m_Stop(std::numeric_limits<LONGLONG>::max()),
      m_Rate(1.0), m_pLock(pLock)
{
}

STDMETHODIMP CSourcePosition::get_Duration(REFTIME* plength)
{
    if (!plength)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *plength = ReferenceTimeToSeconds(m_Duration);
    return S_OK;
}

STDMETHODIMP CSourcePosition::put_CurrentPosition(REFTIME llTime)
{
    {
        CAutoLock lock(m_pLock);
        // For example, 2.5 seconds are stored as 25,000,000 units, and NaN is stored as 0.
        m_Start = SecondsToReferenceTime(llTime);
    }
    return ChangeStart();
}

STDMETHODIMP CSourcePosition::get_StopTime(REFTIME* pllTime)
{
    if (!pllTime)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pllTime = ReferenceTimeToSeconds(m_Stop);
    return S_OK;
}

STDMETHODIMP CSourcePosition::put_StopTime(REFTIME llTime)
{
    {
        CAutoLock lock(m_pLock);
        // As for the start: the value is converted, stored under the lock, and ChangeStop runs
        // after the lock is released.
        m_Stop = SecondsToReferenceTime(llTime);
    }
    return ChangeStop();
}

STDMETHODIMP CSourcePosition::get_PrerollTime(REFTIME*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSourcePosition::put_PrerollTime(REFTIME)
{
    return E_NOTIMPL;
}

STDMETHODIMP CSourcePosition::put_Rate(double dRate)
{
    {
        CAutoLock lock(m_pLock);
        m_Rate = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourcePosition::get_Rate(double* pdRate)
{
    if (!pdRate)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pdRate = m_Rate;
    return S_OK;
}

STDMETHODIMP CSourcePosition::CanSeekForward(LONG* pCanSeekForward)
{
    if (!pCanSeekForward)
        return E_POINTER;
    *pCanSeekForward = AUTOMATION_TRUE;
    return S_OK;
}

STDMETHODIMP CSourcePosition::CanSeekBackward(LONG* pCanSeekBackward)
{
    if (!pCanSeekBackward)
        return E_POINTER;
    *pCanSeekBackward = AUTOMATION_TRUE;
    return S_OK;
}

// Pins: the connection protocol every pin shares, media-type enumeration, and the push-model
// input and output pins. A pin is part of its filter: its reference count is the filter's.
#pragma once

#include <strmif.h>

#include "platform/dshow/base_filter.h"
#include "platform/dshow/media_type.h"

// The common pin. It holds one reference on its connected peer, keeps the agreed media type, and
// records the latest segment times and rate.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // Connection steps a derived pin refines.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Stores the agreed type in m_mt; called after CheckMediaType returns S_OK and before the peer
    // is asked.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // Base rule: the peer must have the opposite direction. Called first on both sides of a
    // connection.
    virtual HRESULT CheckConnect(IPin* pPin);
    // Undoes derived connection state. Called on every failed connection attempt and on
    // disconnect, even when nothing was connected.
    virtual HRESULT BreakConnect();
    // Last step of a connection, after both sides agreed on the type. A failure here unwinds the
    // whole connection.
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    // The type at position iPosition; VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    // Enumerators compare against this to detect that the type list changed.
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
    // Any enumerator opened before this call returns VFW_E_ENUM_OUT_OF_SYNC until it is Reset.
    void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

    // Filter state changes.
    virtual HRESULT Active() { return S_OK; }
    // Hooks called when the filter changes state; each derived pin decides what stopping or
    // running means for it.
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    // The pin has no state of its own; it uses the filter's.
    BOOL IsStopped() const { return m_pFilter->IsStopped(); }
    LPCWSTR Name() const { return m_pName; }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
    REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
    double CurrentRate() const { return m_dRate; }

protected:
    // Disconnect without the stopped-state check or the lock; the caller must hold m_pLock.
    HRESULT DisconnectInternal();
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    void ReleaseConnected();

    WCHAR* m_pName;
    // Holds a reference while connected; null otherwise.
    IPin* m_Connected;
    PIN_DIRECTION m_dir;
    // Passed in and never deleted by the pin; it guards connection state.
    CCritSec* m_pLock;
    CBaseFilter* m_pFilter;
    // Stored without a reference by SetSink.
    IQualityControl* m_pQSink;
    volatile LONG m_TypeVersion;
    // Valid only while connected; set by SetMediaType.
    CMediaType m_mt;
    // Start, stop and rate from the last accepted NewSegment.
    REFERENCE_TIME m_tStart;
    REFERENCE_TIME m_tStop;
    double m_dRate;
};

// A playback rate a segment may carry: finite and not zero.
bool IsUsableRate(double rate);

// Walks a pin's types by position through GetMediaType and holds a reference on the pin.
class CEnumMediaTypes : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, const CEnumMediaTypes* pEnum);
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    BOOL AreWeOutOfSync() { return m_pPin->GetMediaTypeVersion() != m_Version; }

    volatile LONG m_cRef;
    // Index of the next type to return; it only moves forward until Reset.
    int m_Position;
    // The pin's type version when this enumerator was created or last Reset.
    LONG m_Version;
    CBasePin* m_pPin;
};

// Push-model receiving pin. The upstream pin hands it an allocator and samples; flushing and
// run-time error flags gate what Receive accepts.
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;
    // S_OK when a sample may pass, S_FALSE while flushing, VFW_E_WRONG_STATE when stopped,
    // VFW_E_RUNTIME_ERROR after a run-time error.
    virtual HRESULT CheckStreaming();
    BOOL IsFlushing() const { return m_bFlushing; }
    BOOL IsReadOnly() const { return m_bReadOnly; }

protected:
    // Allocator in use for this connection, with one reference held, either made here by
    // GetAllocator or handed in by NotifyAllocator.
    IMemAllocator* m_pAllocator;
    BOOL m_bReadOnly;
    BOOL m_bFlushing;
    // Cleared by EndFlush and Inactive.
    BOOL m_bRunTimeError;
};

// Push-model sending pin. It needs an IMemInputPin peer and settles an allocator during
// CompleteConnect.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Tries the downstream pin's allocator first, then one from InitAllocator; each candidate must
    // pass DecideBufferSize and NotifyAllocator.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    // Must set the buffer properties on the allocator, starting from the downstream request passed
    // in.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // An output pin is never sent these.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    IMemInputPin* InputPin() const { return m_pInputPin; }

protected:
    // Committed by Active and decommitted by Inactive; null until a connection completes.
    IMemAllocator* m_pAllocator;
    // Queried from the peer in CheckConnect; holds a reference until BreakConnect.
    IMemInputPin* m_pInputPin;
};

// An output pin whose downstream connection can change while the graph runs: the graph's
// configuration and the filter's stop event are handed in, and IPinFlowControl blocks the
// pin's deliveries.
class CDynamicOutputPin : public CBaseOutputPin, public IPinFlowControl {
public:
    CDynamicOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CDynamicOutputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPinFlowControl
    STDMETHODIMP Block(DWORD dwBlockFlags, HANDLE hEvent) override;

    // Both held without references; the filter outlives its pins' use of them.
    void SetConfigInfo(IGraphConfig* pGraphConfig, HANDLE hStopEvent);
    // Waits while the pin is blocked; VFW_E_STATE_CHANGED when the stop event ends the wait.
    HRESULT StartUsingOutputPin();
    void StopUsingOutputPin();
    BOOL IsBlocked();

protected:
    // Stored as given by SetConfigInfo; this class does not use it.
    IGraphConfig* m_pGraphConfig;
    HANDLE m_hStopEvent;

private:
    // Guards the block flag, in-use count and idle handle; separate from the filter lock so
    // blocking never waits on it.
    CCritSec m_BlockLock;
    CAMEvent m_UnblockedEvent;
    // Caller's event waiting to be signalled when m_cInUse reaches zero; null when none.
    HANDLE m_hNotifyIdle;
    // Number of deliveries between StartUsingOutputPin and StopUsingOutputPin.
    LONG m_cInUse;
    BOOL m_bBlocked;
};

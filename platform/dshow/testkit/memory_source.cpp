/*
 * Implements the in-memory test source. The filter owns one output pin, and that pin serves
 * IAsyncReader reads from the configured byte vector. Every read, whether through SyncRead,
 * SyncReadAligned or Request, ends in CMemorySource::ReadAt. ReadAt counts the read under
 * m_csData, can fail on a chosen read number, clips at the available length and then runs the
 * test's hook outside the lock. Request reads at once and queues the sample for WaitForNext, while
 * the pin's flush only counts and sets a flag. The setters and counters share m_csData with the
 * pin, so a hook or a test thread may change lengths between reads.
 */
#include "platform/dshow/testkit/memory_source.h"

#include <cstring>
#include <deque>

namespace {
const GUID CLSID_TestMemorySource = {0x6f1d3c52, 0x1b7a, 0x4e0c, {0x9d, 0x21, 0x47, 0x38, 0x5a, 0x62, 0x90, 0x13}};
}

// Output pin whose only data path is IAsyncReader. Requests complete synchronously, and their
// samples wait in m_done with their user values in m_users, both kept in the same order under
// m_csQueue.
class CMemorySourcePin : public CBasePin, public IAsyncReader {
public:
    CMemorySourcePin(CMemorySource* pFilter, CCritSec* pLock, HRESULT* phr)
        : CBasePin(TEXT("Memory source pin"), pFilter, pLock, phr, L"Output", PINDIR_OUTPUT), m_pSource(pFilter),
          m_bFlushing(FALSE)
    {
    }
    // Drops the reference Request took on each sample that nobody collected with WaitForNext.
    ~CMemorySourcePin() override
    {
        for (IMediaSample* p : m_done)
            p->Release();
    }

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAsyncReader)
            return GetInterface(static_cast<IAsyncReader*>(this), ppv);
        return CBasePin::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        // Only the stream major type is accepted; the subtype is not checked.
        return pmt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
    {
        // Offers exactly one type, at position 0: the stream major type with the configured
        // subtype.
        if (iPosition < 0)
            return E_INVALIDARG;
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Stream);
        pmt->SetSubtype(&m_pSource->m_config.subtype);
        return S_OK;
    }
    // A reader needs no IMemInputPin of the pin it connects to.
    HRESULT CheckConnect(IPin* pPin) override { return CBasePin::CheckConnect(pPin); }

    // IAsyncReader
    STDMETHODIMP RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                  IMemAllocator** ppActual) override
    {
        if (!pProps || !ppActual)
            return E_POINTER;
        *ppActual = nullptr;
        ALLOCATOR_PROPERTIES request = *pProps;
        // The reader's alignment is a floor: a request of 1 with alignment 512 asks for 512, while
        // a larger request is kept as it is.
        if (request.cbAlign < m_pSource->m_config.alignment)
            request.cbAlign = m_pSource->m_config.alignment;
        ALLOCATOR_PROPERTIES actual = {};
        // The downstream allocator is used when it accepts the properties and the config doesn't
        // insist otherwise. If it refuses, the reader falls back to an allocator of its own.
        if (pPreferred && !m_pSource->m_config.insistOwnAllocator) {
            const HRESULT hr = pPreferred->SetProperties(&request, &actual);
            if (SUCCEEDED(hr)) {
                // The caller receives its own reference.
                pPreferred->AddRef();
                *ppActual = pPreferred;
                return S_OK;
            }
        }
        IMemAllocator* pOwn = nullptr;
        HRESULT hr = MakeAllocator(&pOwn);
        if (FAILED(hr))
            return hr;
        hr = pOwn->SetProperties(&request, &actual);
        // On failure the allocator's only reference is released, which frees it.
        if (FAILED(hr)) {
            pOwn->Release();
            return hr;
        }
        *ppActual = pOwn;
        return S_OK;
    }

    STDMETHODIMP Request(IMediaSample* pSample, DWORD_PTR dwUser) override
    {
        // The read happens now, on the caller's thread; a failed read leaves nothing queued for
        // WaitForNext.
        const HRESULT hr = SyncReadAligned(pSample);
        if (FAILED(hr))
            return hr;
        CAutoLock lock(&m_csQueue);
        // This reference passes to whoever takes the sample from WaitForNext, or else to the
        // destructor.
        pSample->AddRef();
        m_done.push_back(pSample);
        m_users.push_back(dwUser);
        return S_OK;
    }

    STDMETHODIMP WaitForNext(DWORD, IMediaSample** ppSample, DWORD_PTR* pdwUser) override
    {
        if (!ppSample || !pdwUser)
            return E_POINTER;
        CAutoLock lock(&m_csQueue);
        *ppSample = nullptr;
        *pdwUser = 0;
        // Never blocks and does not use the timeout argument. With nothing queued it answers at
        // once: VFW_E_WRONG_STATE while flushing, VFW_E_TIMEOUT otherwise.
        if (m_done.empty())
            return m_bFlushing ? VFW_E_WRONG_STATE : VFW_E_TIMEOUT;
        *ppSample = m_done.front();
        *pdwUser = m_users.front();
        m_done.pop_front();
        m_users.pop_front();
        return S_OK;
    }

    STDMETHODIMP SyncReadAligned(IMediaSample* pSample) override
    {
        if (!pSample)
            return E_POINTER;
        REFERENCE_TIME tStart = 0;
        REFERENCE_TIME tStop = 0;
        HRESULT hr = pSample->GetTime(&tStart, &tStop);
        if (FAILED(hr))
            return hr;
        // Sample times carry byte offsets scaled by 10,000,000, the IAsyncReader convention. A
        // start of 40960000000 is byte 4096, and a stop 10240000000 later asks for 1024 bytes,
        // clipped to the buffer size.
        const LONGLONG position = tStart / 10000000;
        LONGLONG length = (tStop - tStart) / 10000000;
        if (length > pSample->GetSize())
            length = pSample->GetSize();
        BYTE* pBuffer = nullptr;
        pSample->GetPointer(&pBuffer);
        {
            CAutoLock lock(&m_pSource->m_csData);
            // Every aligned read's offset is logged for ReadOffsets, including reads that then
            // fail.
            m_pSource->m_offsets.push_back(position);
        }
        LONG got = 0;
        hr = m_pSource->ReadAt(position, static_cast<LONG>(length), pBuffer, &got);
        // Whatever ReadAt copied becomes the sample's data length; with S_FALSE that is fewer
        // bytes than asked.
        pSample->SetActualDataLength(got);
        return hr;
    }

    STDMETHODIMP SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override
    {
        LONG got = 0;
        // Unlike the aligned path, this records no offset and discards the count of bytes read.
        return m_pSource->ReadAt(llPosition, lLength, pBuffer, &got);
    }

    STDMETHODIMP Length(LONGLONG* pTotal, LONGLONG* pAvailable) override
    {
        if (!pTotal || !pAvailable)
            return E_POINTER;
        // Reported as configured, so the available length may sit below the total or be changed by
        // a hook between calls.
        CAutoLock lock(&m_pSource->m_csData);
        *pTotal = m_pSource->m_config.totalLength;
        *pAvailable = m_pSource->m_config.availableLength;
        return S_OK;
    }

    // IAsyncReader's flush; IPin's of the same name is never sent to an output pin.
    STDMETHODIMP BeginFlush() override
    {
        {
            CAutoLock lock(&m_pSource->m_csData);
            // The count is taken under the filter's data lock and the flag under the queue lock,
            // one after the other and never nested.
            m_pSource->m_flushes++;
        }
        CAutoLock lock(&m_csQueue);
        // Only changes what WaitForNext answers on an empty queue; samples already queued stay
        // queued.
        m_bFlushing = TRUE;
        return S_OK;
    }
    STDMETHODIMP EndFlush() override
    {
        CAutoLock lock(&m_csQueue);
        m_bFlushing = FALSE;
        return S_OK;
    }

private:
    // A plain memory allocator for the reader's own use.
    static HRESULT MakeAllocator(IMemAllocator** pp)
    {
        HRESULT hr = S_OK;
        CMemAllocator* p = new CMemAllocator(TEXT("Reader allocator"), nullptr, &hr);
        // The temporary reference keeps the allocator alive across the query. Releasing it leaves
        // the query's reference as the only one, or frees the object if the query failed.
        p->NonDelegatingAddRef();
        hr = p->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(pp));
        p->NonDelegatingRelease();
        return hr;
    }

    CMemorySource* m_pSource;
    CCritSec m_csQueue;
    // Completed samples and their user values, popped together so they stay paired.
    std::deque<IMediaSample*> m_done;
    std::deque<DWORD_PTR> m_users;
    BOOL m_bFlushing;
};

CMemorySource::CMemorySource(const MemorySourceConfig& config)
    : CBaseFilter(TEXT("Memory source"), nullptr, &m_csFilter, CLSID_TestMemorySource), m_config(config), m_reads(0),
      m_pPin(nullptr)
{
    // Negative lengths mean the whole data vector: 100 bytes with totalLength -1 reports 100.
    const LONGLONG size = static_cast<LONGLONG>(m_config.data.size());
    if (m_config.totalLength < 0)
        m_config.totalLength = size;
    if (m_config.availableLength < 0)
        m_config.availableLength = size;
    HRESULT hr = S_OK;
    // The pin shares m_csFilter with the filter; the filter owns it and deletes it in the
    // destructor.
    m_pPin = new CMemorySourcePin(this, &m_csFilter, &hr);
}

CMemorySource::~CMemorySource()
{
    delete m_pPin;
}

CBasePin* CMemorySource::GetPin(int n)
{
    // Index 0 is the only pin.
    return n == 0 ? m_pPin : nullptr;
}

IPin* CMemorySource::OutputPin()
{
    return m_pPin;
}

void CMemorySource::SetAvailableLength(LONGLONG available)
{
    CAutoLock lock(&m_csData);
    // Takes effect at the next ReadAt or Length, so a hook may call this to let the source grow
    // while it is being read.
    m_config.availableLength = available;
}

void CMemorySource::SetTotalLength(LONGLONG total)
{
    CAutoLock lock(&m_csData);
    m_config.totalLength = total;
}

void CMemorySource::SetReadHook(std::function<void(int)> hook)
{
    CAutoLock lock(&m_csData);
    // ReadAt copies the hook before calling it, so replacing it here does not affect a call
    // already under way.
    m_hook = std::move(hook);
}

int CMemorySource::ReadCount()
{
    CAutoLock lock(&m_csData);
    return m_reads;
}

int CMemorySource::FlushCount()
{
    CAutoLock lock(&m_csData);
    return m_flushes;
}

std::vector<LONGLONG> CMemorySource::ReadOffsets()
{
    CAutoLock lock(&m_csData);
    // Returns a copy, so the caller can inspect it while reads go on.
    return m_offsets;
}

HRESULT CMemorySource::ReadAt(LONGLONG position, LONG length, BYTE* pBuffer, LONG* pRead)
{
    *pRead = 0;
    std::function<void(int)> hook;
    int count = 0;
    HRESULT hr = S_OK;
    {
        CAutoLock lock(&m_csData);
        // Every call counts, failed and invalid ones included. For example, failAtRead 3 fails the
        // third call whatever its range.
        count = ++m_reads;
        hook = m_hook;
        if (m_config.failAtRead == count) {
            hr = m_config.failResult;
        } else if (position < 0 || length < 0) {
            hr = E_INVALIDARG;
        } else {
            // Readable bytes end at the smaller of the available length and the data size.
            const LONGLONG end = m_config.availableLength < static_cast<LONGLONG>(m_config.data.size())
                                     ? m_config.availableLength
                                     : static_cast<LONGLONG>(m_config.data.size());
            const LONGLONG left = end > position ? end - position : 0;
            const LONG n = left < length ? static_cast<LONG>(left) : length;
            if (n > 0)
                memcpy(pBuffer, m_config.data.data() + position, static_cast<size_t>(n));
            *pRead = n;
            // Example: 100 bytes, available 60, position 50, length 20 gives end 60 and left 10,
            // so 10 bytes are copied and the result is S_FALSE. A position at or past the end
            // copies nothing and reports S_FALSE unless length is 0.
            hr = n == length ? S_OK : S_FALSE;
        }
    }
    // The hook runs outside the lock with this read's number, so lengths it sets apply from the
    // next read on.
    if (hook)
        hook(count);
    return hr;
}

#include "mpegsplit/filter/pass_through_allocator.h"

#include <new>

namespace {

// A sample over ring memory. The ring samples owning its bytes are taken when it is made and
// kept with it, so its release never has to find them again by address.
class CPassThroughSample : public CMediaSample {
public:
    CPassThroughSample(CBaseAllocator* pAllocator, BYTE* pData, LONG length, HRESULT* phr)
        : CMediaSample(TEXT("Pass-through sample"), pAllocator, phr, pData, length)
    {
    }
    ~CPassThroughSample() override
    {
        for (IMediaSample* pOwner : m_owners)
            pOwner->Release();
    }
    std::vector<IMediaSample*> m_owners;
    std::vector<BYTE> m_owned;
};

} // namespace

CPassThroughAllocator::CPassThroughAllocator(CRingAllocator* pRing, HRESULT* phr)
    : CBaseAllocator(TEXT("Pass-through allocator"), nullptr, phr, TRUE, FALSE), m_pRing(pRing)
{
}

CPassThroughAllocator::~CPassThroughAllocator() = default;

IMediaSample* CPassThroughAllocator::WrapRingBuffer(BYTE* pData, LONG length)
{
    if (!m_pRing || !pData || length <= 0)
        return nullptr;
    const LONG first = m_pRing->BufferIndex(pData);
    const LONG last = m_pRing->BufferIndex(pData + length - 1);
    if (first < 0 || last < first)
        return nullptr;
    HRESULT hr = S_OK;
    CPassThroughSample* pSample = new (std::nothrow) CPassThroughSample(this, pData, length, &hr);
    if (!pSample)
        return nullptr;
    try {
        pSample->m_owners.reserve(static_cast<size_t>(last - first + 1));
    } catch (const std::bad_alloc&) {
        delete pSample;
        return nullptr;
    }
    for (LONG i = first; i <= last; i++) {
        IMediaSample* pOwner = m_pRing->SampleAtIndex(i);
        pOwner->AddRef();
        pSample->m_owners.push_back(pOwner);
    }
    pSample->AddRef();
    // Each sample keeps the allocator alive, as samples of a committed allocator do.
    AddRef();
    return pSample;
}

BOOL CPassThroughAllocator::IsRingMemory(const BYTE* pData, LONG length) const
{
    if (!m_pRing || !pData || length <= 0)
        return FALSE;
    const LONG first = m_pRing->BufferIndex(pData);
    const LONG last = m_pRing->BufferIndex(pData + length - 1);
    return first >= 0 && last >= first;
}

IMediaSample* CPassThroughAllocator::OwningSample(std::vector<BYTE>&& bytes)
{
    std::vector<BYTE> owned(std::move(bytes));
    if (owned.empty() || owned.size() > static_cast<size_t>(0x7FFFFFFF))
        return nullptr;
    HRESULT hr = S_OK;
    CPassThroughSample* pSample = new (std::nothrow)
        CPassThroughSample(this, owned.data(), static_cast<LONG>(owned.size()), &hr);
    if (!pSample)
        return nullptr;
    // Moving a vector keeps its storage, so the sample's pointer stays valid.
    pSample->m_owned = std::move(owned);
    pSample->AddRef();
    AddRef();
    return pSample;
}

STDMETHODIMP CPassThroughAllocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    if (!pBuffer)
        return E_POINTER;
    delete static_cast<CPassThroughSample*>(static_cast<CMediaSample*>(pBuffer));
    Release();
    return S_OK;
}

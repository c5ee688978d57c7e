/*
 * Counts an output pin's lifetime apart from the filter's. Downstream references and the filter's
 * own hold both add to the pin's count, but only downstream references also add to the filter's,
 * and the pin deletes itself when its own count reaches zero.
 */
#include "mpegsplit/filter/filter_faces.h"

CSplitterOutputPinBase::CSplitterOutputPinBase(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                                               int program, BYTE streamId)
    : CDynamicOutputPin(TEXT("Splitter output pin"), pFilter, pLock, phr, pName), m_cOwnRef(0), m_program(program),
      m_streamId(streamId)
{
}

CSplitterOutputPinBase::~CSplitterOutputPinBase() = default;

STDMETHODIMP_(ULONG) CSplitterOutputPinBase::NonDelegatingAddRef()
{
    InterlockedIncrement(&m_cOwnRef);
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CSplitterOutputPinBase::NonDelegatingRelease()
{
    // The pin may go first; the filter pointer is kept for its own release.
    CBaseFilter* pFilter = m_pFilter;
    ReleaseOwn();
    return pFilter->Release();
}

void CSplitterOutputPinBase::Hold()
{
    InterlockedIncrement(&m_cOwnRef);
}

void CSplitterOutputPinBase::Unhold()
{
    ReleaseOwn();
}

void CSplitterOutputPinBase::ReleaseOwn()
{
    if (InterlockedDecrement(&m_cOwnRef) == 0)
        delete this;
}

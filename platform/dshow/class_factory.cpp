/*
 * Implements the DLL's COM entry points over the g_Templates table. DllGetClassObject finds a
 * template by CLSID and hands out a new CClassFactory holding one reference. That factory's
 * CreateInstance calls the template's creation function and then queries the new object's inner
 * IUnknown. Factories and created objects both derive from CBaseObject, so together with the
 * LockServer count they decide DllCanUnloadNow. DllEntryPoint records the module handle and OS
 * version at process attach and runs the templates' init routines on attach and detach.
 */
#include "platform/dshow/class_factory.h"

#include <new>

HINSTANCE g_hInst = nullptr;
OSVERSIONINFO g_osInfo = {};

namespace {

// Server locks taken through IClassFactory::LockServer.
volatile LONG g_cServerLocks = 0;

// A class factory for one template. It counts as a live object, so a DLL with a factory out
// cannot unload.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate)
        : CBaseObject(TEXT("Class factory")), m_cRef(0), m_pTemplate(pTemplate) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown and IClassFactory resolve to the same pointer, since the factory exposes only
        // the one interface.
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG ref = InterlockedDecrement(&m_cRef);
        if (ref == 0)
            delete this;
        return static_cast<ULONG>(ref);
    }

    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An aggregating owner may only ask for the inner IUnknown.
        if (pUnkOuter && riid != IID_IUnknown)
            return E_NOINTERFACE;
        HRESULT hr = S_OK;
        // The creation function reports errors through hr. An object returned with a failing hr is
        // deleted, and a null object with a successful hr is reported as out of memory.
        CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
        if (!pObj)
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete pObj;
            return hr;
        }
        // Hold the object across the query so a failed query destroys it.
        pObj->NonDelegatingAddRef();
        hr = pObj->NonDelegatingQueryInterface(riid, ppv);
        // Trace: the new object starts at 0, and the AddRef takes it to 1. A successful query
        // takes it to 2, and this Release leaves 1 for the caller. A failed query goes back to 0,
        // and the object is deleted.
        pObj->NonDelegatingRelease();
        return hr;
    }

    STDMETHODIMP LockServer(BOOL fLock) override
    {
        if (fLock)
            InterlockedIncrement(&g_cServerLocks);
        else
            InterlockedDecrement(&g_cServerLocks);
        return S_OK;
    }

private:
    volatile LONG m_cRef;
    const CFactoryTemplate* m_pTemplate;
};

// Calls each template's optional init routine in table order, with TRUE at process attach and
// FALSE at detach.
void InitClasses(BOOL bLoading)
{
    for (int i = 0; i < g_cTemplates; i++) {
        const CFactoryTemplate& t = g_Templates[i];
        if (t.m_lpfnInit)
            t.m_lpfnInit(bLoading, t.m_ClsID);
    }
}

} // namespace

BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID)
{
    switch (ulReason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(hInstance);
        g_hInst = hInstance;
        // GetVersionEx needs the size field filled in before the call.
        g_osInfo.dwOSVersionInfoSize = sizeof(g_osInfo);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        GetVersionEx(&g_osInfo);
#pragma GCC diagnostic pop
        InitClasses(TRUE);
        break;
    case DLL_PROCESS_DETACH:
        InitClasses(FALSE);
        break;
    default:
        break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv)
{
    if (!pv)
        return E_POINTER;
    *pv = nullptr;
    if (riid != IID_IClassFactory && riid != IID_IUnknown)
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; i++) {
        if (!g_Templates[i].IsClassID(rClsID))
            continue;
        // Each request makes a fresh factory. Its count starts at 0, so the AddRef below gives the
        // caller the only reference.
        CClassFactory* pFactory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (!pFactory)
            return E_OUTOFMEMORY;
        pFactory->AddRef();
        *pv = static_cast<IClassFactory*>(pFactory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // Live factories count as objects, so any outstanding factory or server lock keeps the DLL
    // loaded.
    return (CBaseObject::ObjectsActive() == 0 && g_cServerLocks == 0) ? S_OK : S_FALSE;
}

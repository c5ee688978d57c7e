// The class table of a filter DLL and the COM entry points built on it. The DLL defines
// g_Templates and g_cTemplates; DllGetClassObject hands out a class factory per entry.
#pragma once

#include "platform/dshow/com_object.h"
#include "platform/dshow/filter_setup.h"

typedef CUnknown* (CALLBACK* LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
typedef void (CALLBACK* LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module instance recorded at process attach.
extern HINSTANCE g_hInst;
extern OSVERSIONINFO g_osInfo;

// Records the module, reads the system version and runs the templates' initialisation routines
// on process attach and detach; thread notifications are turned off.
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI DllCanUnloadNow();

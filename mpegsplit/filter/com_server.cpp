// The DLL's entry routine, its class table and its registration.
#include <cstdio>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/splitter_page.h"

// The property page has no setup entry, so only the splitter filter carries filter registration
// data.
CFactoryTemplate g_Templates[] = {
    {g_wszMpegSplitterName, &CLSID_MpegSplitter, CMpegSplitterFilter::CreateInstance, nullptr, &g_MpegSplitterSetup},
    {g_wszSplitterPageName, &CLSID_SplitterPropertyPage, CSplitterPropertyPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace {

// The extra key below HKEY_CLASSES_ROOT that marks this splitter's registration.
bool ExtraKeyPath(char* path, size_t size)
{
    char clsid[40];
    if (!FormatGuidText(CLSID_MpegSplitter, clsid, sizeof(clsid)))
        return false;
    const int n = snprintf(path, size, "MpegSplit.%s", clsid);
    // A negative result, or one that reached the buffer size, means the text was cut short, and
    // the path is then not used.
    return n > 0 && static_cast<size_t>(n) < size;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pReserved)
{
    // Thread attach and detach are answered TRUE without reaching the base entry point.
    if (dwReason == DLL_PROCESS_ATTACH || dwReason == DLL_PROCESS_DETACH)
        return DllEntryPoint(hInstance, dwReason, pReserved);
    return TRUE;
}

STDAPI DllRegisterServer()
{
    if (FAILED(AMovieDllRegisterServer2(TRUE)))
        return E_FAIL;
    char path[80];
    HKEY key = nullptr;
    // The extra key is best effort: if formatting or creating it fails, S_OK is still returned
    // once the filter is registered.
    if (ExtraKeyPath(path, sizeof(path)) && RegCreateKeyA(HKEY_CLASSES_ROOT, path, &key) == ERROR_SUCCESS)
        RegCloseKey(key);
    return S_OK;
}

STDAPI DllUnregisterServer()
{
    const HRESULT hr = AMovieDllRegisterServer2(FALSE);
    // A failed base unregistration returns before the extra key is touched; a failed key deletion
    // does not change the result.
    if (FAILED(hr))
        return hr;
    char path[80];
    if (ExtraKeyPath(path, sizeof(path)))
        RegDeleteKeyA(HKEY_CLASSES_ROOT, path);
    return hr;
}

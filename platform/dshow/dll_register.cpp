// Registration of a filter DLL's classes from its g_Templates table.
#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <cstdio>

#include "platform/dshow/class_factory.h"
#include "platform/dshow/filter_setup.h"

namespace {

// "CLSID\{...}" below HKEY_CLASSES_ROOT.
bool ClassKeyPath(REFCLSID clsid, WCHAR* path, size_t size)
{
    WCHAR text[40];
    // StringFromGUID2 writes the 38-character braced form plus a terminator, 39 WCHARs, into the
    // 40-WCHAR buffer. It returns 0 only when the buffer is too small.
    if (StringFromGUID2(clsid, text, 40) == 0)
        return false;
    const int n = _snwprintf(path, size, L"CLSID\\%ls", text);
    // _snwprintf reports truncation by a negative count and leaves out the terminator when the
    // text exactly fills the buffer, so a count equal to size is rejected too. With the
    // 6-character prefix, the path needs 45 WCHARs, within the 64 that callers pass.
    return n > 0 && static_cast<size_t>(n) < size;
}

LONG SetStringValue(HKEY key, const WCHAR* name, const WCHAR* value)
{
    // REG_SZ data is sized in bytes and includes the terminator: "Both" is 5 WCHARs, 10 bytes.
    const DWORD bytes = static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
}

HRESULT RegisterServer(const CFactoryTemplate& t, const WCHAR* modulePath)
{
    WCHAR path[64];
    if (!ClassKeyPath(*t.m_ClsID, path, 64))
        return E_FAIL;
    HKEY classKey = nullptr;
    LONG err = RegCreateKeyExW(HKEY_CLASSES_ROOT, path, 0, nullptr, 0, KEY_WRITE, nullptr, &classKey, nullptr);
    if (err != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(err);
    // A null name is stored as an empty default value. Each later step runs only when all earlier
    // ones succeeded, and err carries the first failure to the return.
    err = SetStringValue(classKey, nullptr, t.m_Name ? t.m_Name : L"");
    HKEY serverKey = nullptr;
    if (err == ERROR_SUCCESS)
        err = RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey, nullptr);
    if (err == ERROR_SUCCESS) {
        err = SetStringValue(serverKey, nullptr, modulePath);
        if (err == ERROR_SUCCESS)
            err = SetStringValue(serverKey, L"ThreadingModel", L"Both");
        RegCloseKey(serverKey);
    }
    RegCloseKey(classKey);
    // HRESULT_FROM_WIN32 maps ERROR_SUCCESS to S_OK.
    return HRESULT_FROM_WIN32(err);
}

HRESULT UnregisterServer(const CFactoryTemplate& t)
{
    WCHAR path[64];
    if (!ClassKeyPath(*t.m_ClsID, path, 64))
        return E_FAIL;
    // RegDeleteTreeW removes the class key together with its InprocServer32 subkey. A key that is
    // already gone counts as removed.
    const LONG err = RegDeleteTreeW(HKEY_CLASSES_ROOT, path);
    return (err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND) ? S_OK : HRESULT_FROM_WIN32(err);
}

HRESULT RegisterFilters(BOOL bRegister)
{
    // S_FALSE, meaning COM was already initialised on this thread, still succeeds and is balanced
    // by the CoUninitialize below. A failure such as a different apartment mode skips the
    // uninitialise, but the mapper is still tried.
    const HRESULT hrInit = CoInitialize(nullptr);
    IFilterMapper2* pMapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&pMapper));
    // Templates without setup data are skipped. The first failure, including a failed
    // CoCreateInstance, stops the loop and is returned.
    for (int i = 0; SUCCEEDED(hr) && i < g_cTemplates; i++) {
        if (g_Templates[i].m_pAMovieSetup_Filter)
            hr = RegisterFilterWithMapper(pMapper, *g_Templates[i].m_pAMovieSetup_Filter, bRegister);
    }
    if (pMapper)
        pMapper->Release();
    if (SUCCEEDED(hrInit))
        CoUninitialize();
    return hr;
}

HRESULT RegisterServers(BOOL bRegister)
{
    WCHAR modulePath[MAX_PATH];
    const DWORD n = GetModuleFileNameW(g_hInst, modulePath, MAX_PATH);
    // GetModuleFileNameW returns MAX_PATH when it truncated the path, so a full buffer is treated
    // as failure.
    if (n == 0 || n >= MAX_PATH)
        return E_FAIL;
    HRESULT result = S_OK;
    for (int i = 0; i < g_cTemplates; i++) {
        const HRESULT hr = bRegister ? RegisterServer(g_Templates[i], modulePath) : UnregisterServer(g_Templates[i]);
        // Every template is processed even after a failure, and only the first failure is
        // returned.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

} // namespace

// The COM classes must exist before the filter mapper can describe them, so registration runs
// servers then filters and removal runs the other way round.
STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    if (bRegister) {
        const HRESULT hr = RegisterServers(TRUE);
        // A failing server step returns before any filter is touched.
        return FAILED(hr) ? hr : RegisterFilters(TRUE);
    }
    const HRESULT hr = RegisterFilters(FALSE);
    return FAILED(hr) ? hr : RegisterServers(FALSE);
}


/*
 * Adds filters to or removes them from the legacy filter category through the system filter
 * mapper, and formats GUIDs as narrow text.
 */
#include "platform/dshow/filter_setup.h"

#include <windows.h>
#include <strmif.h>
#include <uuids.h>

HRESULT RegisterFilterWithMapper(IFilterMapper2* pMapper, const AMOVIESETUP_FILTER& f, BOOL bRegister)
{
    if (!bRegister) {
        const HRESULT hr = pMapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *f.clsID);
        // Removing a filter that is not registered leaves the system as asked.
        return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
    }
    REGFILTER2 rf2 = {};
    // Version 1 of REGFILTER2 reads rgPins as REGFILTERPINS, which is what AMOVIESETUP_PIN is, so
    // the setup pins pass through unconverted.
    rf2.dwVersion = 1;
    rf2.dwMerit = f.dwMerit;
    rf2.cPins = f.nPins;
    rf2.rgPins = f.lpPin;
    IMoniker* pMoniker = nullptr;
    const HRESULT hr = pMapper->RegisterFilter(*f.clsID, f.strName, &pMoniker, &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
    // The moniker of the new registration is not needed here.
    if (pMoniker)
        pMoniker->Release();
    return hr;
}


HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* pSetup, BOOL bRegister)
{
    if (!pSetup)
        return E_POINTER;
    IFilterMapper2* pMapper = nullptr;
    // Each call creates and releases its own mapper instance.
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&pMapper));
    if (FAILED(hr))
        return hr;
    hr = RegisterFilterWithMapper(pMapper, *pSetup, bRegister);
    pMapper->Release();
    return hr;
}

bool FormatGuidText(REFGUID guid, char* text, size_t size)
{
    WCHAR wide[40];
    // For any GUID, StringFromGUID2 returns 39, a count that includes the terminator, so the copy
    // below also brings over the terminating zero.
    if (!text || size < 39 || StringFromGUID2(guid, wide, 40) != 39)
        return false;
    // The braced form is plain ASCII, so each wide character narrows to one byte.
    for (int i = 0; i < 39; i++)
        text[i] = static_cast<char>(wide[i]);
    return true;
}

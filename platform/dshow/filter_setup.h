// Registration records of a filter DLL and the routine that registers its COM classes and
// filters. The pin and media-type records have the layout of the filter mapper's own
// REGFILTERPINS and REGPINTYPES, so a filter record can be handed to IFilterMapper2 as it is.
#pragma once

#include <windows.h>
#include <strmif.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

typedef AMOVIESETUP_MEDIATYPE* PAMOVIESETUP_MEDIATYPE;
typedef AMOVIESETUP_PIN* PAMOVIESETUP_PIN;
typedef AMOVIESETUP_FILTER* PAMOVIESETUP_FILTER;
typedef const AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

// Registers (TRUE) or removes (FALSE) every class of g_Templates as an in-process server and
// every template with setup data as a filter of the legacy filter category.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// The braced text form of a CLSID in a narrow buffer of at least 39 bytes.
bool FormatGuidText(REFGUID guid, char* text, size_t size);

// Registers (TRUE) or removes (FALSE) one filter with a filter mapper, in the legacy filter
// category; removing a filter that is not registered succeeds.
HRESULT RegisterFilterWithMapper(IFilterMapper2* pMapper, const AMOVIESETUP_FILTER& f, BOOL bRegister);

// Registers (TRUE) or removes (FALSE) one filter with the filter mapper, in the legacy filter
// category. COM must be initialised on the calling thread.
HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* pSetup, BOOL bRegister);

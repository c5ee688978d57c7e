/*
 * Implements IPropertyPage over a dialog resource, turning the frame's calls into the derived
 * page's hooks. SetPageSite holds at most one site reference. SetObjects records whether OnConnect
 * accepted the object, and Apply calls OnApplyChanges only when there is a site, an accepted
 * object and a dirty flag. Activate creates the modeless dialog with the page as its parameter;
 * DialogProc stores that pointer at WM_INITDIALOG and forwards messages to OnReceiveMessage.
 * DestroyDialog clears the pointer before destroying the window. GetPageInfo builds a separate
 * copy of the dialog only to measure its size.
 */
#include "platform/dshow/property_page.h"

#include <cstring>

#include "platform/dshow/class_factory.h"

namespace {

// A dialog made only to be measured answers nothing.
INT_PTR CALLBACK SilentDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// The title string resource in task memory, as PROPPAGEINFO hands it to the frame.
LPOLESTR LoadTitle(int titleId)
{
    const WCHAR* text = nullptr;
    // With a zero buffer size LoadStringW points into the resource instead of copying.
    const int length = LoadStringW(g_hInst, static_cast<UINT>(titleId), reinterpret_cast<LPWSTR>(&text), 0);
    // A missing resource (length 0) or a null pointer gives an empty title rather than a failure.
    // The resource text need not be null-terminated, so exactly length characters are copied and
    // the terminator is added by hand.
    const size_t n = (length > 0 && text) ? static_cast<size_t>(length) : 0;
    // The frame frees this with CoTaskMemFree. The +1 makes room for the terminator: a 5-character
    // title takes 12 bytes.
    LPOLESTR title = static_cast<LPOLESTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!title)
        return nullptr;
    if (n)
        memcpy(title, text, n * sizeof(WCHAR));
    title[n] = L'\0';
    return title;
}

} // namespace

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int dialogId, int titleId)
    : CUnknown(pName, pUnk), m_pPageSite(nullptr), m_hwnd(nullptr), m_Dlg(nullptr), m_bDirty(FALSE),
      m_bObjectSet(FALSE), m_dialogId(dialogId), m_titleId(titleId)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // The dialog goes first, so its procedure cannot call into a page that is being destroyed.
    DestroyDialog();
    if (m_pPageSite)
        m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite)
{
    if (pPageSite) {
        // A second site is refused until the first one is cleared with a null call. This keeps the
        // single reference balanced.
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
        return S_OK;
    }
    if (m_pPageSite) {
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hwndParent, LPCRECT pRect, BOOL)
{
    if (!pRect)
        return E_POINTER;
    // Only one dialog exists at a time, so Deactivate must come between two activations.
    if (m_Dlg)
        return E_UNEXPECTED;
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_dialogId), hwndParent, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
    if (!hwnd)
        return E_OUTOFMEMORY;
    // m_Dlg is set before OnActivate, so the hook can use the window and DestroyDialog can remove
    // it if the hook fails.
    m_Dlg = hwnd;
    const HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        DestroyDialog();
        return hr;
    }
    // Move's result is ignored. Show's result is what Activate returns.
    Move(pRect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (!m_Dlg)
        return E_UNEXPECTED;
    OnDeactivate();
    DestroyDialog();
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo)
{
    if (!pPageInfo)
        return E_POINTER;
    // The page's size in pixels is the dialog's, so the dialog is made once to measure it.
    HWND hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_dialogId), GetDesktopWindow(), SilentDialogProc, 0);
    if (!hwnd)
        return E_OUTOFMEMORY;
    RECT rc = {};
    GetWindowRect(hwnd, &rc);
    // Only the size is needed. The measuring window is destroyed before the title loads, so a
    // failed load leaves no window behind.
    DestroyWindow(hwnd);
    LPOLESTR title = LoadTitle(m_titleId);
    if (!title)
        return E_OUTOFMEMORY;
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    pPageInfo->size.cx = rc.right - rc.left;
    pPageInfo->size.cy = rc.bottom - rc.top;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk)
{
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    if (cObjects != 1)
        return E_UNEXPECTED;
    if (!ppUnk || !*ppUnk)
        return E_POINTER;
    // A page whose object was refused has nothing to apply to.
    const HRESULT hr = OnConnect(*ppUnk);
    // m_bObjectSet is what Apply checks; a refused object leaves the page unable to apply.
    m_bObjectSet = SUCCEEDED(hr);
    return hr;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow)
{
    if (!m_Dlg)
        return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_Dlg, static_cast<int>(nCmdShow));
    InvalidateRect(m_Dlg, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect)
{
    if (!pRect)
        return E_POINTER;
    if (!m_Dlg)
        return E_UNEXPECTED;
    MoveWindow(m_Dlg, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr))
        m_bDirty = FALSE;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(MSG*)
{
    return E_NOTIMPL;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG)
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    // Before WM_INITDIALOG, and after DestroyDialog clears it, DWLP_USER holds 0, so pPage is
    // null.
    CBasePropertyPage* pPage = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    // Messages before WM_INITDIALOG (the font) have no page to go to.
    return pPage ? pPage->OnReceiveMessage(hwnd, msg, wParam, lParam) : FALSE;
}

void CBasePropertyPage::DestroyDialog()
{
    if (!m_Dlg)
        return;
    // A dialog that is going away tells the page nothing more.
    SetWindowLongPtrW(m_Dlg, DWLP_USER, 0);
    DestroyWindow(m_Dlg);
    m_Dlg = nullptr;
    // m_hwnd is set by the derived page and is cleared along with m_Dlg, so neither one names a
    // destroyed window.
    m_hwnd = nullptr;
}

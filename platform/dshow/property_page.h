// A property page on a dialog resource: IPropertyPage on a CUnknown. The derived page supplies
// the dialog's messages, what it does when given its object, and how it applies its changes.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "platform/dshow/com_object.h"

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    // The dialog template and the title string are resources of the module (g_hInst).
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int dialogId, int titleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
    STDMETHODIMP Activate(HWND hwndParent, LPCRECT pRect, BOOL fModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override;

    // Given the one object the page edits, and when it is taken away again.
    virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    // After the dialog is made, and before it is destroyed.
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    // Called by Apply while the page is dirty; success makes the page clean.
    virtual HRESULT OnApplyChanges() { return S_OK; }
    // The dialog's messages from WM_INITDIALOG on; the result is the dialog procedure's.
    virtual INT_PTR OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

protected:
    IPropertyPageSite* m_pPageSite;
    // The page window: the derived page records it when the dialog receives WM_INITDIALOG.
    HWND m_hwnd;
    // The dialog window, from activation until deactivation.
    HWND m_Dlg;
    BOOL m_bDirty;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void DestroyDialog();

    BOOL m_bObjectSet;
    int m_dialogId;
    int m_titleId;
};

// The splitter's property page: the engine's seeking mode, three of the filter's settings and
// the DLL's file version.
#pragma once

#include "mpegsplit/filter/interfaces.h"
#include "platform/dshow/property_page.h"

extern const WCHAR g_wszSplitterPageName[];

class CSplitterPropertyPage : public CBasePropertyPage {
public:
    static CUnknown* CALLBACK CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
    explicit CSplitterPropertyPage(LPUNKNOWN pUnk);
    ~CSplitterPropertyPage() override;

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    HRESULT OnApplyChanges() override;
    HRESULT OnDeactivate() override;

private:
    // What the page edits, as last read from the filter or applied, or as the controls show it.
    struct PageValues {
        int mode;
        int option;
        int subpictures;
        int filterSeeking;
        bool operator==(const PageValues& other) const;
    };

    // Sets the controls from the kept values.
    void InitControls();
    PageValues ReadControls() const;
    // The page is dirty while the controls differ from the kept values; the site hears of
    // every command.
    void UpdateDirty();
    void OnCommand(WPARAM wParam);
    // Stores the chosen time-stamp or byte-rate mode as the default of new connections.
    void OnModeButton();
    // Tells the user why the page cannot work on its object; hands the error back.
    HRESULT Refuse(HRESULT hr, const char* text);
    void ShowMessage(const char* text);
    void ReleaseInterfaces();

    BOOL IsChecked(int id) const;
    void SetCheck(int id, BOOL checked);
    void EnableControl(int id, BOOL enabled);

    ISplitterSeekMode* m_pSeekMode;
    ISplitterSettings* m_pSettings;
    PageValues m_kept;
    // What the controls showed when the dialog went away: a frame may apply after that.
    PageValues m_closed;
};

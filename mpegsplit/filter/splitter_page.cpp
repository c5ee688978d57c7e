/*
 * Shows and changes the splitter's seeking mode, subpicture output, connection option and
 * filter-seeking setting. OnConnect reads the filter's values into m_kept, and InitControls sets
 * the dialog from them each time the page is shown. After every command the controls are compared
 * with m_kept to mark the page dirty. OnApplyChanges writes the controls back through the two
 * interfaces and keeps the result. m_closed holds the values for ReadControls to return while the
 * page has no window.
 */
#include "mpegsplit/filter/splitter_page.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "mpegsplit/filter/resource_ids.h"
#include "platform/dshow/class_factory.h"

const WCHAR g_wszSplitterPageName[] = L"MPEG Stream Splitter Property Page";

namespace {

const char PAGE_CAPTION[] = "MPEG Stream Splitter";

// The two entries of the option list, for options 0 and 1.
const char* const OPTION_ENTRIES[] = {"Measure by time stamps", "Use the byte rate"};

// A version resource with 16-bit strings: its fixed part follows the header and the padded key
// "VS_VERSION_INFO".
const size_t FIXED_FILE_INFO_OFFSET = 40;

// The DLL's file version as "1.0, build 0.1", or "" when the version resource is missing.
void FileVersionText(char* text, size_t size)
{
    text[0] = '\0';
    HRSRC hRes = FindResourceA(g_hInst, "#1", MAKEINTRESOURCEA(16));
    HGLOBAL hData = hRes ? LoadResource(g_hInst, hRes) : nullptr;
    const BYTE* p = hData ? static_cast<const BYTE*>(LockResource(hData)) : nullptr;
    // A missing resource, missing data or a block too short for the fixed part leaves the empty
    // text set above. A fixed part without the signature is rejected the same way.
    if (!p || SizeofResource(g_hInst, hRes) < FIXED_FILE_INFO_OFFSET + sizeof(VS_FIXEDFILEINFO))
        return;
    VS_FIXEDFILEINFO info;
    memcpy(&info, p + FIXED_FILE_INFO_OFFSET, sizeof(info));
    if (info.dwSignature != VS_FFI_SIGNATURE)
        return;
    snprintf(text, size, "%u.%u, build %u.%u", HIWORD(info.dwFileVersionMS), LOWORD(info.dwFileVersionMS),
             HIWORD(info.dwFileVersionLS), LOWORD(info.dwFileVersionLS));
}

} // namespace

bool CSplitterPropertyPage::PageValues::operator==(const PageValues& other) const
{
    // Compares exactly the four values the page edits; UpdateDirty uses it against m_kept.
    return mode == other.mode && option == other.option && subpictures == other.subpictures &&
           filterSeeking == other.filterSeeking;
}

CUnknown* CALLBACK CSplitterPropertyPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    // A failed allocation returns null and sets E_OUTOFMEMORY in phr when phr is given, instead of
    // throwing.
    CSplitterPropertyPage* pPage = new (std::nothrow) CSplitterPropertyPage(pUnk);
    if (!pPage && phr)
        *phr = E_OUTOFMEMORY;
    return pPage;
}

CSplitterPropertyPage::CSplitterPropertyPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(TEXT("Splitter property page"), pUnk, IDD_SPLITTER_PAGE, IDS_PAGE_TITLE),
      m_pSeekMode(nullptr), m_pSettings(nullptr), m_kept{0, 0, 0, 0}, m_closed{0, 0, 0, 0}
{
}

CSplitterPropertyPage::~CSplitterPropertyPage()
{
    ReleaseInterfaces();
}

void CSplitterPropertyPage::ReleaseInterfaces()
{
    if (m_pSeekMode) {
        m_pSeekMode->Release();
        m_pSeekMode = nullptr;
    }
    if (m_pSettings) {
        m_pSettings->Release();
        m_pSettings = nullptr;
    }
}

HRESULT CSplitterPropertyPage::OnConnect(IUnknown* pUnknown)
{
    // Interfaces from an earlier connection are dropped first, so repeated connections hold one
    // reference of each. A failure after the first query leaves what was already obtained held
    // until OnDisconnect or the destructor.
    ReleaseInterfaces();
    HRESULT hr = pUnknown->QueryInterface(IID_ISplitterSeekMode, reinterpret_cast<void**>(&m_pSeekMode));
    if (FAILED(hr))
        return Refuse(hr, "The filter does not offer its seeking modes.");
    hr = pUnknown->QueryInterface(IID_ISplitterSettings, reinterpret_cast<void**>(&m_pSettings));
    if (FAILED(hr))
        return Refuse(hr, "The filter does not offer its settings.");
    hr = m_pSeekMode->GetSeekMode(&m_kept.mode);
    if (FAILED(hr))
        return Refuse(hr, "The seeking mode could not be read.");
    BOOL subpictures = FALSE;
    hr = m_pSettings->GetSubpictureOutput(&subpictures);
    if (FAILED(hr))
        return Refuse(hr, "The subpicture setting could not be read.");
    m_kept.subpictures = subpictures;
    DWORD option = 0;
    hr = m_pSettings->GetOption(&option);
    if (FAILED(hr))
        return Refuse(hr, "The connection option could not be read.");
    m_kept.option = static_cast<int>(option);
    BOOL filterSeeking = FALSE;
    hr = m_pSettings->GetFilterSeeking(&filterSeeking);
    if (FAILED(hr))
        return Refuse(hr, "The filter seeking setting could not be read.");
    m_kept.filterSeeking = filterSeeking;
    // ReadControls returns these connection values when it has no window, until a deactivation
    // saves newer ones.
    m_closed = m_kept;
    return S_OK;
}

HRESULT CSplitterPropertyPage::OnDeactivate()
{
    // The controls are read while the window still exists, so the values survive once m_hwnd is
    // null.
    m_closed = ReadControls();
    return S_OK;
}

HRESULT CSplitterPropertyPage::OnDisconnect()
{
    ReleaseInterfaces();
    return S_OK;
}

HRESULT CSplitterPropertyPage::Refuse(HRESULT hr, const char* text)
{
    // The user sees the text, and the caller gets the failing HRESULT unchanged.
    ShowMessage(text);
    return hr;
}

void CSplitterPropertyPage::ShowMessage(const char* text)
{
    MessageBoxA(m_Dlg, text, PAGE_CAPTION, MB_OK);
}

INT_PTR CSplitterPropertyPage::OnReceiveMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_INITDIALOG:
        m_hwnd = hwnd;
        // Once per dialog: the page is shown and hidden many times.
        for (const char* entry : OPTION_ENTRIES)
            SendDlgItemMessageA(m_hwnd, IDC_OPTION, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        return 1;
    case WM_SHOWWINDOW:
        InitControls();
        return 1;
    case WM_COMMAND:
        OnCommand(wParam);
        return 1;
    case BM_SETCHECK:
        m_bDirty = TRUE;
        return 0;
    default:
        return 0;
    }
}

void CSplitterPropertyPage::OnCommand(WPARAM wParam)
{
    // The store button is matched on its whole command word (id plus BN_CLICKED). Every other
    // control is matched on its id alone, whatever notification it sends.
    if (wParam == MAKEWPARAM(IDC_STORE_DEFAULT_MODE, BN_CLICKED)) {
        OnModeButton();
    } else {
        switch (LOWORD(wParam)) {
        case IDC_MODE_INDEX_SOURCE:
            // Only the two modes below can be stored as the default.
            EnableControl(IDC_STORE_DEFAULT_MODE, !IsChecked(IDC_MODE_INDEX_SOURCE));
            break;
        case IDC_MODE_TIME_STAMPS:
        case IDC_MODE_BYTE_RATE:
            // Choosing either mode unchecks the outside index, which ReadControls would otherwise
            // let win. It also makes the store button usable again.
            SetCheck(IDC_MODE_INDEX_SOURCE, FALSE);
            EnableControl(IDC_STORE_DEFAULT_MODE, TRUE);
            break;
        default:
            break;
        }
    }
    UpdateDirty();
}

void CSplitterPropertyPage::InitControls()
{
    const int mode = m_kept.mode;
    // With SEEK_MODE_NONE the mode buttons keep their current state. The time-stamp and index
    // buttons are enabled only when the filter answers S_OK for that mode, while the byte-rate
    // button is always enabled.
    if (m_pSeekMode && mode != SEEK_MODE_NONE) {
        EnableControl(IDC_MODE_TIME_STAMPS, m_pSeekMode->IsSeekModeSupported(SEEK_MODE_TIME_STAMPS) == S_OK);
        EnableControl(IDC_MODE_BYTE_RATE, TRUE);
        EnableControl(IDC_MODE_INDEX_SOURCE, m_pSeekMode->IsSeekModeSupported(SEEK_MODE_INDEX_SOURCE) == S_OK);
        // Each button is set, not only the kept one: a page shown again after a change that was
        // not applied must not show two modes chosen.
        SetCheck(IDC_MODE_TIME_STAMPS, mode == SEEK_MODE_TIME_STAMPS || mode == SEEK_MODE_TIME_STAMPS_FIXED);
        SetCheck(IDC_MODE_BYTE_RATE, mode == SEEK_MODE_BYTE_RATE);
        SetCheck(IDC_MODE_INDEX_SOURCE, mode == SEEK_MODE_INDEX_SOURCE);
    }
    if (m_pSettings) {
        SetCheck(IDC_SUBPICTURES, m_kept.subpictures != 0);
        SetCheck(IDC_FILTER_SEEKING, m_kept.filterSeeking != 0);
        // Any non-zero option selects the second entry; for example, option 5 shows as entry 1.
        SendDlgItemMessageA(m_hwnd, IDC_OPTION, CB_SETCURSEL, m_kept.option != 0 ? 1 : 0, 0);
    }
    char version[64];
    FileVersionText(version, sizeof(version));
    SetDlgItemTextA(m_hwnd, IDC_VERSION, version);
}

CSplitterPropertyPage::PageValues CSplitterPropertyPage::ReadControls() const
{
    // With no window there are no controls to read, so the values saved at deactivation or
    // connection are returned.
    if (!m_hwnd)
        return m_closed;
    PageValues v;
    // A later button overrides an earlier one; the outside index overrides both modes.
    v.mode = SEEK_MODE_BYTE_RATE;
    if (IsChecked(IDC_MODE_TIME_STAMPS))
        v.mode = SEEK_MODE_TIME_STAMPS;
    if (IsChecked(IDC_MODE_BYTE_RATE))
        v.mode = SEEK_MODE_BYTE_RATE;
    if (IsChecked(IDC_MODE_INDEX_SOURCE))
        v.mode = SEEK_MODE_INDEX_SOURCE;
    v.subpictures = IsChecked(IDC_SUBPICTURES) ? 1 : 0;
    v.filterSeeking = IsChecked(IDC_FILTER_SEEKING) ? 1 : 0;
    // When nothing is selected, CB_GETCURSEL returns CB_ERR (-1), which is not 0 and so gives
    // option 1.
    v.option = SendDlgItemMessageA(m_hwnd, IDC_OPTION, CB_GETCURSEL, 0, 0) == 0 ? 0 : 1;
    return v;
}

void CSplitterPropertyPage::UpdateDirty()
{
    // The site is told of a status change on every call, whether the page became clean or dirty.
    m_bDirty = !(ReadControls() == m_kept);
    if (m_pPageSite)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void CSplitterPropertyPage::OnModeButton()
{
    if (!m_pSeekMode)
        return;
    // Only the two explicit modes can be stored as the default. With the index source checked the
    // store button is disabled, and nothing is sent.
    if (IsChecked(IDC_MODE_TIME_STAMPS))
        m_pSeekMode->SetDefaultSeekMode(SEEK_MODE_TIME_STAMPS);
    else if (IsChecked(IDC_MODE_BYTE_RATE))
        m_pSeekMode->SetDefaultSeekMode(SEEK_MODE_BYTE_RATE);
}

HRESULT CSplitterPropertyPage::OnApplyChanges()
{
    const PageValues v = ReadControls();
    // The first refusal stops the apply; the kept values stay as they were.
    HRESULT hr = S_OK;
    // A setter that succeeded before a later refusal stays in effect on the filter, while m_kept
    // keeps the old values. The next UpdateDirty therefore still finds the page dirty.
    if (m_pSeekMode && FAILED(hr = m_pSeekMode->SetSeekMode(v.mode)))
        return hr;
    if (m_pSettings) {
        // The settings are applied in order: subpictures, then the option, then filter seeking.
        // The || chain stops at the first failure, and hr keeps that failure's code.
        if (FAILED(hr = m_pSettings->SetSubpictureOutput(v.subpictures)) ||
            FAILED(hr = m_pSettings->SetOption(static_cast<DWORD>(v.option))) ||
            FAILED(hr = m_pSettings->SetFilterSeeking(v.filterSeeking)))
            return hr;
    }
    // This is reached only after every setter succeeded. The new values become the base for later
    // dirty checks and for InitControls when the page is shown again.
    m_kept = v;
    m_closed = v;
    return S_OK;
}

BOOL CSplitterPropertyPage::IsChecked(int id) const
{
    // Only BST_CHECKED counts, so an indeterminate button reads as unchecked.
    return IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED;
}

void CSplitterPropertyPage::SetCheck(int id, BOOL checked)
{
    CheckDlgButton(m_hwnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void CSplitterPropertyPage::EnableControl(int id, BOOL enabled)
{
    EnableWindow(GetDlgItem(m_hwnd, id), enabled);
}

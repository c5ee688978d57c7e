// The splitter's property page, created through COM from the registered DLL: its controls and
// version, dirtiness, applying to the engine and the registry, the default-mode button, refusals,
// and the page opened the way a graph host opens it, in a property frame.
#include <gtest/gtest.h>

#include <olectl.h>

#include <functional>
#include <string>
#include <vector>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/resource_ids.h"
#include "mpegsplit/filter/settings.h"
#include "mpegsplit/filter/tests/com_server_harness.h"
#include "platform/gui/testkit/window_shot.h"

namespace {

const char PAGE_CAPTION[] = "MPEG Stream Splitter";

// Returns the interface with one reference that the caller must release, or nullptr when
// QueryInterface fails; the failure is only recorded with EXPECT, so the test keeps running.
template <typename T> T* Query(IUnknown* p, REFIID iid)
{
    T* face = nullptr;
    EXPECT_EQ(S_OK, p->QueryInterface(iid, reinterpret_cast<void**>(&face)));
    return face;
}

// The class is created in process through COM, so it is only found while the fixture's SetUp has
// the server registered; on failure the failure is recorded and nullptr is returned.
IBaseFilter* NewFilter()
{
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_MpegSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&filter)));
    return filter;
}

// A splitter made through COM, released at the end of the scope.
class Splitter {
public:
    Splitter() : filter(NewFilter()) {}
    ~Splitter()
    {
        // NewFilter can hand back nullptr, and there is then no reference to release.
        if (filter)
            filter->Release();
    }
    // The destructor releases the single reference the object holds, so a copy would release it
    // twice.
    Splitter(const Splitter&) = delete;
    Splitter& operator=(const Splitter&) = delete;
    IBaseFilter* const filter;
};

// A splitter connected to the file source over the transport fixture; the graph goes first.
class ConnectedSplitter : public Splitter {
public:
    // Splitter is the base, so the filter exists before the graph member is built from it; being a
    // member, the graph is also destroyed before the base destructor releases the filter.
    ConnectedSplitter() : graph(TransportFixture(), filter) { EXPECT_EQ(S_OK, graph.connectResult); }
    FileGraph graph;
};

int SeekModeOf(IUnknown* filter)
{
    ISplitterSeekMode* seekMode = Query<ISplitterSeekMode>(filter, IID_ISplitterSeekMode);
    // Starts at -1 so that a GetSeekMode that writes nothing reads as -1 rather than as a real
    // mode.
    int mode = -1;
    // The result is not checked here; a failed call simply leaves -1.
    seekMode->GetSeekMode(&mode);
    seekMode->Release();
    return mode;
}

void SetSeekModeOf(IUnknown* filter, int mode)
{
    ISplitterSeekMode* seekMode = Query<ISplitterSeekMode>(filter, IID_ISplitterSeekMode);
    EXPECT_EQ(S_OK, seekMode->SetSeekMode(mode));
    seekMode->Release();
}

// The three settings the page edits, as the filter answers them.
struct FilterSettings {
    DWORD option;
    BOOL filterSeeking;
    BOOL subpictures;
};

FilterSettings SettingsOf(IUnknown* filter)
{
    ISplitterSettings* settings = Query<ISplitterSettings>(filter, IID_ISplitterSettings);
    // Each field starts at 9 so a getter that writes nothing cannot be mistaken for the 0, 1, TRUE
    // or FALSE the tests compare against.
    FilterSettings s = {9, 9, 9};
    settings->GetOption(&s.option);
    settings->GetFilterSeeking(&s.filterSeeking);
    settings->GetSubpictureOutput(&s.subpictures);
    settings->Release();
    return s;
}

// A stored setting, or 0xDEAD when it is not stored.
DWORD Stored(SettingId id)
{
    CRegistryKey key;
    // The tests delete the whole settings key in SetUp and TearDown, so the key is often absent
    // here and the value falls back to the default passed below.
    key.Open(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, KEY_READ);
    return key.QueryDword(GetSettingInfo(id).valueName, 0xDEAD);
}

void Store(SettingId id, DWORD value)
{
    // The tests call this before creating a splitter, so the new filter starts from these stored
    // values.
    EXPECT_EQ(S_OK, WriteUserSetting(id, value));
}

std::string WindowText(HWND hwnd)
{
    // Zero-filled so a failed GetWindowTextA gives an empty string; text longer than 255
    // characters is cut short.
    char text[256] = {};
    GetWindowTextA(hwnd, text, sizeof(text));
    return text;
}

// The version text the page should show, checked against what the system reads from the DLL.
std::string ExpectedVersionText(const std::wstring& dllPath)
{
    DWORD ignored = 0;
    // GetFileVersionInfoSizeW returns 0 when the DLL has no version resource, which leaves the
    // block empty and short-circuits the checks below.
    std::vector<BYTE> block(GetFileVersionInfoSizeW(dllPath.c_str(), &ignored));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT size = 0;
    // The root query "\\" yields the VS_FIXEDFILEINFO; any failed step leaves info null and the
    // test records a failure.
    EXPECT_TRUE(!block.empty() && GetFileVersionInfoW(dllPath.c_str(), 0, static_cast<DWORD>(block.size()),
                                                      block.data()) &&
                VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &size) && info);
    if (!info)
        return "?";
    // MAKELONG puts its second argument in the high word, so major 1 and minor 2 are expected to
    // read as 0x00010002; the low half packs build above patch the same way.
    EXPECT_EQ(static_cast<DWORD>(MAKELONG(MPEGSPLIT_VERSION_MINOR, MPEGSPLIT_VERSION_MAJOR)), info->dwFileVersionMS);
    EXPECT_EQ(static_cast<DWORD>(MAKELONG(MPEGSPLIT_VERSION_PATCH, MPEGSPLIT_VERSION_BUILD)), info->dwFileVersionLS);
    // For major 1, minor 2, build 30 and patch 4 this gives "1.2, build 30.4": the build comes
    // before the patch, unlike the order in the packed words.
    return std::to_string(MPEGSPLIT_VERSION_MAJOR) + "." + std::to_string(MPEGSPLIT_VERSION_MINOR) + ", build " +
           std::to_string(MPEGSPLIT_VERSION_BUILD) + "." + std::to_string(MPEGSPLIT_VERSION_PATCH);
}

// The host side of a page: counts what the page tells it.
class CountingSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Only IUnknown and IPropertyPageSite are answered; the out pointer is cleared on refusal,
        // as COM requires.
        if (riid != IID_IUnknown && riid != IID_IPropertyPageSite) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    // The site lives on the stack and is never freed by Release; refs starts at 1 for its owner,
    // so the count returning to 1 shows the page gave back every reference it took.
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        // Only a call whose flags are exactly PROPPAGESTATUS_DIRTY counts; flags combined with
        // other bits are not counted.
        dirtyChanges += flags == PROPPAGESTATUS_DIRTY ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* pLocale) override
    {
        *pLocale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override
    {
        *ppUnk = nullptr;
        // There is no page container in these tests, so the out pointer is cleared and E_NOTIMPL
        // is returned.
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the site did not handle the keystroke.
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    volatile LONG refs = 1;
    int dirtyChanges = 0;
};

// Controls of a page dialog, driven as a user drives them.
class PageControls {
public:
    // PageHost passes no dialog here and fills it in once the page is activated.
    explicit PageControls(HWND dialog = nullptr) : dialog(dialog) {}
    HWND Control(int id) const { return GetDlgItem(dialog, id); }
    // BM_CLICK goes through the button itself, so an auto button toggles its check and the dialog
    // gets BN_CLICKED; a disabled button ignores it, which is why Choose exists.
    void Click(int id) const { SendMessageW(Control(id), BM_CLICK, 0, 0); }
    bool Checked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }
    // What the user does to a button that is disabled here: check it, and the page hears.
    void Choose(int id) const
    {
        // The check state is set directly and then the BN_CLICKED notification the button would
        // send is sent by hand, so the page's command handler runs even though the button is
        // disabled.
        CheckDlgButton(dialog, id, BST_CHECKED);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Control(id)));
    }
    void ChooseOption(int entry) const
    {
        // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would
        // cause is sent explicitly.
        SendMessageW(Control(IDC_OPTION), CB_SETCURSEL, entry, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_OPTION, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Control(IDC_OPTION)));
    }
    // CB_GETCURSEL returns CB_ERR, which is -1, when nothing is selected.
    int Option() const { return static_cast<int>(SendMessageW(Control(IDC_OPTION), CB_GETCURSEL, 0, 0)); }
    int OptionEntries() const { return static_cast<int>(SendMessageW(Control(IDC_OPTION), CB_GETCOUNT, 0, 0)); }
    std::string Version() const { return WindowText(Control(IDC_VERSION)); }

    HWND dialog;
};

// A page made through COM, given its site and one object, and activated in a window of ours.
class PageHost : public PageControls {
public:
    explicit PageHost(IUnknown* object)
    {
        // A visible top-level STATIC window serves as the parent; its only child will be the
        // page's dialog.
        parent = CreateWindowExW(0, L"STATIC", L"Page host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                 nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SplitterPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         reinterpret_cast<void**>(&page)));
        EXPECT_EQ(S_OK, page->SetPageSite(&site));
        // The result is kept rather than checked, so each test decides whether refusing the object
        // is expected.
        connectResult = page->SetObjects(1, &object);
        PROPPAGEINFO info = {};
        EXPECT_EQ(S_OK, page->GetPageInfo(&info));
        // The caller owns the title string allocated by the page and frees it with CoTaskMemFree.
        CoTaskMemFree(info.pszTitle);
        // The page is placed at (8, 8) with the size it reports, the way a frame would size it.
        const RECT rc = {8, 8, 8 + info.size.cx, 8 + info.size.cy};
        EXPECT_EQ(S_OK, page->Activate(parent, &rc, TRUE));
        // GW_CHILD gives the parent's first child, which is the page dialog because the parent has
        // no other children.
        dialog = GetWindow(parent, GW_CHILD);
    }
    ~PageHost()
    {
        // Teardown reverses setup: Deactivate destroys the dialog, SetObjects(0) drops the filter,
        // SetPageSite(nullptr) drops the site, and only then is the page released.
        page->Deactivate();
        page->SetObjects(0, nullptr);
        page->SetPageSite(nullptr);
        page->Release();
        DestroyWindow(parent);
        EXPECT_EQ(1, site.refs) << "the page gave its site back";
    }
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    HWND parent = nullptr;
    IPropertyPage* page = nullptr;
    CountingSite site;
    // Left at E_FAIL until SetObjects has actually run.
    HRESULT connectResult = E_FAIL;
};

class SplitterPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page's dialogs and the message box need a single-threaded apartment on the test
        // thread.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Stored settings from earlier runs are removed so each test starts from the filter's
        // built-in values.
        RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
        server = new Server;
        // Registration must succeed before any CoCreateInstance in the test body can find the
        // classes.
        ASSERT_EQ(S_OK, server->registerServer());
    }
    void TearDown() override
    {
        server->unregisterServer();
        // CoFreeUnusedLibraries lets COM unload the DLL; canUnloadNow then reports whether any
        // page or filter is still alive. Objects on the test body's stack are already destroyed by
        // this point.
        CoFreeUnusedLibraries();
        EXPECT_EQ(S_OK, server->canUnloadNow()) << "every page and filter was released";
        delete server;
        // Removes whatever the test stored, so no settings leak into the next test.
        RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
        CoUninitialize();
    }

    Server* server = nullptr;
};

TEST_F(SplitterPage, TheBasePageKeepsThePropertyPageContract)
{
    Splitter splitter;
    IBaseFilter* filter = splitter.filter;
    IPropertyPage* page = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SplitterPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     reinterpret_cast<void**>(&page)));
    CountingSite site;
    const RECT rc = {0, 0, 300, 200};
    IUnknown* object = filter;
    IUnknown* two[2] = {filter, filter};
    IUnknown* none = nullptr;
    // Apply, SetPageSite and SetObjects are called in an order that walks through each state: no
    // site, a site and no object, then one object.
    EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no site, no object";
    EXPECT_EQ(S_OK, page->SetPageSite(&site));
    // A second site is refused while one is set; clearing it with nullptr is the only way to
    // replace it.
    EXPECT_EQ(E_UNEXPECTED, page->SetPageSite(&site)) << "a site is already set";
    EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "no object";
    // Only one object is accepted, even when both entries are the same filter; a null entry is
    // refused as a bad pointer.
    EXPECT_EQ(E_UNEXPECTED, page->SetObjects(2, two));
    EXPECT_EQ(E_POINTER, page->SetObjects(1, &none));
    EXPECT_EQ(S_OK, page->SetObjects(1, &object));
    // A page that has just received its object has no user changes, so it is clean and Apply has
    // nothing to do.
    EXPECT_EQ(S_FALSE, page->IsPageDirty());
    EXPECT_EQ(S_OK, page->Apply()) << "nothing to apply";
    EXPECT_EQ(E_NOTIMPL, page->Help(L""));
    EXPECT_EQ(E_NOTIMPL, page->TranslateAccelerator(nullptr));
    // Show, Move and Deactivate are all refused until Activate has created the dialog.
    EXPECT_EQ(E_UNEXPECTED, page->Show(SW_SHOW)) << "not active";
    EXPECT_EQ(E_UNEXPECTED, page->Move(&rc));
    EXPECT_EQ(E_UNEXPECTED, page->Deactivate());

    PROPPAGEINFO info = {};
    EXPECT_EQ(E_POINTER, page->GetPageInfo(nullptr));
    ASSERT_EQ(S_OK, page->GetPageInfo(&info));
    EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
    EXPECT_STREQ(L"MPEG Splitter", info.pszTitle);
    // These bounds only check that the page reports a usable dialog size, not an exact one.
    EXPECT_GT(info.size.cx, 200);
    EXPECT_GT(info.size.cy, 150);
    CoTaskMemFree(info.pszTitle);

    HWND parent = CreateWindowExW(0, L"STATIC", L"Page host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                  nullptr, nullptr, nullptr, nullptr);
    // Activate refuses a null rectangle before it creates any window.
    EXPECT_EQ(E_POINTER, page->Activate(parent, nullptr, TRUE));
    EXPECT_EQ(S_OK, page->Activate(parent, &rc, TRUE));
    // A second Activate is refused while the first dialog exists.
    EXPECT_EQ(E_UNEXPECTED, page->Activate(parent, &rc, TRUE)) << "already active";
    HWND dialog = GetWindow(parent, GW_CHILD);
    ASSERT_NE(nullptr, dialog);
    EXPECT_TRUE(IsWindowVisible(dialog));
    // The page accepts SW_SHOW and SW_HIDE but refuses SW_MAXIMIZE.
    EXPECT_EQ(E_INVALIDARG, page->Show(SW_MAXIMIZE));
    EXPECT_EQ(E_POINTER, page->Move(nullptr));
    const RECT moved = {20, 30, 320, 230};
    EXPECT_EQ(S_OK, page->Move(&moved));
    RECT now;
    GetWindowRect(dialog, &now);
    // GetWindowRect gives screen coordinates; mapping the RECT as two POINTs into the parent's
    // client area makes left and top comparable with the rectangle given to Move.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
    EXPECT_EQ(20, now.left);
    EXPECT_EQ(30, now.top);
    EXPECT_EQ(S_OK, page->Show(SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(S_OK, page->Deactivate());
    // Deactivate destroys the dialog window, not only hides it.
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(S_OK, page->SetObjects(0, nullptr));
    EXPECT_EQ(S_OK, page->SetPageSite(nullptr));
    DestroyWindow(parent);
    page->Release();
    // Every reference the page took on the site has been returned.
    EXPECT_EQ(1, site.refs);
}

TEST_F(SplitterPage, ShowsTheFilterValuesAndTheFileVersion)
{
    // The values are stored before the splitter exists, so the filter reads them when it is
    // created and the page then shows them.
    Store(SETTING_OPTION, 1);
    Store(SETTING_FILTER_SEEKING, 0);
    Store(SETTING_SUBPICTURES, 1);
    Splitter splitter;
    PageHost host(splitter.filter);
    ASSERT_EQ(S_OK, host.connectResult);
    EXPECT_TRUE(host.Checked(IDC_SUBPICTURES));
    EXPECT_FALSE(host.Checked(IDC_FILTER_SEEKING));
    // Option 1 selects the second entry of the list.
    EXPECT_EQ(1, host.Option());
    EXPECT_EQ(ExpectedVersionText(server->path), host.Version());
    // An unconnected filter seeks by no mode: nothing is chosen and the buttons keep the states
    // the dialog was made with.
    for (int id : {IDC_MODE_TIME_STAMPS, IDC_MODE_BYTE_RATE, IDC_MODE_INDEX_SOURCE})
        EXPECT_FALSE(host.Checked(id)) << id;
    EXPECT_TRUE(host.Enabled(IDC_MODE_TIME_STAMPS));
    EXPECT_TRUE(host.Enabled(IDC_MODE_BYTE_RATE));
    // The index-source button stays disabled because no index source is attached.
    EXPECT_FALSE(host.Enabled(IDC_MODE_INDEX_SOURCE));
    // Filling the controls from the filter does not by itself make the page dirty.
    EXPECT_EQ(S_FALSE, host.page->IsPageDirty());

    // Shown and hidden again, the page fills its controls again but adds no list entries.
    for (int round = 0; round < 3; round++) {
        host.page->Show(SW_HIDE);
        host.page->Show(SW_SHOW);
    }
    // Three refills still leave two entries, so filling does not append to the list again; the
    // selection is restored as well.
    EXPECT_EQ(2, host.OptionEntries());
    EXPECT_EQ(1, host.Option());
}

TEST_F(SplitterPage, AFilterWithoutAModeBecomesDirtyOnAnyCommandAndAppliesTheByteRate)
{
    Splitter splitter;
    PageHost host(splitter.filter);
    // The first click makes the page dirty; the second puts the box back, yet the page stays dirty
    // because of the mode.
    host.Click(IDC_SUBPICTURES);
    EXPECT_EQ(S_OK, host.page->IsPageDirty());
    host.Click(IDC_SUBPICTURES);
    EXPECT_EQ(S_OK, host.page->IsPageDirty()) << "the page reads mode 1 where the filter has 0";
    // Each of the two commands tells the site, even the one that returned the check box to its
    // first state.
    EXPECT_EQ(2, host.site.dirtyChanges);
    EXPECT_EQ(S_OK, host.page->Apply());
    EXPECT_EQ(S_FALSE, host.page->IsPageDirty());
    // The unconnected filter had no mode; the page's byte-rate choice is applied to it.
    EXPECT_EQ(SEEK_MODE_BYTE_RATE, SeekModeOf(splitter.filter));
    // Apply writes every setting, including unchanged ones: subpictures back to 0, option 0 and
    // filter seeking 1.
    EXPECT_EQ(0u, Stored(SETTING_SUBPICTURES));
    EXPECT_EQ(0u, Stored(SETTING_OPTION));
    EXPECT_EQ(1u, Stored(SETTING_FILTER_SEEKING));
}

TEST_F(SplitterPage, AModeTheEngineRefusesStopsTheApplyBeforeAnySetting)
{
    Splitter splitter;
    PageHost host(splitter.filter);
    // Time stamps are chosen on a filter that is not connected, which the engine refuses.
    host.Click(IDC_MODE_TIME_STAMPS);
    host.Click(IDC_SUBPICTURES);
    // The mode is applied first, so the refusal leaves nothing stored and the page still dirty.
    EXPECT_EQ(E_FAIL, host.page->Apply()) << "an unconnected filter cannot seek by time stamps";
    EXPECT_EQ(S_OK, host.page->IsPageDirty());
    EXPECT_EQ(SEEK_MODE_NONE, SeekModeOf(splitter.filter));
    EXPECT_EQ(0xDEADu, Stored(SETTING_SUBPICTURES));
    EXPECT_EQ(0xDEADu, Stored(SETTING_OPTION));
    // Choosing an allowed mode lets the same changes through.
    host.Click(IDC_MODE_BYTE_RATE);
    EXPECT_EQ(S_OK, host.page->Apply());
    EXPECT_EQ(1u, Stored(SETTING_SUBPICTURES));
}

TEST_F(SplitterPage, EachCommandComparesTheControlsWithTheKeptValues)
{
    ConnectedSplitter splitter;
    PageHost host(splitter.filter);
    // The connected fixture starts in the time-stamp mode, so that button is checked.
    EXPECT_TRUE(host.Checked(IDC_MODE_TIME_STAMPS)) << "a complete transport stream seeks by time stamps";
    // Each step performs one user action and gives the IsPageDirty result expected afterwards; a
    // step that undoes the previous one must bring the page back to clean.
    struct Step {
        std::function<void()> act;
        HRESULT dirty;
    } steps[] = {
        {[&] { host.Click(IDC_SUBPICTURES); }, S_OK},
        {[&] { host.Click(IDC_SUBPICTURES); }, S_FALSE},
        {[&] { host.Click(IDC_MODE_BYTE_RATE); }, S_OK},
        {[&] { host.Click(IDC_MODE_TIME_STAMPS); }, S_FALSE},
        {[&] { host.ChooseOption(1); }, S_OK},
        {[&] { host.ChooseOption(0); }, S_FALSE},
        {[&] { host.Click(IDC_FILTER_SEEKING); }, S_OK},
    };
    int told = 0;
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(step.dirty, host.page->IsPageDirty()) << "step " << told;
        // The count must grow by one on every step, including the steps that make the page clean
        // again.
        EXPECT_EQ(++told, host.site.dirtyChanges) << "the site hears of every command";
    }

    // Shown again, the page shows the kept mode alone, not beside the one chosen.
    host.Click(IDC_MODE_BYTE_RATE);
    // Hiding and showing again refills the controls from the kept values, so the unapplied
    // byte-rate choice is no longer shown.
    host.page->Show(SW_HIDE);
    host.page->Show(SW_SHOW);
    EXPECT_TRUE(host.Checked(IDC_MODE_TIME_STAMPS));
    EXPECT_FALSE(host.Checked(IDC_MODE_BYTE_RATE));
}

TEST_F(SplitterPage, ApplyingChangesTheEngineAndTheRegistryAndANewFilterReadsThemBack)
{
    {
        // The inner scope destroys the page and the connected filter before a new filter is
        // created, so that filter can only learn the values from the registry.
        ConnectedSplitter splitter;
        PageHost host(splitter.filter);
        host.Click(IDC_MODE_BYTE_RATE);
        host.Click(IDC_SUBPICTURES);
        // Filter seeking starts checked, so this click turns it off and FALSE is expected.
        host.Click(IDC_FILTER_SEEKING);
        host.ChooseOption(1);
        EXPECT_EQ(S_OK, host.page->Apply());
        EXPECT_EQ(S_FALSE, host.page->IsPageDirty());
        EXPECT_EQ(SEEK_MODE_BYTE_RATE, SeekModeOf(splitter.filter));
        const FilterSettings now = SettingsOf(splitter.filter);
        EXPECT_EQ(1u, now.option);
        EXPECT_EQ(FALSE, now.filterSeeking);
        EXPECT_EQ(TRUE, now.subpictures);
        EXPECT_EQ(1u, Stored(SETTING_OPTION));
        EXPECT_EQ(0u, Stored(SETTING_FILTER_SEEKING));
        EXPECT_EQ(1u, Stored(SETTING_SUBPICTURES));
    }
    // A fresh filter reads the three settings stored by the Apply above.
    Splitter next;
    const FilterSettings read = SettingsOf(next.filter);
    EXPECT_EQ(1u, read.option);
    EXPECT_EQ(FALSE, read.filterSeeking);
    EXPECT_EQ(TRUE, read.subpictures);
    // The stored option makes the next connection seek by the byte rate.
    FileGraph g(TransportFixture(), next.filter);
    ASSERT_EQ(S_OK, g.connectResult);
    EXPECT_EQ(SEEK_MODE_BYTE_RATE, SeekModeOf(next.filter));
}

TEST_F(SplitterPage, ChangesMadeBeforeThePageClosesAreAppliedAfterIt)
{
    ConnectedSplitter splitter;
    PageHost host(splitter.filter);
    host.Click(IDC_MODE_BYTE_RATE);
    host.Click(IDC_SUBPICTURES);
    // Deactivate closes the dialog, but the values read from its controls are kept: the page stays
    // dirty and Apply still works.
    EXPECT_EQ(S_OK, host.page->Deactivate());
    EXPECT_EQ(S_OK, host.page->IsPageDirty());
    EXPECT_EQ(S_OK, host.page->Apply());
    EXPECT_EQ(SEEK_MODE_BYTE_RATE, SeekModeOf(splitter.filter));
    EXPECT_EQ(1u, Stored(SETTING_SUBPICTURES));
    EXPECT_EQ(1u, Stored(SETTING_FILTER_SEEKING)) << "unchanged values are written as they were";
}

TEST_F(SplitterPage, TheModeButtonsAndTheDefaultModeButton)
{
    {
        ConnectedSplitter splitter;
        PageHost host(splitter.filter);
        // The default-mode button is enabled while the filter is connected and a storable mode is
        // chosen.
        ASSERT_TRUE(host.Enabled(IDC_STORE_DEFAULT_MODE));
        EXPECT_FALSE(host.Enabled(IDC_MODE_INDEX_SOURCE)) << "no index source is attached";

        // The outside index cannot be stored as the default.
        host.Choose(IDC_MODE_INDEX_SOURCE);
        EXPECT_FALSE(host.Enabled(IDC_STORE_DEFAULT_MODE));
        host.Click(IDC_MODE_BYTE_RATE);
        // Clicking byte rate unchecks the index-source button and enables the default-mode button
        // again.
        EXPECT_FALSE(host.Checked(IDC_MODE_INDEX_SOURCE));
        EXPECT_TRUE(host.Enabled(IDC_STORE_DEFAULT_MODE));

        // The button stores the chosen mode as the default and leaves the mode in use alone.
        host.Click(IDC_STORE_DEFAULT_MODE);
        // Byte rate is stored as 1 and time stamps as 2 below; the filter keeps the time-stamp
        // mode it is using.
        EXPECT_EQ(1u, Stored(SETTING_SEEK_MODE));
        EXPECT_EQ(SEEK_MODE_TIME_STAMPS, SeekModeOf(splitter.filter));
        EXPECT_EQ(S_OK, host.page->IsPageDirty()) << "byte rate is chosen, not applied";
        host.Click(IDC_MODE_TIME_STAMPS);
        host.Click(IDC_STORE_DEFAULT_MODE);
        EXPECT_EQ(2u, Stored(SETTING_SEEK_MODE));
        host.Click(IDC_MODE_BYTE_RATE);
        // Byte rate is stored last, so it is the default the next connection reads.
        host.Click(IDC_STORE_DEFAULT_MODE);
    }

    // The filter is created while byte rate is the stored default.
    Splitter next;
    {
        // A new connection starts in the stored default mode.
        FileGraph g(TransportFixture(), next.filter);
        ASSERT_EQ(S_OK, g.connectResult);
        EXPECT_EQ(SEEK_MODE_BYTE_RATE, SeekModeOf(next.filter));
    }
    // Disconnected again, no mode is chosen and the button stores nothing.
    RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
    // The graph above has already been destroyed, so this page sees a disconnected filter with no
    // mode.
    PageHost host(next.filter);
    host.Click(IDC_STORE_DEFAULT_MODE);
    EXPECT_EQ(0xDEADu, Stored(SETTING_SEEK_MODE));
}

TEST_F(SplitterPage, AFilterInTheFixedTimeStampModeShowsTimeStampsAndAppliesThem)
{
    ConnectedSplitter splitter;
    // The fixed time-stamp mode is set before the page opens, so the page starts from it.
    SetSeekModeOf(splitter.filter, SEEK_MODE_TIME_STAMPS_FIXED);
    PageHost host(splitter.filter);
    // The page has no button of its own for the fixed mode and shows it as time stamps.
    EXPECT_TRUE(host.Checked(IDC_MODE_TIME_STAMPS));
    EXPECT_FALSE(host.Checked(IDC_MODE_BYTE_RATE));
    host.Click(IDC_SUBPICTURES);
    // The box is back to its first state, but the page is dirty because its time-stamp choice
    // differs from the fixed mode.
    host.Click(IDC_SUBPICTURES);
    EXPECT_EQ(S_OK, host.page->IsPageDirty()) << "the page reads mode 2";
    EXPECT_EQ(S_OK, host.page->Apply());
    // Applying replaces the fixed mode with plain time stamps.
    EXPECT_EQ(SEEK_MODE_TIME_STAMPS, SeekModeOf(splitter.filter));
}

// Answers the first message box with the page's caption and keeps its text.
struct MessageBoxWatch {
    // Filled by KeepStaticText on the watcher thread; the test reads it only after that thread has
    // ended.
    std::string text;
    bool seen = false;
};

BOOL CALLBACK KeepStaticText(HWND child, LPARAM p)
{
    // GetClassNameA writes at most 32 characters, which is enough for "Static".
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof(cls));
    const std::string text = WindowText(child);
    // The class is compared without regard to case, and enumeration always continues, so the last
    // non-empty static text is kept; the box's empty icon static is skipped.
    if (lstrcmpiA(cls, "Static") == 0 && !text.empty())
        reinterpret_cast<MessageBoxWatch*>(p)->text = text;
    return TRUE;
}

DWORD WINAPI AnswerMessageBox(void* p)
{
    MessageBoxWatch* watch = static_cast<MessageBoxWatch*>(p);
    // The loop polls for about ten seconds in 10 ms steps and stops once a box has been answered.
    for (int i = 0; i < 1000 && !watch->seen; i++) {
        // "#32770" is the dialog window class that message boxes use; the box is found by the
        // page's caption.
        if (HWND box = FindWindowA("#32770", PAGE_CAPTION)) {
            EnumChildWindows(box, KeepStaticText, reinterpret_cast<LPARAM>(watch));
            watch->seen = true;
            // Posting rather than sending lets the watcher go on without waiting for the box's
            // modal loop; IDOK closes it and lets SetObjects return.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        Sleep(10);
    }
    return 0;
}

TEST_F(SplitterPage, AnObjectThatIsNotTheSplitterIsRefusedWithAMessage)
{
    IBaseFilter* other = nullptr;
    // The stock asynchronous file reader stands for an object that lacks the splitter's
    // interfaces.
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&other)));
    IPropertyPage* page = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SplitterPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     reinterpret_cast<void**>(&page)));
    CountingSite site;
    page->SetPageSite(&site);
    MessageBoxWatch watch;
    // The watcher starts before SetObjects because the message box blocks this thread inside that
    // call until it is answered.
    HANDLE watcher = CreateThread(nullptr, 0, AnswerMessageBox, &watch, 0, nullptr);
    IUnknown* object = other;
    EXPECT_EQ(E_NOINTERFACE, page->SetObjects(1, &object));
    // The thread is waited on before watch is read, so both of its fields are final.
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    EXPECT_TRUE(watch.seen);
    EXPECT_EQ("The filter does not offer its seeking modes.", watch.text);
    EXPECT_EQ(E_UNEXPECTED, page->Apply()) << "the page has no object to work on";
    page->SetPageSite(nullptr);
    page->Release();
    other->Release();
}

// A graph host's way to the page: the filter's pages in the system's property frame, on a
// thread of its own because the frame is modal.
struct FrameRun {
    // A manual-reset event that starts unsignaled; RunFrame sets it just before the frame blocks
    // its thread.
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD threadId = 0;
    HRESULT frameResult = E_FAIL;
};

DWORD WINAPI RunFrame(void* p)
{
    FrameRun* run = static_cast<FrameRun*>(p);
    // The frame thread needs its own single-threaded apartment for the splitter, the graph and the
    // modal frame.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The splitter lives in this block so it is destroyed before CoUninitialize ends the
        // apartment.
        ConnectedSplitter splitter;
        ISpecifyPropertyPages* specify = Query<ISpecifyPropertyPages>(splitter.filter, IID_ISpecifyPropertyPages);
        CAUUID pages = {0, nullptr};
        // GetPages allocates the CLSID array with CoTaskMemAlloc; it is freed once the frame has
        // closed.
        EXPECT_EQ(S_OK, specify->GetPages(&pages));
        specify->Release();
        IUnknown* object = splitter.filter;
        SetEvent(run->ready);
        // OleCreatePropertyFrame is modal and returns only when the frame closes; it has no owner
        // window and opens at (40, 40).
        run->frameResult = OleCreatePropertyFrame(nullptr, 40, 40, L"Splitter", 1, &object, pages.cElems,
                                                  pages.pElems, LOCALE_USER_DEFAULT, 0, nullptr);
        CoTaskMemFree(pages.pElems);
    }
    CoUninitialize();
    return 0;
}

BOOL CALLBACK FindVisibleWindow(HWND hwnd, LPARAM p)
{
    // Only visible windows count, so hidden helper windows of the thread are skipped.
    if (!IsWindowVisible(hwnd))
        return TRUE;
    *reinterpret_cast<HWND*>(p) = hwnd;
    // Returning FALSE stops the enumeration at the first visible window.
    return FALSE;
}

// The window of a thread that is visible, waited for.
HWND WaitForThreadWindow(DWORD threadId)
{
    HWND found = nullptr;
    // The thread's windows are polled for about ten seconds; nullptr is returned when none becomes
    // visible.
    for (int i = 0; i < 1000 && !found; i++) {
        EnumThreadWindows(threadId, FindVisibleWindow, reinterpret_cast<LPARAM>(&found));
        if (!found)
            Sleep(10);
    }
    return found;
}

struct ChildSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindChildById(HWND child, LPARAM p)
{
    ChildSearch* search = reinterpret_cast<ChildSearch*>(p);
    // The first window with the id ends the search; EnumChildWindows reaches every descendant, so
    // controls inside the page dialog nested in the frame are found.
    if (GetDlgCtrlID(child) != search->id)
        return TRUE;
    search->found = child;
    return FALSE;
}

HWND FindDescendant(HWND root, int id)
{
    ChildSearch search = {id, nullptr};
    EnumChildWindows(root, FindChildById, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST_F(SplitterPage, TheGraphHostsRouteShowsAndDrivesThePageInAPropertyFrame)
{
    FrameRun run;
    HANDLE thread = CreateThread(nullptr, 0, RunFrame, &run, 0, &run.threadId);
    // Waiting for the event first means threadId is set and the splitter exists before the
    // thread's windows are searched.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(run.ready, 20000));
    const HWND frame = WaitForThreadWindow(run.threadId);
    ASSERT_NE(nullptr, frame);
    const HWND version = FindDescendant(frame, IDC_VERSION);
    ASSERT_NE(nullptr, version) << "the frame holds the splitter's page";
    // The version label's parent is the page dialog, so the page's own controls are driven from
    // this thread; SendMessage reaches them through the frame thread's modal loop.
    const PageControls page(GetParent(version));
    EXPECT_EQ(ExpectedVersionText(server->path), page.Version());
    // The settings key was cleared in SetUp, so these are the connected filter's own starting
    // values.
    EXPECT_TRUE(page.Checked(IDC_MODE_TIME_STAMPS));
    EXPECT_TRUE(page.Checked(IDC_FILTER_SEEKING));
    EXPECT_EQ(0, page.Option());

    page.Click(IDC_MODE_BYTE_RATE);
    page.Click(IDC_SUBPICTURES);
    page.Click(IDC_FILTER_SEEKING);
    page.ChooseOption(1);
    page.Click(IDC_STORE_DEFAULT_MODE);
    // The forced repaint and the pause let the frame draw the changed controls before the shot is
    // taken.
    RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(200);
    // The directory may already exist; that failure is ignored.
    CreateDirectoryA("screenshots", nullptr);
    EXPECT_TRUE(WindowShot(frame).save_bmp("screenshots\\splitter_property_page.bmp"));

    // Wine's frame never asks its pages to apply (its OK and Apply reach no page), so applying
    // is tested through IPropertyPage::Apply in the tests above; the default-mode button
    // stores at once. OK closes the frame, which deactivates and releases the page.
    EXPECT_EQ(1u, Stored(SETTING_SEEK_MODE));
    PostMessageW(frame, WM_COMMAND, IDOK, 0);
    // The thread ends only after the frame has returned and the splitter has been destroyed in its
    // apartment.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 20000));
    CloseHandle(thread);
    CloseHandle(run.ready);
    EXPECT_EQ(S_OK, run.frameResult);
}

} // namespace

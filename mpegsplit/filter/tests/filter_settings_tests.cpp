// The filter's settings in the current user's registry, with the key absent and present.
#include <gtest/gtest.h>

#include <string>

#include "mpegsplit/filter/filter_mpeg.h"
#include "mpegsplit/filter/settings.h"

namespace {

// The result is ignored, so this works the same whether or not the key exists. SetUp, TearDown and
// the seek-mode cases all call it on a key that may be absent.
void DeleteSettingsKey()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
}

// Opens for reading only to learn whether the key is there, and closes the handle at once so no
// test leaves one open.
bool SettingsKeyExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The two-argument CRegistryKey constructor makes the key when it is absent, which is needed after
// SetUp has deleted it. ASSERT_EQ inside a helper returns from the helper only, and the calling
// test goes on.
void StoreDword(const char* name, DWORD value)
{
    CRegistryKey key(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
    ASSERT_EQ(S_OK, key.SetDword(name, value));
}

// Uses EXPECT_EQ rather than ASSERT_EQ because gtest's fatal assertions need a function returning
// void. The fallback makes a missing value read as 0xDEAD, so it cannot pass for a stored zero.
DWORD StoredDword(const char* name)
{
    CRegistryKey key;
    EXPECT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, KEY_READ));
    return key.QueryDword(name, 0xDEAD);
}

// A filter made through its factory function, released at the end of the scope.
class Filter {
public:
    // The factory gets no outer object. The filter takes one reference here and the settings
    // interface a second one through QueryInterface. The destructor drops both, the settings
    // first.
    Filter()
    {
        HRESULT hr = S_OK;
        CUnknown* p = CMpegSplitterFilter::CreateInstance(nullptr, &hr);
        EXPECT_EQ(S_OK, hr);
        m_filter = static_cast<CMpegSplitterFilter*>(p);
        m_filter->NonDelegatingAddRef();
        m_filter->QueryInterface(IID_ISplitterSettings, reinterpret_cast<void**>(&settings));
    }
    ~Filter()
    {
        settings->Release();
        m_filter->NonDelegatingRelease();
    }
    CMpegSplitterFilter* operator->() const { return m_filter; }
    // The interface the tests drive; it holds its own reference until the Filter goes out of
    // scope.
    ISplitterSettings* settings = nullptr;

private:
    CMpegSplitterFilter* m_filter;
};

class FilterSettings : public ::testing::Test {
protected:
    // Each test starts with no stored settings, so the filter sees only its defaults unless the
    // test stores values first.
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        DeleteSettingsKey();
    }
    // Deleting again keeps values written by the setters out of the next test and out of the
    // user's registry.
    void TearDown() override
    {
        DeleteSettingsKey();
        CoUninitialize();
    }
};

TEST_F(FilterSettings, AMissingKeyGivesTheDefaultsAndIsNotCreatedByReading)
{
    Filter f;
    // The outputs start at 9, which no getter should give back, so a getter that leaves them
    // unwritten fails the checks below.
    DWORD option = 9;
    BOOL seeking = 9;
    BOOL sub = 9;
    EXPECT_EQ(S_OK, f.settings->GetOption(&option));
    EXPECT_EQ(S_OK, f.settings->GetFilterSeeking(&seeking));
    EXPECT_EQ(S_OK, f.settings->GetSubpictureOutput(&sub));
    EXPECT_EQ(0u, option);
    EXPECT_EQ(1, seeking);
    EXPECT_EQ(0, sub);
    EXPECT_FALSE(SettingsKeyExists());
}

TEST_F(FilterSettings, StoredValuesAreReadAtConstructionWithinTheirRange)
{
    struct Case {
        DWORD option;
        DWORD seeking;
        DWORD expectedOption;
        BOOL expectedSeeking;
    } cases[] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {7, 5, 1, 1}, {0xFFFFFFFF, 0, 1, 0}};
    // In-range values come back as stored, and larger ones read as the top of their range. Option
    // 7 and 0xFFFFFFFF both read 1, and FilterSeeking 5 reads TRUE.
    for (const Case& c : cases) {
        StoreDword("Option", c.option);
        StoreDword("FilterSeeking", c.seeking);
        // A new filter is made for each case because the values are read at construction. Each
        // case overwrites both values without deleting the key.
        Filter f;
        DWORD option = 9;
        BOOL seeking = 9;
        f.settings->GetOption(&option);
        f.settings->GetFilterSeeking(&seeking);
        EXPECT_EQ(c.expectedOption, option) << "stored " << c.option;
        EXPECT_EQ(c.expectedSeeking, seeking) << "stored " << c.seeking;
    }
}

TEST_F(FilterSettings, AValueOfAnotherTypeReadsAsItsDefault)
{
    // Made through CRegistryKey so that the raw open with KEY_WRITE below finds the key.
    CRegistryKey key(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
    const char text[] = "1";
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, KEY_WRITE, &raw));
    RegSetValueExA(raw, "FilterSeeking", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
    RegSetValueExA(raw, "Subpictures", 0, REG_BINARY, reinterpret_cast<const BYTE*>(text), 1);
    RegCloseKey(raw);
    // Only DWORD values are taken. The text and binary values read as the defaults: 1 for
    // FilterSeeking and 0 for Subpictures.
    EXPECT_EQ(1u, ReadUserSetting(SETTING_FILTER_SEEKING));
    EXPECT_EQ(0u, ReadUserSetting(SETTING_SUBPICTURES));
    Filter f;
    BOOL sub = 9;
    EXPECT_EQ(S_OK, f.settings->GetSubpictureOutput(&sub));
    EXPECT_EQ(0, sub);
}

TEST_F(FilterSettings, SettersWriteTheRegistryAndTheFilter)
{
    Filter f;
    EXPECT_EQ(S_OK, f.settings->SetOption(1));
    EXPECT_EQ(1u, StoredDword("Option"));
    // 40 is out of range, yet the call succeeds; the value stored and reported is 1.
    EXPECT_EQ(S_OK, f.settings->SetOption(40));
    EXPECT_EQ(1u, StoredDword("Option")) << "clamped to the defined values";
    DWORD option = 0;
    f.settings->GetOption(&option);
    EXPECT_EQ(1u, option);
    // The engine keeps the value read when this filter was built. A setter changes only what the
    // next filter reads, as the second filter shows.
    EXPECT_EQ(0u, f->Engine()->Option()) << "the engine keeps the value it was made with";
    Filter next;
    EXPECT_EQ(1u, next->Engine()->Option());

    EXPECT_EQ(S_OK, f.settings->SetFilterSeeking(FALSE));
    EXPECT_EQ(0u, StoredDword("FilterSeeking"));
    EXPECT_EQ(S_OK, f.settings->SetSubpictureOutput(TRUE));
    EXPECT_EQ(1u, StoredDword("Subpictures"));
    BOOL sub = 0;
    EXPECT_EQ(S_OK, f.settings->GetSubpictureOutput(&sub));
    EXPECT_EQ(1, sub);
}

TEST_F(FilterSettings, TheDefaultSeekModeIsStoredWithinItsRange)
{
    Filter f;
    ISplitterSeekMode* seekMode = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_ISplitterSeekMode, reinterpret_cast<void**>(&seekMode)));
    int mode = 9;
    EXPECT_EQ(S_OK, seekMode->GetDefaultSeekMode(&mode));
    EXPECT_EQ(SEEK_MODE_TIME_STAMPS, mode) << "nothing stored";
    struct Case {
        int mode;
        DWORD stored;
    } cases[] = {{1, 1}, {0, 0}, {2, 2}, {4, 2}, {-1, 2}};
    // Values past either end are stored as 2. Both 4 and -1 become 2, so a negative mode clamps
    // instead of wrapping to a large DWORD.
    for (const Case& c : cases) {
        // The key need not exist: storing makes it, as the filter's own setters do.
        DeleteSettingsKey();
        EXPECT_EQ(S_OK, seekMode->SetDefaultSeekMode(c.mode)) << c.mode;
        EXPECT_EQ(c.stored, StoredDword("SeekMode")) << c.mode;
        EXPECT_EQ(S_OK, seekMode->GetDefaultSeekMode(&mode));
        EXPECT_EQ(static_cast<int>(c.stored), mode);
    }
    // A larger value stored by someone else reads as the largest mode.
    StoreDword("SeekMode", 7);
    EXPECT_EQ(S_OK, seekMode->GetDefaultSeekMode(&mode));
    EXPECT_EQ(SEEK_MODE_TIME_STAMPS, mode);
    seekMode->Release();
}

TEST_F(FilterSettings, NullOutArgumentsAreRefused)
{
    Filter f;
    EXPECT_EQ(E_POINTER, f.settings->GetOption(nullptr));
    EXPECT_EQ(E_POINTER, f.settings->GetFilterSeeking(nullptr));
    EXPECT_EQ(E_POINTER, f.settings->GetSubpictureOutput(nullptr));
    ISplitterInfo* info = nullptr;
    ASSERT_EQ(S_OK, f->QueryInterface(IID_ISplitterInfo, reinterpret_cast<void**>(&info)));
    EXPECT_EQ(E_POINTER, info->GetStreamType(nullptr));
    EXPECT_EQ(E_POINTER, info->GetMediaType(nullptr));
    info->Release();
}

TEST(RegistryKey, PathsAreBoundedAndAnEmptyPathIsTheRoot)
{
    CRegistryKey key;
    const std::string tooLong(261, 'k');
    // 261 characters is over the path bound CRegistryKey keeps. Both Open and Create refuse it,
    // and the failed Open leaves the key closed.
    EXPECT_TRUE(FAILED(key.Open(HKEY_CURRENT_USER, tooLong.c_str(), KEY_READ)));
    EXPECT_FALSE(key.IsOpen());
    EXPECT_TRUE(FAILED(key.Create(HKEY_CURRENT_USER, tooLong.c_str())));
    // A null path opens the root key itself.
    EXPECT_EQ(S_OK, key.Open(HKEY_CURRENT_USER, nullptr, KEY_READ));
    EXPECT_TRUE(key.IsOpen());
    key.Close();
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              key.Open(HKEY_CURRENT_USER, "Software\\NoSuchKeyHere\\Really", KEY_READ));
    // The failed Open left the key closed, so QueryDword gives back the fallback.
    EXPECT_EQ(7u, key.QueryDword("x", 7));
}

} // namespace

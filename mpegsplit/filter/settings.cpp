/*
 * Reads and writes the splitter's settings as REG_DWORD values in the registry. A fixed table
 * gives each setting's value name, default and largest value, and reads and writes both clamp to
 * that largest value. CRegistryKey holds one key handle and closes it on Close or destruction.
 * ReadUserSetting and WriteUserSetting each open a key below the current user for one call.
 */
#include "mpegsplit/filter/settings.h"

#include <cstring>

namespace {

// Indexed directly by SettingId, so the rows must stay in the enum's order.
const SettingInfo g_settings[] = {
    {"Subpictures", 0, 1},   // SETTING_SUBPICTURES
    {"Option", 0, 1},        // SETTING_OPTION
    {"FilterSeeking", 1, 1}, // SETTING_FILTER_SEEKING
    {"SeekMode", 2, 2},      // SETTING_SEEK_MODE
};

HRESULT FromWin32(LONG err)
{
    return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(err));
}

} // namespace

const SettingInfo& GetSettingInfo(SettingId id)
{
    return g_settings[id];
}

DWORD ClampSetting(SettingId id, DWORD value)
{
    // Only the top is clamped, since a DWORD cannot go below zero: a stored SeekMode of 5 reads as
    // 2.
    const DWORD top = g_settings[id].maxValue;
    return value > top ? top : value;
}

CRegistryKey::CRegistryKey() : m_path(), m_hKey(nullptr), m_hRoot(nullptr)
{
}

CRegistryKey::CRegistryKey(HKEY root, const char* path) : CRegistryKey()
{
    Create(root, path);
}

CRegistryKey::~CRegistryKey()
{
    Close();
}

HRESULT CRegistryKey::KeepPath(const char* path)
{
    m_path[0] = '\0';
    if (!path)
        return S_OK;
    // Counting stops at one past the limit, which is enough to tell an overlong path: 261
    // characters gives n = 261 > 260, so the path is refused and m_path stays empty.
    const size_t n = strnlen(path, MAX_KEY_PATH + 1);
    if (n > MAX_KEY_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    memcpy(m_path, path, n);
    m_path[n] = '\0';
    return S_OK;
}

HRESULT CRegistryKey::Open(HKEY root, const char* path, REGSAM access)
{
    return Attach(root, path, false, access);
}

HRESULT CRegistryKey::Create(HKEY root, const char* path)
{
    return Attach(root, path, true, KEY_ALL_ACCESS);
}

HRESULT CRegistryKey::Attach(HKEY root, const char* path, bool create, REGSAM access)
{
    // Closes any earlier handle first, so attaching again does not leave the old key open.
    Close();
    const HRESULT hr = KeepPath(path);
    if (FAILED(hr))
        return hr;
    m_hRoot = root;
    // With no path, the root itself stands in as the key; Close then leaves it open because it
    // equals m_hRoot.
    if (m_path[0] == '\0') {
        m_hKey = root;
        return S_OK;
    }
    HKEY key = nullptr;
    const LONG err = create ? RegCreateKeyExA(root, m_path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                              nullptr, &key, nullptr)
                            : RegOpenKeyExA(root, m_path, 0, access, &key);
    // On failure m_hKey stays null, so later queries return their defaults and SetDword returns
    // E_HANDLE.
    if (err == ERROR_SUCCESS)
        m_hKey = key;
    return FromWin32(err);
}

void CRegistryKey::Close()
{
    if (m_hKey && m_hKey != m_hRoot)
        RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

DWORD CRegistryKey::QueryDword(const char* name, DWORD defaultValue) const
{
    if (!m_hKey)
        return defaultValue;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG err = RegQueryValueExA(m_hKey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A value of another type or size reads as the default, just as a missing one does.
    if (err != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value))
        return defaultValue;
    return value;
}

HRESULT CRegistryKey::SetDword(const char* name, DWORD value)
{
    if (!m_hKey)
        return E_HANDLE;
    return FromWin32(RegSetValueExA(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
}

DWORD CRegistryKey::QuerySetting(SettingId id) const
{
    const SettingInfo& info = g_settings[id];
    return ClampSetting(id, QueryDword(info.valueName, info.defaultValue));
}

HRESULT CRegistryKey::SetSetting(SettingId id, DWORD value)
{
    return SetDword(g_settings[id].valueName, ClampSetting(id, value));
}

DWORD ReadUserSetting(SettingId id)
{
    CRegistryKey key;
    // Reading needs no more than read access; a key not written yet gives the defaults.
    if (FAILED(key.Open(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, KEY_READ)))
        return g_settings[id].defaultValue;
    return key.QuerySetting(id);
}

HRESULT WriteUserSetting(SettingId id, DWORD value)
{
    CRegistryKey key;
    const HRESULT hr = key.Create(HKEY_CURRENT_USER, SETTINGS_KEY_PATH);
    if (FAILED(hr))
        return hr;
    return key.SetSetting(id, value);
}

// The splitter's user settings: REG_DWORD values under one key of the current user's registry.
// A missing key or value, or one of another type, reads as its default.
#pragma once

#include <windows.h>

#define SETTINGS_KEY_PATH "Software\\Quorvel\\MpegSplit"

enum SettingId { SETTING_SUBPICTURES, SETTING_OPTION, SETTING_FILTER_SEEKING, SETTING_SEEK_MODE };

struct SettingInfo {
    const char* valueName;
    DWORD defaultValue;
    DWORD maxValue;
};

// Name, default and largest defined value of a setting.
const SettingInfo& GetSettingInfo(SettingId id);
// A stored value reduced to the setting's defined range.
DWORD ClampSetting(SettingId id, DWORD value);

class CRegistryKey {
public:
    CRegistryKey();
    // Creates (or opens) path below root at once.
    CRegistryKey(HKEY root, const char* path);
    ~CRegistryKey();
    CRegistryKey(const CRegistryKey&) = delete;
    CRegistryKey& operator=(const CRegistryKey&) = delete;

    // Opens an existing key; without a path the key is the root itself.
    HRESULT Open(HKEY root, const char* path, REGSAM access);
    // Opens or creates the key with full access.
    HRESULT Create(HKEY root, const char* path);
    void Close();
    BOOL IsOpen() const { return m_hKey != nullptr; }

    DWORD QueryDword(const char* name, DWORD defaultValue) const;
    HRESULT SetDword(const char* name, DWORD value);

    // Reads a setting with its default and range.
    DWORD QuerySetting(SettingId id) const;
    HRESULT SetSetting(SettingId id, DWORD value);

private:
    // Copies the path, refusing one longer than the key path limit.
    HRESULT KeepPath(const char* path);
    // Opens (or with create, creates) the kept path below root.
    HRESULT Attach(HKEY root, const char* path, bool create, REGSAM access);

    static const size_t MAX_KEY_PATH = 260;
    char m_path[MAX_KEY_PATH + 1];
    HKEY m_hKey;
    HKEY m_hRoot;
};

// One setting read from the settings key of the current user, or its default.
DWORD ReadUserSetting(SettingId id);
// Writes one setting below the current user's settings key, creating the key.
HRESULT WriteUserSetting(SettingId id, DWORD value);

#pragma once
// The current user's registry as the program keeps it: its settings key and the autostart value
// in the Run key. Paths are relative to HKEY_CURRENT_USER.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace didud::drive {

inline constexpr const char* SettingsKeyPath = "Software\\morvi\\VAREdazo";
inline constexpr const char* RunKeyPath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* RunValueName = "ZAF Didud";

struct RegistryValue {
    DWORD type;
    std::string data; // the raw bytes
};

bool KeyExists(const std::string& path);
std::vector<std::string> ValueNames(const std::string& path);
std::optional<RegistryValue> ReadValue(const std::string& path, const std::string& name);
// A REG_DWORD value; nothing when missing or of another type.
std::optional<DWORD> ReadDword(const std::string& path, const std::string& name);
// A REG_SZ or REG_EXPAND_SZ value up to its first zero; nothing when missing or of another type.
std::optional<std::string> ReadString(const std::string& path, const std::string& name);
// Writers create the key when missing.
bool WriteDword(const std::string& path, const std::string& name, DWORD value);
bool WriteString(const std::string& path, const std::string& name, const std::string& text,
                 DWORD type = REG_SZ);
bool DeleteValue(const std::string& path, const std::string& name); // true when gone
bool DeleteKey(const std::string& path);                            // with its subkeys

// Shorthands for the settings key and the autostart value.
bool SetSetting(const std::string& name, DWORD value);
bool SetSetting(const std::string& name, const std::string& text);
// `clear` sealed with DPAPI for the current user, as the options dialog stores a password.
bool SetSealedSetting(const std::string& name, const std::string& clear);
bool DeleteSetting(const std::string& name);
bool DeleteSettingsKey();
std::optional<std::string> ReadRunValue();
bool DeleteRunValue();

// Removes the settings key and the autostart value when made and again when it goes, so a
// test leaves the registry as it found no settings, even when it fails.
class CleanRegistry {
public:
    CleanRegistry();
    ~CleanRegistry();
    CleanRegistry(const CleanRegistry&) = delete;
    CleanRegistry& operator=(const CleanRegistry&) = delete;
};

} // namespace didud::drive

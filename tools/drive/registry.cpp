/*
 * Reads, writes and deletes values and keys under HKEY_CURRENT_USER. Each call opens a Key of its
 * own, which closes the key when the call returns. The settings and autostart shorthands fix the
 * paths and value names. SetSealedSetting encrypts with DPAPI before writing, and CleanRegistry
 * wipes both places when made and again when destroyed.
 */
#include "tools/drive/registry.h"

#include <dpapi.h>

#include <array>
#include <cstring>
#include <utility>

namespace didud::drive {
namespace {

// Closes the opened key when destroyed; Open and Create fill it, and it stays null when they fail.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (key_ != nullptr) {
            RegCloseKey(key_);
        }
    }
    bool Open(const std::string& path, REGSAM access) {
        return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
    }
    bool Create(const std::string& path) {
        // Opens the key when it exists and creates it, with any missing parents, when not.
        return RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                               nullptr, &key_, nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool Write(const std::string& path, const std::string& name, DWORD type, const void* data,
           DWORD size) {
    Key key;
    return key.Create(path) &&
           RegSetValueExA(key.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
               ERROR_SUCCESS;
}

} // namespace

bool KeyExists(const std::string& path) {
    Key key;
    return key.Open(path, KEY_READ);
}

std::vector<std::string> ValueNames(const std::string& path) {
    std::vector<std::string> names;
    Key key;
    if (!key.Open(path, KEY_READ)) {
        return names;
    }
    // Enumerates by index until RegEnumValueA returns anything but success, normally once the
    // values run out.
    for (DWORD index = 0;; ++index) {
        // 16384 characters holds the longest value name the registry allows plus its terminator.
        std::array<char, 16384> name{};
        // Reset on every round, because the call replaces it with the length of the name it
        // returned.
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueA(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name.data(), length);
    }
    return names;
}

std::optional<RegistryValue> ReadValue(const std::string& path, const std::string& name) {
    Key key;
    if (!key.Open(path, KEY_READ)) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and learns only the type and size.
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string data(size, '\0');
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second query reports the bytes it actually wrote, which may be fewer than the first
    // query gave.
    data.resize(size);
    return RegistryValue{type, std::move(data)};
}

std::optional<DWORD> ReadDword(const std::string& path, const std::string& name) {
    const auto value = ReadValue(path, name);
    // Exactly four bytes of REG_DWORD, so any other type or a truncated value gives nothing.
    if (!value || value->type != REG_DWORD || value->data.size() != sizeof(DWORD)) {
        return std::nullopt;
    }
    DWORD number = 0;
    std::memcpy(&number, value->data.data(), sizeof number);
    return number;
}

std::optional<std::string> ReadString(const std::string& path, const std::string& name) {
    const auto value = ReadValue(path, name);
    if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    // Stored strings carry their terminator (WriteString writes size+1), so "abc" reads back from
    // 4 bytes as "abc".
    return value->data.substr(0, value->data.find('\0'));
}

bool WriteDword(const std::string& path, const std::string& name, DWORD value) {
    return Write(path, name, REG_DWORD, &value, sizeof value);
}

bool WriteString(const std::string& path, const std::string& name, const std::string& text,
                 DWORD type) {
    // The size includes the terminating zero, as the registry expects for strings.
    return Write(path, name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool DeleteValue(const std::string& path, const std::string& name) {
    Key key;
    if (!key.Open(path, KEY_SET_VALUE)) {
        // A missing key means the value is already gone, which counts as success.
        return true;
    }
    const LSTATUS status = RegDeleteValueA(key.get(), name.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool DeleteKey(const std::string& path) {
    const LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, path.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    // The key itself is deleted as well when still there, and a final KeyExists check decides the
    // result.
    RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
    return !KeyExists(path);
}

bool SetSetting(const std::string& name, DWORD value) {
    return WriteDword(SettingsKeyPath, name, value);
}

bool SetSetting(const std::string& name, const std::string& text) {
    return WriteString(SettingsKeyPath, name, text);
}

bool SetSealedSetting(const std::string& name, const std::string& clear) {
    // DATA_BLOB's pointer is non-const, hence the cast on the input.
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    // Sealed for the current user with no extra entropy and no flags; the output buffer is
    // allocated by the system.
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) {
        return false;
    }
    const bool written = Write(SettingsKeyPath, name, REG_BINARY, out.pbData, out.cbData);
    // Freed whether or not the write succeeded.
    LocalFree(out.pbData);
    return written;
}

bool DeleteSetting(const std::string& name) {
    return DeleteValue(SettingsKeyPath, name);
}

bool DeleteSettingsKey() {
    return DeleteKey(SettingsKeyPath);
}

std::optional<std::string> ReadRunValue() {
    return ReadString(RunKeyPath, RunValueName);
}

bool DeleteRunValue() {
    return DeleteValue(RunKeyPath, RunValueName);
}

CleanRegistry::CleanRegistry() {
    // Results are ignored: it makes a best effort both here and in the destructor.
    DeleteSettingsKey();
    DeleteRunValue();
}

CleanRegistry::~CleanRegistry() {
    DeleteSettingsKey();
    DeleteRunValue();
}

} // namespace didud::drive

/*
 * Reads and writes values under one key of a root hive, with at most one key open at a time.
 * OpenKey must succeed before any read, write or delete does anything. Until then reads give
 * nullopt and writes give false. Strings and binary data share one read loop that checks the
 * value's type.
 */
#include "app/win32/win32_registry.h"

#include <algorithm>
#include <vector>

namespace didud {

bool Win32Registry::OpenKey(const std::string& key, bool canCreate) {
    // A leading backslash names the key from the root of the hive.
    const std::string subKey = !key.empty() && key.front() == '\\' ? key.substr(1) : key;
    HKEY opened = nullptr;
    LONG status;
    if (canCreate) {
        status = RegCreateKeyExA(root_, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &opened, nullptr);
    } else {
        status = RegOpenKeyExA(root_, subKey.c_str(), 0, KEY_READ | KEY_WRITE, &opened);
    }
    // On failure the key opened earlier, and its path, stay as they were.
    if (status != ERROR_SUCCESS) {
        return false;
    }
    key_.reset(opened);
    // The path is kept exactly as given, leading backslash included.
    path_ = key;
    return true;
}

void Win32Registry::CloseKey() {
    key_.reset();
    path_.clear();
}

std::optional<std::uint32_t> Win32Registry::ReadInteger(const std::string& name) {
    if (!key_) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof value;
    const LONG status = RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(&value), &size);
    // A missing value, a value of another type, or a size other than four bytes all read as
    // absent.
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>>
Win32Registry::ReadBytes(const std::string& name, std::initializer_list<DWORD> types) {
    if (!key_) {
        return std::nullopt;
    }
    // The value may grow between asking its size and reading it: ask again until it fits.
    std::vector<std::uint8_t> data(256);
    // Gives up as absent after eight attempts in a row that each report the value as larger than
    // the buffer.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG status =
            RegQueryValueExA(key_.get(), name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            // On ERROR_MORE_DATA, `size` holds the length needed; the buffer gets that plus two
            // bytes before the next try.
            data.resize(static_cast<std::size_t>(size) + 2);
            continue;
        }
        // The value's type must be one of `types`, so for example a REG_DWORD asked for as a
        // string reads as absent.
        if (status != ERROR_SUCCESS || std::find(types.begin(), types.end(), type) == types.end()) {
            return std::nullopt;
        }
        // Only the bytes the registry handed back count.
        data.resize(size < data.size() ? size : data.size());
        return data;
    }
    return std::nullopt;
}

std::optional<std::string> Win32Registry::ReadString(const std::string& name) {
    // With or without a terminating zero, the text ends at the first zero or at the end.
    if (const auto bytes = ReadBytes(name, {REG_SZ, REG_EXPAND_SZ})) {
        return RegistryStringFromBytes(*bytes);
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> Win32Registry::ReadBinary(const std::string& name) {
    return ReadBytes(name, {REG_BINARY});
}

bool Win32Registry::WriteInteger(const std::string& name, std::uint32_t value) {
    if (!key_) {
        return false;
    }
    const DWORD data = value;
    // The value is stored as a four-byte REG_DWORD.
    return RegSetValueExA(key_.get(), name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool Win32Registry::WriteString(const std::string& name, const std::string& value) {
    if (!key_) {
        return false;
    }
    // The stored bytes include the terminating zero.
    return RegSetValueExA(key_.get(), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

bool Win32Registry::WriteBinary(const std::string& name, std::span<const std::uint8_t> value) {
    if (!key_) {
        return false;
    }
    // An empty span stores a zero-length binary value.
    return RegSetValueExA(key_.get(), name.c_str(), 0, REG_BINARY, value.data(),
                          static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

bool Win32Registry::DeleteValue(const std::string& name) {
    // False when no key is open, or when the registry refuses the delete, for example because the
    // value does not exist.
    return key_ && RegDeleteValueA(key_.get(), name.c_str()) == ERROR_SUCCESS;
}

} // namespace didud

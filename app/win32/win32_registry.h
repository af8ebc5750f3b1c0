#pragma once
// The settings' registry accessor over the current user's hive.

#include "app/registry_access.h"
#include "desktop/win32/win32_handles.h"

#include <windows.h>

namespace didud {

class Win32Registry : public RegistryAccess {
public:
    explicit Win32Registry(HKEY root = HKEY_CURRENT_USER) : root_(root) {}

    bool OpenKey(const std::string& key, bool canCreate) override;
    std::string CurrentPath() const override { return path_; }
    void CloseKey() override;
    std::optional<std::uint32_t> ReadInteger(const std::string& name) override;
    std::optional<std::string> ReadString(const std::string& name) override;
    std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& name) override;
    bool WriteInteger(const std::string& name, std::uint32_t value) override;
    bool WriteString(const std::string& name, const std::string& value) override;
    bool WriteBinary(const std::string& name, std::span<const std::uint8_t> value) override;
    bool DeleteValue(const std::string& name) override;

private:
    // The value's bytes when its type is one of `types`; asks again while it grows.
    std::optional<std::vector<std::uint8_t>> ReadBytes(const std::string& name,
                                                       std::initializer_list<DWORD> types);

    HKEY root_;
    UniqueRegistryKey key_;
    std::string path_;
};

} // namespace didud

#pragma once
// The registry as the settings see it: one accessor open on one key of the current user's hive.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace didud {

class RegistryAccess {
public:
    virtual ~RegistryAccess() = default;
    // Opens `key` below the current user's hive; creates it first when `canCreate`.
    virtual bool OpenKey(const std::string& key, bool canCreate) = 0;
    // The key the accessor is open on, as it was opened; empty when none.
    virtual std::string CurrentPath() const = 0;
    virtual void CloseKey() = 0;
    // A 4-byte integer value; nothing when the value is missing or of another type.
    virtual std::optional<std::uint32_t> ReadInteger(const std::string& name) = 0;
    // A string or expandable string value, taken literally; nothing when missing or of another
    // type.
    virtual std::optional<std::string> ReadString(const std::string& name) = 0;
    // A binary value's bytes; nothing when missing or of another type.
    virtual std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& name) = 0;
    virtual bool WriteInteger(const std::string& name, std::uint32_t value) = 0;
    virtual bool WriteString(const std::string& name, const std::string& value) = 0;
    virtual bool WriteBinary(const std::string& name, std::span<const std::uint8_t> value) = 0;
    virtual bool DeleteValue(const std::string& name) = 0;
};

// The text of a stored string value: its bytes up to the first zero byte, never past the end.
std::string RegistryStringFromBytes(std::span<const std::uint8_t> bytes);

} // namespace didud

#pragma once
// The stored password, protected with DPAPI for the current user (no extra entropy, no prompt):
// the blob holds the password's UTF-8 bytes without a terminating zero.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace didud {

// Empty when protecting failed.
std::vector<std::uint8_t> ProtectPassword(const std::string& password);
// Nullopt when the blob cannot be unprotected (another user's, damaged, empty).
std::optional<std::string> UnprotectPassword(const std::vector<std::uint8_t>& blob);

} // namespace didud

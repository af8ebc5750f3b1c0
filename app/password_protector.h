#pragma once
// Keeps the SIP password out of the registry in clear: the stored value is the password's
// UTF-8 bytes sealed for the current user. On Windows the seal is DPAPI; tests use a fake.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace didud {

class PasswordProtector {
public:
    virtual ~PasswordProtector() = default;
    // The sealed form of `clear` (its bytes as they are, no terminating zero); nothing on failure.
    virtual std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) const = 0;
    // The clear bytes of a sealed value; nothing when it cannot be opened (another user's,
    // damaged, not a seal at all).
    virtual std::optional<std::string> Unprotect(std::span<const std::uint8_t> sealed) const = 0;

protected:
    PasswordProtector() = default;
    PasswordProtector(const PasswordProtector&) = default;
    PasswordProtector& operator=(const PasswordProtector&) = default;
};

} // namespace didud

#pragma once
// The SIP password sealed with DPAPI for the current user, without extra entropy, so a value
// another program of the same user sealed (or an administrator's script) opens too.

#include "app/password_protector.h"

namespace didud {

class DpapiPasswordProtector : public PasswordProtector {
public:
    std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) const override;
    std::optional<std::string> Unprotect(std::span<const std::uint8_t> sealed) const override;
};

} // namespace didud

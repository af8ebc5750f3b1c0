#pragma once
// A stand-in for the user's seal: a sealed value is a marker and the bytes reversed, so a test
// can tell sealed from clear and make a value that will not open.

#include "app/password_protector.h"

#include <algorithm>
#include <string_view>

namespace didud::test {

class FakePasswordProtector : public PasswordProtector {
public:
    static constexpr std::string_view kMarker = "SEALED:";
    bool protectFails = false;

    static std::vector<std::uint8_t> Seal(std::string_view clear) {
        std::string text(kMarker);
        text.append(clear.rbegin(), clear.rend());
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }

    std::optional<std::vector<std::uint8_t>> Protect(const std::string& clear) const override {
        if (protectFails) {
            return std::nullopt;
        }
        return Seal(clear);
    }
    std::optional<std::string> Unprotect(std::span<const std::uint8_t> sealed) const override {
        if (sealed.size() < kMarker.size() ||
            !std::equal(kMarker.begin(), kMarker.end(), sealed.begin())) {
            return std::nullopt;
        }
        return std::string(sealed.rbegin(), sealed.rend() - static_cast<long>(kMarker.size()));
    }
};

} // namespace didud::test

#include "app/win32/dpapi_password_protector.h"

#include <windows.h>

#include <dpapi.h>

#include <memory>

namespace didud {

namespace {

// The output blob's memory belongs to the caller, who frees it with LocalFree.
struct LocalFreeDeleter {
    void operator()(BYTE* data) const { LocalFree(data); }
};
using LocalBytes = std::unique_ptr<BYTE, LocalFreeDeleter>;

} // namespace

std::optional<std::vector<std::uint8_t>>
DpapiPasswordProtector::Protect(const std::string& clear) const {
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        return std::nullopt;
    }
    const LocalBytes owned(out.pbData);
    return std::vector<std::uint8_t>(out.pbData, out.pbData + out.cbData);
}

std::optional<std::string>
DpapiPasswordProtector::Unprotect(std::span<const std::uint8_t> sealed) const {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out)) {
        return std::nullopt;
    }
    const LocalBytes owned(out.pbData);
    std::string clear(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The clear copy Windows handed back is wiped before it is freed.
    SecureZeroMemory(out.pbData, out.cbData);
    return clear;
}

} // namespace didud

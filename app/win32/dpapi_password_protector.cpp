#include "app/win32/dpapi_password_protector.h"

#include <windows.h>

#include <dpapi.h>

namespace didud {

namespace {

// The buffer DPAPI hands back (LocalAlloc'd, the caller's to free), wiped before it is freed:
// for Unprotect it holds the clear password.
class DpapiOutput {
public:
    DpapiOutput() = default;
    ~DpapiOutput() {
        if (blob.pbData != nullptr) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    DpapiOutput(const DpapiOutput&) = delete;
    DpapiOutput& operator=(const DpapiOutput&) = delete;

    DATA_BLOB blob{0, nullptr};
};

} // namespace

std::optional<std::vector<std::uint8_t>>
DpapiPasswordProtector::Protect(const std::string& clear) const {
    // DPAPI only reads the input, though its signature asks for a writable buffer.
    DATA_BLOB in{static_cast<DWORD>(clear.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DpapiOutput out;
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob) ||
        out.blob.pbData == nullptr) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(out.blob.pbData, out.blob.pbData + out.blob.cbData);
}

std::optional<std::string>
DpapiPasswordProtector::Unprotect(std::span<const std::uint8_t> sealed) const {
    if (sealed.empty()) {
        return std::nullopt;
    }
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
    DpapiOutput out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return std::nullopt;
    }
    if (out.blob.pbData == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

} // namespace didud

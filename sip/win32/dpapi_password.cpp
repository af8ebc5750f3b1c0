/*
 * Wraps DPAPI's CryptProtectData and CryptUnprotectData for a password. Each call copies its input
 * into a mutable buffer and lets DpapiOutput own the LocalAlloc'd result. The result is copied
 * into the returned container before DpapiOutput wipes and frees it. Failure shows as an empty
 * vector when protecting and as nullopt when unprotecting.
 */
#include "sip/win32/dpapi_password.h"

#include <windows.h>

#include <dpapi.h>

namespace didud {
namespace {

// Owns the output buffer DPAPI allocates with LocalAlloc; wipes it before freeing.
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

std::vector<std::uint8_t> ProtectPassword(const std::string& password) {
    std::string copy = password; // DPAPI takes a non-const buffer
    DATA_BLOB in{static_cast<DWORD>(copy.size()), reinterpret_cast<BYTE*>(copy.data())};
    DpapiOutput out;
    const BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out.blob);
    // The plaintext copy is wiped whether protection succeeded or not.
    SecureZeroMemory(copy.data(), copy.size());
    if (!ok || out.blob.pbData == nullptr) {
        return {};
    }
    // The bytes are copied out here, before out's destructor zeroes and frees the DPAPI buffer.
    return std::vector<std::uint8_t>(out.blob.pbData, out.blob.pbData + out.blob.cbData);
}

std::optional<std::string> UnprotectPassword(const std::vector<std::uint8_t>& blob) {
    if (blob.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> copy = blob;
    DATA_BLOB in{static_cast<DWORD>(copy.size()), copy.data()};
    DpapiOutput out;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out.blob)) {
        return std::nullopt;
    }
    // A success with no output buffer is read as an empty password.
    if (out.blob.pbData == nullptr) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

} // namespace didud

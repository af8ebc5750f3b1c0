// MD5 through BCrypt, for the Windows build.
#include "sip/md5.h"

#include <windows.h>

#include <bcrypt.h>

namespace didud::sip {
namespace {

// Opens the MD5 provider on construction and closes it on destruction. On failure the handle is
// null, and Hash treats a null provider as failure.
class Algorithm {
public:
    Algorithm() {
        if (BCryptOpenAlgorithmProvider(&handle_, BCRYPT_MD5_ALGORITHM, nullptr, 0) < 0) {
            handle_ = nullptr;
        }
    }
    ~Algorithm() {
        if (handle_ != nullptr) {
            BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    Algorithm(const Algorithm&) = delete;
    Algorithm& operator=(const Algorithm&) = delete;
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Owns one hash object made from the provider. It is null when the provider is null or when
// creation fails.
class Hash {
public:
    explicit Hash(BCRYPT_ALG_HANDLE algorithm) {
        if (algorithm == nullptr ||
            BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0) < 0) {
            handle_ = nullptr;
        }
    }
    ~Hash() {
        if (handle_ != nullptr) {
            BCryptDestroyHash(handle_);
        }
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;
    BCRYPT_HASH_HANDLE get() const { return handle_; }

private:
    BCRYPT_HASH_HANDLE handle_ = nullptr;
};

} // namespace

Md5Hasher PlatformMd5() {
    return [](std::string_view data) {
        // Value-initialised to zeros, so every early return hands back a zeroed digest.
        Md5Digest digest{};
        // The provider and the hash object live only for this call, so nothing is shared between
        // calls or threads.
        Algorithm algorithm;
        Hash hash(algorithm.get());
        if (hash.get() == nullptr) {
            return digest; // all zero: the server refuses the answer, nothing worse
        }
        // BCrypt takes a non-const buffer but only reads it.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        if (BCryptHashData(hash.get(), bytes, static_cast<ULONG>(data.size()), 0) < 0 ||
            BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
            // If either hashing or finishing fails, the partly written digest is reset to zeros,
            // the same result as when no hash object could be made.
            digest.fill(0);
        }
        return digest;
    };
}

} // namespace didud::sip

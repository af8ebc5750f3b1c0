// MD5 and SHA-256 through BCrypt, for the Windows build.
#include "sip/digest_hash.h"

#include <windows.h>

#include <bcrypt.h>

namespace didud::sip {
namespace {

// Owns a BCrypt algorithm provider handle and closes it on destruction. When opening fails, the
// handle is set back to null so get() reports the failure.
class Algorithm {
public:
    explicit Algorithm(LPCWSTR name) {
        if (BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0) < 0) {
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

// Owns one BCrypt hash object. It stays null when given a null provider or when creation fails,
// and the caller checks this before hashing.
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

DigestHasher PlatformDigestHasher() {
    return [](HashAlgorithm algorithm, std::string_view data) {
        // Sized to the algorithm's digest length and zero-filled, so every failure path returns
        // zeros of the right size.
        HashValue value(HashSize(algorithm), 0);
        // Anything but Sha256 is hashed as MD5. The provider is opened and closed on each call, so
        // the hasher keeps no state between calls.
        Algorithm provider(algorithm == HashAlgorithm::Sha256 ? BCRYPT_SHA256_ALGORITHM
                                                              : BCRYPT_MD5_ALGORITHM);
        Hash hash(provider.get());
        if (hash.get() == nullptr) {
            return value;
        }
        // BCrypt takes a non-const buffer but only reads it.
        auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
        if (BCryptHashData(hash.get(), bytes, static_cast<ULONG>(data.size()), 0) < 0 ||
            BCryptFinishHash(hash.get(), value.data(), static_cast<ULONG>(value.size()), 0) < 0) {
            // If either hashing step fails, the value is reset to all zeros of the same length
            // instead of being returned half written.
            value.assign(value.size(), 0);
        }
        return value;
    };
}

} // namespace didud::sip

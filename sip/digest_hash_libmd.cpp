// MD5 and SHA-256 from libmd, for the native build and its tests.
#include "sip/digest_hash.h"

#include <md5.h>
#include <sha2.h>

namespace didud::sip {
namespace {

// Hashes the whole view in one update. The value is sized to MD5_DIGEST_LENGTH (16 bytes) before
// MD5Final writes into it.
HashValue Md5(std::string_view data) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    HashValue value(MD5_DIGEST_LENGTH);
    MD5Final(value.data(), &context);
    return value;
}

// The same steps for SHA-256: the value is sized to 32 bytes before SHA256Final fills it.
HashValue Sha256(std::string_view data) {
    SHA2_CTX context;
    SHA256Init(&context);
    SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    HashValue value(SHA256_DIGEST_LENGTH);
    SHA256Final(value.data(), &context);
    return value;
}

} // namespace

DigestHasher PlatformDigestHasher() {
    // Only Sha256 picks SHA-256; every other value, Md5 included, gets MD5.
    return [](HashAlgorithm algorithm, std::string_view data) {
        return algorithm == HashAlgorithm::Sha256 ? Sha256(data) : Md5(data);
    };
}

} // namespace didud::sip

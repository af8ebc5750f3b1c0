#pragma once
// The hashes digest authentication uses (RFC 7616, RFC 8760): MD5 and SHA-256. The digest code
// takes them as one plain function object so the same code and tests run over the platform's
// hashes in both builds.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace didud::sip {

enum class HashAlgorithm { Md5, Sha256 };

// 16 bytes for MD5, 32 for SHA-256.
using HashValue = std::vector<std::uint8_t>;
using DigestHasher = std::function<HashValue(HashAlgorithm algorithm, std::string_view data)>;

// The bytes a hash of `algorithm` has.
std::size_t HashSize(HashAlgorithm algorithm);

// The platform's hashes: libmd on Linux, BCrypt on Windows (each build links one of them). When
// the platform fails, the value is all zero: the server refuses the answer, nothing worse.
DigestHasher PlatformDigestHasher();

// The lower-case hex digits of the hash of `data`.
std::string HashHex(const DigestHasher& hasher, HashAlgorithm algorithm, std::string_view data);

} // namespace didud::sip

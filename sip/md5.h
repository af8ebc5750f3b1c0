#pragma once
// MD5, the only hash SIP digest authentication needs here. The digest code takes it as a plain
// function object so the same code and tests run over the platform's MD5 in both builds.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace didud::sip {

using Md5Digest = std::array<std::uint8_t, 16>;
using Md5Hasher = std::function<Md5Digest(std::string_view data)>;

// The platform's MD5: libmd on Linux, advapi32 on Windows (each build links one of them).
Md5Hasher PlatformMd5();

// The 32 lower-case hex digits of MD5(data).
std::string Md5Hex(const Md5Hasher& md5, std::string_view data);

} // namespace didud::sip

#pragma once
// Random numbers from the system (RtlGenRandom) for branches, tags, Call-IDs and cnonces.

#include <cstdint>

namespace didud {

std::uint64_t SystemRandom64();

} // namespace didud

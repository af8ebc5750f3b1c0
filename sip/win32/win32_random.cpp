#include "sip/win32/win32_random.h"

#include <windows.h>

#include <bcrypt.h>

namespace didud {

std::uint64_t SystemRandom64() {
    std::uint64_t value = 0;
    if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                        BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
        // Never expected; the tick count still keeps branches and tags apart.
        value = GetTickCount64() * 0x9E3779B97F4A7C15ULL;
    }
    return value;
}

} // namespace didud

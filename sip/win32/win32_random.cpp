#include "sip/win32/win32_random.h"

#include <windows.h>

#include <ntsecapi.h>

namespace didud {

std::uint64_t SystemRandom64() {
    std::uint64_t value = 0;
    // RtlGenRandom (advapi32) draws from the system's generator without loading BCrypt.
    if (!RtlGenRandom(&value, sizeof value)) {
        // Never expected; the tick count still keeps branches and tags apart.
        value = GetTickCount64() * 0x9E3779B97F4A7C15ULL;
    }
    return value;
}

} // namespace didud

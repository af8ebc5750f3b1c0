// MD5 through the system's MD5Init, MD5Update and MD5Final (advapi32), for the Windows build.
// They need no provider: BCrypt would bring its whole cryptographic back end into the program
// for one small hash.
#include "sip/md5.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace didud::sip {

// The context the three functions share, laid out as the system documents it (no header
// declares them).
struct SystemMd5Context {
    ULONG count[2];
    ULONG state[4];
    unsigned char buffer[64];
    unsigned char digest[16];
};

} // namespace didud::sip

extern "C" {
__declspec(dllimport) void WINAPI MD5Init(didud::sip::SystemMd5Context* context);
__declspec(dllimport) void WINAPI
    MD5Update(didud::sip::SystemMd5Context* context, const unsigned char* data, unsigned int size);
__declspec(dllimport) void WINAPI MD5Final(didud::sip::SystemMd5Context* context);
}

namespace didud::sip {

Md5Hasher PlatformMd5() {
    return [](std::string_view data) {
        SystemMd5Context context{};
        MD5Init(&context);
        MD5Update(&context, reinterpret_cast<const unsigned char*>(data.data()),
                  static_cast<unsigned int>(data.size()));
        MD5Final(&context);
        Md5Digest digest{};
        std::copy(std::begin(context.digest), std::end(context.digest), digest.begin());
        return digest;
    };
}

} // namespace didud::sip

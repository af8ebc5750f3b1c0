// MD5 from libmd, for the native build and its tests.
#include "sip/md5.h"

#include <md5.h>

namespace didud::sip {

Md5Hasher PlatformMd5() {
    return [](std::string_view data) {
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        Md5Digest digest{};
        MD5Final(digest.data(), &context);
        return digest;
    };
}

} // namespace didud::sip

// Feeds arbitrary bytes to the PNG reader: it must never crash, read out of bounds or allocate
// without bound, and a picture it returns must be whole. Each input is decoded as it is and
// again with its chunk CRCs made right, so mutations reach the code behind the CRC check.
#include "app/png/png_reader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void CheckWhole(const didud::Picture& p) {
    if (p.empty()) {
        return;
    }
    const bool whole = p.width >= 1 && p.height >= 1 && p.width <= didud::kMaxPngSide &&
                       p.height <= didud::kMaxPngSide &&
                       p.bgra.size() == std::size_t{p.width} * p.height * 4;
    if (!whole) {
        std::abort();
    }
    for (std::size_t i = 0; i < p.bgra.size(); i += 4) {
        // Premultiplied: no colour can exceed its alpha.
        if (p.bgra[i] > p.bgra[i + 3] || p.bgra[i + 1] > p.bgra[i + 3] ||
            p.bgra[i + 2] > p.bgra[i + 3]) {
            std::abort();
        }
    }
}

std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Rewrites the CRC of every whole chunk after the signature.
void FixCrcs(std::vector<std::uint8_t>& b) {
    std::size_t pos = 8;
    while (pos <= b.size() && b.size() - pos >= 12) {
        const std::uint32_t length = ReadU32(b.data() + pos);
        if (length > b.size() - pos - 12) {
            return;
        }
        const uLong crc = crc32(crc32(0, nullptr, 0), b.data() + pos + 4, length + 4);
        for (int i = 0; i < 4; ++i) {
            b[pos + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        }
        pos += std::size_t{length} + 12;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckWhole(didud::DecodePng({data, size}));
    std::vector<std::uint8_t> fixed(data, data + size);
    FixCrcs(fixed);
    CheckWhole(didud::DecodePng(fixed));
    return 0;
}

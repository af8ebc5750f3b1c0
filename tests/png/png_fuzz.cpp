// Feeds arbitrary bytes to the PNG reader: it must never crash, read out of bounds or allocate
// without bound, and a picture it returns must be whole.
#include "app/png/png_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const didud::Picture p = didud::DecodePng({data, size});
    if (!p.empty()) {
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
    return 0;
}

#pragma once
// A small PNG reader for the program's own pictures: zlib does the inflating and the CRCs,
// everything else (chunks, filters, pixel formats) is here and checked byte by byte.

#include <cstdint>
#include <span>
#include <vector>

namespace didud {

// A decoded picture: top-down rows of 32-bit pixels in B, G, R, A byte order, with the colour
// already multiplied by alpha, ready for a 32-bit DIB section drawn with AlphaBlend.
struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bgra; // width * height * 4 bytes
    bool empty() const { return bgra.empty(); }
};

// Pictures wider or taller than this are refused (the program's own are at most 64 pixels).
inline constexpr std::uint32_t kMaxPngSide = 4096;

// Decodes a whole PNG file: every colour type and bit depth, plain or interlaced, with tRNS
// transparency. Any fault - bad signature or CRC, truncation, a size over kMaxPngSide, pixel data
// that is not exactly the expected size - gives an empty Picture. Never reads outside `bytes`
// and never allocates more than the declared size allows.
Picture DecodePng(std::span<const std::uint8_t> bytes);

} // namespace didud

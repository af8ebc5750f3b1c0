/*
 * Builds PNG bytes for the tests from sample values. Scanlines turns Samples into filtered
 * scanlines, pass by pass, packing each row with PackRow and filtering it with FilterRow against
 * the packed row before it in the same pass. Deflate compresses the result with zlib at level 9,
 * Chunk wraps data with its length, type and CRC, Ihdr makes the header chunk, and File puts the
 * signature in front of the chunks. Values are written as given, without checks, so the tests
 * build malformed files with the same helpers.
 */
#pragma once
// A small PNG writer for the tests: builds chunks with their CRCs, packs samples at any bit
// depth, applies the five row filters and the seven-pass interlacing, and compresses with zlib.

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace didud::pngtest {

using Bytes = std::vector<std::uint8_t>;

inline void PutU32(Bytes& out, std::uint32_t v) {
    // Big-endian, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

inline Bytes Chunk(std::string_view type, std::span<const std::uint8_t> data) {
    Bytes out;
    PutU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers the type and data, starting after the 4 length bytes.
    const uLong crc =
        crc32(crc32(0, nullptr, 0), out.data() + 4, static_cast<uInt>(data.size() + 4));
    PutU32(out, static_cast<std::uint32_t>(crc));
    return out;
}

inline Bytes Ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour,
                  std::uint8_t interlace = 0) {
    Bytes d;
    PutU32(d, w);
    PutU32(d, h);
    // Compression method and filter method bytes are always 0 here.
    d.insert(d.end(), {depth, colour, 0, 0, interlace});
    return Chunk("IHDR", d);
}

inline Bytes Deflate(std::span<const std::uint8_t> raw) {
    // compressBound gives the worst-case size; compress2 then sets size to the bytes actually
    // written, and the buffer is cut to that.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// Signature followed by the given chunks, in order.
inline Bytes File(std::initializer_list<Bytes> chunks) {
    // The PNG file signature.
    Bytes out{137, 80, 78, 71, 13, 10, 26, 10};
    for (const Bytes& c : chunks) {
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

inline std::uint8_t PaethPredictor(int a, int b, int c) {
    // The predictor estimate is p = a + b - c and the neighbour nearest to p wins, ties going to
    // a, then b; e.g. a=2, b=14, c=10: p=6, distances 4, 8, 4, so a.
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : (pb <= pc ? b : c));
}

// One row filtered with `filter` against the unfiltered row above it (empty for the first).
inline Bytes FilterRow(const Bytes& row, const Bytes& above, std::uint8_t filter, std::size_t bpp) {
    // Each filtered row begins with its filter type byte.
    Bytes out{filter};
    for (std::size_t i = 0; i < row.size(); ++i) {
        // a is the byte bpp before in this row, b the byte above, c the byte above a; each is 0
        // where it would fall before the row or above the first row.
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above.empty() ? 0 : above[i];
        const int c = (i >= bpp && !above.empty()) ? above[i - bpp] : 0;
        int predicted = 0;
        switch (filter) {
        case 1:
            predicted = a;
            break;
        case 2:
            predicted = b;
            break;
        case 3:
            // The average of left and above, rounded down.
            predicted = (a + b) / 2;
            break;
        case 4:
            predicted = PaethPredictor(a, b, c);
            break;
        // Filter 0 predicts 0, so the bytes are copied unchanged.
        default:
            break;
        }
        // The difference wraps modulo 256 through the cast; a decoder adds the prediction back
        // modulo 256.
        out.push_back(static_cast<std::uint8_t>(row[i] - predicted));
    }
    return out;
}

// Samples of a picture: `channels` values per pixel, row by row, each below 2^depth.
struct Samples {
    // Sizes in pixels, samples per pixel and bits per sample.
    std::uint32_t width = 0, height = 0;
    unsigned channels = 1, depth = 8;
    std::vector<std::uint16_t> values;
    std::uint16_t At(std::uint32_t x, std::uint32_t y, unsigned k) const {
        // Index of channel k of pixel (x, y), in the same order as values is filled.
        return values[(std::size_t{y} * width + x) * channels + k];
    }
};

inline Bytes PackRow(const Samples& s, std::span<const std::uint16_t> row) {
    Bytes out;
    // At 8 and 16 bits each sample takes whole bytes, 16-bit ones high byte first.
    if (s.depth >= 8) {
        for (std::uint16_t v : row) {
            if (s.depth == 16) {
                out.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            out.push_back(static_cast<std::uint8_t>(v));
        }
        return out;
    }
    // Below 8 bits samples are packed from the most significant bit; used counts the bits filled
    // in the last byte and starts at 8 to force a new byte. E.g. depth 2, values 1, 2, 3 give 01
    // 10 11 00 = 0x6C, with zero padding at the row end.
    unsigned used = 8;
    for (std::uint16_t v : row) {
        if (used == 8) {
            out.push_back(0);
            used = 0;
        }
        used += s.depth;
        out.back() = static_cast<std::uint8_t>(out.back() | (v << (8 - used)));
    }
    return out;
}

// The filtered scanlines of the picture, plain or interlaced; row n uses filter
// (firstFilter + n) % 5, counting rows over all passes.
inline Bytes Scanlines(const Samples& s, bool interlaced, unsigned firstFilter) {
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    // Each pass is its start column and row, then its column and row steps.
    static constexpr Pass kPlain[] = {{0, 0, 1, 1}};
    static constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const std::span<const Pass> passes = interlaced ? std::span<const Pass>(kAdam7) : kPlain;
    // Bytes per whole pixel, at least 1: RGB at 16 bits gives 6, any sub-byte grey or palette
    // pixel gives 1.
    const std::size_t bpp = s.channels * s.depth >= 8 ? s.channels * s.depth / 8 : 1;
    Bytes out;
    // The counter runs on across passes, so filter choice depends on the row's position in the
    // whole stream.
    unsigned rowNumber = firstFilter;
    for (const Pass& p : passes) {
        // Each pass starts with no row above, like the first row of a plain picture.
        Bytes above;
        for (std::uint32_t y = p.y0; y < s.height; y += p.dy) {
            std::vector<std::uint16_t> row;
            for (std::uint32_t x = p.x0; x < s.width; x += p.dx) {
                for (unsigned k = 0; k < s.channels; ++k) {
                    row.push_back(s.At(x, y, k));
                }
            }
            // An empty row means the pass starts past the width, so the whole pass is skipped and
            // writes no bytes, not even filter bytes.
            if (row.empty()) {
                break;
            }
            const Bytes packed = PackRow(s, row);
            const Bytes filtered =
                FilterRow(packed, above, static_cast<std::uint8_t>(rowNumber++ % 5), bpp);
            out.insert(out.end(), filtered.begin(), filtered.end());
            // The next row is filtered against this packed row, not its filtered form.
            above = packed;
        }
    }
    return out;
}

} // namespace didud::pngtest

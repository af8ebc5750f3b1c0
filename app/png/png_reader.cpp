/*
 * Decodes a PNG byte stream into a premultiplied BGRA Picture, or returns a default-constructed
 * Picture on any flaw. DecodePng walks the chunks after the signature and checks each one's length
 * and CRC. It parses IHDR first, feeds consecutive IDAT chunks to an Inflater sized to the exact
 * raw size the header implies, and collects PLTE and tRNS into Colours. After IEND, Expand walks
 * the single plain pass or the seven Adam7 passes over the inflated bytes. For each pass it undoes
 * the row filters, then converts each pixel to 8-bit premultiplied BGRA at its place in the full
 * picture.
 */
#include "app/png/png_reader.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace didud {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature{137, 80, 78, 71, 13, 10, 26, 10};
// The largest chunk length the PNG format allows; longer lengths are refused.
constexpr std::uint32_t kMaxChunkLength = 0x7fffffffu;

// The colour type codes of the IHDR chunk.
enum ColourType : std::uint8_t {
    kGrey = 0,
    kRgb = 2,
    kPalette = 3,
    kGreyAlpha = 4,
    kRgba = 6,
};

struct Header {
    std::uint32_t width = 0, height = 0;
    unsigned depth = 0;
    ColourType colour = kGrey;
    bool interlaced = false;
};

// One reduced image of the interlacing scheme; a plain picture is a single pass of step 1.
struct Pass {
    // x0 and y0 give the pass's first pixel in the full picture; dx and dy give the step between
    // its pixels.
    std::uint32_t x0, y0, dx, dy;
};
constexpr std::array<Pass, 1> kPlainPasses{{{0, 0, 1, 1}}};
constexpr std::array<Pass, 7> kAdam7Passes{{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

std::span<const Pass> PassesOf(const Header& h) {
    if (h.interlaced) {
        return kAdam7Passes;
    }
    return kPlainPasses;
}

// Big-endian, as PNG stores its integers.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Samples per pixel; a palette pixel is one index sample.
unsigned ChannelsOf(ColourType colour) {
    switch (colour) {
    case kGrey:
    case kPalette:
        return 1;
    case kGreyAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgba:
        return 4;
    }
    return 0;
}

// The colour type and bit depth pairs PNG allows; any other colour code is refused here.
bool DepthAllowed(unsigned colour, unsigned depth) {
    switch (colour) {
    case kGrey:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case kRgb:
    case kGreyAlpha:
    case kRgba:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// IHDR data is exactly 13 bytes: width, height, depth, colour, compression, filter, interlace.
// Only compression and filter method 0 and interlace 0 or 1 are accepted, and each side must lie
// in 1..kMaxPngSide.
std::optional<Header> ParseHeader(std::span<const std::uint8_t> d) {
    if (d.size() != 13) {
        return std::nullopt;
    }
    Header h;
    h.width = ReadU32(d.data());
    h.height = ReadU32(d.data() + 4);
    h.depth = d[8];
    const unsigned colour = d[9];
    const unsigned compression = d[10], filter = d[11], interlace = d[12];
    if (h.width == 0 || h.height == 0 || h.width > kMaxPngSide || h.height > kMaxPngSide ||
        !DepthAllowed(colour, h.depth) || compression != 0 || filter != 0 || interlace > 1) {
        return std::nullopt;
    }
    h.colour = static_cast<ColourType>(colour);
    h.interlaced = interlace == 1;
    return h;
}

// Ceiling of the remaining width over the step. For example, width 10 in the pass starting at x 4
// with step 8 gives (10-4+7)/8 = 1 pixel; a picture no wider than x0 gives none.
std::uint32_t PassWidth(const Header& h, const Pass& p) {
    return h.width > p.x0 ? (h.width - p.x0 + p.dx - 1) / p.dx : 0;
}
std::uint32_t PassHeight(const Header& h, const Pass& p) {
    return h.height > p.y0 ? (h.height - p.y0 + p.dy - 1) / p.dy : 0;
}
// Rounded up to whole bytes; for example, 5 pixels of 1-bit grey need (5*1*1+7)/8 = 1 byte.
std::size_t RowBytes(const Header& h, std::uint32_t width) {
    return (std::size_t{width} * ChannelsOf(h.colour) * h.depth + 7) / 8;
}

// Bytes of filtered scanlines the pixel data must inflate to. The side limits keep this far
// below any overflow (at most 4096 * (1 + 4096 * 8)).
std::size_t ExpectedRawSize(const Header& h) {
    // Empty passes add nothing, not even filter bytes.
    std::size_t total = 0;
    for (const Pass& p : PassesOf(h)) {
        const std::uint32_t w = PassWidth(h, p), rows = PassHeight(h, p);
        if (w != 0 && rows != 0) {
            total += std::size_t{rows} * (1 + RowBytes(h, w));
        }
    }
    return total;
}

// Streams the IDAT chunks through inflate. The output may never grow past the expected size,
// so a small file claiming a large picture costs only what its data really inflates to.
class Inflater {
public:
    // If inflateInit fails, ready_ stays false and every Feed refuses. The reserve is capped at 64
    // KiB so that a header alone cannot cause a large allocation.
    explicit Inflater(std::size_t expected) : expected_(expected) {
        ready_ = inflateInit(&stream_) == Z_OK;
        out_.reserve(std::min<std::size_t>(expected_, 64 * 1024));
    }
    ~Inflater() {
        if (ready_) {
            inflateEnd(&stream_);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Feed(std::span<const std::uint8_t> data) {
        if (!ready_ || (ended_ && !data.empty())) {
            return false; // bytes after the end of the compressed stream
        }
        if (data.empty()) {
            return true;
        }
        stream_.next_in = data.data();
        stream_.avail_in = static_cast<uInt>(data.size());
        std::array<Bytef, 16 * 1024> buffer{};
        for (;;) {
            // One byte of room past the expected size is enough to see that there is too much.
            const std::size_t room = std::min(buffer.size(), expected_ + 1 - out_.size());
            stream_.next_out = buffer.data();
            stream_.avail_out = static_cast<uInt>(room);
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = room - stream_.avail_out;
            out_.insert(out_.end(), buffer.begin(), buffer.begin() + produced);
            if (out_.size() > expected_) {
                return false;
            }
            if (rc == Z_STREAM_END) {
                ended_ = true;
                // Input left over after the stream's end within this chunk is refused.
                return stream_.avail_in == 0;
            }
            // Z_BUF_ERROR with no input left only means inflate needs the next chunk.
            if (rc == Z_BUF_ERROR && stream_.avail_in == 0) {
                return true; // waits for the next IDAT
            }
            if (rc != Z_OK) {
                return false;
            }
            // With output room to spare, inflate has taken what input it could; a full buffer
            // sends the loop round for more output.
            if (stream_.avail_out != 0) {
                return stream_.avail_in == 0;
            }
        }
    }

    // True only when the stream ended and produced exactly the expected bytes; fewer means a
    // truncated picture.
    bool Complete() const { return ended_ && out_.size() == expected_; }
    std::vector<std::uint8_t>& Output() { return out_; }

private:
    z_stream stream_{};
    bool ready_ = false;
    bool ended_ = false;
    std::size_t expected_;
    std::vector<std::uint8_t> out_;
};

struct Colours {
    // Entries start opaque; tRNS lowers the alpha of the first ones.
    std::array<std::array<std::uint8_t, 4>, 256> palette{}; // R, G, B, A
    std::size_t paletteSize = 0;
    bool hasKey = false; // tRNS of a grey or RGB picture: this exact colour is transparent
    std::array<std::uint16_t, 3> key{};
};

// Only one PLTE is accepted. Its length must be a multiple of 3 with 1..256 entries, and for a
// palette picture no more than 2^depth entries, e.g. at most 16 at depth 4.
bool ReadPalette(const Header& h, std::span<const std::uint8_t> d, Colours& c) {
    const std::size_t entries = d.size() / 3;
    if (c.paletteSize != 0 || d.size() % 3 != 0 || entries == 0 || entries > 256 ||
        (h.colour == kPalette && entries > (std::size_t{1} << h.depth))) {
        return false;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        c.palette[i] = {d[3 * i], d[3 * i + 1], d[3 * i + 2], 255};
    }
    c.paletteSize = entries;
    return true;
}

// For palette pictures, tRNS gives alpha values for the first entries, so the palette must come
// first and the values may not outnumber its entries. For grey or RGB it gives one 16-bit key
// sample per channel.
bool ReadTransparency(const Header& h, std::span<const std::uint8_t> d, Colours& c) {
    switch (h.colour) {
    case kPalette:
        if (c.paletteSize == 0 || d.size() > c.paletteSize) {
            return false;
        }
        for (std::size_t i = 0; i < d.size(); ++i) {
            c.palette[i][3] = d[i];
        }
        return true;
    case kGrey:
    case kRgb: {
        const std::size_t samples = h.colour == kGrey ? 1 : 3;
        if (d.size() != 2 * samples) {
            return false;
        }
        for (std::size_t i = 0; i < samples; ++i) {
            c.key[i] = static_cast<std::uint16_t>((d[2 * i] << 8) | d[2 * i + 1]);
        }
        c.hasKey = true;
        return true;
    }
    default:
        return false; // pictures with an alpha channel carry no tRNS
    }
}

// Picks whichever of left, up and up-left is nearest to left+up-upleft, preferring left, then up,
// on ties. For example, a=10, b=20, c=15 gives p=15 and distances 5, 5, 0, so c is chosen.
std::uint8_t Paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Undoes the per-row filters of one pass in place: rows of 1 filter byte + rowBytes.
bool Unfilter(std::span<std::uint8_t> rows, std::size_t rowBytes, std::size_t bpp) {
    // bpp is the distance back to the same byte of the previous pixel; bytes before the first
    // pixel, and "up" on the first row, count as 0.
    const std::size_t stride = rowBytes + 1;
    const std::uint8_t* prior = nullptr;
    for (std::size_t at = 0; at < rows.size(); at += stride) {
        const std::uint8_t filter = rows[at];
        if (filter > 4) {
            return false;
        }
        std::uint8_t* cur = rows.data() + at + 1;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const std::uint8_t left = i >= bpp ? cur[i - bpp] : 0;
            const std::uint8_t up = prior != nullptr ? prior[i] : 0;
            const std::uint8_t upLeft = (prior != nullptr && i >= bpp) ? prior[i - bpp] : 0;
            std::uint8_t add = 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                add = left;
                break;
            case 2:
                add = up;
                break;
            case 3:
                // The sum is taken as int, so 255+255 halves to 255 without wrapping.
                add = static_cast<std::uint8_t>((left + up) / 2);
                break;
            case 4:
                add = Paeth(left, up, upLeft);
                break;
            default:
                break;
            }
            // Wraps modulo 256, as the filters require.
            cur[i] = static_cast<std::uint8_t>(cur[i] + add);
        }
        prior = cur;
    }
    return true;
}

// The i-th sample of a row at the picture's bit depth.
std::uint16_t Sample(const std::uint8_t* row, std::size_t i, unsigned depth) {
    // Samples below 8 bits are packed high bits first. For example, at depth 2 sample 5 starts at
    // bit 10, so it is in byte 1 with shift 8-2-2 = 4.
    switch (depth) {
    case 16:
        return static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]);
    case 8:
        return row[i];
    default: {
        const std::size_t bit = i * depth;
        const unsigned shift = 8 - depth - static_cast<unsigned>(bit % 8);
        return static_cast<std::uint16_t>((row[bit / 8] >> shift) & ((1u << depth) - 1));
    }
    }
}

std::uint8_t To8Bits(std::uint16_t v, unsigned depth) {
    if (depth == 16) {
        // Rounds to nearest; for example, 32896 gives (32896*255+32767)/65535 = 128.
        return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
    }
    // Stretches lower depths to the full range; for example, the 2-bit value 2 gives 2*255/3 =
    // 170. At depth 8 the value is unchanged.
    return static_cast<std::uint8_t>(v * 255u / ((1u << depth) - 1));
}

std::uint8_t Premultiply(std::uint8_t c, std::uint8_t a) {
    // Rounded; for example, c 200 with a 128 gives (25600+127)/255 = 100.
    return static_cast<std::uint8_t>((c * a + 127) / 255);
}

// Writes the pixels of one unfiltered pass into the picture; false on a palette index past the
// palette's end.
bool ExpandPass(const Header& h, const Colours& c, const Pass& p, std::uint32_t w,
                std::uint32_t rows, std::span<const std::uint8_t> data, Picture& pic) {
    // Rows are laid out as in Unfilter, so each row's samples start one byte past its filter byte.
    const std::size_t stride = RowBytes(h, w) + 1;
    const unsigned channels = ChannelsOf(h.colour);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* row = data.data() + y * stride + 1;
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t s = std::size_t{x} * channels;
            std::uint16_t v[4] = {};
            for (unsigned k = 0; k < channels; ++k) {
                v[k] = Sample(row, s + k, h.depth);
            }
            std::uint8_t r = 0, g = 0, b = 0, a = 255;
            switch (h.colour) {
            case kPalette:
                if (v[0] >= c.paletteSize) {
                    return false;
                }
                r = c.palette[v[0]][0];
                g = c.palette[v[0]][1];
                b = c.palette[v[0]][2];
                a = c.palette[v[0]][3];
                break;
            case kGrey:
                r = g = b = To8Bits(v[0], h.depth);
                // The key is compared with the raw sample before scaling, so at 16 bits the full
                // value must match.
                a = (c.hasKey && v[0] == c.key[0]) ? 0 : 255;
                break;
            case kGreyAlpha:
                r = g = b = To8Bits(v[0], h.depth);
                a = To8Bits(v[1], h.depth);
                break;
            case kRgb:
                r = To8Bits(v[0], h.depth);
                g = To8Bits(v[1], h.depth);
                b = To8Bits(v[2], h.depth);
                a = (c.hasKey && v[0] == c.key[0] && v[1] == c.key[1] && v[2] == c.key[2]) ? 0
                                                                                           : 255;
                break;
            case kRgba:
                r = To8Bits(v[0], h.depth);
                g = To8Bits(v[1], h.depth);
                b = To8Bits(v[2], h.depth);
                a = To8Bits(v[3], h.depth);
                break;
            }
            // Maps pass coordinates back to the full picture; for example, pixel 1 of row 0 in the
            // Adam7 pass starting at x 4 with step 8 lands at x 12.
            const std::size_t px = std::size_t{p.y0 + y * p.dy} * h.width + p.x0 + x * p.dx;
            std::uint8_t* out = pic.bgra.data() + px * 4;
            // Stored as B, G, R, A with each colour premultiplied by alpha.
            out[0] = Premultiply(b, a);
            out[1] = Premultiply(g, a);
            out[2] = Premultiply(r, a);
            out[3] = a;
        }
    }
    return true;
}

Picture Expand(const Header& h, const Colours& c, std::vector<std::uint8_t>& raw) {
    Picture pic;
    pic.width = h.width;
    pic.height = h.height;
    pic.bgra.assign(std::size_t{h.width} * h.height * 4, 0);
    // At least one byte, because for depths below 8 the filters work against the previous byte.
    const std::size_t bpp = std::max<std::size_t>(1, ChannelsOf(h.colour) * h.depth / 8);
    std::size_t offset = 0;
    for (const Pass& p : PassesOf(h)) {
        const std::uint32_t w = PassWidth(h, p), rows = PassHeight(h, p);
        if (w == 0 || rows == 0) {
            continue; // a pass with no pixels has no scanlines at all
        }
        const std::size_t rowBytes = RowBytes(h, w);
        // Each pass's scanlines follow the previous pass's in the inflated data; Complete has
        // already matched the total against the sum of all passes.
        const std::span<std::uint8_t> data(raw.data() + offset, rows * (rowBytes + 1));
        offset += data.size();
        if (!Unfilter(data, rowBytes, bpp) || !ExpandPass(h, c, p, w, rows, data, pic)) {
            return {};
        }
    }
    return pic;
}

// Chunk type bytes must be ASCII letters.
bool IsLetter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

} // namespace

Picture DecodePng(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSignature.size() ||
        !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
        return {};
    }
    std::optional<Header> header;
    std::optional<Inflater> inflater;
    Colours colours;
    bool inData = false, afterData = false, ended = false;

    std::size_t pos = kSignature.size();
    while (!ended) {
        // Every chunk needs 12 bytes besides its data: length, type and CRC.
        if (bytes.size() - pos < 12) {
            return {}; // truncated: no IEND
        }
        const std::uint8_t* at = bytes.data() + pos;
        const std::uint32_t length = ReadU32(at);
        // bytes.size()-pos-12 cannot wrap because of the check above.
        if (length > kMaxChunkLength || length > bytes.size() - pos - 12) {
            return {};
        }
        const std::uint32_t crc = ReadU32(at + 8 + length);
        // The CRC covers the type and the data, not the length.
        if (crc32(crc32(0, nullptr, 0), at + 4, length + 4) != crc) {
            return {};
        }
        if (!std::all_of(at + 4, at + 8, IsLetter)) {
            return {};
        }
        const std::string_view type(reinterpret_cast<const char*>(at + 4), 4);
        const std::span<const std::uint8_t> data(at + 8, length);
        pos += std::size_t{length} + 12;

        // IHDR must be the first chunk; its header sizes the inflater.
        if (!header) {
            if (type != "IHDR" || !(header = ParseHeader(data))) {
                return {};
            }
            inflater.emplace(ExpectedRawSize(*header));
            continue;
        }
        if (type == "IDAT") {
            // An IDAT after another chunk has ended the run of IDATs is refused.
            if (afterData || !inflater->Feed(data)) {
                return {};
            }
            inData = true;
            continue;
        }
        afterData = inData; // the IDAT chunks must follow one another
        bool ok = true;
        if (type == "IEND") {
            ended = true;
            ok = length == 0;
        } else if (type == "PLTE") {
            ok = !inData && ReadPalette(*header, data, colours);
        } else if (type == "tRNS") {
            ok = !inData && ReadTransparency(*header, data, colours);
        } else if ((at[4] & 0x20) == 0) {
            ok = false; // a critical chunk this reader does not know, IHDR again among them
        }
        if (!ok) {
            return {};
        }
    }
    // A palette picture without a PLTE cannot be expanded.
    if (!inflater->Complete() || (header->colour == kPalette && colours.paletteSize == 0)) {
        return {};
    }
    return Expand(*header, colours, inflater->Output());
}

} // namespace didud

/*
 * Checks DecodePng against PNG files built with the pngtest writer and against files embedded in
 * the tests. A parameterised suite encodes generated samples for every kind in kKinds, at each
 * size, plain and Adam7, with five starting filters, and compares each decoded pixel with
 * Expected, which works out premultiplied BGRA from the same samples without decoding. Further
 * tests compare the embedded pictures with reference RGBA data and with copies in other encodings.
 * The fault section derives broken files, mostly from one small valid RGB picture, and expects
 * every one to decode to an empty Picture.
 */
#include "app/png/png_reader.h"
#include "tests/png/png_test_files.h"
#include "tests/png/png_test_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

namespace didud {
namespace {

using pngtest::Bytes;
using pngtest::Chunk;
using pngtest::Deflate;
using pngtest::File;
using pngtest::Ihdr;
using pngtest::Samples;
using pngtest::Scanlines;

// An IEND chunk with no data, appended to every file built here.
const Bytes kIend = Chunk("IEND", {});

// All the scanline data compressed into one IDAT chunk.
Bytes Idat(std::span<const std::uint8_t> raw) {
    return Chunk("IDAT", Deflate(raw));
}

// Byte offset of pixel (x, y) in bgra, at 4 bytes per pixel and width pixels per row; e.g. (2, 1)
// in a 3-wide picture starts at (1*3+2)*4 = 20.
std::array<std::uint8_t, 4> PixelAt(const Picture& p, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = (std::size_t{y} * p.width + x) * 4;
    return {p.bgra[at], p.bgra[at + 1], p.bgra[at + 2], p.bgra[at + 3]};
}

// The decoder's output for straight r, g, b, a: each colour times a/255 rounded to nearest, stored
// B, G, R, A. E.g. r=200, a=128: (25600+127)/255 = 100.
std::array<std::uint8_t, 4> Bgra(int r, int g, int b, int a) {
    auto pm = [a](int c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
    return {pm(b), pm(g), pm(r), static_cast<std::uint8_t>(a)};
}

// ---------------------------------------------------------------------------------------------
// Every colour type and bit depth, plain and interlaced, each filter in each position.

struct Kind {
    // Used in the generated test names.
    const char* name;
    // colour is the PNG colour type number, depth the bits per sample.
    std::uint8_t colour, depth;
    bool transparency; // a tRNS chunk: colour key, or alpha for some palette entries
};

// Every colour type at each depth PNG allows it, plus tRNS variants: grey and RGB keyed at 8 and
// 16 bits, palette alpha at 2 and 8 bits; 21 kinds in all.
constexpr Kind kKinds[] = {
    {"grey1", 0, 1, false},     {"grey2", 0, 2, false},        {"grey4", 0, 4, false},
    {"grey8", 0, 8, false},     {"grey16", 0, 16, false},      {"grey8key", 0, 8, true},
    {"grey16key", 0, 16, true}, {"greyalpha8", 4, 8, false},   {"greyalpha16", 4, 16, false},
    {"rgb8", 2, 8, false},      {"rgb16", 2, 16, false},       {"rgb8key", 2, 8, true},
    {"rgb16key", 2, 16, true},  {"rgba8", 6, 8, false},        {"rgba16", 6, 16, false},
    {"palette1", 3, 1, false},  {"palette2", 3, 2, false},     {"palette4", 3, 4, false},
    {"palette8", 3, 8, false},  {"palette2alpha", 3, 2, true}, {"palette8alpha", 3, 8, true},
};

struct Size {
    // Width and height in pixels.
    std::uint32_t w, h;
};
// Odd widths leave part of the last byte of a row unused; the small ones leave Adam7 passes empty.
constexpr Size kSizes[] = {{7, 5}, {1, 1}, {3, 9}, {10, 10}};

// Samples per pixel: RGB 3, grey with alpha 2, RGBA 4, and grey or palette index 1.
unsigned ChannelsOf(std::uint8_t colour) {
    switch (colour) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// At depths 1, 2 and 4 the palette fills every index the depth allows; at depth 8 it has 200
// entries, fewer than 256.
std::size_t PaletteSizeFor(const Kind& k) {
    return k.depth == 8 ? 200 : std::size_t{1} << k.depth;
}

// Arbitrary colours from the index; the cast keeps the low 8 bits, e.g. i=5 gives 265 → 9, 110,
// 35.
std::array<std::uint8_t, 3> PaletteColour(std::size_t i) {
    return {static_cast<std::uint8_t>(i * 53), static_cast<std::uint8_t>(255 - i * 29),
            static_cast<std::uint8_t>(i * 7)};
}
std::uint8_t PaletteAlpha(std::size_t i) {
    // Alphas 0, 60 and 120 for the three entries tRNS covers.
    return static_cast<std::uint8_t>(i * 60);
}
constexpr std::size_t kAlphaEntries = 3; // tRNS shorter than the palette: the rest stay opaque

// Scattered sample values; 16-bit ones get low bits that must not matter.
Samples MakeSamples(const Kind& k, Size size) {
    // Values are filled in pixel order, channel by channel, to match Samples::At.
    Samples s{size.w, size.h, ChannelsOf(k.colour), k.depth, {}};
    const std::size_t n = std::size_t{size.w} * size.h;
    for (std::size_t i = 0; i < n; ++i) {
        for (unsigned c = 0; c < s.channels; ++c) {
            // A multiplicative hash: scattered values, so that every filter meets its ties.
            const unsigned base = static_cast<unsigned>(((i * 4 + c) * 2654435761u) >> 13);
            std::uint16_t v = 0;
            if (k.colour == 3) {
                // An index always below the palette size, so every pixel names a real entry.
                v = static_cast<std::uint16_t>(base % PaletteSizeFor(k));
            } else if (k.depth == 16) {
                // The 8-bit value is spread over both bytes, and odd pixels add 64 to the low
                // byte; e.g. base 3 gives 771 or 835, and To8 gives 3 for both.
                v = static_cast<std::uint16_t>((base % 256) * 257 + (i % 2) * 64);
            } else {
                // Any value below 2^depth.
                v = static_cast<std::uint16_t>(base % (1u << k.depth));
            }
            s.values.push_back(v);
        }
    }
    return s;
}

// What one sample means in 8 bits: an exact scaling for every value the pattern makes.
int To8(const Kind& k, std::uint16_t v) {
    // For depths below 8 the scaling is exact since 255 divides by 1, 3 and 15; e.g. depth 2, v=2
    // gives 170. 16-bit values keep their high part.
    return k.depth == 16 ? v / 257 : static_cast<int>(v * 255 / ((1u << k.depth) - 1));
}

std::size_t KeyPixel(const Samples& s) {
    // Pixel 1 supplies the tRNS key, or pixel 0 in a 1x1 picture.
    return std::size_t{s.width} * s.height > 1 ? 1 : 0;
}

// IHDR, then PLTE and its tRNS or a colour-key tRNS, then one IDAT and IEND; row filters start at
// firstFilter.
Bytes Encode(const Kind& k, const Samples& s, bool interlaced, unsigned firstFilter) {
    Bytes extra;
    if (k.colour == 3) {
        Bytes plte;
        // Every index gets an entry, three bytes each, R, G, B.
        for (std::size_t i = 0; i < PaletteSizeFor(k); ++i) {
            const auto c = PaletteColour(i);
            plte.insert(plte.end(), c.begin(), c.end());
        }
        extra = Chunk("PLTE", plte);
        if (k.transparency) {
            Bytes trns;
            // Only the first kAlphaEntries entries get an alpha.
            for (std::size_t i = 0; i < kAlphaEntries; ++i) {
                trns.push_back(PaletteAlpha(i));
            }
            const Bytes t = Chunk("tRNS", trns);
            extra.insert(extra.end(), t.begin(), t.end());
        }
    } else if (k.transparency) {
        // The colour of the second pixel (the only one, in a 1x1 picture) becomes transparent,
        // wherever it appears.
        Bytes key;
        for (unsigned c = 0; c < s.channels; ++c) {
            // PutU32 writes 4 big-endian bytes and the erase drops the upper 2, leaving each
            // sample as 2 bytes: 2 in all for grey, 6 for RGB.
            pngtest::PutU32(key, s.values[KeyPixel(s) * s.channels + c]);
            key.erase(key.end() - 4, key.end() - 2); // keep the low 16 bits
        }
        extra = Chunk("tRNS", key);
    }
    // IHDR's interlace byte is 1 for Adam7 and 0 for plain.
    return File({Ihdr(s.width, s.height, k.depth, k.colour, interlaced ? 1 : 0), extra,
                 Idat(Scanlines(s, interlaced, firstFilter)), kIend});
}

// What DecodePng should give at (x, y), computed from the samples themselves.
std::array<std::uint8_t, 4> Expected(const Kind& k, const Samples& s, std::uint32_t x,
                                     std::uint32_t y) {
    auto v = [&](unsigned c) { return s.At(x, y, c); };
    // A pixel is keyed only if every channel equals the key pixel's full sample, so a 16-bit pixel
    // differing only in the low bits stays opaque.
    const bool keyed = k.transparency && k.colour != 3 && [&] {
        for (unsigned c = 0; c < s.channels; ++c) {
            if (v(c) != s.values[KeyPixel(s) * s.channels + c]) {
                return false;
            }
        }
        return true;
    }();
    switch (k.colour) {
    case 0:
        // Grey puts one value into all three colours.
        return Bgra(To8(k, v(0)), To8(k, v(0)), To8(k, v(0)), keyed ? 0 : 255);
    case 4:
        return Bgra(To8(k, v(0)), To8(k, v(0)), To8(k, v(0)), To8(k, v(1)));
    case 2:
        return Bgra(To8(k, v(0)), To8(k, v(1)), To8(k, v(2)), keyed ? 0 : 255);
    case 6:
        return Bgra(To8(k, v(0)), To8(k, v(1)), To8(k, v(2)), To8(k, v(3)));
    default: {
        const auto c = PaletteColour(v(0));
        // Indices from kAlphaEntries on stay opaque, like every index when there is no tRNS.
        const int a = k.transparency && v(0) < kAlphaEntries ? PaletteAlpha(v(0)) : 255;
        return Bgra(c[0], c[1], c[2], a);
    }
    }
}

using KindCase = std::tuple<Kind, Size, bool, unsigned>;

class PngKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(PngKinds, DecodesEveryPixel) {
    const auto& [kind, size, interlaced, firstFilter] = GetParam();
    const Samples s = MakeSamples(kind, size);
    const Picture p = DecodePng(Encode(kind, s, interlaced, firstFilter));
    // ASSERTs stop the test before PixelAt could read past a picture of the wrong size.
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(p.width, size.w);
    ASSERT_EQ(p.height, size.h);
    ASSERT_EQ(p.bgra.size(), std::size_t{size.w} * size.h * 4);
    for (std::uint32_t y = 0; y < size.h; ++y) {
        for (std::uint32_t x = 0; x < size.w; ++x) {
            ASSERT_EQ(PixelAt(p, x, y), Expected(kind, s, x, y)) << "at " << x << "," << y;
        }
    }
}

std::string KindCaseName(const ::testing::TestParamInfo<KindCase>& info) {
    // E.g. grey2_7x5_adam7_filter3.
    const auto& [kind, size, interlaced, firstFilter] = info.param;
    return std::string(kind.name) + "_" + std::to_string(size.w) + "x" + std::to_string(size.h) +
           (interlaced ? "_adam7" : "_plain") + "_filter" + std::to_string(firstFilter);
}

// 21 kinds × 4 sizes × 2 layouts × 5 starting filters gives 840 cases.
INSTANTIATE_TEST_SUITE_P(AllKinds, PngKinds,
                         ::testing::Combine(::testing::ValuesIn(kKinds),
                                            ::testing::ValuesIn(kSizes), ::testing::Bool(),
                                            ::testing::Values(0u, 1u, 2u, 3u, 4u)),
                         KindCaseName);

TEST(PngReader, PremultipliesColourByAlpha) {
    // Two RGBA pixels: (200, 100, 50) at alpha 128, and white at alpha 0.
    const Samples s{2, 1, 4, 8, {200, 100, 50, 128, 255, 255, 255, 0}};
    const Picture p = DecodePng(File({Ihdr(2, 1, 8, 6), Idat(Scanlines(s, false, 0)), kIend}));
    ASSERT_FALSE(p.empty());
    // Worked through Bgra: B 50*128 → 25, G 100*128 → 50, R 200*128 → 100.
    const std::array<std::uint8_t, 4> half{25, 50, 100, 128};
    // Alpha 0 multiplies every colour to 0, white included.
    const std::array<std::uint8_t, 4> clear{0, 0, 0, 0};
    EXPECT_EQ(PixelAt(p, 0, 0), half);
    EXPECT_EQ(PixelAt(p, 1, 0), clear);
}

TEST(PngReader, PaethBreaksTiesLeftThenUpThenUpLeft) {
    // Grey 2x2, second row Paeth-filtered: the last pixel's neighbours are left a = row 1's
    // first pixel, up b = row 0's second, up-left c = row 0's first.
    struct Case {
        std::uint16_t a, b, c;
    };
    const Case ties[] = {
        {15, 0, 10},  // up and up-left tie: up wins
        {2, 14, 10},  // left and up-left tie: left wins
        {30, 30, 0},  // left and up tie: left wins
        {200, 0, 40}, // no tie
    };
    for (const Case& t : ties) {
        // Row 0 holds c and b, row 1 holds a and 77; the last pixel decodes to 77 only if the
        // reader picks the neighbour the writer's predictor chose. E.g. {15, 0, 10}: p = 5,
        // distances 10, 5, 5, so up is chosen.
        const Samples s{2, 2, 1, 8, {t.c, t.b, t.a, 77}};
        const Bytes raw = Scanlines(s, false, 3); // rows use filters 3 (ignored) and 4
        const Picture p = DecodePng(File({Ihdr(2, 2, 8, 0), Idat(raw), kIend}));
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(PixelAt(p, 1, 1), Bgra(77, 77, 77, 255)) << t.a << " " << t.b << " " << t.c;
    }
}

// ---------------------------------------------------------------------------------------------
// The program's own pictures, and copies written by another encoder.

TEST(PngReader, DecodesTheStatusPictures) {
    for (const char* name : {"ok.png", "nok.png"}) {
        // Both status pictures are 32x32.
        const Picture p = DecodePng(EmbeddedFile(name));
        ASSERT_FALSE(p.empty()) << name;
        EXPECT_EQ(p.width, 32u);
        EXPECT_EQ(p.height, 32u);
        EXPECT_EQ(PixelAt(p, 0, 0)[3], 0) << name << ": the corners are transparent";
        const auto rim = PixelAt(p, 16, 3); // on the disc, off the white sign
        EXPECT_EQ(rim[3], 255) << name;
        // In BGRA, index 1 is green and index 2 is red.
        if (std::string(name) == "ok.png") {
            EXPECT_GT(rim[1], rim[2]) << "green";
        } else {
            EXPECT_GT(rim[2], rim[1]) << "red";
        }
    }
}

TEST(PngReader, TheAboutPictureMatchesAnotherDecoder) {
    const Picture p = DecodePng(EmbeddedFile("about.png"));
    const auto rgba = EmbeddedFile("about.rgba"); // straight (not premultiplied) R, G, B, A
    ASSERT_FALSE(p.empty());
    ASSERT_EQ(rgba.size(), p.bgra.size());
    int translucent = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::size_t px = i / 4;
        const auto x = static_cast<std::uint32_t>(px % p.width);
        const auto y = static_cast<std::uint32_t>(px / p.width);
        // The reference pixel is premultiplied by Bgra before comparing, with the same rounding as
        // the decoder.
        ASSERT_EQ(PixelAt(p, x, y), Bgra(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]))
            << "at " << x << "," << y;
        // Counts pixels whose alpha is neither 0 nor 255.
        translucent += rgba[i + 3] != 0 && rgba[i + 3] != 255;
    }
    EXPECT_GT(translucent, 100) << "the anti-aliased edges test the premultiplication";
}

TEST(PngReader, OtherEncodersCopiesOfTheAboutPictureDecodeAlike) {
    const Picture about = DecodePng(EmbeddedFile("about.png"));
    ASSERT_FALSE(about.empty());
    EXPECT_EQ(about.width, 64u);
    EXPECT_EQ(about.height, 64u);
    for (const char* name :
         {"about-interlaced.png", "about-16bit.png", "about-16bit-interlaced.png"}) {
        const Picture copy = DecodePng(EmbeddedFile(name));
        EXPECT_EQ(copy.width, about.width) << name;
        EXPECT_EQ(copy.height, about.height) << name;
        // Byte for byte equal to the plain 8-bit decode, so the 16-bit copies must reduce to the
        // same 8-bit values.
        EXPECT_TRUE(copy.bgra == about.bgra) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Faults: every one gives an empty picture.

Samples SmallRgb() {
    // 3x2 RGB at 8 bits with samples 0, 14, …, 238; the last pixel holds samples 15 to 17.
    Samples s{3, 2, 3, 8, {}};
    for (std::uint16_t i = 0; i < 18; ++i) {
        s.values.push_back(static_cast<std::uint16_t>(i * 14));
    }
    return s;
}
// With firstFilter 0, row 0 uses filter 0 and row 1 filter 1.
const Bytes kSmallRaw = Scanlines(SmallRgb(), false, 0);
const Bytes kSmallIhdr = Ihdr(3, 2, 8, 2);
const Bytes kSmallPng = File({kSmallIhdr, Idat(kSmallRaw), kIend});

TEST(PngReader, TheSmallPictureIsValid) {
    const Picture p = DecodePng(kSmallPng);
    ASSERT_FALSE(p.empty());
    // The last pixel, (2, 1), holds 210, 224, 238, opaque.
    EXPECT_EQ(PixelAt(p, 2, 1), Bgra(15 * 14, 16 * 14, 17 * 14, 255));
}

TEST(PngReader, AnyChangedByteIsRefused) {
    // Signature, lengths, types, data and CRCs cover the whole file.
    for (std::size_t i = 0; i < kSmallPng.size(); ++i) {
        // The lowest and the highest bit of each byte are flipped, each in a file of its own; none
        // of them may decode.
        for (std::uint8_t flip : {0x01, 0x80}) {
            Bytes bad = kSmallPng;
            bad[i] ^= flip;
            EXPECT_TRUE(DecodePng(bad).empty()) << "byte " << i << " ^ " << int{flip};
        }
    }
}

TEST(PngReader, EveryTruncationIsRefused) {
    for (std::size_t n = 0; n < kSmallPng.size(); ++n) {
        // Every proper prefix, from no bytes to one byte short of the whole file, must be refused.
        EXPECT_TRUE(DecodePng(std::span(kSmallPng).first(n)).empty()) << n << " bytes";
    }
}

TEST(PngReader, SizesOutsideTheLimitsAreRefused) {
    struct Case {
        std::uint32_t w, h;
        bool valid;
    };
    const Case cases[] = {
        {0, 1, false},
        {1, 0, false},
        {kMaxPngSide + 1, 1, false},
        {1, kMaxPngSide + 1, false},
        {0x80000000u, 1, false},
        {0xffffffffu, 0xffffffffu, false},
        {kMaxPngSide, 1, true},
        {1, kMaxPngSide, true},
    };
    for (const Case& c : cases) {
        // Data for the declared size where it can be made; the header alone must refuse the rest.
        const std::size_t rows = c.valid ? c.h : 1, rowBytes = c.valid ? c.w : 1;
        // Each row is a filter byte plus one byte per 8-bit grey pixel, all zero.
        const Bytes raw(rows * (rowBytes + 1), 0);
        const Picture p = DecodePng(File({Ihdr(c.w, c.h, 8, 0), Idat(raw), kIend}));
        EXPECT_EQ(p.empty(), !c.valid) << c.w << "x" << c.h;
    }
}

TEST(PngReader, ALargePictureDecodes) {
    // The largest allowed picture, as 1-bit grey: little data, the full-size output.
    const std::size_t raw = std::size_t{kMaxPngSide} * (1 + kMaxPngSide / 8);
    const Picture p =
        DecodePng(File({Ihdr(kMaxPngSide, kMaxPngSide, 1, 0), Idat(Bytes(raw, 0)), kIend}));
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.bgra.size(), std::size_t{kMaxPngSide} * kMaxPngSide * 4);
    const std::array<std::uint8_t, 4> black{0, 0, 0, 255};
    EXPECT_EQ(PixelAt(p, kMaxPngSide - 1, kMaxPngSide - 1), black);
}

TEST(PngReader, BadHeadersAreRefused) {
    // A control: the same parts unchanged must decode, so each failure below comes from its one
    // changed byte.
    const Bytes valid = File({kSmallIhdr, Idat(kSmallRaw), kIend});
    ASSERT_FALSE(DecodePng(valid).empty());
    struct Case {
        const char* what;
        std::uint8_t depth, colour, compression, filter, interlace;
    };
    const Case cases[] = {
        {"depth 0", 0, 2, 0, 0, 0},         {"depth 7", 7, 2, 0, 0, 0},
        {"rgb depth 4", 4, 2, 0, 0, 0},     {"rgba depth 1", 1, 6, 0, 0, 0},
        {"grey+alpha 2", 2, 4, 0, 0, 0},    {"palette 16", 16, 3, 0, 0, 0},
        {"colour type 1", 8, 1, 0, 0, 0},   {"colour type 5", 8, 5, 0, 0, 0},
        {"colour type 7", 8, 7, 0, 0, 0},   {"compression 1", 8, 2, 1, 0, 0},
        {"filter method 1", 8, 2, 0, 1, 0}, {"interlace 2", 8, 2, 0, 0, 2},
    };
    for (const Case& c : cases) {
        Bytes d;
        // Width 3 and height 2, as in kSmallIhdr; only the five following bytes change per case.
        pngtest::PutU32(d, 3);
        pngtest::PutU32(d, 2);
        d.insert(d.end(), {c.depth, c.colour, c.compression, c.filter, c.interlace});
        EXPECT_TRUE(DecodePng(File({Chunk("IHDR", d), Idat(kSmallRaw), kIend})).empty()) << c.what;
    }
    // Drops the 8 length and type bytes and the 4-byte CRC, leaving IHDR's 13 data bytes; one byte
    // more gives 14.
    Bytes longer(kSmallIhdr.begin() + 8, kSmallIhdr.end() - 4);
    longer.push_back(0);
    EXPECT_TRUE(DecodePng(File({Chunk("IHDR", longer), Idat(kSmallRaw), kIend})).empty());
    // Dropping one more byte at the end gives 12 data bytes.
    const Bytes shorter(kSmallIhdr.begin() + 8, kSmallIhdr.end() - 5);
    EXPECT_TRUE(DecodePng(File({Chunk("IHDR", shorter), Idat(kSmallRaw), kIend})).empty());
}

TEST(PngReader, BadFilterBytesAreRefused) {
    for (std::uint8_t filter : {5, 6, 128, 255}) {
        for (std::size_t row : {0, 1}) {
            Bytes raw = kSmallRaw;
            // Each row is 1 filter byte + 3 pixels × 3 bytes = 10 bytes, so row*10 is that row's
            // filter byte.
            raw[row * 10] = filter; // rows of 1 filter byte + 9 bytes
            EXPECT_TRUE(DecodePng(File({kSmallIhdr, Idat(raw), kIend})).empty())
                << "filter " << int{filter} << " on row " << row;
        }
    }
}

TEST(PngReader, PixelDataOfTheWrongSizeIsRefused) {
    const Bytes shortRaw(kSmallRaw.begin(), kSmallRaw.end() - 1);
    Bytes longRaw = kSmallRaw;
    longRaw.push_back(0);
    const Bytes stream = Deflate(kSmallRaw);
    const Bytes cut(stream.begin(), stream.end() - 5); // no end of stream, no checksum
    Bytes trailing = stream;
    trailing.push_back(0);
    Bytes badChecksum = stream;
    badChecksum.back() ^= 1;

    const std::pair<const char*, Bytes> cases[] = {
        {"one byte short", File({kSmallIhdr, Idat(shortRaw), kIend})},
        {"one byte long", File({kSmallIhdr, Idat(longRaw), kIend})},
        {"empty", File({kSmallIhdr, Idat({}), kIend})},
        {"stream cut", File({kSmallIhdr, Chunk("IDAT", cut), kIend})},
        {"bytes after the stream", File({kSmallIhdr, Chunk("IDAT", trailing), kIend})},
        {"stream checksum", File({kSmallIhdr, Chunk("IDAT", badChecksum), kIend})},
        {"extra IDAT after the stream",
         File({kSmallIhdr, Chunk("IDAT", stream), Chunk("IDAT", Bytes{0}), kIend})},
        {"no IDAT", File({kSmallIhdr, kIend})},
        {"not a zlib stream", File({kSmallIhdr, Chunk("IDAT", kSmallRaw), kIend})},
    };
    for (const auto& [what, file] : cases) {
        EXPECT_TRUE(DecodePng(file).empty()) << what;
    }
}

TEST(PngReader, PixelDataSplitOverManyChunksDecodes) {
    const Bytes stream = Deflate(kSmallRaw);
    Bytes file = File({kSmallIhdr});
    // One IDAT per compressed byte; the reader must join consecutive IDATs into one stream.
    for (std::uint8_t b : stream) {
        const Bytes c = Chunk("IDAT", Bytes{b});
        file.insert(file.end(), c.begin(), c.end());
    }
    file.insert(file.end(), kIend.begin(), kIend.end());
    EXPECT_EQ(DecodePng(file).bgra, DecodePng(kSmallPng).bgra);
}

TEST(PngReader, ChunkOrderAndKindsAreChecked) {
    const Bytes idat = Idat(kSmallRaw);
    const Bytes stream = Deflate(kSmallRaw);
    const Bytes text = Chunk("tEXt", Bytes{'a', 0, 'b'});
    const Bytes pal = Chunk("PLTE", Bytes{1, 2, 3});
    // The small picture is RGB, so a palette is optional in it, and tRNS, if present, must be 6
    // bytes.
    const std::pair<const char*, Bytes> refused[] = {
        {"IDAT before IHDR", File({idat, kSmallIhdr, kIend})},
        {"ancillary before IHDR", File({text, kSmallIhdr, idat, kIend})},
        {"IHDR twice", File({kSmallIhdr, kSmallIhdr, idat, kIend})},
        {"IDATs split by another chunk",
         File({kSmallIhdr, Chunk("IDAT", std::span(stream).first(4)), text,
               Chunk("IDAT", std::span(stream).subspan(4)), kIend})},
        {"unknown critical chunk", File({kSmallIhdr, Chunk("QUUX", Bytes{1}), idat, kIend})},
        {"chunk type not letters", File({kSmallIhdr, Chunk("ab1d", Bytes{1}), idat, kIend})},
        {"IEND with data", File({kSmallIhdr, idat, Chunk("IEND", Bytes{0})})},
        {"no IEND", File({kSmallIhdr, idat})},
        {"PLTE twice", File({kSmallIhdr, pal, pal, idat, kIend})},
        {"PLTE after IDAT", File({kSmallIhdr, idat, pal, kIend})},
        {"PLTE of 4 bytes", File({kSmallIhdr, Chunk("PLTE", Bytes{1, 2, 3, 4}), idat, kIend})},
        {"tRNS in a picture with alpha",
         File({Ihdr(3, 2, 8, 6), Chunk("tRNS", Bytes{0, 0}), idat, kIend})},
        {"tRNS of the wrong length for RGB",
         File({kSmallIhdr, Chunk("tRNS", Bytes{0, 0}), idat, kIend})},
    };
    for (const auto& [what, file] : refused) {
        EXPECT_TRUE(DecodePng(file).empty()) << what;
    }
    const std::pair<const char*, Bytes> accepted[] = {
        {"unknown ancillary chunks", File({kSmallIhdr, text, Chunk("zzZz", Bytes{}), idat, kIend})},
        {"a suggested palette in an RGB picture", File({kSmallIhdr, pal, idat, kIend})},
        {"bytes after IEND",
         [&] {
             Bytes f = kSmallPng;
             f.insert(f.end(), {1, 2, 3});
             return f;
         }()},
    };
    for (const auto& [what, file] : accepted) {
        EXPECT_FALSE(DecodePng(file).empty()) << what;
    }
}

TEST(PngReader, PaletteFaultsAreRefused) {
    // Indices 0 and 2, so at least three palette entries are needed.
    const Bytes raw = Scanlines(Samples{2, 1, 1, 8, {0, 2}}, false, 0); // indices 0 and 2
    const Bytes idat = Idat(raw);
    const Bytes ihdr = Ihdr(2, 1, 8, 3);
    const Bytes three = Chunk("PLTE", Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3});
    const Bytes two = Chunk("PLTE", Bytes{1, 1, 1, 2, 2, 2});
    ASSERT_FALSE(DecodePng(File({ihdr, three, idat, kIend})).empty());
    const std::pair<const char*, Bytes> cases[] = {
        {"no PLTE", File({ihdr, idat, kIend})},
        {"index past the palette", File({ihdr, two, idat, kIend})},
        {"more entries than the depth allows",
         File({Ihdr(2, 1, 1, 3), three, Idat(Scanlines(Samples{2, 1, 1, 1, {0, 1}}, false, 0)),
               kIend})},
        {"tRNS before PLTE", File({ihdr, Chunk("tRNS", Bytes{0}), three, idat, kIend})},
        {"tRNS longer than the palette",
         File({ihdr, three, Chunk("tRNS", Bytes{0, 0, 0, 0}), idat, kIend})},
        {"empty PLTE", File({ihdr, Chunk("PLTE", Bytes{}), idat, kIend})},
        {"PLTE of 257 entries", File({ihdr, Chunk("PLTE", Bytes(257 * 3, 0)), idat, kIend})},
    };
    for (const auto& [what, file] : cases) {
        EXPECT_TRUE(DecodePng(file).empty()) << what;
    }
}

TEST(PngReader, ChunkLengthsPastTheEndAreRefused) {
    // The three huge lengths point past the end of the file; 14 stays inside it but is one byte
    // more than IHDR's 13 data bytes, so the chunk reads a CRC byte as data.
    for (std::uint32_t length : {0x7fffffffu, 0x80000000u, 0xffffffffu, 14u}) {
        Bytes file = kSmallPng;
        // The first chunk's length starts right after the 8-byte signature.
        const std::size_t ihdrLength = 8; // the first chunk's length field
        for (int i = 0; i < 4; ++i) {
            file[ihdrLength + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        }
        EXPECT_TRUE(DecodePng(file).empty()) << length;
    }
}

TEST(PngReader, NotAPngIsRefused) {
    const Bytes gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    // An empty input, a GIF header, and a PNG signature with no chunks after it.
    EXPECT_TRUE(DecodePng({}).empty());
    EXPECT_TRUE(DecodePng(gif).empty());
    EXPECT_TRUE(DecodePng(std::span(kSmallPng).first(8)).empty());
    EXPECT_TRUE(DecodePng(EmbeddedFile("banner.gif")).empty());
}

} // namespace
} // namespace didud

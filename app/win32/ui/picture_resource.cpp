#include "app/win32/ui/picture_resource.h"

#include "desktop/win32/gdiplus_session.h"

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace didud {

namespace {

// The largest side a picture of ours may have: anything bigger is not one of them.
constexpr UINT kMaxSide = 4096;
constexpr UINT kDefaultDelayMs = 100;
// A delay of 0 or 1 hundredth means "none given": such a frame keeps the delay of the frame
// before it (some decoders report only the first frame's delay and 0 for the others), or the
// usual 100 ms, instead of spinning the processor.
constexpr UINT kNoDelayGiven = 1;

struct ReleaseStream {
    void operator()(IStream* stream) const { stream->Release(); }
};
using UniqueStream = std::unique_ptr<IStream, ReleaseStream>;

// The resource's bytes as a stream GDI+ can read; the stream holds its own copy.
UniqueStream ResourceStream(HINSTANCE instance, int id) {
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return nullptr;
    }
    return UniqueStream(SHCreateMemStream(static_cast<const BYTE*>(data),
                                          static_cast<UINT>(SizeofResource(instance, found))));
}

// The delay of each frame, from the picture's frame-delay property (hundredths of a second).
std::vector<UINT> FrameDelays(Gdiplus::Image& image, UINT frames) {
    std::vector<UINT> delays(frames, kDefaultDelayMs);
    const UINT size = image.GetPropertyItemSize(PropertyTagFrameDelay);
    if (size < sizeof(Gdiplus::PropertyItem)) {
        return delays;
    }
    std::vector<std::uint64_t> storage((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(storage.data());
    if (image.GetPropertyItem(PropertyTagFrameDelay, size, item) != Gdiplus::Ok ||
        item->value == nullptr) {
        return delays;
    }
    const UINT count = std::min<UINT>(frames, item->length / sizeof(std::uint32_t));
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t hundredths = 0;
        std::memcpy(&hundredths, static_cast<const char*>(item->value) + i * sizeof hundredths,
                    sizeof hundredths);
        if (hundredths > kNoDelayGiven) {
            delays[i] = hundredths * 10;
        } else if (i > 0) {
            delays[i] = delays[i - 1];
        }
    }
    return delays;
}

// Columns of unchanged pixels narrower than this join the changed parts on either side: a few
// rectangles, each repainted at once, cost less than many thin ones.
constexpr int kJoinGap = 8;

// The parts whose colour differs between two frames: one rectangle per band of changed columns,
// as high as the changes in it.
std::vector<RECT> Differences(const std::uint32_t* a, const std::uint32_t* b, int width,
                              int height) {
    constexpr std::uint32_t kColour = 0x00FFFFFF; // GDI leaves the alpha byte as it likes
    std::vector<RECT> parts;
    RECT band{};
    bool open = false;
    int lastChanged = 0;
    for (int x = 0; x < width; ++x) {
        int top = height;
        int bottom = 0;
        for (int y = 0; y < height; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * width + x;
            if (((a[at] ^ b[at]) & kColour) != 0) {
                top = std::min(top, y);
                bottom = y + 1;
            }
        }
        if (bottom == 0) {
            continue;
        }
        if (open && x - lastChanged <= kJoinGap) {
            band.right = x + 1;
            band.top = std::min<LONG>(band.top, top);
            band.bottom = std::max<LONG>(band.bottom, bottom);
        } else {
            if (open) {
                parts.push_back(band);
            }
            band = RECT{x, top, x + 1, bottom};
            open = true;
        }
        lastChanged = x;
    }
    if (open) {
        parts.push_back(band);
    }
    return parts;
}

} // namespace

PictureBitmap::PictureBitmap(int width, int height, void** bits) {
    *bits = nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
    if (!bitmap_ || *bits == nullptr) {
        bitmap_.reset();
        *bits = nullptr;
        return;
    }
    width_ = width;
    height_ = height;
}

PictureBitmap LoadPictureResource(HINSTANCE instance, int id) {
    GdiplusSession gdiplus;
    UniqueStream stream = gdiplus.Started() ? ResourceStream(instance, id) : nullptr;
    if (!stream) {
        return {};
    }
    Gdiplus::Bitmap image(stream.get());
    const UINT width = image.GetWidth();
    const UINT height = image.GetHeight();
    if (image.GetLastStatus() != Gdiplus::Ok || width == 0 || height == 0 || width > kMaxSide ||
        height > kMaxSide) {
        return {};
    }
    Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData pixels{};
    if (image.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &pixels) !=
        Gdiplus::Ok) {
        return {};
    }
    void* bits = nullptr;
    PictureBitmap picture(static_cast<int>(width), static_cast<int>(height), &bits);
    if (bits != nullptr) {
        const std::size_t row = std::size_t{width} * 4;
        for (UINT y = 0; y < height; ++y) {
            std::memcpy(static_cast<BYTE*>(bits) + y * row,
                        static_cast<const BYTE*>(pixels.Scan0) +
                            static_cast<std::ptrdiff_t>(y) * pixels.Stride,
                        row);
        }
    }
    image.UnlockBits(&pixels);
    return picture;
}

std::vector<AnimationFrame> LoadAnimationResource(HINSTANCE instance, int id, int width, int height,
                                                  COLORREF background) {
    if (width <= 0 || height <= 0) {
        return {};
    }
    GdiplusSession gdiplus;
    UniqueStream stream = gdiplus.Started() ? ResourceStream(instance, id) : nullptr;
    if (!stream) {
        return {};
    }
    Gdiplus::Image image(stream.get());
    const UniqueMemoryDc memory(CreateCompatibleDC(nullptr)); // compatible with the screen
    UniqueGdiObject brush(CreateSolidBrush(background));
    if (image.GetLastStatus() != Gdiplus::Ok || memory.get() == nullptr || !brush) {
        return {};
    }
    const UINT count = std::max<UINT>(1, image.GetFrameCount(&Gdiplus::FrameDimensionTime));
    const std::vector<UINT> delays = FrameDelays(image, count);
    std::vector<AnimationFrame> frames;
    std::vector<const std::uint32_t*> pixels;
    const RECT area{0, 0, width, height};
    for (UINT i = 0; i < count; ++i) {
        void* bits = nullptr;
        AnimationFrame frame{PictureBitmap(width, height, &bits), delays[i], {}};
        if (bits == nullptr) {
            return {};
        }
        {
            const SelectedObject selected(memory.get(), frame.picture.Handle());
            FillRect(memory.get(), &area, static_cast<HBRUSH>(brush.get()));
            image.SelectActiveFrame(&Gdiplus::FrameDimensionTime, i);
            Gdiplus::Graphics graphics(memory.get());
            graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
            graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            graphics.DrawImage(&image, 0, 0, width, height);
        }
        GdiFlush();
        pixels.push_back(static_cast<const std::uint32_t*>(bits));
        frames.push_back(std::move(frame));
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        frames[i].changesToNext =
            Differences(pixels[i], pixels[(i + 1) % pixels.size()], width, height);
    }
    return frames;
}

} // namespace didud

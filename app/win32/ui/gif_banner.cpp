#include "app/win32/ui/gif_banner.h"

#include "desktop/win32/win32_handles.h"

// GDI+ needs the COM declarations that WIN32_LEAN_AND_MEAN leaves out.
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace didud {

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) {
        token_ = 0;
    }
}

GdiplusSession::~GdiplusSession() {
    if (token_ != 0) {
        Gdiplus::GdiplusShutdown(token_);
    }
}

namespace {

constexpr UINT_PTR kFrameTimerId = 1;
constexpr UINT kDefaultDelayMs = 100;
// A delay of 0 or 1 hundredth means "none given": such a frame keeps the delay of the frame
// before it (some decoders report only the first frame's delay and 0 for the others), or the
// usual 100 ms, instead of spinning the processor.
constexpr UINT kNoDelayGiven = 1;

struct ReleaseStream {
    void operator()(IStream* stream) const { stream->Release(); }
};

struct BannerState {
    std::unique_ptr<IStream, ReleaseStream> stream; // GDI+ reads from it for the image's life
    std::unique_ptr<Gdiplus::Image> image;
    std::vector<UINT> delaysMs;
    UINT frame = 0;
    // Every frame drawn once at the banner's size: showing a frame is then a plain copy, so
    // the animation costs next to nothing while the program idles.
    std::vector<UniqueGdiObject> rendered;
    SIZE renderedSize{};
    bool pressed = false;
};

BannerState* StateOf(HWND window) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, BannerControlClass) != 0) {
        return nullptr;
    }
    return reinterpret_cast<BannerState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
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

void ArmFrameTimer(HWND window, const BannerState& state) {
    KillTimer(window, kFrameTimerId);
    if (state.delaysMs.size() > 1) {
        SetTimer(window, kFrameTimerId, state.delaysMs[state.frame], nullptr);
    }
}

class MemoryDc {
public:
    explicit MemoryDc(HDC compatibleWith) : dc_(CreateCompatibleDC(compatibleWith)) {}
    MemoryDc(const MemoryDc&) = delete;
    MemoryDc& operator=(const MemoryDc&) = delete;
    ~MemoryDc() {
        if (dc_ != nullptr) {
            DeleteDC(dc_);
        }
    }
    HDC get() const { return dc_; }

private:
    HDC dc_;
};

void RenderFrames(HDC dc, BannerState& state, const RECT& client) {
    state.rendered.clear();
    state.renderedSize = {client.right, client.bottom};
    MemoryDc memory(dc);
    if (memory.get() == nullptr) {
        return;
    }
    for (UINT i = 0; i < state.delaysMs.size(); ++i) {
        UniqueGdiObject bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
        if (!bitmap) {
            state.rendered.clear();
            return;
        }
        const HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
        FillRect(memory.get(), &client, GetSysColorBrush(COLOR_BTNFACE));
        state.image->SelectActiveFrame(&Gdiplus::FrameDimensionTime, i);
        {
            Gdiplus::Graphics graphics(memory.get());
            graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
            graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
            graphics.DrawImage(state.image.get(), 0, 0, client.right, client.bottom);
        }
        SelectObject(memory.get(), old);
        state.rendered.push_back(std::move(bitmap));
    }
}

void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    BannerState* state = StateOf(window);
    if (state != nullptr && state->image && client.right > 0 && client.bottom > 0) {
        if (state->renderedSize.cx != client.right || state->renderedSize.cy != client.bottom ||
            state->rendered.size() != state->delaysMs.size()) {
            RenderFrames(dc, *state, client);
        }
    }
    MemoryDc memory(dc);
    if (state != nullptr && state->frame < state->rendered.size() && memory.get() != nullptr) {
        const HGDIOBJ old = SelectObject(memory.get(), state->rendered[state->frame].get());
        BitBlt(dc, 0, 0, client.right, client.bottom, memory.get(), 0, 0, SRCCOPY);
        SelectObject(memory.get(), old);
    } else {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    }
    EndPaint(window, &ps);
}

void NextFrame(HWND window, BannerState& state) {
    if (!state.image || state.delaysMs.size() < 2) {
        return;
    }
    state.frame = (state.frame + 1) % static_cast<UINT>(state.delaysMs.size());
    InvalidateRect(window, nullptr, FALSE);
    ArmFrameTimer(window, state);
}

LRESULT CALLBACK BannerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(std::make_unique<BannerState>().release()));
        break;
    case WM_NCDESTROY:
        KillTimer(window, kFrameTimerId);
        std::unique_ptr<BannerState>(StateOf(window)).reset();
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_TIMER:
        if (wParam == kFrameTimerId) {
            if (BannerState* state = StateOf(window)) {
                NextFrame(window, *state);
            }
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        if (BannerState* state = StateOf(window)) {
            state->pressed = true;
            SetCapture(window);
        }
        return 0;
    case WM_LBUTTONUP:
        if (BannerState* state = StateOf(window); state != nullptr && state->pressed) {
            state->pressed = false;
            ReleaseCapture();
            RECT client;
            GetClientRect(window, &client);
            const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            // A click counts when the button is released over the banner; the parent hears of
            // it as of a button's.
            if (PtInRect(&client, at)) {
                SendMessageA(GetParent(window), WM_COMMAND,
                             MAKEWPARAM(GetDlgCtrlID(window), BN_CLICKED),
                             reinterpret_cast<LPARAM>(window));
            }
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (BannerState* state = StateOf(window)) {
            state->pressed = false;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

void RegisterBannerControlClass(HINSTANCE instance) {
    WNDCLASSEXA wc{};
    if (GetClassInfoExA(instance, BannerControlClass, &wc)) {
        return;
    }
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &BannerProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_HAND);
    wc.lpszClassName = BannerControlClass;
    RegisterClassExA(&wc);
}

bool LoadBannerResource(HWND banner, HINSTANCE instance, int id) {
    BannerState* state = StateOf(banner);
    if (state == nullptr) {
        return false;
    }
    HRSRC found = FindResourceA(instance, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)); // RT_RCDATA
    HGLOBAL loaded = found != nullptr ? LoadResource(instance, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return false;
    }
    std::unique_ptr<IStream, ReleaseStream> stream(SHCreateMemStream(
        static_cast<const BYTE*>(data), static_cast<UINT>(SizeofResource(instance, found))));
    if (!stream) {
        return false;
    }
    auto image = std::make_unique<Gdiplus::Image>(stream.get());
    if (image->GetLastStatus() != Gdiplus::Ok) {
        return false;
    }
    const UINT frames = std::max<UINT>(1, image->GetFrameCount(&Gdiplus::FrameDimensionTime));
    state->delaysMs = FrameDelays(*image, frames);
    state->frame = 0;
    state->rendered.clear();
    state->image = std::move(image);
    state->stream = std::move(stream);
    ArmFrameTimer(banner, *state);
    InvalidateRect(banner, nullptr, FALSE);
    return true;
}

std::uint32_t BannerFrameCount(HWND banner) {
    const BannerState* state = StateOf(banner);
    return state != nullptr && state->image ? static_cast<std::uint32_t>(state->delaysMs.size())
                                            : 0;
}

std::uint32_t BannerCurrentFrame(HWND banner) {
    const BannerState* state = StateOf(banner);
    return state != nullptr ? state->frame : 0;
}

} // namespace didud

#include "app/win32/ui/gif_banner.h"

#include "app/win32/ui/picture_resource.h"
#include "desktop/win32/win32_handles.h"
#include "desktop/win32/win32_window.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace didud {

namespace {

constexpr UINT_PTR kFrameTimerId = 1;

// A picture selected into a memory device context of its own for as long as it lives, so that
// drawing from or into it needs no new object.
struct Surface {
    UniqueMemoryDc dc;
    PictureBitmap picture;
    std::optional<SelectedObject> selection;

    explicit Surface(int width, int height) : dc(CreateCompatibleDC(nullptr)) {
        void* bits = nullptr;
        picture = PictureBitmap(width, height, &bits);
        if (dc && !picture.Empty()) {
            selection.emplace(dc.get(), picture.Handle());
        }
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    bool Ready() const { return selection.has_value(); }
};

// One part of the picture that the next frame changes, and where its new pixels lie in the
// strip of changes.
struct Patch {
    RECT at;
    int stripLeft;
};

// The step from one frame to the next: how long the frame shows, the parts the next one
// changes, and the same parts as one region (none when the two frames are alike).
struct Step {
    UINT delayMs = 0;
    std::vector<Patch> patches;
    UniqueGdiObject region;
};

struct BannerState {
    // The frame on show, drawn at the banner's size: painting is a plain copy from it.
    std::unique_ptr<Surface> canvas;
    // What each step changes, side by side: a step copies its patches into the canvas. Only the
    // parts that change are kept, not every frame whole.
    std::unique_ptr<Surface> changes;
    std::vector<Step> steps;
    std::size_t frame = 0;
    UINT timerDelayMs = 0; // the frame timer's period while it runs; 0 when it does not
    bool pressed = false;
};

UniqueGdiObject RegionOf(const std::vector<RECT>& parts) {
    UniqueGdiObject region;
    for (const RECT& part : parts) {
        UniqueGdiObject add(CreateRectRgnIndirect(&part));
        if (!region) {
            region = std::move(add);
        } else if (add) {
            CombineRgn(static_cast<HRGN>(region.get()), static_cast<HRGN>(region.get()),
                       static_cast<HRGN>(add.get()), RGN_OR);
        }
    }
    return region;
}

void Copy(HDC target, const RECT& to, HDC source, int sourceLeft, int sourceTop) {
    BitBlt(target, to.left, to.top, to.right - to.left, to.bottom - to.top, source, sourceLeft,
           sourceTop, SRCCOPY);
}

// The decoded frames turned into the first frame on the canvas and, for each step, the parts
// of the next frame that differ; false when there was no memory for them.
bool Prepare(BannerState& state, const std::vector<AnimationFrame>& frames, int width, int height) {
    state.steps.clear();
    state.frame = 0;
    state.changes.reset();
    state.canvas = std::make_unique<Surface>(width, height);
    const UniqueMemoryDc source(CreateCompatibleDC(nullptr));
    if (!state.canvas->Ready() || !source) {
        state.canvas.reset();
        return false;
    }
    {
        const SelectedObject first(source.get(), frames.front().picture.Handle());
        Copy(state.canvas->dc.get(), RECT{0, 0, width, height}, source.get(), 0, 0);
    }
    int stripWidth = 0;
    for (const AnimationFrame& frame : frames) {
        for (const RECT& part : frame.changesToNext) {
            stripWidth += part.right - part.left;
        }
    }
    if (stripWidth > 0) {
        state.changes = std::make_unique<Surface>(stripWidth, height);
        if (!state.changes->Ready()) {
            state.canvas.reset();
            state.changes.reset();
            return false;
        }
    }
    int left = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        Step step;
        step.delayMs = frames[i].delayMs;
        step.region = RegionOf(frames[i].changesToNext);
        const SelectedObject next(source.get(), frames[(i + 1) % frames.size()].picture.Handle());
        for (const RECT& part : frames[i].changesToNext) {
            const int partWidth = part.right - part.left;
            Copy(state.changes->dc.get(), RECT{left, part.top, left + partWidth, part.bottom},
                 source.get(), part.left, part.top);
            step.patches.push_back({part, left});
            left += partWidth;
        }
        state.steps.push_back(std::move(step));
    }
    GdiFlush();
    return true;
}

BannerState* StateOf(HWND window) {
    return WindowState<BannerState>::Of(window, BannerControlClass);
}

// Whether anyone can see the banner: it and its window are shown, and neither that window nor
// its owner (the application window, minimised for the whole program) is minimised.
bool CanBeSeen(HWND window) {
    if (!IsWindowVisible(window)) {
        return false;
    }
    HWND top = GetAncestor(window, GA_ROOT);
    HWND owner = top != nullptr ? GetWindow(top, GW_OWNER) : nullptr;
    return !IsIconic(top) && (owner == nullptr || !IsIconic(owner));
}

// The animation runs only while it can be seen: an unseen banner costs nothing. It stops where
// it is and goes on from there when it is painted again.
void Animate(HWND window, BannerState& state) {
    const UINT delayMs = state.steps.size() > 1 && CanBeSeen(window)
                             ? std::max<UINT>(state.steps[state.frame].delayMs, USER_TIMER_MINIMUM)
                             : 0;
    if (delayMs == state.timerDelayMs) {
        return; // a running timer keeps its period: nothing to tell the system
    }
    if (delayMs != 0) {
        SetTimer(window, kFrameTimerId, delayMs, nullptr);
    } else {
        KillTimer(window, kFrameTimerId);
    }
    state.timerDelayMs = delayMs;
}

void NextFrame(HWND window, BannerState& state) {
    if (!CanBeSeen(window)) {
        Animate(window, state);
        return;
    }
    // The next frame's changes go into the canvas, and only they are painted again.
    const Step& step = state.steps[state.frame];
    for (const Patch& patch : step.patches) {
        Copy(state.canvas->dc.get(), patch.at, state.changes->dc.get(), patch.stripLeft,
             patch.at.top);
    }
    if (const HGDIOBJ changes = step.region.get()) {
        InvalidateRgn(window, static_cast<HRGN>(changes), FALSE);
    }
    state.frame = (state.frame + 1) % state.steps.size();
    Animate(window, state);
}

void Paint(HWND window) {
    BannerState* state = StateOf(window);
    {
        const PaintDc paint(window);
        const RECT& area = paint.Area();
        if (state != nullptr && state->canvas) {
            Copy(paint.get(), area, state->canvas->dc.get(), area.left, area.top);
        } else {
            FillRect(paint.get(), &area, GetSysColorBrush(COLOR_BTNFACE));
        }
    }
    if (state != nullptr && state->timerDelayMs == 0) {
        Animate(window, *state); // painted: it may be seen again
    }
}

LRESULT CALLBACK BannerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE:
        WindowState<BannerState>::Create(window);
        break;
    case WM_NCDESTROY:
        KillTimer(window, kFrameTimerId);
        WindowState<BannerState>::Destroy(window);
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        Paint(window);
        return 0;
    case WM_PRINTCLIENT:
        // The frame on show, for whoever asks for a picture of the window (PrintWindow).
        if (BannerState* state = StateOf(window); state != nullptr && state->canvas) {
            RECT client{};
            GetClientRect(window, &client);
            Copy(reinterpret_cast<HDC>(wParam), client, state->canvas->dc.get(), 0, 0);
        }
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
    RegisterWindowClass(instance, BannerControlClass, &BannerProc, LoadCursor(nullptr, IDC_HAND));
}

bool LoadBannerResource(HWND banner, HINSTANCE instance, int id) {
    BannerState* state = StateOf(banner);
    if (state == nullptr) {
        return false;
    }
    RECT client{};
    GetClientRect(banner, &client);
    // The frames are decoded whole once; only the first and what changes from each to the next
    // are kept.
    const std::vector<AnimationFrame> frames = LoadAnimationResource(
        instance, id, client.right, client.bottom, GetSysColor(COLOR_BTNFACE));
    const bool prepared = !frames.empty() && Prepare(*state, frames, client.right, client.bottom);
    if (!prepared) {
        state->canvas.reset();
        state->changes.reset();
        state->steps.clear();
        state->frame = 0;
    }
    InvalidateRect(banner, nullptr, FALSE);
    Animate(banner, *state);
    return prepared;
}

void UpdateBannerAnimation(HWND banner) {
    if (BannerState* state = StateOf(banner)) {
        Animate(banner, *state);
    }
}

std::uint32_t BannerFrameCount(HWND banner) {
    const BannerState* state = StateOf(banner);
    return state != nullptr ? static_cast<std::uint32_t>(state->steps.size()) : 0;
}

std::uint32_t BannerCurrentFrame(HWND banner) {
    const BannerState* state = StateOf(banner);
    return state != nullptr ? static_cast<std::uint32_t>(state->frame) : 0;
}

bool BannerAnimating(HWND banner) {
    const BannerState* state = StateOf(banner);
    return state != nullptr && state->timerDelayMs != 0;
}

} // namespace didud

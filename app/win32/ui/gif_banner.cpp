#include "app/win32/ui/gif_banner.h"

#include "app/win32/ui/picture_resource.h"
#include "desktop/win32/win32_handles.h"
#include "desktop/win32/win32_window.h"

#include <algorithm>
#include <vector>

namespace didud {

namespace {

constexpr UINT_PTR kFrameTimerId = 1;

struct BannerState {
    // Every frame drawn once at the banner's size: showing a frame is then a plain copy.
    std::vector<AnimationFrame> frames;
    // For each frame, the parts that differ from the next one as one region (none when alike).
    std::vector<UniqueGdiObject> changes;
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
    const UINT delayMs = state.frames.size() > 1 && CanBeSeen(window)
                             ? std::max<UINT>(state.frames[state.frame].delayMs, USER_TIMER_MINIMUM)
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
    // Only the parts that differ from the next frame are painted again.
    if (const HGDIOBJ changes = state.changes[state.frame].get()) {
        InvalidateRgn(window, static_cast<HRGN>(changes), FALSE);
    }
    state.frame = (state.frame + 1) % state.frames.size();
    Animate(window, state);
}

void Paint(HWND window) {
    BannerState* state = StateOf(window);
    {
        const PaintDc paint(window);
        const RECT& area = paint.Area();
        const UniqueMemoryDc memory(CreateCompatibleDC(paint.get()));
        if (state != nullptr && state->frame < state->frames.size() && memory) {
            const SelectedObject selected(memory.get(),
                                          state->frames[state->frame].picture.Handle());
            BitBlt(paint.get(), area.left, area.top, area.right - area.left, area.bottom - area.top,
                   memory.get(), area.left, area.top, SRCCOPY);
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
    state->frames = LoadAnimationResource(instance, id, client.right, client.bottom,
                                          GetSysColor(COLOR_BTNFACE));
    state->changes.clear();
    for (const AnimationFrame& frame : state->frames) {
        state->changes.push_back(RegionOf(frame.changesToNext));
    }
    state->frame = 0;
    InvalidateRect(banner, nullptr, FALSE);
    Animate(banner, *state);
    return !state->frames.empty();
}

void UpdateBannerAnimation(HWND banner) {
    if (BannerState* state = StateOf(banner)) {
        Animate(banner, *state);
    }
}

std::uint32_t BannerFrameCount(HWND banner) {
    const BannerState* state = StateOf(banner);
    return state != nullptr ? static_cast<std::uint32_t>(state->frames.size()) : 0;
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

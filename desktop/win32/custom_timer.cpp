/*
 * Provides a hidden top-level tool window with one timer whose ticks call a callback; subclasses
 * also get the window's other messages through the virtual WndProc. The static window procedure
 * finds the object through the pointer stored in the window's user data at creation. The timer is
 * re-armed or killed whenever the enabled flag, the interval or the callback changes.
 */
#include "desktop/win32/custom_timer.h"

#include <new>
#include <stdexcept>

namespace didud {

namespace {

constexpr const char* kUtilityWindowClass = "TDidudUtilityWindow";
// The single timer id used on this window, so setting it again replaces the earlier timer.
constexpr UINT_PTR kTimerId = 1;

} // namespace

TCustomTimer::TCustomTimer(HINSTANCE instance) {
    WNDCLASSEXA wc{};
    // The class is registered only once per module instance; later timers reuse it.
    if (!GetClassInfoExA(instance, kUtilityWindowClass, &wc)) {
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TCustomTimer::WindowProc;
        wc.hInstance = instance;
        wc.lpszClassName = kUtilityWindowClass;
        RegisterClassExA(&wc);
    }
    // Top-level (not message-only), so that broadcasts such as "TaskbarCreated" reach it.
    window_.reset(CreateWindowExA(WS_EX_TOOLWINDOW, kUtilityWindowClass, "", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, this));
}

TCustomTimer::~TCustomTimer() {
    if (window_) {
        KillTimer(window_.get(), kTimerId);
        // Clearing the pointer sends any messages the window still gets while being destroyed to
        // DefWindowProcA instead of this half-destroyed object.
        SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0);
    }
}

void TCustomTimer::SetTimerEnabled(bool enabled) {
    // Setting the value the timer already has leaves it running as it is.
    if (enabled != timerEnabled_) {
        timerEnabled_ = enabled;
        UpdateTimer();
    }
}

void TCustomTimer::SetInterval(UINT interval) {
    if (interval != interval_) {
        interval_ = interval;
        UpdateTimer();
    }
}

void TCustomTimer::SetOnTimer(std::function<void()> onTimer) {
    onTimer_ = std::move(onTimer);
    UpdateTimer();
}

void TCustomTimer::UpdateTimer() {
    // Killing first means a timer turned off, or left with a zero interval or no callback, stops
    // ticking.
    KillTimer(window_.get(), kTimerId);
    // Enabled with an interval of 1000 by default, yet nothing ticks until a callback is set.
    if (timerEnabled_ && interval_ != 0 && onTimer_) {
        if (SetTimer(window_.get(), kTimerId, interval_, nullptr) == 0) {
            // Throws when the system has no timer to give, leaving the new setting in place
            // without a running timer.
            throw std::runtime_error("Not enough timers available");
        }
    }
}

void TCustomTimer::Timer() {
    if (onTimer_) {
        onTimer_();
    }
}

LRESULT TCustomTimer::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER) {
        // Nothing may unwind through the system's dispatch: a failing tick is dropped.
        try {
            Timer();
        } catch (...) {
        }
        return 0;
    }
    return DefWindowProcA(window_.get(), message, wParam, lParam);
}

LRESULT CALLBACK TCustomTimer::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Stores the `this` passed to CreateWindowExA, so later messages can find their object.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TCustomTimer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // Until CreateWindowExA returns, the owner does not know its handle yet.
    if (self == nullptr || self->window_.get() != window) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return self->WndProc(message, wParam, lParam);
}

} // namespace didud

#pragma once
// A hidden top-level utility window with one window timer on it. Being top-level, the window
// also receives broadcast messages; subclasses handle messages by overriding WndProc.

#include "desktop/win32/win32_handles.h"

#include <windows.h>

#include <functional>

namespace didud {

class TCustomTimer {
public:
    explicit TCustomTimer(HINSTANCE instance);
    TCustomTimer(const TCustomTimer&) = delete;
    TCustomTimer& operator=(const TCustomTimer&) = delete;
    virtual ~TCustomTimer();

    HWND Handle() const { return window_.get(); }

    // The timer runs only while enabled, with a non-zero interval and a callback.
    bool TimerEnabled() const { return timerEnabled_; }
    void SetTimerEnabled(bool enabled);
    UINT Interval() const { return interval_; }
    void SetInterval(UINT interval);
    void SetOnTimer(std::function<void()> onTimer);

protected:
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Runs on each tick.
    virtual void Timer();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void UpdateTimer();

    UniqueWindow window_;
    bool timerEnabled_ = true;
    UINT interval_ = 1000;
    std::function<void()> onTimer_;
};

} // namespace didud

#pragma once
// The Skype link's transport over real window messages: registered message numbers, the
// discover broadcast, WM_COPYDATA to Skype's window, and a hook on the application window.

#include "desktop/win32/application_window.h"
#include "skype/skype_transport.h"

#include <windows.h>

namespace didud {

// How long a send to Skype (or the broadcast, per window) may wait. A hung or busy client must
// not freeze the program; a send that runs out counts as one that returned 0.
inline constexpr UINT kSkypeSendTimeoutMs = 3000;

class Win32SkypeTransport final : public SkypeTransport {
public:
    explicit Win32SkypeTransport(ApplicationWindow& window,
                                 UINT sendTimeoutMs = kSkypeSendTimeoutMs);
    ~Win32SkypeTransport() override;
    Win32SkypeTransport(const Win32SkypeTransport&) = delete;
    Win32SkypeTransport& operator=(const Win32SkypeTransport&) = delete;

    std::uint32_t RegisterMessage(const char* name) override;
    void HookApplicationWindow(Hook hook) override;
    void UnhookApplicationWindow() override;
    SkypeWindowHandle ApplicationWindowHandle() const override;
    void BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                               const CopyDataRecord& record) override;

private:
    ApplicationWindow& window_;
    UINT sendTimeoutMs_;
    int hookId_ = 0;
};

// Hands one window message to `hook` as a SkypeMessage; for WM_COPYDATA the record it points at
// is passed as a CopyDataRecord. Returns true (and sets `result`) when the hook consumed it.
bool DispatchToSkypeHook(const SkypeTransport::Hook& hook, UINT message, WPARAM wParam,
                         LPARAM lParam, LRESULT& result);

// Window handles and their numeric form in the portable part.
inline SkypeWindowHandle ToSkypeHandle(HWND window) {
    return reinterpret_cast<SkypeWindowHandle>(window);
}
inline HWND ToWindow(SkypeWindowHandle handle) {
    return reinterpret_cast<HWND>(handle);
}

} // namespace didud

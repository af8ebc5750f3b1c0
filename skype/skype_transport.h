#pragma once
// What the Skype link needs from the window system, kept small so the link itself stays
// portable: the Windows flavour lives in skype/win32, tests use a fake.

#include <cstdint>
#include <functional>

namespace didud {

// A window handle as a plain number (0 is no window).
using SkypeWindowHandle = std::uintptr_t;

inline constexpr std::uint32_t kWmCopyData = 0x004A;

// Laid out like the window system's copy-data record: dwData, cbData, lpData.
struct CopyDataRecord {
    std::uintptr_t dwData = 0;
    std::uint32_t cbData = 0;
    const void* lpData = nullptr;
};

// One message that reached the application window. For kWmCopyData, lParam holds the address of
// a CopyDataRecord (or 0). `result` is what the window answers when the hook consumes the message.
struct SkypeMessage {
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::intptr_t result = 0;
};

class SkypeTransport {
public:
    // Returns true when the message was consumed (its normal processing is skipped).
    using Hook = std::function<bool(SkypeMessage& message)>;

    virtual ~SkypeTransport() = default;

    // The number the window system gives a message name; 0 when registration fails.
    virtual std::uint32_t RegisterMessage(const char* name) = 0;

    // Puts `hook` in front of the application window's own processing; one hook at a time.
    virtual void HookApplicationWindow(Hook hook) = 0;
    virtual void UnhookApplicationWindow() = 0;

    // The window that sends every message to Skype and receives its answers.
    virtual SkypeWindowHandle ApplicationWindowHandle() const = 0;

    // Sends `msg` to every top-level window and waits (bounded) for them to take it.
    virtual void BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam,
                                   std::intptr_t lParam) = 0;

    // Sends kWmCopyData to `target` and returns its answer; 0 when it failed or timed out.
    // Messages sent to the application window meanwhile may be dispatched before this returns.
    virtual std::intptr_t SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                                       const CopyDataRecord& record) = 0;

protected:
    SkypeTransport() = default;
    SkypeTransport(const SkypeTransport&) = default;
    SkypeTransport& operator=(const SkypeTransport&) = default;
};

} // namespace didud

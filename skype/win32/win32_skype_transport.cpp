/*
 * Implements the portable Skype transport with real window messages. Static asserts first prove
 * that CopyDataRecord has the layout and field offsets of COPYDATASTRUCT and that kWmCopyData is
 * WM_COPYDATA, so records pass between both forms field for field. The broadcast and WM_COPYDATA
 * sends go through SendMessageTimeoutA with the configured timeout, while the hook rides on
 * ApplicationWindow's own hook list under a stored id. DispatchToSkypeHook is what that hook calls
 * for every message the application window gets.
 */
#include "skype/win32/win32_skype_transport.h"

#include <cstddef>
#include <utility>

namespace didud {

// The portable record is read and written as the window system's own.
static_assert(sizeof(CopyDataRecord) == sizeof(COPYDATASTRUCT));
static_assert(offsetof(CopyDataRecord, dwData) == offsetof(COPYDATASTRUCT, dwData));
static_assert(offsetof(CopyDataRecord, cbData) == offsetof(COPYDATASTRUCT, cbData));
static_assert(offsetof(CopyDataRecord, lpData) == offsetof(COPYDATASTRUCT, lpData));
static_assert(sizeof(CopyDataRecord::cbData) == sizeof(COPYDATASTRUCT::cbData));
static_assert(kWmCopyData == WM_COPYDATA);

namespace {
// SMTO_NORMAL lets messages sent to this thread (Skype's answers) run while the send waits.
constexpr UINT kSendFlags = SMTO_ABORTIFHUNG | SMTO_NORMAL;
} // namespace

Win32SkypeTransport::Win32SkypeTransport(ApplicationWindow& window, UINT sendTimeoutMs)
    : window_(window), sendTimeoutMs_(sendTimeoutMs) {}

// Takes the hook off the window, so the window keeps no lambda from this transport after it is
// destroyed.
Win32SkypeTransport::~Win32SkypeTransport() {
    UnhookApplicationWindow();
}

std::uint32_t Win32SkypeTransport::RegisterMessage(const char* name) {
    return RegisterWindowMessageA(name);
}

void Win32SkypeTransport::HookApplicationWindow(Hook hook) {
    // Removing any earlier hook first makes a second call replace it rather than add one.
    UnhookApplicationWindow();
    hookId_ = window_.HookMainWindow(
        [hook = std::move(hook)](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
            return DispatchToSkypeHook(hook, message, wParam, lParam, result);
        });
}

void Win32SkypeTransport::UnhookApplicationWindow() {
    // hookId_ of 0 means no hook; resetting it makes a repeated unhook, such as the destructor's
    // after an explicit one, do nothing.
    if (hookId_ != 0) {
        window_.UnhookMainWindow(hookId_);
        hookId_ = 0;
    }
}

SkypeWindowHandle Win32SkypeTransport::ApplicationWindowHandle() const {
    return ToSkypeHandle(window_.Handle());
}

void Win32SkypeTransport::BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    DWORD_PTR ignored = 0;
    // Both the answer and the return value are dropped, so a failed or timed-out broadcast goes
    // unreported.
    SendMessageTimeoutA(HWND_BROADCAST, msg, wParam, lParam, kSendFlags, sendTimeoutMs_, &ignored);
}

std::intptr_t Win32SkypeTransport::SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                                                const CopyDataRecord& record) {
    // The record lives on this frame until the send returns, which is when the receiving window
    // has finished with it.
    COPYDATASTRUCT data;
    data.dwData = record.dwData;
    data.cbData = record.cbData;
    data.lpData = const_cast<void*>(record.lpData); // only read by the receiver's copy
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(ToWindow(target), WM_COPYDATA, wParam, reinterpret_cast<LPARAM>(&data),
                            kSendFlags, sendTimeoutMs_, &answer) == 0) {
        return 0;
    }
    return static_cast<std::intptr_t>(answer);
}

bool DispatchToSkypeHook(const SkypeTransport::Hook& hook, UINT message, WPARAM wParam,
                         LPARAM lParam, LRESULT& result) {
    if (!hook) {
        return false;
    }
    SkypeMessage m;
    m.msg = message;
    m.wParam = wParam;
    m.lParam = lParam;
    CopyDataRecord record;
    // A WM_COPYDATA with lParam 0 is passed on with lParam still 0.
    if (message == WM_COPYDATA && lParam != 0) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        record.dwData = data->dwData;
        record.cbData = data->cbData;
        record.lpData = data->lpData;
        // The record is local, so the pointer in m.lParam is only good during the hook call.
        m.lParam = reinterpret_cast<std::intptr_t>(&record);
    }
    if (!hook(m)) {
        // An unconsumed message leaves `result` untouched for the window's normal processing.
        return false;
    }
    result = m.result;
    return true;
}

} // namespace didud

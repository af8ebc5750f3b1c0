#pragma once
// A hidden top-level window on a thread of its own, standing in for another program's window:
// its handler runs on that thread, so messages between it and the test thread cross threads
// the way they cross processes.

#include <windows.h>

#include <functional>
#include <future>
#include <thread>

namespace didud::testing {

class PeerWindow {
public:
    // Returns true when it handled the message and set `result`.
    using Handler =
        std::function<bool(HWND self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

    explicit PeerWindow(Handler handler) : handler_(std::move(handler)) {
        std::promise<HWND> created;
        auto future = created.get_future();
        thread_ = std::thread([this, &created] { Run(created); });
        window_ = future.get();
    }
    ~PeerWindow() {
        PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
        PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    PeerWindow(const PeerWindow&) = delete;
    PeerWindow& operator=(const PeerWindow&) = delete;

    HWND Handle() const { return window_; }

private:
    static constexpr const char* kClass = "DidudTestPeerWindow";

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<PeerWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr) {
            LRESULT result = 0;
            if (self->handler_(window, message, wParam, lParam, result)) {
                return result;
            }
            if (message == WM_CLOSE) {
                DestroyWindow(window);
                return 0;
            }
            if (message == WM_DESTROY) {
                PostQuitMessage(0);
                return 0;
            }
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void Run(std::promise<HWND>& created) {
        threadId_ = GetCurrentThreadId();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &PeerWindow::Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc); // fails harmlessly when a former peer registered it
        HWND window = CreateWindowExA(0, kClass, "peer", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      wc.hInstance, nullptr);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        created.set_value(window);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (IsWindow(window)) {
            DestroyWindow(window);
        }
    }

    Handler handler_;
    std::thread thread_;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
};

} // namespace didud::testing

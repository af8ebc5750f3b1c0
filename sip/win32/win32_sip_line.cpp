#include "sip/win32/win32_sip_line.h"

#include "desktop/win32/win32_handles.h"
#include "sip/win32/server_resolver.h"
#include "sip/win32/sip_socket.h"
#include "sip/win32/win32_random.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace didud {
namespace {

constexpr const char* kWindowClass = "DidudSipLine";
constexpr UINT kSocketMessage = WM_APP + 1;
constexpr UINT kPostedMessage = WM_APP + 2;
constexpr UINT kResolvedMessage = WM_APP + 3;
constexpr UINT_PTR kDeadlineTimer = 1;
constexpr UINT_PTR kRetryTimer = 2;
// After a lookup or connection failure the line tries again this much later.
constexpr UINT kRetryMs = 15000;

// A name lookup running on a thread of its own; the UI thread reads the result once the
// thread has posted kResolvedMessage.
struct LookupJob {
    std::mutex lock;
    ResolvedServer result;
    bool done = false;
};

} // namespace

class Win32SipLineImpl {
public:
    Win32SipLineImpl(Win32SipLine& outer, HINSTANCE instance, const SipAccount& account);
    ~Win32SipLineImpl();
    Win32SipLineImpl(const Win32SipLineImpl&) = delete;
    Win32SipLineImpl& operator=(const Win32SipLineImpl&) = delete;

    void Shutdown(DWORD maxWaitMs);

    Win32SipLine& outer_;
    SipAccount account_;
    WinsockSession winsock_;
    SipLine line_;
    SipSkypeTransport transport_;
    UniqueWindow window_;
    SipSocket socket_;
    std::deque<std::function<void()>> posted_;
    std::shared_ptr<LookupJob> job_;
    std::thread lookup_;
    bool shutdownStarted_ = false;
    bool rearmPosted_ = false;
    bool closing_ = false;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    SipLineEnvironment Environment();
    void Post(std::function<void()> task);
    void StartLookup();
    void OnLookedUp();
    void OpenSocket(const sockaddr_storage& server);
    void Fail(const std::string& reason);
    void ArmTimer();
    void JoinLookup();
};

SipLineEnvironment Win32SipLineImpl::Environment() {
    SipLineEnvironment env;
    env.send = [this](const std::string& bytes) {
        const bool ok = socket_.Send(bytes);
        // A send may have set a new deadline: the timer is re-armed once this call is over.
        if (!rearmPosted_ && window_) {
            rearmPosted_ = PostMessageA(window_.get(), kPostedMessage, 0, 0) != 0;
        }
        return ok;
    };
    env.clock = [] { return static_cast<std::int64_t>(GetTickCount64()); };
    env.random = [] { return SystemRandom64(); };
    env.md5 = sip::PlatformMd5();
    env.log = [this](const std::string& text) {
        if (!closing_ && outer_.OnLog) {
            auto handler = outer_.OnLog;
            handler(text);
        }
    };
    // A stream that cannot be read on is closed and opened again, as after a socket error;
    // posted, so the socket is not closed inside its own read.
    env.reconnect = [this](const std::string& reason) {
        Post([this, reason] { Fail(reason); });
    };
    return env;
}

Win32SipLineImpl::Win32SipLineImpl(Win32SipLine& outer, HINSTANCE instance,
                                   const SipAccount& account)
    : outer_(outer), account_(account), line_(account, Environment()),
      transport_(line_, [this](std::function<void()> task) { Post(std::move(task)); }) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32SipLineImpl::WindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassExA(&wc); // fails harmlessly when the class is there already
    window_.reset(
        CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this));
    line_.onStateChanged = [this](SipLineState state) {
        if (outer_.OnStateChanged) {
            auto handler = outer_.OnStateChanged;
            handler(state);
        }
    };
    line_.onCallOutcome = [this](const std::string& outcome) {
        if (outer_.OnCallOutcome) {
            auto handler = outer_.OnCallOutcome;
            handler(outcome);
        }
    };
    if (IsConfigured(account_) && window_ && winsock_.ok()) {
        StartLookup();
    }
}

Win32SipLineImpl::~Win32SipLineImpl() {
    // The owner's handlers may already be gone: nothing is reported from here on.
    closing_ = true;
    line_.onStateChanged = nullptr;
    line_.onCallOutcome = nullptr;
    if (!shutdownStarted_) {
        // One un-REGISTER on its way; nobody waits for its answer.
        line_.Shutdown();
    }
    if (window_) {
        KillTimer(window_.get(), kDeadlineTimer);
        KillTimer(window_.get(), kRetryTimer);
        SetWindowLongPtrA(window_.get(), GWLP_USERDATA, 0);
    }
    socket_.Close();
    JoinLookup();
}

void Win32SipLineImpl::JoinLookup() {
    if (!lookup_.joinable()) {
        return;
    }
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(job_->lock);
        done = job_->done;
    }
    // A lookup still waiting on DNS is left to finish alone: it holds its own job and only
    // posts to a window that will be gone.
    if (done) {
        lookup_.join();
    } else {
        lookup_.detach();
    }
}

void Win32SipLineImpl::Post(std::function<void()> task) {
    posted_.push_back(std::move(task));
    if (window_) {
        PostMessageA(window_.get(), kPostedMessage, 0, 0);
    }
}

void Win32SipLineImpl::StartLookup() {
    const auto address = sip::ParseServerAddress(account_.server);
    if (address && address->kind != sip::ServerAddress::Kind::Name) {
        // An IP literal is used as it stands: no lookup, no thread.
        sockaddr_storage server{};
        if (LiteralToSockaddr(*address, server)) {
            OpenSocket(server);
        } else {
            Fail("the server address is not valid");
        }
        return;
    }
    JoinLookup();
    job_ = std::make_shared<LookupJob>();
    const HWND window = window_.get();
    lookup_ = std::thread([job = job_, server = account_.server, tcp = account_.tcp, window] {
        ResolvedServer result = ResolveServer(server, tcp);
        {
            std::lock_guard<std::mutex> guard(job->lock);
            job->result = std::move(result);
            job->done = true;
        }
        PostMessageA(window, kResolvedMessage, 0, 0);
    });
}

void Win32SipLineImpl::OnLookedUp() {
    if (!job_) {
        return;
    }
    ResolvedServer result;
    {
        std::lock_guard<std::mutex> guard(job_->lock);
        if (!job_->done) {
            return;
        }
        result = job_->result;
    }
    JoinLookup();
    if (result.addresses.empty()) {
        Fail(result.error);
        return;
    }
    OpenSocket(result.addresses.front());
}

void Win32SipLineImpl::OpenSocket(const sockaddr_storage& server) {
    std::string error;
    if (!socket_.Open(window_.get(), kSocketMessage, server, account_.tcp, error)) {
        Fail(error);
        return;
    }
    if (socket_.Connected()) {
        line_.OnNetworkUp(socket_.LocalText(), socket_.ServerText());
    }
}

void Win32SipLineImpl::Fail(const std::string& reason) {
    socket_.Close();
    line_.OnNetworkError(reason);
    if (window_ && !shutdownStarted_) {
        SetTimer(window_.get(), kRetryTimer, kRetryMs, nullptr);
    }
}

void Win32SipLineImpl::ArmTimer() {
    if (!window_) {
        return;
    }
    const auto deadline = line_.NextDeadline();
    if (!deadline) {
        KillTimer(window_.get(), kDeadlineTimer);
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(GetTickCount64());
    const std::int64_t wait = *deadline > now ? *deadline - now : 0;
    SetTimer(window_.get(), kDeadlineTimer,
             static_cast<UINT>(std::max<std::int64_t>(USER_TIMER_MINIMUM, wait)), nullptr);
}

LRESULT CALLBACK Win32SipLineImpl::WindowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32SipLineImpl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcA(window, message, wParam, lParam);
    }
    return self->HandleMessage(window, message, wParam, lParam);
}

LRESULT Win32SipLineImpl::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kSocketMessage: {
        SipSocket::Handlers handlers;
        handlers.connected = [this] {
            line_.OnNetworkUp(socket_.LocalText(), socket_.ServerText());
        };
        // What comes in waits behind the notes already posted to the program: Wine may hand us
        // a datagram before them, and a far end that rings at once would otherwise be heard
        // before the program has learnt which call it placed.
        handlers.received = [this](std::string_view bytes, const std::string& source) {
            Post([this, data = std::string(bytes), source] { line_.OnReceived(data, source); });
        };
        handlers.failed = [this](const std::string& reason) { Fail(reason); };
        socket_.OnEvent(wParam, lParam, handlers);
        break;
    }
    case kPostedMessage:
        rearmPosted_ = false;
        // Tasks posted while these run wait for the next round, after their own message.
        for (std::size_t n = posted_.size(); n > 0 && !posted_.empty(); --n) {
            std::function<void()> task = std::move(posted_.front());
            posted_.pop_front();
            task();
        }
        break;
    case kResolvedMessage:
        OnLookedUp();
        break;
    case WM_TIMER:
        if (wParam == kDeadlineTimer) {
            line_.OnTimer();
        } else if (wParam == kRetryTimer) {
            KillTimer(window, kRetryTimer);
            if (!shutdownStarted_ && !socket_.IsOpen()) {
                StartLookup();
            }
        } else {
            return DefWindowProcA(window, message, wParam, lParam);
        }
        break;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
    ArmTimer();
    return 0;
}

void Win32SipLineImpl::Shutdown(DWORD maxWaitMs) {
    shutdownStarted_ = true;
    line_.Shutdown();
    ArmTimer();
    const ULONGLONG end = GetTickCount64() + maxWaitMs;
    while (!line_.ShutdownDone()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end) {
            break;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Kept for the loop that waits for it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

Win32SipLine::Win32SipLine(HINSTANCE instance, const SipAccount& account)
    : impl_(std::make_unique<Win32SipLineImpl>(*this, instance, account)) {}

Win32SipLine::~Win32SipLine() = default;

SkypeTransport& Win32SipLine::Transport() {
    return impl_->transport_;
}

SipLine& Win32SipLine::Line() {
    return impl_->line_;
}

SipLineState Win32SipLine::State() const {
    return impl_->line_.State();
}

const std::string& Win32SipLine::LastCallOutcome() const {
    return impl_->line_.LastCallOutcome();
}

void Win32SipLine::Shutdown(DWORD maxWaitMs) {
    impl_->Shutdown(maxWaitMs);
}

} // namespace didud

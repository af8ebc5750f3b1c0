#include "sip/win32/win32_sip_line.h"

#include "sip/win32/server_resolver.h"
#include "sip/win32/win32_random.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace didud {
namespace {

constexpr UINT kSocketMessage = TaskWindow::kFirstOwnMessage;
constexpr UINT kResolvedMessage = TaskWindow::kFirstOwnMessage + 1;
constexpr UINT kBigRequestMessage = TaskWindow::kFirstOwnMessage + 2;
constexpr UINT_PTR kDeadlineTimer = 1;
constexpr UINT_PTR kRetryTimer = 2;
constexpr UINT_PTR kHandshakeTimer = 3;
// A server that takes the connection but never finishes the TLS handshake is given up on.
constexpr UINT kHandshakeMs = 10000;
// After a lookup or connection failure over UDP the line tries again this much later; over TCP
// and TLS after a pause that grows with each failure in a row (sip::ReconnectPause).
constexpr UINT kRetryMs = 15000;

} // namespace

// A name lookup running on a thread of its own; the UI thread reads the result once the
// thread has posted kResolvedMessage.
struct LookupJob {
    std::mutex lock;
    ResolvedServer result;
    bool done = false;
};

SipLineEnvironment Win32SipLine::Environment() {
    SipLineEnvironment env;
    env.send = [this](const std::string& bytes) {
        const bool ok = socket_.Send(bytes);
        // A send may have set a new deadline: the timer is re-armed once this call is over.
        window_.Nudge();
        return ok;
    };
    if (!IsStream(account_.transport)) {
        env.sendOverStream = [this](const std::string& bytes) {
            const bool ok = bigRequests_.Send(window_.Handle(), socket_.Server(), bytes);
            window_.Nudge();
            return ok;
        };
    }
    env.clock = [] { return static_cast<std::int64_t>(GetTickCount64()); };
    env.random = [] { return SystemRandom64(); };
    env.digestHash = sip::PlatformDigestHasher();
    env.log = [this](const std::string& text) {
        if (!closing_ && OnLog) {
            auto handler = OnLog;
            handler(text);
        }
    };
    // A stream that cannot be read on is closed and opened again, as after a socket error;
    // posted, so the socket is not closed inside its own read.
    env.reconnect = [this](const std::string& reason) {
        window_.Post([this, reason] { Fail(reason); });
    };
    env.tryNextServer = [this](const std::string& reason) {
        window_.Post([this, reason] { NextServer(reason); });
    };
    env.lookUpAgain = [this] {
        window_.Post([this] {
            if (serverIsName_ && !shutdownStarted_ && !LookupRunning()) {
                StartLookup(true);
            }
        });
    };
    return env;
}

Win32SipLine::Win32SipLine(HINSTANCE instance, const SipAccount& account, ErrorReport errors)
    : account_(account), errors_(std::move(errors)), line_(account, Environment()),
      transport_(line_, [this](std::function<void()> task) { window_.Post(std::move(task)); }),
      bigRequests_(kBigRequestMessage) {
    window_.OnMessage = [this](UINT message, WPARAM wParam, LPARAM lParam) {
        return HandleMessage(message, wParam, lParam);
    };
    window_.AfterMessage = [this] { ArmTimer(); };
    line_.onStateChanged = [this](SipLineState state) {
        if (state == SipLineState::Ready) {
            reconnectPause_.Reset(); // the server answers: a later break starts short again
        }
        if (OnStateChanged) {
            auto handler = OnStateChanged;
            handler(state);
        }
    };
    line_.onCallOutcome = [this](const std::string& outcome) {
        if (OnCallOutcome) {
            auto handler = OnCallOutcome;
            handler(outcome);
        }
    };
    if (!window_.Create(instance)) {
        FailAtStart("Creating the SIP line's window", GetLastError());
    } else if (!winsock_.ok()) {
        FailAtStart("Starting Winsock", static_cast<DWORD>(winsock_.error()));
    } else if (IsConfigured(account_)) {
        if (account_.transport == SipTransport::Tls) {
            const auto address = sip::ParseServerAddress(account_.server);
            socket_.UseTls(address ? address->host : account_.server, account_.tlsPin);
        }
        StartLookup();
    }
}

Win32SipLine::~Win32SipLine() {
    // The owner's handlers may already be gone: nothing is reported from here on.
    closing_ = true;
    line_.onStateChanged = nullptr;
    line_.onCallOutcome = nullptr;
    if (!shutdownStarted_) {
        // One un-REGISTER on its way; nobody waits for its answer.
        line_.Shutdown();
    }
    if (window_) {
        KillTimer(window_.Handle(), kDeadlineTimer);
        KillTimer(window_.Handle(), kRetryTimer);
        KillTimer(window_.Handle(), kHandshakeTimer);
    }
    window_.OnMessage = nullptr;
    window_.AfterMessage = nullptr;
    socket_.Close();
    bigRequests_.Close();
    JoinLookup();
}

// Without its window or Winsock the line can never reach its server: said through the
// program's failure reports, and shown as not reachable with the reason.
void Win32SipLine::FailAtStart(const char* what, DWORD error) {
    errors_.Failed(what, error);
    if (IsConfigured(account_)) {
        line_.OnNetworkError(FailureText(what, error));
    }
}

void Win32SipLine::JoinLookup() {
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

bool Win32SipLine::LookupRunning() {
    if (!job_ || !lookup_.joinable()) {
        return false;
    }
    std::lock_guard<std::mutex> guard(job_->lock);
    return !job_->done;
}

void Win32SipLine::StartLookup(bool cycle) {
    const auto address = sip::ParseServerAddress(account_.server);
    if (address && address->kind != sip::ServerAddress::Kind::Name) {
        // An IP literal is used as it stands: no lookup, no thread.
        sockaddr_storage server{};
        if (LiteralToSockaddr(*address, server, DefaultSipPort(account_.transport))) {
            const std::string text = SockaddrText(server);
            servers_.Replace({text});
            addresses_ = {{text, server}};
            OpenSocket(server);
        } else {
            line_.OnNetworkError("the server address is not valid");
        }
        return;
    }
    serverIsName_ = true;
    lookupForCycle_ = cycle;
    JoinLookup();
    job_ = std::make_shared<LookupJob>();
    const HWND window = window_.Handle();
    lookup_ =
        std::thread([job = job_, server = account_.server, transport = account_.transport, window] {
            ResolvedServer result = ResolveServer(server, transport);
            {
                std::lock_guard<std::mutex> guard(job->lock);
                job->result = std::move(result);
                job->done = true;
            }
            PostMessageA(window, kResolvedMessage, 0, 0);
        });
}

void Win32SipLine::OnLookedUp() {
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
    const bool cycle = std::exchange(lookupForCycle_, false);
    if (shutdownStarted_) {
        return;
    }
    if (result.addresses.empty()) {
        // In a registration cycle the server in use goes on as it is.
        if (!cycle) {
            Fail(result.error);
        }
        return;
    }
    std::vector<std::string> texts;
    addresses_.clear();
    for (const sockaddr_storage& address : result.addresses) {
        texts.push_back(SockaddrText(address));
        addresses_.emplace(texts.back(), address);
    }
    const bool kept = servers_.Replace(std::move(texts));
    if (cycle && kept && socket_.IsOpen()) {
        return;
    }
    if (cycle && socket_.IsOpen()) {
        // The name no longer leads to the server in use: over to the first of the fresh list.
        socket_.Close();
        line_.OnServerChange("the server's address changed");
    }
    OpenCurrentServer();
}

void Win32SipLine::OpenCurrentServer() {
    const auto current = servers_.Current();
    const auto address = current ? addresses_.find(*current) : addresses_.end();
    if (address == addresses_.end()) {
        line_.OnNetworkError("name not found");
        return;
    }
    OpenSocket(address->second);
}

void Win32SipLine::OpenSocket(const sockaddr_storage& server) {
    std::string error;
    if (!socket_.Open(window_.Handle(), kSocketMessage, server, IsStream(account_.transport),
                      error)) {
        Fail(error);
        return;
    }
    if (socket_.Connected()) {
        line_.OnNetworkUp(socket_.LocalText(), socket_.ServerText());
    } else if (account_.transport == SipTransport::Tls) {
        SetTimer(window_.Handle(), kHandshakeTimer, kHandshakeMs, nullptr);
    }
}

void Win32SipLine::Fail(const std::string& reason) {
    KillTimer(window_.Handle(), kHandshakeTimer);
    socket_.Close();
    bigRequests_.Close();
    if (!shutdownStarted_ && servers_.MoveOn()) {
        // RFC 3263 section 4.3: a transport error sends the request to the next server.
        line_.OnServerChange(reason);
        OpenCurrentServer();
        return;
    }
    line_.OnNetworkError(reason);
    if (window_ && !shutdownStarted_) {
        // Every server failed: the name is looked up again, the list from its start.
        SetTimer(window_.Handle(), kRetryTimer, RetryPauseMs(), nullptr);
    }
}

UINT Win32SipLine::RetryPauseMs() {
    return IsStream(account_.transport) ? reconnectPause_.Next() : kRetryMs;
}

std::string Win32SipLine::RefusedCertificate() const {
    const auto& verdict = socket_.LastCertificate();
    if (!verdict || !sip::CanBePinned(verdict->failure)) {
        return {};
    }
    return verdict->fingerprint;
}

void Win32SipLine::NextServer(const std::string& reason) {
    // One IP literal: the line keeps trying it on its own schedule.
    if (shutdownStarted_ || (!serverIsName_ && servers_.Size() <= 1)) {
        return;
    }
    if (OnLog) {
        OnLog("SIP " + reason + ": trying the next server");
    }
    Fail(reason);
}

void Win32SipLine::ArmTimer() {
    if (!window_) {
        return;
    }
    const auto deadline = line_.NextDeadline();
    if (!deadline) {
        KillTimer(window_.Handle(), kDeadlineTimer);
        return;
    }
    const std::int64_t now = static_cast<std::int64_t>(GetTickCount64());
    const std::int64_t wait = *deadline > now ? *deadline - now : 0;
    SetTimer(window_.Handle(), kDeadlineTimer,
             static_cast<UINT>(std::max<std::int64_t>(USER_TIMER_MINIMUM, wait)), nullptr);
}

std::optional<LRESULT> Win32SipLine::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kSocketMessage: {
        SipSocket::Handlers handlers;
        handlers.connected = [this] {
            KillTimer(window_.Handle(), kHandshakeTimer);
            if (const std::string protocol = socket_.TlsProtocol();
                !protocol.empty() && !closing_ && OnLog) {
                auto handler = OnLog;
                handler("SIP connection secured with " + protocol);
            }
            line_.OnNetworkUp(socket_.LocalText(), socket_.ServerText());
        };
        // What comes in waits behind the notes already posted to the program: Wine may hand us
        // a datagram before them, and a far end that rings at once would otherwise be heard
        // before the program has learnt which call it placed.
        handlers.received = [this](std::string_view bytes, const std::string& source) {
            window_.Post(
                [this, data = std::string(bytes), source] { line_.OnReceived(data, source); });
        };
        handlers.failed = [this](const std::string& reason) { Fail(reason); };
        socket_.OnEvent(wParam, lParam, handlers);
        return 0;
    }
    case kBigRequestMessage: {
        BigRequestStream::Handlers handlers;
        // Posted like the datagrams, for the same reason.
        handlers.received = [this](std::string_view bytes, const std::string& source) {
            window_.Post([this, data = std::string(bytes), source] {
                line_.OnReceivedOverStream(data, source);
            });
        };
        handlers.refused = [this](const std::string& reason) { line_.OnStreamError(reason); };
        bigRequests_.OnEvent(wParam, lParam, handlers);
        return 0;
    }
    case kResolvedMessage:
        OnLookedUp();
        return 0;
    case WM_TIMER:
        if (wParam == kDeadlineTimer) {
            line_.OnTimer();
            return 0;
        }
        if (wParam == kHandshakeTimer) {
            KillTimer(window_.Handle(), kHandshakeTimer);
            if (socket_.IsOpen() && !socket_.Connected()) {
                Fail(sip::TlsHandshakeFailedText);
            }
            return 0;
        }
        if (wParam == kRetryTimer) {
            KillTimer(window_.Handle(), kRetryTimer);
            if (!shutdownStarted_ && !socket_.IsOpen()) {
                StartLookup();
            }
            return 0;
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

void Win32SipLine::Shutdown(DWORD maxWaitMs) {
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

} // namespace didud

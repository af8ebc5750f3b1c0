/*
 * Runs one SIP connection over Winsock with WSAAsyncSelect. Open creates a UDP or TCP socket whose
 * events are posted to a window, and OnEvent dispatches them to the connected, received and failed
 * handlers. For TCP, outgoing bytes collect in pending_, and FlushPending writes as much as the
 * socket accepts, resuming on FD_WRITE. Once UseTls has been called, FD_CONNECT starts a
 * TlsChannel handshake, and connected is reported only after the server certificate has been
 * judged. Close resets the socket, the queue and the TLS channel, and each TCP failure passes
 * through it before failed is called.
 */
#include "sip/win32/sip_socket.h"

#include "sip/win32/server_resolver.h"
#include "sip/win32/socket_error_words.h"

#include <cstring>
#include <vector>

namespace didud {
namespace {

// This is the length for connect, bind and sendto; any family other than IPv6 is sized as IPv4.
int AddressLength(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? static_cast<int>(sizeof(sockaddr_in6))
                                   : static_cast<int>(sizeof(sockaddr_in));
}

std::string ErrorText(const char* what, int code) {
    return SocketErrorWords(what, code);
}

// A UDP socket "connected" to the server sends nothing but tells which local address routes
// there: that address goes into Via and Contact.
std::string LocalAddressTowards(const sockaddr_storage& server) {
    const SOCKET probe = socket(server.ss_family, SOCK_DGRAM, IPPROTO_UDP);
    if (probe == INVALID_SOCKET) {
        return {};
    }
    std::string text;
    if (connect(probe, reinterpret_cast<const sockaddr*>(&server), AddressLength(server)) == 0) {
        sockaddr_storage local{};
        int length = sizeof local;
        if (getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            text = SockaddrText(local);
            text = text.substr(0, text.rfind(':'));
        }
    }
    // The probe is closed whether or not it found an address. An empty result makes LocalText fall
    // back to the bound address.
    closesocket(probe);
    return text;
}

} // namespace

WinsockSession::WinsockSession() {
    WSADATA data;
    // The WSAStartup result is kept so that WSACleanup runs only when startup succeeded.
    error_ = WSAStartup(MAKEWORD(2, 2), &data);
}

WinsockSession::~WinsockSession() {
    if (error_ == 0) {
        WSACleanup();
    }
}

bool SipSocket::Open(HWND window, UINT message, const sockaddr_storage& server, bool tcp,
                     std::string& error) {
    // Close first releases any earlier socket along with its pending bytes and TLS channel.
    // tlsPeer_ is kept as UseTls set it.
    Close();
    certificate_.reset(); // a verdict belongs to the connection it was made on
    server_ = server;
    tcp_ = tcp;
    socket_ =
        socket(server.ss_family, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP);
    if (socket_ == INVALID_SOCKET) {
        error = ErrorText("no socket", WSAGetLastError());
        return false;
    }
    // Taken once per Open from a separate probe socket, because this socket is not yet bound or
    // connected.
    localIp_ = LocalAddressTowards(server);
    // Non-blocking from here on: WSAAsyncSelect makes it so.
    const long events = tcp ? (FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE) : FD_READ;
    if (WSAAsyncSelect(socket_, window, message, events) != 0) {
        error = ErrorText("no socket events", WSAGetLastError());
        Close();
        return false;
    }
    if (!tcp) {
        sockaddr_storage any{};
        any.ss_family = server.ss_family;
        // UDP binds to the wildcard address of the server's family with port 0, so the system
        // picks the port. It counts as connected at once because there is no handshake.
        if (bind(socket_, reinterpret_cast<const sockaddr*>(&any), AddressLength(any)) != 0) {
            error = ErrorText("cannot bind", WSAGetLastError());
            Close();
            return false;
        }
        connected_ = true;
        return true;
    }
    // A non-blocking connect normally fails with WSAEWOULDBLOCK, and the outcome arrives later as
    // FD_CONNECT.
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&server), AddressLength(server)) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        error = ErrorText("cannot connect", WSAGetLastError());
        Close();
        return false;
    }
    return true;
}

void SipSocket::UseTls(std::string serverName, std::string pin) {
    // Takes effect at the next FD_CONNECT and stays set across later Opens.
    tlsPeer_ = TlsPeer{std::move(serverName), std::move(pin)};
}

void SipSocket::Close() {
    if (socket_ != INVALID_SOCKET) {
        closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    connected_ = false;
    // Unsent bytes and the TLS session are dropped with the socket, so none of them carry into the
    // next connection.
    pending_.clear();
    tls_.reset();
}

std::string SipSocket::LocalText() const {
    sockaddr_storage local{};
    int length = sizeof local;
    if (socket_ == INVALID_SOCKET ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return {};
    }
    const std::string bound = SockaddrText(local);
    // Only the port is taken from the bound address. The IP comes from localIp_ when known,
    // because a wildcard bind reports the unspecified address.
    const std::string port = bound.substr(bound.rfind(':') + 1);
    if (localIp_.empty()) {
        return bound;
    }
    return localIp_ + ":" + port;
}

std::string SipSocket::ServerText() const {
    return SockaddrText(server_);
}

bool SipSocket::Send(std::string_view bytes) {
    if (socket_ == INVALID_SOCKET || !connected_) {
        return false;
    }
    // UDP sends each message as one datagram and succeeds only if all of it went out.
    if (!tcp_) {
        const int sent =
            sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
                   reinterpret_cast<const sockaddr*>(&server_), AddressLength(server_));
        return sent == static_cast<int>(bytes.size());
    }
    // Over TLS the record is encrypted straight into pending_, and over plain TCP the bytes are
    // queued as they are. A true result means queued, not necessarily sent.
    if (tls_ && !tls_->Encrypt(bytes, pending_)) {
        return false;
    }
    if (!tls_) {
        pending_.append(bytes);
    }
    FlushPending();
    return true;
}

void SipSocket::FlushPending() {
    while (!pending_.empty()) {
        const int sent = send(socket_, pending_.data(), static_cast<int>(pending_.size()), 0);
        if (sent <= 0) {
            return; // WSAEWOULDBLOCK: FD_WRITE comes when there is room
        }
        // A partial send removes only the bytes that went out, so the rest keeps its order.
        pending_.erase(0, static_cast<std::size_t>(sent));
    }
}

void SipSocket::OnEvent(WPARAM wParam, LPARAM lParam, const Handlers& handlers) {
    // wParam carries the socket the event belongs to.
    if (socket_ == INVALID_SOCKET || static_cast<SOCKET>(wParam) != socket_) {
        return; // an event of a socket closed meanwhile
    }
    const int event = WSAGETSELECTEVENT(lParam);
    const int error = WSAGETSELECTERROR(lParam);
    switch (event) {
    case FD_CONNECT:
        if (error != 0) {
            Close();
            handlers.failed(ErrorText("cannot connect", error));
            return;
        }
        // With TLS configured, connected_ stays false until the handshake and the certificate
        // check pass, so Send refuses SIP bytes in the meantime.
        if (tlsPeer_) {
            StartTls(handlers);
            return;
        }
        connected_ = true;
        handlers.connected();
        return;
    case FD_WRITE:
        FlushPending();
        return;
    case FD_CLOSE:
        if (tls_ && !tls_->IsOpen()) {
            // A server that hangs up in the middle of the handshake refused it.
            FailTls(sip::TlsHandshakeFailedText, handlers);
            return;
        }
        Close();
        handlers.failed("the server closed the connection");
        return;
    case FD_READ:
        break;
    default:
        return;
    }
    // One read per FD_READ: Winsock posts another while data is left. One byte more than the
    // largest message lets the line see (and drop) one that is too big.
    std::vector<char> buffer(65536);
    if (!tcp_) {
        sockaddr_storage from{};
        int fromLength = sizeof from;
        const int n = recvfrom(socket_, buffer.data(), static_cast<int>(buffer.size()), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n >= 0) {
            handlers.received(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                              SockaddrText(from));
        } else if (WSAGetLastError() == WSAEMSGSIZE) {
            handlers.received(std::string_view(buffer.data(), buffer.size()), SockaddrText(from));
        }
        // Other errors (an ICMP "port unreachable" shows as WSAECONNRESET) are left to the
        // transaction timers: the server may come back.
        return;
    }
    const int n = recv(socket_, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n > 0 && tls_) {
        ReceiveTls(std::string_view(buffer.data(), static_cast<std::size_t>(n)), handlers);
    } else if (n > 0) {
        handlers.received(std::string_view(buffer.data(), static_cast<std::size_t>(n)),
                          ServerText());
    } else if (n == 0 && tls_ && !tls_->IsOpen()) {
        FailTls(sip::TlsHandshakeFailedText, handlers);
    } else if (n == 0) {
        Close();
        handlers.failed("the server closed the connection");
    }
}

void SipSocket::StartTls(const Handlers& handlers) {
    // Each connection gets a fresh channel. certificate_ is cleared so that a verdict from an
    // earlier handshake never applies.
    tls_ = std::make_unique<TlsChannel>();
    certificate_.reset();
    std::string hello;
    if (tls_->Start(tlsPeer_->serverName, hello) == TlsChannel::Step::Failed) {
        FailTls(sip::TlsHandshakeFailedText, handlers);
        return;
    }
    // The first handshake bytes go through the same pending queue as any other bytes.
    pending_.append(hello);
    FlushPending();
}

void SipSocket::ReceiveTls(std::string_view bytes, const Handlers& handlers) {
    // Recorded before Receive, so the step that completes the handshake can be told apart from
    // records that arrive later.
    const bool wasOpen = tls_->IsOpen();
    std::string answer;
    std::string plain;
    const TlsChannel::Step step = tls_->Receive(bytes, answer, plain);
    // Any handshake reply is queued and flushed before the step is examined, even when the step
    // failed.
    pending_.append(answer);
    FlushPending();
    if (step == TlsChannel::Step::Failed || step == TlsChannel::Step::Closed) {
        // A failure after the session opened means the session broke; before that, it means the
        // handshake failed.
        if (wasOpen) {
            Close();
            handlers.failed(step == TlsChannel::Step::Closed ? "the server closed the connection"
                                                             : "the TLS session broke");
        } else {
            FailTls(sip::TlsHandshakeFailedText, handlers);
        }
        return;
    }
    if (!wasOpen && tls_->IsOpen()) {
        // Not one SIP byte goes out before the certificate passed.
        certificate_ = CheckServerCertificate(*tls_, tlsPeer_->serverName, tlsPeer_->pin);
        if (certificate_->failure != sip::TlsFailure::None) {
            FailTls(sip::TlsFailureText(certificate_->failure), handlers);
            return;
        }
        connected_ = true;
        handlers.connected();
    }
    // Application data can come in the same read that finished the handshake. The socket check
    // skips it if a handler closed the socket meanwhile.
    if (!plain.empty() && socket_ != INVALID_SOCKET) {
        handlers.received(plain, ServerText());
    }
}

void SipSocket::FailTls(const std::string& reason, const Handlers& handlers) {
    // Close comes first, so the handler sees a closed socket and may open it again.
    Close();
    handlers.failed(reason);
}

} // namespace didud

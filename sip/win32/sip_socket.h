#pragma once
// The one socket the SIP line talks to its server through, UDP, TCP or TLS over TCP,
// non-blocking, its events delivered by WSAAsyncSelect as a message to a window of the UI thread.

#include "sip/win32/tls_certificate_check.h"
#include "sip/win32/tls_channel.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace didud {

// Starts Winsock for as long as it lives.
class WinsockSession {
public:
    WinsockSession();
    ~WinsockSession();
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool ok() const { return error_ == 0; }
    // What WSAStartup said when it failed; 0 when Winsock runs.
    int error() const { return error_; }

private:
    int error_ = 0;
};

class SipSocket {
public:
    SipSocket() = default;
    ~SipSocket() { Close(); }
    SipSocket(const SipSocket&) = delete;
    SipSocket& operator=(const SipSocket&) = delete;

    // Opens the socket towards `server`; its events come to `window` as `message`. UDP is
    // ready at once (Connected() true); TCP reports its connection through OnEvent. False
    // with `error` set when the socket could not be made.
    bool Open(HWND window, UINT message, const sockaddr_storage& server, bool tcp,
              std::string& error);
    // From now on a TCP connection carries TLS: it counts as connected only once the handshake
    // is over and the certificate passed (it names `serverName`, or it is the one `pin` names).
    void UseTls(std::string serverName, std::string pin);
    // The verdict on the server's certificate at the last TLS handshake, if one got that far.
    const std::optional<CertificateVerdict>& LastCertificate() const { return certificate_; }
    // "TLS 1.2" / "TLS 1.3" while a TLS connection is up; empty otherwise.
    std::string TlsProtocol() const { return tls_ && connected_ ? tls_->ProtocolText() : ""; }
    void Close();
    bool IsOpen() const { return socket_ != INVALID_SOCKET; }
    bool Connected() const { return connected_; }

    // Our address as the server sees it ("192.0.2.7:50000"), once connected.
    std::string LocalText() const;
    // The server's address in the same form.
    std::string ServerText() const;
    const sockaddr_storage& Server() const { return server_; }

    // Sends one message (over TCP whatever does not go at once is sent on FD_WRITE; over TLS
    // encrypted first).
    bool Send(std::string_view bytes);

    struct Handlers {
        std::function<void()> connected;
        std::function<void(std::string_view bytes, const std::string& source)> received;
        std::function<void(const std::string& reason)> failed;
    };
    // Handles one message `message` (wParam, lParam as WSAAsyncSelect posts them).
    void OnEvent(WPARAM wParam, LPARAM lParam, const Handlers& handlers);

private:
    void FlushPending();
    void StartTls(const Handlers& handlers);
    // Feeds what the TLS connection received: the handshake's messages, then records.
    void ReceiveTls(std::string_view bytes, const Handlers& handlers);
    void FailTls(const std::string& reason, const Handlers& handlers);

    SOCKET socket_ = INVALID_SOCKET;
    sockaddr_storage server_{};
    bool tcp_ = false;
    bool connected_ = false;
    std::string localIp_; // the interface address that routes to the server
    std::string pending_;
    // TLS: where to, and the session of the connection open now.
    struct TlsPeer {
        std::string serverName;
        std::string pin;
    };
    std::optional<TlsPeer> tlsPeer_;
    std::unique_ptr<TlsChannel> tls_;
    std::optional<CertificateVerdict> certificate_;
};

} // namespace didud

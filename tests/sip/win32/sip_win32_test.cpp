// The SIP line's Windows layer under Wine: IP literals used without lookup, the socket
// on the message loop, and a whole Win32SipLine against a server played on 127.0.0.1.

#include "sip/sip_message.h"
#include "sip/win32/server_resolver.h"
#include "sip/win32/sip_socket.h"
#include "sip/win32/win32_random.h"
#include "sip/win32/win32_sip_line.h"
#include "skype/skype_control.h"
#include "tools/drive/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace didud {
namespace {

using drive::WaitUntil;

// This is the longest time, in ms, that each WaitUntil waits. Real sockets and the message loop
// deliver asynchronously.
constexpr DWORD kWaitMs = 10000;

TEST(Random, DiffersFromCallToCall) {
    // Two successive 64-bit draws are compared. An equal pair would fail the test.
    EXPECT_NE(SystemRandom64(), SystemRandom64());
}

struct LiteralCase {
    const char* server;
    // Beyond being a literal, the expected text includes the default port 5060 when none was
    // given, and IPv6 is shown in brackets.
    const char* resolved; // "" when it is not a literal
};

// Every server text parses as an address. Only IP literals turn into a sockaddr without a lookup;
// host names yield false, and their expected text is "".
TEST(ServerAddress, LiteralsAreUsedAsTheyStand) {
    const LiteralCase cases[] = {
        {"127.0.0.1", "127.0.0.1:5060"},
        {"127.0.0.1:5070", "127.0.0.1:5070"},
        {"::1", "[::1]:5060"},
        {"[::1]:5080", "[::1]:5080"},
        {"[2001:db8::7]", "[2001:db8::7]:5060"},
        {"192.0.2.1:65535", "192.0.2.1:65535"},
        {"sip.example.net", ""},
        {"sip.example.net:5060", ""},
    };
    for (const LiteralCase& c : cases) {
        const auto address = sip::ParseServerAddress(c.server);
        ASSERT_TRUE(address.has_value()) << c.server;
        sockaddr_storage s{};
        EXPECT_EQ(LiteralToSockaddr(*address, s), std::string(c.resolved) != "") << c.server;
        if (std::string(c.resolved) != "") {
            EXPECT_EQ(SockaddrText(s), c.resolved) << c.server;
            // Through the resolver too: no lookup, the same address.
            const ResolvedServer r = ResolveServer(c.server, SipTransport::Udp);
            ASSERT_EQ(r.addresses.size(), 1U) << c.server;
            EXPECT_EQ(SockaddrText(r.addresses[0]), c.resolved) << c.server;
        }
    }
    // "bad host" contains a blank, so resolving it yields no address and a non-empty error text.
    EXPECT_TRUE(ResolveServer("bad host", SipTransport::Udp).addresses.empty());
    EXPECT_FALSE(ResolveServer("bad host", SipTransport::Udp).error.empty());
}

// A UDP socket on 127.0.0.1 playing the server, polled without blocking.
class LoopbackPeer {
public:
    // `a.sin_port` is left at zero, so the system picks a free port. getsockname reads the real
    // port back into `address_`, which is what Text and Address hand to the code under test.
    LoopbackPeer() {
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        u_long nonBlocking = 1;
        // The socket is non-blocking, so Poll returns false at once when nothing has arrived, as
        // WaitUntil's repeated polling needs.
        ioctlsocket(socket_, FIONBIO, &nonBlocking);
        int length = sizeof address_;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address_), &length);
    }
    ~LoopbackPeer() { closesocket(socket_); }
    // Copying is deleted so that only one object closes the socket.
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::string Text() const { return SockaddrText(address_); }
    const sockaddr_storage& Address() const { return address_; }

    // One datagram if one is there.
    bool Poll(std::string& bytes) {
        // 65536 bytes can hold any UDP datagram.
        char buffer[65536];
        sockaddr_storage from{};
        int length = sizeof from;
        const int n = recvfrom(socket_, buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&from), &length);
        // recvfrom returns a negative value both when no datagram is waiting and on error. Poll
        // reports either one as "nothing".
        if (n < 0) {
            return false;
        }
        bytes.assign(buffer, static_cast<std::size_t>(n));
        // The sender is remembered so that Reply answers whoever sent the last datagram.
        last_ = from;
        return true;
    }
    void Reply(const std::string& bytes) {
        // The address length is that of sockaddr_in, because this peer is bound to IPv4 only.
        sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0,
               reinterpret_cast<const sockaddr*>(&last_), sizeof(sockaddr_in));
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
    sockaddr_storage address_{};
    sockaddr_storage last_{};
};

// On WM_APP + 7, the window's user data is read as a pointer to the std::function that the test
// stores with SetWindowLongPtrA, and the message is forwarded to it. All other messages take the
// default path.
LRESULT CALLBACK SocketWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7) {
        auto* handle = reinterpret_cast<std::function<void(WPARAM, LPARAM)>*>(
            GetWindowLongPtrA(window, GWLP_USERDATA));
        (*handle)(wParam, lParam);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(SipSocketLoopback, SendsAndReceivesOnTheMessageLoop) {
    WinsockSession winsock;
    ASSERT_TRUE(winsock.ok());
    LoopbackPeer peer;
    // HWND_MESSAGE gives a message-only window, which is enough to receive the socket's
    // notifications.
    WNDCLASSA wc{};
    wc.lpfnWndProc = SocketWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SipSocketTestWindow";
    RegisterClassA(&wc);
    const HWND window = CreateWindowA("SipSocketTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    SipSocket sipSocket;
    std::vector<std::string> received;
    std::vector<std::string> sources;
    SipSocket::Handlers handlers;
    handlers.connected = [] {};
    // Any socket failure fails the test, with its reason text.
    handlers.failed = [](const std::string& reason) { ADD_FAILURE() << reason; };
    handlers.received = [&](std::string_view bytes, const std::string& source) {
        received.emplace_back(bytes);
        sources.push_back(source);
    };
    // Socket events arrive as WM_APP + 7 on the window and are passed to SipSocket::OnEvent with
    // these handlers. `onMessage` has to outlive the window's use of it, which holds until
    // DestroyWindow.
    std::function<void(WPARAM, LPARAM)> onMessage = [&](WPARAM w, LPARAM l) {
        sipSocket.OnEvent(w, l, handlers);
    };
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&onMessage));

    std::string error;
    // Open is given the window and the message number, so the socket's events come back through
    // SocketWindowProc.
    ASSERT_TRUE(sipSocket.Open(window, WM_APP + 7, peer.Address(), false, error)) << error;
    EXPECT_TRUE(sipSocket.Connected());
    EXPECT_EQ(sipSocket.ServerText(), peer.Text());
    const std::string local = sipSocket.LocalText();
    // The local side is on the loopback address because the peer is reached over 127.0.0.1.
    EXPECT_EQ(local.rfind("127.0.0.1:", 0), 0U) << local;

    ASSERT_TRUE(sipSocket.Send("hello"));
    std::string got;
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(got); }, kWaitMs));
    EXPECT_EQ(got, "hello");
    peer.Reply("answer");
    // `received` is filled only from within SocketWindowProc, so this wait relies on the window
    // message being dispatched while it waits.
    ASSERT_TRUE(WaitUntil([&] { return !received.empty(); }, kWaitMs));
    EXPECT_EQ(received[0], "answer");
    EXPECT_EQ(sources[0], peer.Text());
    sipSocket.Close();
    DestroyWindow(window);
}

// The answer a server gives to one request of the line.
std::string Answer(const sip::SipMessage& request, int code, const std::string& reason,
                   const std::string& extra = "") {
    std::string r = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    r += "Via: " + *request.Find("Via") + "\r\n";
    r += "From: " + *request.Find("From") + "\r\n";
    r += "To: " + *request.Find("To") + ";tag=srv\r\n";
    r += "Call-ID: " + *request.Find("Call-ID") + "\r\n";
    r += "CSeq: " + *request.Find("CSeq") + "\r\n" + extra + "Content-Length: 0\r\n\r\n";
    return r;
}

// The sequence here is attach, REGISTER, a 401 challenge with qop=auth, REGISTER again with
// Authorization, then 200 and the line is Ready. After that come PING and PONG, INVITE and 180,
// then CANCEL, 200 and 487 with its ACK, and finally unregistering.
TEST(Win32SipLineLoopback, RegistersWithDigestRingsAndCancels) {
    WinsockSession winsock;
    LoopbackPeer peer;
    SipAccount account;
    account.server = peer.Text();
    account.user = "alice";
    account.password = "s3cret";
    Win32SipLine line(GetModuleHandleA(nullptr), account);
    std::vector<std::string> logs;
    line.OnLog = [&](const std::string& text) { logs.push_back(text); };

    // The program's Skype link over the line.
    TSkypeControl control(line.Transport());
    std::vector<std::string> events;
    control.OnPong = [&](TSkypeControl&) { events.push_back("PONG"); };
    control.OnCallInfo = [&](std::int32_t id, TSkypeCallProperty, const std::string& value) {
        events.push_back(std::to_string(id) + " " + value);
    };
    control.Attach(4);
    // Attaching completes through the message loop, not within Attach.
    ASSERT_TRUE(WaitUntil([&] { return control.Attached(); }, kWaitMs));

    std::string bytes;
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(bytes); }, kWaitMs));
    auto request = sip::ParseMessage(bytes);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->method, "REGISTER");
    peer.Reply(Answer(*request, 401, "Unauthorized",
                      "WWW-Authenticate: Digest realm=\"loop\", nonce=\"n\", qop=\"auth\"\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(bytes); }, kWaitMs));
    request = sip::ParseMessage(bytes);
    ASSERT_TRUE(request.has_value());
    ASSERT_NE(request->Find("Authorization"), nullptr);
    // The digest answer carries a hash, never the password itself.
    EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
    peer.Reply(Answer(*request, 200, "OK"));
    ASSERT_TRUE(WaitUntil([&] { return line.State() == SipLineState::Ready; }, kWaitMs));

    control.Ping();
    ASSERT_TRUE(WaitUntil([&] { return !events.empty(); }, kWaitMs));
    EXPECT_EQ(events[0], "PONG");

    control.PlaceCall("+4930123");
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(bytes); }, kWaitMs));
    const auto invite = sip::ParseMessage(bytes);
    ASSERT_TRUE(invite.has_value());
    EXPECT_EQ(invite->method, "INVITE");
    peer.Reply(Answer(*invite, 180, "Ringing"));
    // `events[0]` is the PONG. The handler ignores the property, so the call entries hold only the
    // id and the value.
    ASSERT_TRUE(WaitUntil([&] { return events.size() >= 3; }, kWaitMs));
    EXPECT_EQ(events[1], "1 ROUTING");
    EXPECT_EQ(events[2], "1 RINGING");

    control.SetCallProperty(1, cpStatus, "FINISHED");
    std::string cancelBytes;
    // Datagrams that are not a CANCEL, such as retransmissions, are read and skipped until the
    // CANCEL arrives.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return peer.Poll(cancelBytes) && sip::ParseMessage(cancelBytes) &&
                   sip::ParseMessage(cancelBytes)->method == "CANCEL";
        },
        kWaitMs));
    const auto cancel = sip::ParseMessage(cancelBytes);
    peer.Reply(Answer(*cancel, 200, "OK"));
    // The 200 for the CANCEL comes first, then the 487 that ends the INVITE. The line answers the
    // 487 with an ACK.
    peer.Reply(Answer(*invite, 487, "Request Terminated"));
    ASSERT_TRUE(WaitUntil([&] { return events.size() >= 4; }, kWaitMs));
    EXPECT_EQ(events[3], "1 FINISHED");
    std::string ack;
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(ack); }, kWaitMs));
    EXPECT_EQ(sip::ParseMessage(ack)->method, "ACK");

    // Unregistered at the end, and the wait ends once the server has answered.
    line.Shutdown(0);
    std::string unregister;
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(unregister); }, kWaitMs));
    // Unregistering is a REGISTER with "Expires: 0".
    EXPECT_EQ(*sip::ParseMessage(unregister)->Find("Expires"), "0");
    // The password must appear in none of the log lines either.
    for (const std::string& text : logs) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos);
    }
}

// Over UDP an INVITE too big for a datagram goes over TCP to the same server; a server that takes
// no TCP refuses the connection, and the same INVITE then comes as a datagram after all.
TEST(Win32SipLineLoopback, ABigInviteComesOverUdpWhenTcpIsRefused) {
    WinsockSession winsock;
    LoopbackPeer peer; // UDP only: nothing listens for TCP on its port
    SipAccount account;
    account.server = peer.Text();
    account.user = "alice";
    account.password = "s3cret";
    // Without registration, the line checks the server with OPTIONS, which is the first datagram
    // awaited below.
    account.registerWithServer = false;
    Win32SipLine line(GetModuleHandleA(nullptr), account);
    std::vector<std::string> logs;
    line.OnLog = [&](const std::string& text) { logs.push_back(text); };

    std::string bytes;
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(bytes); }, kWaitMs));
    const auto options = sip::ParseMessage(bytes);
    ASSERT_TRUE(options.has_value());
    peer.Reply(Answer(*options, 200, "OK"));
    ASSERT_TRUE(WaitUntil([&] { return line.State() == SipLineState::Ready; }, kWaitMs));

    ASSERT_TRUE(line.Line().PlaceCall("+4930123").has_value());
    ASSERT_TRUE(WaitUntil([&] { return peer.Poll(bytes); }, kWaitMs));
    const auto invite = sip::ParseMessage(bytes);
    ASSERT_TRUE(invite.has_value());
    ASSERT_EQ(invite->method, "INVITE");
    // A nonce long enough to take the answer over 1300 bytes.
    peer.Reply(Answer(*invite, 407, "Proxy Authentication Required",
                      "Proxy-Authenticate: Digest realm=\"loop\", nonce=\"" +
                          std::string(900, 'n') + "\", algorithm=SHA-256, qop=\"auth\"\r\n"));
    std::string again;
    // The TCP connection to the peer's port is refused because nothing listens there. The same
    // INVITE then comes as a datagram, and anything else received in between is skipped.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return peer.Poll(again) && sip::ParseMessage(again) &&
                   sip::ParseMessage(again)->method == "INVITE";
        },
        kWaitMs));
    EXPECT_GT(again.size(), 1300U);
    const auto authorized = sip::ParseMessage(again);
    // Because the fallback went over UDP, its Via names UDP and not TCP.
    EXPECT_EQ(sip::ParseVia(*authorized->Find("Via"))->transport, "UDP");
    ASSERT_NE(authorized->Find("Proxy-Authorization"), nullptr);
    EXPECT_NE(authorized->Find("Proxy-Authorization")->find("algorithm=SHA-256"),
              std::string::npos);
    // The line logs that big requests cannot go over TCP.
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const std::string& text) {
        return text.find("SIP cannot send big requests over TCP") != std::string::npos;
    }));
    line.Shutdown(0);
}

// Over TCP, without registration: the line connects, checks the server with OPTIONS and is
// ready once it is answered, the answer arriving cut in two pieces.
TEST(Win32SipLineLoopback, OverTcpTheOptionsCheckMakesTheLineReady) {
    WinsockSession winsock;
    // The listener is on a free loopback port and is non-blocking, so each accept inside WaitUntil
    // returns INVALID_SOCKET until the line connects.
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    u_long nonBlocking = 1;
    ioctlsocket(listener, FIONBIO, &nonBlocking);
    sockaddr_storage bound{};
    int length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);

    SipAccount account;
    account.server = SockaddrText(bound);
    account.user = "alice";
    account.transport = didud::SipTransport::Tcp;
    account.registerWithServer = false;
    Win32SipLine line(GetModuleHandleA(nullptr), account);

    SOCKET peer = INVALID_SOCKET;
    ASSERT_TRUE(WaitUntil(
        [&] {
            peer = accept(listener, nullptr, nullptr);
            return peer != INVALID_SOCKET;
        },
        kWaitMs));
    ioctlsocket(peer, FIONBIO, &nonBlocking);
    std::string stream;
    // Bytes are gathered until the blank line that ends the headers. An OPTIONS without a body is
    // then complete.
    ASSERT_TRUE(WaitUntil(
        [&] {
            char buffer[4096];
            const int n = recv(peer, buffer, sizeof buffer, 0);
            if (n > 0) {
                stream.append(buffer, static_cast<std::size_t>(n));
            }
            return stream.find("\r\n\r\n") != std::string::npos;
        },
        kWaitMs));
    const auto options = sip::ParseMessage(stream);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->method, "OPTIONS");
    EXPECT_EQ(sip::ParseVia(*options->Find("Via"))->transport, "TCP");
    const std::string answer = Answer(*options, 200, "OK");
    // Only the first 20 bytes are sent at first, so the line has to keep the partial message until
    // the rest arrives.
    send(peer, answer.data(), 20, 0);
    drive::PumpMessages(); // the line may read the first piece on its own
    send(peer, answer.data() + 20, static_cast<int>(answer.size() - 20), 0);
    EXPECT_TRUE(WaitUntil([&] { return line.State() == SipLineState::Ready; }, kWaitMs));
    closesocket(peer);
    closesocket(listener);
}

// Over IPv6 loopback: the server given as "[::1]:port", the line's Via and Contact in brackets.
TEST(Win32SipLineLoopback, OverIPv6TheLineSpeaksFromItsOwnAddress) {
    WinsockSession winsock;
    const SOCKET server = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // The test is skipped where IPv6 loopback is missing. A socket that was created but could not
    // bind is closed first.
    if (server == INVALID_SOCKET || bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (server != INVALID_SOCKET) {
            closesocket(server);
        }
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    u_long nonBlocking = 1;
    ioctlsocket(server, FIONBIO, &nonBlocking);
    sockaddr_storage bound{};
    int length = sizeof bound;
    getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length);

    SipAccount account;
    account.server = SockaddrText(bound);
    account.user = "alice";
    account.registerWithServer = false;
    Win32SipLine line(GetModuleHandleA(nullptr), account);
    std::string bytes;
    sockaddr_storage from{};
    ASSERT_TRUE(WaitUntil(
        [&] {
            char buffer[65536];
            int fromLength = sizeof from;
            const int n = recvfrom(server, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n > 0) {
                bytes.assign(buffer, static_cast<std::size_t>(n));
            }
            return n > 0;
        },
        kWaitMs));
    const auto options = sip::ParseMessage(bytes);
    ASSERT_TRUE(options.has_value());
    // The request URI is "sip:" followed by the server text as given, brackets included, for
    // example "sip:[::1]:port".
    EXPECT_EQ(options->uri, "sip:" + account.server);
    // The Via's sent-by must equal the address the datagram actually came from, as the server sees
    // it.
    EXPECT_EQ(sip::ParseVia(*options->Find("Via"))->sentBy, SockaddrText(from));
    const std::string answer = Answer(*options, 200, "OK");
    sendto(server, answer.data(), static_cast<int>(answer.size()), 0,
           reinterpret_cast<const sockaddr*>(&from), sizeof(sockaddr_in6));
    EXPECT_TRUE(WaitUntil([&] { return line.State() == SipLineState::Ready; }, kWaitMs));
    closesocket(server);
}

} // namespace
} // namespace didud

/*
 * Keeps one TCP connection for big requests and reopens it whenever the target server differs.
 * Requests are queued in waiting_ until the socket reports its connection, and then they are sent
 * together. OnEvent wraps the socket's handlers so that bytes received go straight to the line. A
 * failure before the connection was made reaches handlers.refused, while the loss of an
 * established connection only clears the queue.
 */
#include "sip/win32/big_request_stream.h"

#include <cstring>

namespace didud {

bool BigRequestStream::Send(HWND window, const sockaddr_storage& server, const std::string& bytes) {
    // The whole sockaddr_storage is compared byte for byte, port included, so any change of
    // address or port opens a new connection.
    const bool sameServer = socket_.IsOpen() && socket_.Server().ss_family == server.ss_family &&
                            std::memcmp(&socket_.Server(), &server, sizeof server) == 0;
    if (!sameServer) {
        waiting_.clear();
        std::string error;
        if (!socket_.Open(window, message_, server, true, error)) {
            return false;
        }
    }
    if (!socket_.Connected()) {
        waiting_ += bytes;
        return true;
    }
    return socket_.Send(bytes);
}

void BigRequestStream::OnEvent(WPARAM wParam, LPARAM lParam, const Handlers& handlers) {
    const bool wasConnected = socket_.Connected();
    SipSocket::Handlers h;
    // Runs when the connection completes and sends everything queued before it as one write.
    h.connected = [this] {
        socket_.Send(waiting_);
        waiting_.clear();
    };
    h.received = handlers.received;
    h.failed = [&](const std::string& reason) {
        waiting_.clear();
        // A connection the server closed after use is opened again for the next big request.
        if (!wasConnected) {
            handlers.refused(reason);
        }
    };
    socket_.OnEvent(wParam, lParam, h);
}

void BigRequestStream::Close() {
    socket_.Close();
    waiting_.clear();
}

} // namespace didud

#pragma once
// The TCP connection a line on UDP sends its big requests over (RFC 3261 section 18.1.1): opened
// towards the line's server at the first such request and kept while the server keeps it. What
// comes back on it, and a connection that cannot be made, go to the line.

#include "sip/win32/sip_socket.h"

#include <winsock2.h>

#include <functional>
#include <string>

namespace didud {

class BigRequestStream {
public:
    struct Handlers {
        std::function<void(std::string_view bytes, const std::string& source)> received;
        // The connection could not be made (refused, unreachable): the line sends over UDP.
        std::function<void(const std::string& reason)> refused;
    };

    // Its socket's events come as `message`.
    explicit BigRequestStream(UINT message) : message_(message) {}

    // Sends one whole request to `server`, connecting first when no connection to it is open
    // (the request then waits for the connection, whose events go to `window`). False when no
    // socket could be made.
    bool Send(HWND window, const sockaddr_storage& server, const std::string& bytes);
    void OnEvent(WPARAM wParam, LPARAM lParam, const Handlers& handlers);
    void Close();

private:
    UINT message_;
    SipSocket socket_;
    std::string waiting_; // requests handed over before the connection was made
};

} // namespace didud

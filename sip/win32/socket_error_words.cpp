/*
 * Maps a Winsock error code to short words, naming the common failures and giving any other as the
 * caller's label and its number.
 */
#include "sip/win32/socket_error_words.h"

#include <winsock2.h>

namespace didud {

std::string SocketErrorWords(const char* what, int code) {
    switch (code) {
    case WSAECONNREFUSED:
        return "connection refused";
    case WSAETIMEDOUT:
        return "no answer from the server";
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
        return "no route to the server";
    case WSAECONNRESET:
    case WSAECONNABORTED:
        return "the connection was broken";
    default:
        // For example, ("Connecting", 10050) gives "Connecting (error 10050)".
        return std::string(what) + " (error " + std::to_string(code) + ")";
    }
}

} // namespace didud

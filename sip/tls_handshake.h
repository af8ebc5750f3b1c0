#pragma once
// The TLS handshake's bookkeeping as data: after each call into the platform's handshake, how
// much of what was received it consumed and what comes next. The platform (Schannel) says only
// its status and how many bytes at the end of the input it left unread.

#include <cstddef>

namespace didud::sip {

// What one handshake call said.
enum class TlsCallStatus {
    Done,           // the handshake is over
    ContinueNeeded, // more messages to exchange
    NeedMoreInput,  // the input ends in the middle of a message
    Failed,
};

struct TlsHandshakeStep {
    enum class Next {
        CallAgain,   // unread bytes hold the next message: call again at once
        WaitForData, // read from the connection first
        Open,        // the session is up; unread bytes are records
        Fail,
    };
    std::size_t consumed = 0; // bytes to drop from the front of the input
    Next next = Next::Fail;
};

// `received`: the bytes given to the call; `unread`: those it left at the end.
inline TlsHandshakeStep NextHandshakeStep(TlsCallStatus status, std::size_t received,
                                          std::size_t unread) {
    const std::size_t consumed = unread < received ? received - unread : 0;
    switch (status) {
    case TlsCallStatus::NeedMoreInput:
        return {0, TlsHandshakeStep::Next::WaitForData};
    case TlsCallStatus::Done:
        return {consumed, TlsHandshakeStep::Next::Open};
    case TlsCallStatus::ContinueNeeded:
        return {consumed, unread > 0 && unread < received ? TlsHandshakeStep::Next::CallAgain
                                                          : TlsHandshakeStep::Next::WaitForData};
    case TlsCallStatus::Failed:
        break;
    }
    return {0, TlsHandshakeStep::Next::Fail};
}

} // namespace didud::sip

#pragma once
// TlsChannel: TLS 1.2 or later over a byte stream, through Schannel (SSPI). It knows nothing of
// sockets: the bytes it wants sent are handed back, the bytes received are fed in. The server's
// certificate is not checked here (manual validation): tls_certificate_check does that once the
// handshake is over, before a single SIP byte goes out.

#define SECURITY_WIN32
// SCH_CREDENTIALS, the form of credentials that can say TLS 1.3.
#define SCHANNEL_USE_BLACKLISTS
#include <windows.h>

#include <subauth.h>

#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace didud {

// An SSPI handle pair (CredHandle or CtxtHandle) that is freed once, by `Free`.
template <typename Handle, SECURITY_STATUS(SEC_ENTRY* Free)(Handle*)> class SspiHandle {
public:
    SspiHandle() = default;
    ~SspiHandle() { reset(); }
    SspiHandle(const SspiHandle&) = delete;
    SspiHandle& operator=(const SspiHandle&) = delete;
    Handle* get() { return valid_ ? &handle_ : nullptr; }
    // To be filled by the call that makes it; valid from then on.
    Handle* fill() {
        reset();
        valid_ = true;
        return &handle_;
    }
    void forget() { valid_ = false; } // the call that was to fill it failed
    explicit operator bool() const { return valid_; }
    void reset() {
        if (valid_) {
            Free(&handle_);
            valid_ = false;
        }
    }

private:
    Handle handle_{};
    bool valid_ = false;
};

using UniqueCredentials = SspiHandle<CredHandle, &::FreeCredentialsHandle>;
using UniqueSecurityContext = SspiHandle<CtxtHandle, &::DeleteSecurityContext>;

class TlsChannel {
public:
    enum class Step {
        Waiting, // more bytes from the server are needed
        Open,    // the handshake is over: the certificate can be checked, data can flow
        Closed,  // the server ended the session
        Failed,  // the handshake or a record could not be processed
    };

    // Starts the handshake with `serverName` (sent as SNI and used for the certificate check);
    // `toSend` gets the first flight. Failed when Schannel cannot be had.
    Step Start(const std::string& serverName, std::string& toSend);
    // Feeds bytes read from the connection. While handshaking, `toSend` gets what to answer;
    // once open, `plain` gets the decrypted data.
    Step Receive(std::string_view bytes, std::string& toSend, std::string& plain);
    // Encrypts `plain` into records appended to `out`; false when the channel is not open.
    bool Encrypt(std::string_view plain, std::string& out);

    bool IsOpen() const { return open_; }
    // The handshake's context, for the certificate check; null before Start.
    CtxtHandle* Context() { return context_.get(); }
    // "TLS 1.2" or "TLS 1.3" once open, as negotiated; "TLS" when Schannel does not say.
    std::string ProtocolText();
    // What Schannel last said when a step failed (an SSPI status), for the log.
    SECURITY_STATUS LastStatus() const { return status_; }

private:
    Step Handshake(std::string& toSend, std::string& plain);
    Step Decrypt(std::string& plain);

    UniqueCredentials credentials_;
    UniqueSecurityContext context_;
    std::wstring serverName_;
    std::string received_; // bytes not yet consumed (a partial record or handshake message)
    SecPkgContext_StreamSizes sizes_{};
    bool open_ = false;
    SECURITY_STATUS status_ = 0;
};

} // namespace didud

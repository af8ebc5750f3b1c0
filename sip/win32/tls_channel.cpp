/*
 * Runs the client side of a TLS session through Schannel on bytes the caller carries. Start
 * acquires credentials once and returns the first handshake flight. Receive appends incoming bytes
 * to received_ and passes them to Handshake until the context is established, then to Decrypt.
 * Both consume received_ from its front and keep any unread tail, so a message split across reads
 * is finished on a later call. Encrypt works only once open_ is set, sizing its records from the
 * stream sizes queried when the handshake ended, and status_ keeps the last SSPI result for the
 * log.
 */
#include "sip/win32/tls_channel.h"

#include "sip/tls_handshake.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace didud {
namespace {

// Manual validation leaves the certificate to the caller. ALLOCATE_MEMORY has Schannel allocate
// the output tokens, which ContextBuffer frees. STREAM gives the record framing that Decrypt and
// Encrypt rely on.
constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

// A buffer Schannel allocated (ISC_REQ_ALLOCATE_MEMORY), freed once.
class ContextBuffer {
public:
    explicit ContextBuffer(void* data) : data_(data) {}
    ~ContextBuffer() {
        if (data_ != nullptr) {
            FreeContextBuffer(data_);
        }
    }
    ContextBuffer(const ContextBuffer&) = delete;
    ContextBuffer& operator=(const ContextBuffer&) = delete;

private:
    void* data_;
};

std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // host names and IP literals are ASCII
}

// TLS 1.2 or later. Newer Windows takes SCH_CREDENTIALS (which can say TLS 1.3); older ones,
// and Wine, only the SCHANNEL_CRED form limited to TLS 1.2.
bool AcquireCredentials(UniqueCredentials& credentials) {
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kCredentialFlags;
    TLS_PARAMETERS parameters{};
    // Every protocol bit except the TLS 1.2 and 1.3 client bits is disabled, so the modern form
    // allows exactly those two.
    parameters.grbitDisabledProtocols =
        static_cast<DWORD>(~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    wchar_t package[] = UNISP_NAME_W;
    TimeStamp expiry{};
    if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &modern, nullptr,
                                  nullptr, credentials.fill(), &expiry) == SEC_E_OK) {
        return true;
    }
    // fill() marked the handle valid before the call; forget() clears that so a handle that was
    // never made is not freed.
    credentials.forget();
    SCHANNEL_CRED legacy{};
    legacy.dwVersion = SCHANNEL_CRED_VERSION;
    legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    legacy.dwFlags = kCredentialFlags;
    if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &legacy, nullptr,
                                  nullptr, credentials.fill(), &expiry) == SEC_E_OK) {
        return true;
    }
    // Both forms failed: the handle stays empty and Start reports SEC_E_NO_CREDENTIALS.
    credentials.forget();
    return false;
}

// Only these three results steer the handshake; every other status, including other informational
// codes, counts as failure.
sip::TlsCallStatus CallStatus(SECURITY_STATUS status) {
    switch (status) {
    case SEC_E_OK:
        return sip::TlsCallStatus::Done;
    case SEC_I_CONTINUE_NEEDED:
        return sip::TlsCallStatus::ContinueNeeded;
    case SEC_E_INCOMPLETE_MESSAGE:
        return sip::TlsCallStatus::NeedMoreInput;
    default:
        return sip::TlsCallStatus::Failed;
    }
}

} // namespace

TlsChannel::Step TlsChannel::Start(const std::string& serverName, std::string& toSend) {
    // Clearing open_, the buffer and the context lets one channel begin a fresh session on each
    // reconnect, while credentials are kept and reused.
    open_ = false;
    received_.clear();
    context_.reset();
    serverName_ = Widen(serverName);
    if (!credentials_ && !AcquireCredentials(credentials_)) {
        status_ = SEC_E_NO_CREDENTIALS;
        return Step::Failed;
    }
    // received_ is empty here, so no application data can come out; plain goes to a discarded
    // string.
    std::string none;
    return Handshake(toSend, none);
}

TlsChannel::Step TlsChannel::Receive(std::string_view bytes, std::string& toSend,
                                     std::string& plain) {
    // Appending rather than replacing joins a record or handshake message that arrived over
    // several reads.
    received_.append(bytes);
    return open_ ? Decrypt(plain) : Handshake(toSend, plain);
}

// One InitializeSecurityContext after another while the server's messages are complete; a
// message cut in the middle waits for the rest.
TlsChannel::Step TlsChannel::Handshake(std::string& toSend, std::string& plain) {
    for (;;) {
        // The first call passes no context and no input; Schannel creates the context and writes
        // the ClientHello into out.
        const bool first = !context_;
        SecBuffer in[2]{};
        in[0].BufferType = SECBUFFER_TOKEN;
        in[0].cbBuffer = static_cast<unsigned long>(received_.size());
        in[0].pvBuffer = received_.data();
        in[1].BufferType = SECBUFFER_EMPTY;
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        SecBuffer out[1]{};
        out[0].BufferType = SECBUFFER_TOKEN;
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
        ULONG attributes = 0;
        TimeStamp expiry{};
        CtxtHandle* context = first ? nullptr : context_.get();
        CtxtHandle* newContext = first ? context_.fill() : context_.get();
        status_ = InitializeSecurityContextW(credentials_.get(), context, serverName_.data(),
                                             kContextFlags, 0, 0, first ? nullptr : &inDesc, 0,
                                             newContext, &outDesc, &attributes, &expiry);
        if (first && FAILED(status_)) {
            context_.forget();
        }
        // The token is wrapped before anything else so the Schannel allocation is freed on every
        // path out of this pass, continue and return included.
        const ContextBuffer token(out[0].pvBuffer);
        if (out[0].pvBuffer != nullptr && out[0].cbBuffer > 0) {
            toSend.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
        }
        // What Schannel did not read belongs to the next message (or, at the end, is data).
        const std::size_t received = first ? 0 : received_.size();
        // SECBUFFER_EXTRA gives the count of bytes at the end of received_ that Schannel did not
        // read. sip::NextHandshakeStep turns that and the total into how many leading bytes to
        // drop and what to do next.
        const std::size_t unread =
            !first && in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
        const sip::TlsHandshakeStep step =
            sip::NextHandshakeStep(CallStatus(status_), received, unread);
        received_.erase(0, step.consumed);
        switch (step.next) {
        case sip::TlsHandshakeStep::Next::CallAgain:
            continue;
        case sip::TlsHandshakeStep::Next::WaitForData:
            return Step::Waiting;
        case sip::TlsHandshakeStep::Next::Fail:
            return Step::Failed;
        case sip::TlsHandshakeStep::Next::Open:
            break;
        }
        // Encrypt needs the header, trailer and maximum message sizes to lay out each record.
        if (QueryContextAttributesW(context_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_) !=
            SEC_E_OK) {
            return Step::Failed;
        }
        open_ = true;
        // Bytes after the last handshake message are already application records and are decrypted
        // at once. A partial record still reports Open, since the handshake itself is done.
        const Step after = received_.empty() ? Step::Open : Decrypt(plain);
        return after == Step::Waiting ? Step::Open : after;
    }
}

// Every complete record in what was received, decrypted in place; a partial one waits.
TlsChannel::Step TlsChannel::Decrypt(std::string& plain) {
    // One DecryptMessage per record. On success the buffers point into received_, and
    // SECBUFFER_EXTRA marks the start of the next record.
    while (!received_.empty()) {
        SecBuffer buffers[4]{};
        buffers[0].BufferType = SECBUFFER_DATA;
        buffers[0].cbBuffer = static_cast<unsigned long>(received_.size());
        buffers[0].pvBuffer = received_.data();
        for (int i = 1; i < 4; ++i) {
            buffers[i].BufferType = SECBUFFER_EMPTY;
        }
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        status_ = DecryptMessage(context_.get(), &desc, 0, nullptr);
        // The partial record stays in received_ until Receive appends the rest.
        if (status_ == SEC_E_INCOMPLETE_MESSAGE) {
            return Step::Waiting;
        }
        // The server sent close_notify.
        if (status_ == SEC_I_CONTEXT_EXPIRED) {
            open_ = false;
            return Step::Closed;
        }
        if (status_ != SEC_E_OK) {
            // SEC_I_RENEGOTIATE included: the line asks for no renegotiation and takes none.
            open_ = false;
            return Step::Failed;
        }
        std::string extra;
        for (const SecBuffer& b : buffers) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
                plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
            } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
                // The extra bytes are the last cbBuffer bytes of received_ and are copied before
                // received_ is replaced. For example, with 300 received and 40 extra, bytes 260 to
                // 299 are kept.
                extra.assign(received_.data() + (received_.size() - b.cbBuffer), b.cbBuffer);
            }
        }
        received_ = std::move(extra);
    }
    return Step::Open;
}

// Outside an open session, or when the query fails, the answer is plain "TLS".
std::string TlsChannel::ProtocolText() {
    SecPkgContext_ConnectionInfo info{};
    if (!open_ ||
        QueryContextAttributesW(context_.get(), SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
        return "TLS";
    }
    if ((info.dwProtocol & SP_PROT_TLS1_3) != 0) {
        return "TLS 1.3";
    }
    if ((info.dwProtocol & SP_PROT_TLS1_2) != 0) {
        return "TLS 1.2";
    }
    return "TLS";
}

bool TlsChannel::Encrypt(std::string_view plain, std::string& out) {
    if (!open_) {
        return false;
    }
    // One buffer sized for the largest record is reused for every chunk.
    std::vector<char> record(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
    while (!plain.empty()) {
        // Longer plaintext is split. With a maximum of 16384, 40000 bytes become records of 16384,
        // 16384 and 7232.
        const std::size_t chunk = std::min<std::size_t>(plain.size(), sizes_.cbMaximumMessage);
        std::memcpy(record.data() + sizes_.cbHeader, plain.data(), chunk);
        SecBuffer buffers[4]{};
        buffers[0] = {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
        buffers[1] = {static_cast<unsigned long>(chunk), SECBUFFER_DATA,
                      record.data() + sizes_.cbHeader};
        buffers[2] = {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER,
                      record.data() + sizes_.cbHeader + chunk};
        buffers[3] = {0, SECBUFFER_EMPTY, nullptr};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        status_ = EncryptMessage(context_.get(), 0, &desc, 0);
        if (status_ != SEC_E_OK) {
            return false;
        }
        // The length is read back from the buffers after the call, because EncryptMessage may
        // write a shorter trailer than sizes_ allows.
        out.append(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        plain.remove_prefix(chunk);
    }
    return true;
}

} // namespace didud

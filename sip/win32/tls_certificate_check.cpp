#include "sip/win32/tls_certificate_check.h"

#include "desktop/win32/win32_handles.h"

#include <bcrypt.h>

namespace didud {
namespace {

using UniqueCertificate =
    UniqueHandle<PCCERT_CONTEXT, NullEmptyTraits<PCCERT_CONTEXT, &::CertFreeCertificateContext>>;
using UniqueChain =
    UniqueHandle<PCCERT_CHAIN_CONTEXT,
                 NullEmptyTraits<PCCERT_CHAIN_CONTEXT, &::CertFreeCertificateChain>>;

bool Sha256Of(const CERT_CONTEXT& certificate, sip::Sha256Digest& digest) {
    DWORD size = static_cast<DWORD>(digest.size());
    return CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, certificate.pbCertEncoded,
                                 certificate.cbCertEncoded, digest.data(), &size) != FALSE &&
           size == digest.size();
}

// What Windows' SSL policy says of the chain for this server name.
sip::ChainCheck CheckChain(const CERT_CONTEXT& certificate, const std::string& serverName) {
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    LPSTR usages[] = {serverAuth};
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT raw = nullptr;
    if (!CertGetCertificateChain(nullptr, &certificate, nullptr, certificate.hCertStore, &chainPara,
                                 0, nullptr, &raw)) {
        return sip::ChainCheck::NotTrusted;
    }
    const UniqueChain chain(raw);
    std::wstring name(serverName.begin(), serverName.end());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = name.data();
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        return sip::ChainCheck::NotTrusted;
    }
    if (status.dwError == 0) {
        return sip::ChainCheck::Trusted;
    }
    return static_cast<HRESULT>(status.dwError) == CERT_E_CN_NO_MATCH ? sip::ChainCheck::OtherName
                                                                      : sip::ChainCheck::NotTrusted;
}

} // namespace

CertificateVerdict CheckServerCertificate(TlsChannel& channel, const std::string& serverName,
                                          const std::string& pin) {
    CertificateVerdict verdict;
    PCCERT_CONTEXT raw = nullptr;
    if (channel.Context() == nullptr ||
        QueryContextAttributesW(channel.Context(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) !=
            SEC_E_OK ||
        raw == nullptr) {
        return verdict; // no certificate at all: the handshake did not do its job
    }
    const UniqueCertificate certificate(raw);
    sip::Sha256Digest digest{};
    if (!Sha256Of(*certificate.get(), digest)) {
        return verdict;
    }
    verdict.fingerprint = sip::FingerprintText(digest);
    verdict.failure =
        sip::JudgeCertificate(CheckChain(*certificate.get(), serverName), digest, pin);
    return verdict;
}

} // namespace didud

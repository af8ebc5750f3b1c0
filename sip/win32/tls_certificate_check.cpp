#include "sip/win32/tls_certificate_check.h"

#include "desktop/win32/win32_handles.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <bcrypt.h>

#include <cstring>
#include <memory>

namespace didud {
namespace {

using UniqueCertificate =
    UniqueHandle<PCCERT_CONTEXT, NullEmptyTraits<PCCERT_CONTEXT, &::CertFreeCertificateContext>>;
using UniqueChain =
    UniqueHandle<PCCERT_CHAIN_CONTEXT,
                 NullEmptyTraits<PCCERT_CHAIN_CONTEXT, &::CertFreeCertificateChain>>;

struct LocalFreeDeleter {
    void operator()(void* p) const { LocalFree(p); }
};

// The bytes of an IP literal (4 for IPv4, 16 for IPv6); empty for a name.
std::string AddressBytes(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
    }
    return {};
}

// Whether the certificate's subject alternative names hold this IP address. Done here rather
// than by the SSL policy: not every implementation of it matches IP addresses.
bool NamesAddress(const CERT_CONTEXT& certificate, const std::string& address) {
    const CERT_EXTENSION* extension =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, certificate.pCertInfo->cExtension,
                          certificate.pCertInfo->rgExtension);
    if (extension == nullptr) {
        return false;
    }
    CERT_ALT_NAME_INFO* raw = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &raw,
                             &size)) {
        return false;
    }
    const std::unique_ptr<CERT_ALT_NAME_INFO, LocalFreeDeleter> names(raw);
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
            entry.IPAddress.cbData == address.size() &&
            std::memcmp(entry.IPAddress.pbData, address.data(), address.size()) == 0) {
            return true;
        }
    }
    return false;
}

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
    // The chain's own verdict first: an issuer that cannot be found (a partial chain) is not
    // refused by every implementation of the SSL policy. Revocation that cannot be checked (no
    // network to a CRL) is not held against the server.
    constexpr DWORD kTolerated = CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                 CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_NOT_TIME_NESTED;
    if ((chain.get()->TrustStatus.dwErrorStatus & ~kTolerated) != 0) {
        return sip::ChainCheck::NotTrusted;
    }
    // For an IP literal the policy checks the chain only; the address is matched below.
    const std::string address = AddressBytes(serverName);
    std::wstring name(serverName.begin(), serverName.end());
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
    ssl.cbSize = sizeof ssl;
    ssl.dwAuthType = AUTHTYPE_SERVER;
    ssl.pwszServerName = address.empty() ? name.data() : nullptr;
    CERT_CHAIN_POLICY_PARA policy{};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &ssl;
    CERT_CHAIN_POLICY_STATUS status{};
    status.cbSize = sizeof status;
    if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
        return sip::ChainCheck::NotTrusted;
    }
    if (status.dwError == 0) {
        return address.empty() || NamesAddress(certificate, address) ? sip::ChainCheck::Trusted
                                                                     : sip::ChainCheck::OtherName;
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

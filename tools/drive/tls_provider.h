#pragma once
// The test provider (sip_provider.h) with a TLS listener on 127.0.0.1:5081 (kamailio's tls
// module) showing one of the certificates peers/make-test-certificates.sh makes, baresip
// registered over UDP as before. Its request lines carry the time kamailio got them
// ("at <seconds since 1970>.<microseconds>") for figures.

#include "tools/drive/sip_provider.h"

#include <memory>
#include <string>

namespace didud::drive {

inline constexpr const char* kTlsProviderServer = "127.0.0.1:5081";

// Makes the certificates in `dir` (a Linux path, made when missing) with the script in
// `peersDir`; false when they are not all there afterwards.
bool MakeTestCertificates(const std::string& dir, const std::string& peersDir);

// Starts kamailio and baresip in `dir` with `certificate` (a file base in `certificatesDir`:
// "trusted", "unknown", "other-name", "self-signed") and waits for the phone's registration.
// `setup` chooses the kamailio template and what is filled into it (kamailio-digest.cfg with
// DIGEST_SHA256 for SHA-256 challenges); its autoAnswer is not used.
std::unique_ptr<SipProvider> StartTlsSipProvider(const std::string& dir,
                                                 const std::string& peersDir,
                                                 const std::string& certificatesDir,
                                                 const std::string& certificate, std::string& error,
                                                 const SipProviderSetup& setup = {});

// The SHA-256 fingerprint ("AB:CD:...") of a certificate made by MakeTestCertificates.
std::string TestCertificateFingerprint(const std::string& certificatesDir,
                                       const std::string& certificate);

} // namespace didud::drive

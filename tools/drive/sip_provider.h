#pragma once
// A SIP provider with a phone registered at it, both real Linux programs: kamailio on
// 127.0.0.1:5080 asks for digest credentials for REGISTER (401) and INVITE (407); baresip is
// the user's mobile, registered there as "mobile". ZAF Didud registers as "didud" with
// kSipProviderPassword, and its call for the game's end rings baresip. Their configurations
// are the templates in the peers folder, filled in for a folder of their own.

#include "tools/drive/unix_peer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace didud::drive {

inline constexpr const char* kSipProviderServer = "127.0.0.1:5080";
inline constexpr const char* kSipProviderUser = "didud";
inline constexpr const char* kSipProviderPassword = "didud-secret";

struct SipProvider {
    std::unique_ptr<UnixPeer> kamailio;
    std::unique_ptr<UnixPeer> phone;
};

// Which provider: the kamailio template in the peers folder and what is filled into it besides
// the port, control socket and password ({"#!define DIGEST_MODE", "#!define DIGEST_SHA256"}).
struct SipProviderSetup {
    std::string config = "kamailio.cfg";
    std::vector<std::pair<std::string, std::string>> fills;
    bool autoAnswer = false;
};

std::unique_ptr<SipProvider> StartSipProvider(const std::string& dir, const std::string& peersDir,
                                              const SipProviderSetup& setup, std::string& error);

// Starts both in `dir` (a Linux path, made when missing) from the templates in `peersDir` and
// waits until the phone is registered; nothing and a reason in `error` when a step failed.
// `autoAnswer`: the phone answers by itself, else it rings until the caller hangs up.
std::unique_ptr<SipProvider> StartSipProvider(const std::string& dir, const std::string& peersDir,
                                              bool autoAnswer, std::string& error);

} // namespace didud::drive

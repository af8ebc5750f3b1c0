#pragma once
// A SipLine on a manual clock and a fake network: what the line sends is kept, the test plays
// the server and answers requests as it likes.

#include "sip/digest_hash.h"
#include "sip/sip_line.h"
#include "sip/sip_message.h"
#include "sip/sip_skype_words.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace didud::testing {

inline constexpr const char* kLocal = "127.0.0.1:5062";
inline constexpr const char* kServer = "127.0.0.1:5060";

inline SipAccount TestAccount() {
    SipAccount a;
    a.server = "127.0.0.1";
    a.user = "alice";
    a.password = "s3cret-Pa55";
    a.registerWithServer = true;
    return a;
}

class LineHarness {
public:
    explicit LineHarness(SipAccount account = TestAccount()) : account_(std::move(account)) {
        SipLineEnvironment env;
        env.send = [this](const std::string& bytes) {
            // Keep-alive pings are kept apart from the messages, with the moment they left.
            if (bytes == "\r\n\r\n") {
                pings.push_back(now);
            } else {
                sent.push_back(bytes);
            }
            return sendResult;
        };
        // Big requests of a line on UDP: kept beside the rest, their indexes noted.
        env.sendOverStream = [this](const std::string& bytes) {
            overStream.push_back(sent.size());
            sent.push_back(bytes);
            return sendResult;
        };
        env.clock = [this] { return now; };
        env.random = [this] { return 0x1000 + ++randomCalls; };
        env.digestHash = sip::PlatformDigestHasher();
        env.log = [this](const std::string& text) { logs.push_back(text); };
        env.reconnect = [this](const std::string& reason) { reconnects.push_back(reason); };
        env.tryNextServer = [this](const std::string& reason) { nextServer.push_back(reason); };
        env.lookUpAgain = [this] { ++lookUps; };
        line = std::make_unique<SipLine>(account_, std::move(env));
        words = std::make_unique<SipSkypeWords>(*line);
        words->onNotify = [this](const std::string& text) { notes.push_back(text); };
        line->onStateChanged = [this](SipLineState s) { states.push_back(s); };
        line->onCallOutcome = [this](const std::string& o) { outcomes.push_back(o); };
    }

    void Up() { line->OnNetworkUp(kLocal, kServer); }

    // Up, and the first REGISTER answered 200 (registration on) or the first OPTIONS answered.
    void Ready() {
        Up();
        const sip::SipMessage first = Last();
        Answer(first, 200, "OK");
        sent.clear();
    }

    // Moves the clock, running every deadline on the way.
    void Advance(std::int64_t ms) {
        const std::int64_t target = now + ms;
        for (int guard = 0; guard < 10000; ++guard) {
            const auto next = line->NextDeadline();
            if (!next || *next > target) {
                break;
            }
            now = std::max(now, *next);
            line->OnTimer();
        }
        now = target;
        line->OnTimer();
    }

    std::vector<sip::SipMessage> Sent() const {
        std::vector<sip::SipMessage> out;
        for (const std::string& bytes : sent) {
            auto m = sip::ParseMessage(bytes);
            if (m) {
                out.push_back(*m);
            }
        }
        return out;
    }
    // "INVITE", "ACK", "200 (BYE)" ...: what was sent, in order, by method or code.
    std::vector<std::string> SentWords() const {
        std::vector<std::string> out;
        for (const sip::SipMessage& m : Sent()) {
            out.push_back(m.isRequest ? m.method
                                      : std::to_string(m.status) + " (" +
                                            sip::ParseCSeq(*m.Find("CSeq"))->method + ")");
        }
        return out;
    }
    sip::SipMessage Last() const { return Sent().back(); }
    std::optional<sip::SipMessage> LastOf(const std::string& method) const {
        const auto all = Sent();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->isRequest && it->method == method) {
                return *it;
            }
        }
        return std::nullopt;
    }

    // The server's response to `request`, with the To tag and extra header lines given.
    std::string Response(const sip::SipMessage& request, int code, const std::string& reason,
                         const std::string& toTag = "far", const std::string& extra = "",
                         const std::string& body = "") const {
        std::string r = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
        for (const sip::SipHeader& h : request.headers) {
            if (h.name == "Via") {
                r += "Via: " + h.value + ";received=127.0.0.1\r\n";
            }
        }
        r += "From: " + *request.Find("From") + "\r\n";
        std::string to = *request.Find("To");
        if (sip::TagOf(to).empty() && !toTag.empty() && code > 100) {
            to += ";tag=" + toTag;
        }
        r += "To: " + to + "\r\n";
        r += "Call-ID: " + *request.Find("Call-ID") + "\r\n";
        r += "CSeq: " + *request.Find("CSeq") + "\r\n";
        r += extra;
        r += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return r;
    }
    void Answer(const sip::SipMessage& request, int code, const std::string& reason,
                const std::string& toTag = "far", const std::string& extra = "") {
        line->OnReceived(Response(request, code, reason, toTag, extra), kServer);
    }
    void Receive(const std::string& bytes, const std::string& from = kServer) {
        line->OnReceived(bytes, from);
    }
    // A command in the program's Skype words.
    void Command(const std::string& text) { words->HandleCommand(text); }

    SipAccount account_;
    std::int64_t now = 0;
    std::uint64_t randomCalls = 0;
    bool sendResult = true;
    std::vector<std::string> sent;
    std::vector<std::size_t> overStream; // indexes in `sent` of what went over the TCP stream
    std::vector<std::string> notes;
    std::vector<std::string> logs;
    std::vector<SipLineState> states;
    std::vector<std::string> outcomes;
    std::vector<std::string> reconnects;
    std::vector<std::int64_t> pings;     // when each keep-alive ping left
    std::vector<std::string> nextServer; // each request to move to the next server, and why
    int lookUps = 0;                     // requests to look the server's name up again
    std::unique_ptr<SipLine> line;
    std::unique_ptr<SipSkypeWords> words;
};

} // namespace didud::testing

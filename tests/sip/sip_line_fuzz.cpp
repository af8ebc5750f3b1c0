// Drives a SIP line with a call under way through arbitrary answers from the server, clock
// jumps, commands, requests from the far end, strangers and network events, and checks after
// every step what a wrong state machine would break:
//   - every 2xx to an INVITE that the line took is ACKed at once;
//   - no CANCEL goes out for an INVITE that has not had a provisional response;
//   - a call we hung up is over once 64*T1 have passed with the network up and nothing heard;
//   - a 2xx to a REGISTER makes the line ready.
//
// The first byte picks the transport and whether the line registers. Then a list of steps:
// one byte of kind, two bytes of length (big-endian), then that many bytes:
//   kind % 8 == 0: a response to any request sent so far (the first byte picks which), the
//                  code from the next two, the rest as extra header lines (and body);
//   kind % 8 == 1: the bytes from the server (a datagram, or a piece of the stream);
//   kind % 8 == 2: the clock moves by 100 ms times the first two bytes;
//   kind % 8 == 3: a command ("CALL +1", a hang-up, PING, GET CALL ...) picked by the first byte;
//   kind % 8 == 4: a request from the server (BYE/OPTIONS/INVITE/...) in the call under way;
//   kind % 8 == 5: the bytes from another address;
//   kind % 8 == 6: the network breaks, or comes back on another local port;
//   kind % 8 == 7: the bytes repeated to more than the largest message.

#include "sip/sip_transaction.h"
#include "tests/sip/sip_line_harness.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using didud::sip::SipMessage;
using didud::testing::LineHarness;

[[noreturn]] void Broken(const char* invariant) {
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

std::string BranchOf(const SipMessage& m) {
    const std::string* via = m.Find("Via");
    const auto parsed = via != nullptr ? didud::sip::ParseVia(*via) : std::nullopt;
    return parsed ? parsed->branch : "";
}

bool IsEnded(const std::string& status) {
    return status == "FINISHED" || status == "BUSY" || status == "REFUSED" || status == "FAILED";
}

class Run {
public:
    explicit Run(const didud::SipAccount& account)
        : h(account), tcp(didud::IsStream(account.transport)) {
        h.Up();
        networkUp = true;
        upSince = h.now;
    }

    void Step(std::uint8_t kind, const std::string& chunk);
    void Finish();

    LineHarness h;

private:
    // What the line sent since `from`, parsed; each request also kept for later answers.
    void Collect();
    void Respond(const std::string& chunk, std::uint8_t kind);
    void ReadNotes();
    void CheckHangUps();
    void Command(std::uint8_t pick);

    std::vector<SipMessage> requests;           // the last requests sent, for answers
    std::set<std::string> provisionalled;       // INVITE branches the line may have had a 1xx on
    std::set<std::string> finalled;             // REGISTER branches the line took a final on
    std::map<std::string, std::string> status;  // call id -> last status word
    std::map<std::string, std::int64_t> hungUp; // call id -> when the hang-up was asked
    std::size_t sentSeen = 0;
    std::size_t notesSeen = 0;
    std::size_t reconnectsSeen = 0;
    bool networkUp = false;
    std::int64_t upSince = 0;
    std::int64_t lastHeard = 0;
    int localPort = 5062;
    // Over TCP a step's bytes may complete what an earlier one left in the stream: what the
    // line took is known only while nothing but whole plain messages went in since connecting.
    bool streamClean = true;
    bool tcp = false;

    void SawRaw(const std::string& bytes);
};

void Run::SawRaw(const std::string& bytes) {
    // A branch of ours in raw bytes may have been answered there: no invariant holds it.
    for (const SipMessage& r : requests) {
        const std::string branch = BranchOf(r);
        if (!branch.empty() && bytes.find(branch) != std::string::npos) {
            provisionalled.insert(branch);
            finalled.insert(branch);
        }
    }
    if (tcp) {
        streamClean = false;
    }
}

void Run::Collect() {
    for (; sentSeen < h.sent.size(); ++sentSeen) {
        const auto m = didud::sip::ParseMessage(h.sent[sentSeen]);
        if (!m || !m->isRequest) {
            continue;
        }
        if (m->method == "CANCEL" && provisionalled.count(BranchOf(*m)) == 0) {
            Broken("a CANCEL before any provisional response");
        }
        requests.push_back(*m);
        if (requests.size() > 64) {
            requests.erase(requests.begin());
        }
    }
}

void Run::ReadNotes() {
    for (; notesSeen < h.notes.size(); ++notesSeen) {
        const std::string& note = h.notes[notesSeen];
        // "CALL n STATUS WORD"
        if (note.rfind("CALL ", 0) != 0) {
            continue;
        }
        const std::size_t idEnd = note.find(' ', 5);
        if (idEnd == std::string::npos || note.compare(idEnd, 8, " STATUS ") != 0) {
            continue;
        }
        status[note.substr(5, idEnd - 5)] = note.substr(idEnd + 8);
    }
}

void Run::CheckHangUps() {
    if (!networkUp) {
        return;
    }
    for (const auto& [id, at] : hungUp) {
        const std::int64_t quietSince = std::max({at, upSince, lastHeard});
        if (h.now - quietSince > 64 * didud::sip::kT1 + 1000 && !IsEnded(status[id])) {
            Broken("a hung-up call still not over after 64*T1 of quiet");
        }
    }
}

void Run::Command(std::uint8_t pick) {
    static const char* const kCommands[] = {
        "CALL +4930123", "SET CALL 1 STATUS FINISHED", "SET CALL 2 STATUS FINISHED",
        "PING",          "GET CALL 1 STATUS",          "GET CALL 1 PARTNER_HANDLE",
        "PROTOCOL 4",    "SET SILENT_MODE ON"};
    const std::string command = kCommands[pick % 8];
    h.Command(command);
    if (pick % 8 == 1 || pick % 8 == 2) {
        const std::string id = pick % 8 == 1 ? "1" : "2";
        ReadNotes();
        if (status.count(id) != 0 && !IsEnded(status[id]) && hungUp.count(id) == 0) {
            hungUp[id] = h.now;
        }
    }
}

void Run::Respond(const std::string& chunk, std::uint8_t kind) {
    if (requests.empty() || chunk.size() < 3) {
        return;
    }
    const SipMessage request = requests[static_cast<std::uint8_t>(chunk[0]) % requests.size()];
    const int code =
        100 +
        (static_cast<std::uint8_t>(chunk[1]) * 256 + static_cast<std::uint8_t>(chunk[2])) % 600;
    // A plain 2xx to a REGISTER is checked; others may carry anything.
    const bool plainRegister2xx =
        request.method == "REGISTER" && code >= 200 && code < 300 && (kind & 0x40) != 0;
    const std::string extra = plainRegister2xx ? "" : chunk.substr(3);
    const std::string toTag =
        (kind & 0x10) != 0 ? "" : "t" + std::to_string(static_cast<std::uint8_t>(chunk[1]) % 4);
    const auto before = h.line->Counters();
    const std::size_t sentBefore = h.sent.size();
    const std::string branch = BranchOf(request);
    if (request.method == "INVITE" && code < 200) {
        provisionalled.insert(branch);
    }
    const bool clean = !tcp || streamClean;
    if (!extra.empty() && tcp) {
        streamClean = false;
    }
    h.Receive(h.Response(request, code, "Fuzz", toTag, extra));
    lastHeard = h.now;
    const auto after = h.line->Counters();
    const bool taken = clean && networkUp && after.received == before.received + 1 &&
                       after.droppedUnmatched == before.droppedUnmatched;
    if (!taken) {
        if (request.method == "REGISTER") {
            finalled.insert(branch);
        }
        return;
    }
    if (request.method == "INVITE" && code >= 200 && code < 300) {
        bool acked = false;
        for (std::size_t i = sentBefore; i < h.sent.size(); ++i) {
            const auto m = didud::sip::ParseMessage(h.sent[i]);
            acked = acked || (m && m->isRequest && m->method == "ACK" &&
                              *m->Find("Call-ID") == *request.Find("Call-ID"));
        }
        if (!acked) {
            Broken("a 2xx to an INVITE not ACKed");
        }
    }
    if (request.method == "REGISTER" && code >= 200 && finalled.insert(branch).second &&
        plainRegister2xx && *request.Find("Expires") != "0" && !h.line->ShuttingDown() &&
        code < 300 && h.line->State() != didud::SipLineState::Ready) {
        Broken("a 2xx to a REGISTER and the line not ready");
    }
}

void Run::Step(std::uint8_t kind, const std::string& chunk) {
    const auto byteAt = [&](std::size_t i) {
        return i < chunk.size() ? static_cast<std::uint8_t>(chunk[i]) : std::uint8_t{0};
    };
    switch (kind % 8) {
    case 0:
        Respond(chunk, kind);
        break;
    case 1:
        SawRaw(chunk);
        h.Receive(chunk);
        lastHeard = h.now;
        break;
    case 2:
        h.Advance(100 * (byteAt(0) * 256 + byteAt(1)) + 1);
        break;
    case 3:
        Command(byteAt(0));
        break;
    case 4: {
        static const char* const kMethods[] = {"BYE",    "OPTIONS", "INVITE", "ACK",
                                               "CANCEL", "UPDATE",  "XYZ"};
        const auto invite = std::find_if(requests.rbegin(), requests.rend(),
                                         [](const SipMessage& m) { return m.method == "INVITE"; });
        if (invite != requests.rend()) {
            SawRaw(chunk);
            const std::string method = kMethods[kind / 8 % 7];
            h.Receive(method + " sip:alice@127.0.0.1:5062 SIP/2.0\r\n" +
                      "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKf\r\n" +
                      "From: <sip:x@y>;tag=t" + chunk.substr(0, 1) + "\r\nTo: " +
                      *invite->Find("From") + "\r\nCall-ID: " + *invite->Find("Call-ID") +
                      "\r\nCSeq: 9 " + method + "\r\n" + chunk + "\r\n\r\n");
            lastHeard = h.now;
        }
        break;
    }
    case 5: {
        static const char* const kStrangers[] = {"127.0.0.1:5999", "[::1]:5060", "127.0.0.2:5060"};
        SawRaw(chunk);
        h.Receive(chunk, kStrangers[byteAt(0) % 3]);
        break;
    }
    case 6:
        if ((byteAt(0) & 1) != 0 || !networkUp) {
            localPort = 5062 + byteAt(1);
            h.line->OnNetworkUp("127.0.0.1:" + std::to_string(localPort), didud::testing::kServer);
            networkUp = true;
            upSince = h.now;
            streamClean = true;
        } else {
            h.line->OnNetworkError("fuzz");
            networkUp = false;
        }
        break;
    case 7: {
        std::string big = chunk.empty() ? std::string(1, 'x') : chunk;
        while (big.size() <= didud::sip::kMaxMessageSize) {
            big += big;
        }
        SawRaw(big);
        h.Receive(big);
        lastHeard = h.now;
        break;
    }
    }
    // The owner of a stream that cannot be read on closes it and connects again.
    if (h.reconnects.size() > reconnectsSeen) {
        reconnectsSeen = h.reconnects.size();
        h.line->OnNetworkError(h.reconnects.back());
        h.line->OnNetworkUp("127.0.0.1:" + std::to_string(++localPort), didud::testing::kServer);
        networkUp = true;
        upSince = h.now;
        streamClean = true;
    }
    Collect();
    ReadNotes();
    CheckHangUps();
    if (h.sent.size() > 256) {
        h.sent.erase(h.sent.begin(), h.sent.end() - 16);
        sentSeen = h.sent.size();
    }
}

void Run::Finish() {
    h.line->Shutdown();
    h.Advance(70000);
    Collect();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    didud::SipAccount account = didud::testing::TestAccount();
    account.transport = (data[0] & 0x80) != 0 ? didud::SipTransport::Tcp : didud::SipTransport::Udp;
    account.registerWithServer = (data[0] & 0x40) != 0;
    Run run(account);
    run.h.Command("CALL +4930123");
    std::size_t i = 1;
    while (i + 3 <= size) {
        const std::uint8_t kind = data[i];
        const std::size_t asked = static_cast<std::size_t>(data[i + 1]) * 256 + data[i + 2];
        const std::size_t length = std::min(asked, size - i - 3);
        const std::string chunk(reinterpret_cast<const char*>(data + i + 3), length);
        i += 3 + length;
        run.Step(kind, chunk);
    }
    run.Finish();
    return 0;
}

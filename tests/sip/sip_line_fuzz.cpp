// Drives a registered SIP line with a call under way through arbitrary answers from the
// server, clock jumps and commands. The input is a list of steps, each one byte of kind and a
// length byte, then that many bytes:
//   kind % 5 == 0: a response to the last request sent, code from the first two bytes, the
//                  rest as extra header lines (and body);
//   kind % 5 == 1: the bytes as a datagram from the server;
//   kind % 5 == 2: the clock moves by 100 ms times the first byte;
//   kind % 5 == 3: a command ("CALL +1", a hang-up, PING, GET CALL ...) picked by the first byte;
//   kind % 5 == 4: a request from the server (BYE/OPTIONS/...) of the call under way.

#include "tests/sip/sip_line_harness.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using didud::testing::LineHarness;
    didud::SipAccount account = didud::testing::TestAccount();
    account.tcp = size > 0 && (data[0] & 0x80) != 0;
    account.registerWithServer = size > 0 && (data[0] & 0x40) != 0;
    LineHarness h(account);
    h.Up();
    h.Command("CALL +4930123");
    std::size_t i = 1;
    static const char* const kCommands[] = {
        "CALL +4930123", "SET CALL 1 STATUS FINISHED", "SET CALL 2 STATUS FINISHED",
        "PING",          "GET CALL 1 STATUS",          "GET CALL 1 PARTNER_HANDLE",
        "PROTOCOL 4",    "SET SILENT_MODE ON"};
    static const char* const kMethods[] = {"BYE", "OPTIONS", "INVITE", "ACK", "CANCEL", "XYZ"};
    while (i + 2 <= size) {
        const std::uint8_t kind = data[i];
        const std::size_t length = std::min<std::size_t>(data[i + 1], size - i - 2);
        const std::string chunk(reinterpret_cast<const char*>(data + i + 2), length);
        i += 2 + length;
        const auto sent = h.Sent();
        switch (kind % 5) {
        case 0:
            if (!sent.empty() && sent.back().isRequest && length >= 2) {
                const int code = 100 + (static_cast<std::uint8_t>(chunk[0]) * 256 +
                                        static_cast<std::uint8_t>(chunk[1])) %
                                           600;
                h.Answer(sent.back(), code, "Fuzz", (kind & 0x10) ? "" : "t" + chunk.substr(0, 1),
                         chunk.substr(2));
            }
            break;
        case 1:
            h.Receive(chunk);
            break;
        case 2:
            h.Advance(length > 0 ? 100 * static_cast<std::uint8_t>(chunk[0]) : 1);
            break;
        case 3:
            h.Command(kCommands[length > 0 ? static_cast<std::uint8_t>(chunk[0]) % 8 : 0]);
            break;
        case 4: {
            const auto invite = h.LastOf("INVITE");
            if (invite) {
                const std::string method = kMethods[kind / 5 % 6];
                h.Receive(method + " sip:alice@127.0.0.1:5062 SIP/2.0\r\n" +
                          "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKf\r\n" +
                          "From: <sip:x@y>;tag=t" + chunk.substr(0, 1) + "\r\nTo: " +
                          *invite->Find("From") + "\r\nCall-ID: " + *invite->Find("Call-ID") +
                          "\r\nCSeq: 9 " + method + "\r\n" + chunk + "\r\n\r\n");
            }
            break;
        }
        }
        if (h.sent.size() > 4096) {
            h.sent.erase(h.sent.begin(), h.sent.end() - 16);
        }
    }
    h.line->Shutdown();
    h.Advance(70000);
    return 0;
}

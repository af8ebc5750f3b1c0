// The pin text, the fingerprint shown to the user, the verdict on a server's certificate, the
// handshake's bookkeeping and the pause before a broken connection is opened again.

#include "sip/reconnect_pause.h"
#include "sip/tls_handshake.h"
#include "sip/tls_trust.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud::sip {
namespace {

// 00 11 22 ... ff, twice.
Sha256Digest Sample() {
    Sha256Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i] = static_cast<std::uint8_t>((i % 16) * 0x11);
    }
    return d;
}

constexpr const char* kPlain = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr const char* kColons = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
                                "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";

struct PinCase {
    std::string text;
    bool valid;
};

TEST(TlsPin, TextForms) {
    const std::string plain = kPlain;
    const PinCase cases[] = {
        {plain, true},
        {kColons, true},
        {"00112233445566778899AaBbCcDdEeFf00112233445566778899aAbBcCdDeEfF", true},
        {"", false},
        {plain.substr(1), false},                         // 63 digits
        {plain + "0", false},                             // 65 digits
        {"g" + plain.substr(1), false},                   // not hex
        {std::string(kColons).replace(2, 1, "-"), false}, // another separator
        {" " + plain.substr(1), false},                   // a blank
        {plain.substr(0, 62) + ":0", false},              // a colon out of place
        {std::string(kColons).substr(0, 94) + "F:", false},
    };
    for (const PinCase& c : cases) {
        EXPECT_EQ(ParseTlsPin(c.text).has_value(), c.valid) << '"' << c.text << '"';
    }
    EXPECT_EQ(ParseTlsPin(kPlain), Sample());
    EXPECT_EQ(ParseTlsPin(kColons), Sample());
    EXPECT_TRUE(IsValidTlsPin(""));
    EXPECT_FALSE(IsValidTlsPin("abc"));
}

TEST(TlsPin, FingerprintReadsBackAsThePin) {
    EXPECT_EQ(FingerprintText(Sample()), kColons);
    EXPECT_EQ(ParseTlsPin(FingerprintText(Sample())), Sample());
}

TEST(TlsPin, MatchesOnlyItsCertificate) {
    Sha256Digest other = Sample();
    other[31] ^= 1;
    EXPECT_TRUE(PinMatches(kPlain, Sample()));
    EXPECT_TRUE(PinMatches(kColons, Sample()));
    EXPECT_FALSE(PinMatches(kPlain, other));
    EXPECT_FALSE(PinMatches("", Sample()));
    EXPECT_FALSE(PinMatches("not a pin", Sample()));
}

struct VerdictCase {
    ChainCheck chain;
    bool pinnedThisOne;
    bool pinnedAnother;
    TlsFailure verdict;
    const char* words;
};

TEST(TlsCertificate, Verdicts) {
    const VerdictCase cases[] = {
        {ChainCheck::Trusted, false, false, TlsFailure::None, ""},
        {ChainCheck::NotTrusted, false, false, TlsFailure::NotTrusted, "certificate not trusted"},
        {ChainCheck::OtherName, false, false, TlsFailure::OtherName,
         "certificate is for another name"},
        // The pinned certificate is taken whatever its chain says.
        {ChainCheck::NotTrusted, true, false, TlsFailure::None, ""},
        {ChainCheck::OtherName, true, false, TlsFailure::None, ""},
        // A changed certificate behind a pin is refused again.
        {ChainCheck::NotTrusted, false, true, TlsFailure::NotTrusted, "certificate not trusted"},
        {ChainCheck::OtherName, false, true, TlsFailure::OtherName,
         "certificate is for another name"},
        // A pin does not take away what the trusted roots vouch for.
        {ChainCheck::Trusted, false, true, TlsFailure::None, ""},
    };
    Sha256Digest another = Sample();
    another[0] ^= 0x80;
    for (const VerdictCase& c : cases) {
        const std::string pin = c.pinnedThisOne   ? FingerprintText(Sample())
                                : c.pinnedAnother ? FingerprintText(another)
                                                  : "";
        const TlsFailure verdict = JudgeCertificate(c.chain, Sample(), pin);
        EXPECT_EQ(verdict, c.verdict) << static_cast<int>(c.chain) << " pin " << pin;
        EXPECT_STREQ(TlsFailureText(verdict), c.words);
    }
    EXPECT_STREQ(TlsFailureText(TlsFailure::HandshakeFailed), "TLS handshake failed");
    EXPECT_TRUE(CanBePinned(TlsFailure::NotTrusted));
    EXPECT_TRUE(CanBePinned(TlsFailure::OtherName));
    EXPECT_FALSE(CanBePinned(TlsFailure::HandshakeFailed));
    EXPECT_FALSE(CanBePinned(TlsFailure::None));
}

struct HandshakeCase {
    TlsCallStatus status;
    std::size_t received;
    std::size_t unread;
    std::size_t consumed;
    TlsHandshakeStep::Next next;
};

TEST(TlsHandshake, WhatIsKeptAndWhatComesNext) {
    using Next = TlsHandshakeStep::Next;
    const HandshakeCase cases[] = {
        // The first call has no input; the client hello goes out, the server is waited for.
        {TlsCallStatus::ContinueNeeded, 0, 0, 0, Next::WaitForData},
        // A whole flight read: answered, then the server is waited for.
        {TlsCallStatus::ContinueNeeded, 3000, 0, 3000, Next::WaitForData},
        // Two messages in one read: the first taken, the call made again for the rest.
        {TlsCallStatus::ContinueNeeded, 3000, 120, 2880, Next::CallAgain},
        // A message cut short: everything kept until the rest comes.
        {TlsCallStatus::NeedMoreInput, 1200, 0, 0, Next::WaitForData},
        // Over; what follows the last handshake message is a record, kept for decryption.
        {TlsCallStatus::Done, 400, 0, 400, Next::Open},
        {TlsCallStatus::Done, 400, 90, 310, Next::Open},
        // Nothing taken at all: no call in a loop, the server is waited for.
        {TlsCallStatus::ContinueNeeded, 50, 50, 0, Next::WaitForData},
        {TlsCallStatus::Failed, 400, 0, 0, Next::Fail},
    };
    for (const HandshakeCase& c : cases) {
        const TlsHandshakeStep step = NextHandshakeStep(c.status, c.received, c.unread);
        EXPECT_EQ(step.consumed, c.consumed) << c.received << "/" << c.unread;
        EXPECT_EQ(step.next, c.next) << c.received << "/" << c.unread;
    }
}

TEST(ReconnectPause, GrowsToAMinuteAndStartsOverOnceConnected) {
    ReconnectPause pause;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 9; ++i) {
        seen.push_back(pause.Next());
    }
    const std::vector<std::uint32_t> expected = {1000,  2000,  4000,  8000, 16000,
                                                 32000, 60000, 60000, 60000};
    EXPECT_EQ(seen, expected);
    pause.Reset();
    EXPECT_EQ(pause.Next(), 1000u);
    EXPECT_EQ(pause.Next(), 2000u);
}

} // namespace
} // namespace didud::sip

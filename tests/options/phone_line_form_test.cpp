// The "Phone line" dialog's rules and how the options dialog carries its working copy.
#include "app/options_form.h"
#include "app/phone_line_form.h"

#include "tests/app/fake_password_protector.h"
#include "tests/app/fake_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace didud {
namespace {

using test::FakePasswordProtector;
using test::FakeRegistry;

// Accepts what a server box may hold in these tests: no blanks, at most one colon.
bool PlainServer(const std::string& text) {
    return !text.empty() && text.find(' ') == std::string::npos &&
           text.find(':') == text.rfind(':');
}

// A test caller that records every Start with its arguments and hands back a handle whose
// destruction is counted as a hang-up. With failAtOnce set, Start reports Done before it returns,
// so the form receives the end of the call before it holds the handle.
class RecordingCaller : public TestCaller {
public:
    struct Call {
        SipAccount account;
        std::string number;
        std::int32_t ringMs;
        // The Reports are kept so a test can later send Progress, Done or CertificateRefused as if
        // from the call.
        Reports reports;
    };
    std::vector<Call> calls;
    int hangUps = 0;
    bool failAtOnce = false;

    class Handle : public TestCallHandle {
    public:
        explicit Handle(int& hangUps) : hangUps_(hangUps) {}
        // Destroying a handle is the hang-up; hangUps counts every handle the form has let go.
        ~Handle() override { ++hangUps_; }

    private:
        // The counter lives in the RecordingCaller, which each test declares before the form, so
        // it outlives every handle the form holds.
        int& hangUps_;
    };

    std::unique_ptr<TestCallHandle> Start(const SipAccount& account, const std::string& number,
                                          std::int32_t ringMs, Reports reports) override {
        calls.push_back({account, number, ringMs, reports});
        if (failAtOnce) {
            reports.Done("No answer from 192.0.2.1:5060");
        }
        return std::make_unique<Handle>(hangUps);
    }
};

// A minimal SIP account, with server, user and password, that passes the dialog's checks under
// PlainServer.
TSettings SipSettings() {
    TSettings s;
    s.PhoneLine = PhoneLineKind::Sip;
    s.Sip.server = "sip.example.net";
    s.Sip.user = "4930123";
    s.Sip.password = "secret";
    return s;
}

TEST(PhoneLineFormTest, ShowLoadsTheLineAndTheAccount) {
    TSettings settings = SipSettings();
    settings.Sip.authName = "auth";
    settings.Sip.transport = didud::SipTransport::Tcp;
    settings.Sip.registerWithServer = false;
    // The arguments are the settings to edit, the number a test call dials, the ring time in
    // milliseconds, the server check and the caller. A null caller leaves the test call button
    // disabled.
    Tform_phoneline form(settings, "+33612", 3000, PlainServer, nullptr);
    form.FormShow();
    EXPECT_TRUE(form.rbSip.Checked());
    EXPECT_FALSE(form.rbSkype.Checked());
    EXPECT_EQ(form.edtServer.Text(), "sip.example.net");
    EXPECT_EQ(form.edtUser.Text(), "4930123");
    EXPECT_EQ(form.edtAuthName.Text(), "auth");
    EXPECT_EQ(form.edtPassword.Text(), "secret");
    EXPECT_TRUE(form.rbTcp.Checked());
    EXPECT_FALSE(form.rbUdp.Checked());
    EXPECT_FALSE(form.cbRegister.Checked());
    EXPECT_TRUE(form.grpAccount.Enabled());
    EXPECT_TRUE(form.btnOk.Enabled());
    EXPECT_FALSE(form.btnTestCall.Enabled()) << "no test call without a caller";

    TSettings skype;
    Tform_phoneline plain(skype, "+33612", 3000, PlainServer, nullptr);
    plain.FormShow();
    EXPECT_TRUE(plain.rbSkype.Checked());
    EXPECT_TRUE(plain.rbUdp.Checked());
    // A default TSettings gives the Skype line, UDP and registration on. With Skype the account
    // group is disabled and OK needs no account.
    EXPECT_TRUE(plain.cbRegister.Checked()) << "registration is on by default";
    EXPECT_FALSE(plain.grpAccount.Enabled());
    EXPECT_TRUE(plain.btnOk.Enabled()) << "Skype needs no account";
}

TEST(PhoneLineFormTest, OkNeedsAUsableServerAndAUserForASipLine) {
    TSettings settings;
    RecordingCaller caller;
    Tform_phoneline form(settings, "+33612", 3000, PlainServer, &caller);
    form.FormShow();
    form.rbSip.SetChecked(true);
    EXPECT_FALSE(form.rbSkype.Checked()) << "the line's buttons are exclusive";
    const struct {
        const char* server;
        const char* user;
        const char* error; // empty: OK allowed
    } cases[] = {
        {"", "u", EnterServerText},
        {"a b", "u", BadServerText},
        {"host", "", EnterUserText},
        {"127.0.0.1:5070", "u", ""},
        {"sip.example.net", "4930123", ""},
        // A user name no account can hold is refused with a word of why; what only needs
        // escaping on the wire is taken.
        {"host", "alice@example.com", ""},
        {"host", "a%b c", ""},
        {"host", "ali\rce", "The user name holds a control character"},
        {"host", " alice", "The user name starts or ends with a blank"},
        {"host", "\xff\xfe", "The user name is not valid text"},
    };
    for (const auto& c : cases) {
        form.edtServer.SetText(c.server);
        form.edtUser.SetText(c.user);
        form.FieldsChanged();
        const bool ok = std::string(c.error).empty();
        EXPECT_EQ(form.btnOk.Enabled(), ok) << c.server << "/" << c.user;
        EXPECT_EQ(form.btnTestCall.Enabled(), ok) << c.server << "/" << c.user;
        EXPECT_EQ(form.lblerror.Visible(), !ok);
        EXPECT_EQ(form.lblerror.Text(), c.error);
    }
    // Back to Skype: the account's faults no longer matter and its boxes are disabled.
    form.edtServer.SetText("");
    form.rbSkype.SetChecked(true);
    EXPECT_FALSE(form.rbSip.Checked());
    EXPECT_TRUE(form.btnOk.Enabled());
    EXPECT_FALSE(form.lblerror.Visible());
    EXPECT_FALSE(form.grpAccount.Enabled());
    EXPECT_FALSE(form.btnTestCall.Enabled());
}

TEST(PhoneLineFormTest, TestCallUsesTheValuesOnScreenAndShowsWhatHappened) {
    TSettings settings = SipSettings();
    const TSettings before = settings;
    RecordingCaller caller;
    Tform_phoneline form(settings, "+33612", 4000, PlainServer, &caller);
    form.FormShow();
    // The edited server, auth name, transport and registration switch reach the call, while user
    // and password are the values FormShow loaded from the settings.
    form.edtServer.SetText("127.0.0.1:5070");
    form.edtAuthName.SetText("auth");
    form.rbTcp.SetChecked(true);
    EXPECT_FALSE(form.rbUdp.Checked());
    form.cbRegister.SetChecked(false);
    form.FieldsChanged();

    form.btnTestCallClick();
    ASSERT_EQ(caller.calls.size(), 1u);
    const auto& call = caller.calls[0];
    EXPECT_EQ(call.number, "+33612");
    EXPECT_EQ(call.ringMs, 4000);
    EXPECT_EQ(call.account.server, "127.0.0.1:5070");
    EXPECT_EQ(call.account.user, "4930123");
    EXPECT_EQ(call.account.authName, "auth");
    EXPECT_EQ(call.account.password, "secret");
    EXPECT_EQ(call.account.transport, didud::SipTransport::Tcp);
    EXPECT_FALSE(call.account.registerWithServer);
    EXPECT_TRUE(form.TestCallRunning());
    EXPECT_FALSE(form.btnTestCall.Enabled()) << "one test call at a time";
    EXPECT_EQ(form.lblTestResult.Text(), "Calling +33612 ...");
    // Starting a test call copies nothing into the settings; only the dialog's OK does that.
    EXPECT_TRUE(settings == before) << "a test call does not store anything";

    // Progress replaces the result label's text. Done ends the call, clears TestCallRunning and
    // enables the button again.
    call.reports.Progress("Ringing ...");
    EXPECT_EQ(form.lblTestResult.Text(), "Ringing ...");
    call.reports.Done("Rang for 4 s and hung up");
    EXPECT_EQ(form.lblTestResult.Text(), "Rang for 4 s and hung up");
    EXPECT_FALSE(form.TestCallRunning());
    EXPECT_TRUE(form.btnTestCall.Enabled());
    // Once Done has arrived, further Done or Progress reports from the same call are ignored and
    // the label keeps the final text.
    call.reports.Done("late");
    call.reports.Progress("late");
    EXPECT_EQ(form.lblTestResult.Text(), "Rang for 4 s and hung up") << "reports after the end";

    // A call that fails at once shows why; Cancel hangs up whatever is left.
    caller.failAtOnce = true;
    // Starting a new call releases the previous handle, which is the first hang-up. This call's
    // Done arrives inside Start, so it is already over, and Cancel then releases the last handle,
    // which makes two.
    form.btnTestCallClick();
    EXPECT_EQ(form.lblTestResult.Text(), "No answer from 192.0.2.1:5060");
    EXPECT_FALSE(form.TestCallRunning());
    EXPECT_EQ(caller.hangUps, 1) << "the first call's handle went with the second call";
    form.btnCancelClick();
    EXPECT_EQ(caller.hangUps, 2);
    EXPECT_TRUE(settings == before);
}

// The three transports are radio buttons: each click leaves exactly its own checked, and OK
// stores it.
TEST(PhoneLineFormTest, TheTransportIsOneOfUdpTcpAndTls) {
    // A pointer to member selects which radio button a row clicks. The list starts and ends with
    // TLS, so the last OK leaves TLS stored and the next FormShow must show it.
    struct Row {
        TCheckBox Tform_phoneline::*button;
        didud::SipTransport stored;
    };
    const Row rows[] = {
        {&Tform_phoneline::rbTls, didud::SipTransport::Tls},
        {&Tform_phoneline::rbUdp, didud::SipTransport::Udp},
        {&Tform_phoneline::rbTcp, didud::SipTransport::Tcp},
        {&Tform_phoneline::rbTls, didud::SipTransport::Tls},
    };
    TSettings settings = SipSettings();
    Tform_phoneline form(settings, "+33612", 3000, PlainServer, nullptr);
    form.FormShow();
    for (const Row& row : rows) {
        (form.*row.button).SetChecked(true);
        const int checked =
            int{form.rbUdp.Checked()} + int{form.rbTcp.Checked()} + int{form.rbTls.Checked()};
        EXPECT_EQ(checked, 1) << static_cast<int>(row.stored);
        EXPECT_TRUE((form.*row.button).Checked());
        // OK is pressed after every click, so each row checks that the transport now checked is
        // the one stored.
        form.btnOkClick();
        EXPECT_EQ(settings.Sip.transport, row.stored);
    }
    form.FormShow();
    EXPECT_TRUE(form.rbTls.Checked()) << "shown as stored";
    EXPECT_TRUE(form.rbTls.Enabled());
}

// A test call refused for the server's certificate shows its fingerprint and offers to trust
// it; trusting it puts the fingerprint into the account, stored with OK only.
TEST(PhoneLineFormTest, ARefusedCertificateCanBeTrustedFromTheTestCall) {
    // The fingerprint is written as 32 colon-separated hex byte pairs, the form the result message
    // quotes.
    const std::string fingerprint = "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:"
                                    "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF";
    TSettings settings = SipSettings();
    settings.Sip.transport = didud::SipTransport::Tls;
    RecordingCaller caller;
    Tform_phoneline form(settings, "+33612", 3000, PlainServer, &caller);
    form.FormShow();
    EXPECT_FALSE(form.btnTrustCertificate.Enabled()) << "nothing to trust yet";

    form.btnTestCallClick();
    ASSERT_EQ(caller.calls.size(), 1u);
    // A refusal alone offers nothing; the trust button is enabled only once Done ends the call
    // that reported it. The result text then joins Done's message with the fingerprint and
    // instructions.
    caller.calls[0].reports.CertificateRefused(fingerprint);
    EXPECT_FALSE(form.btnTrustCertificate.Enabled()) << "offered with the call's end";
    caller.calls[0].reports.Done("Could not reach 127.0.0.1:5061: certificate not trusted");
    EXPECT_EQ(form.lblTestResult.Text(),
              "Could not reach 127.0.0.1:5061: certificate not trusted. The server's certificate "
              "has the SHA-256 fingerprint " +
                  fingerprint +
                  ". Trust it if it is your server's: \"Trust certificate\", then OK.");
    ASSERT_TRUE(form.btnTrustCertificate.Enabled());
    // Trusting puts the pin into the dialog's working account only; the settings get it with OK.
    form.btnTrustCertificateClick();
    EXPECT_FALSE(form.btnTrustCertificate.Enabled());
    EXPECT_EQ(form.lblTestResult.Text(),
              "This certificate will be trusted for the server once you press OK.");
    EXPECT_EQ(settings.Sip.tlsPin, "") << "not before OK";

    // The next test call already trusts it.
    form.btnTestCallClick();
    ASSERT_EQ(caller.calls.size(), 2u);
    EXPECT_EQ(caller.calls[1].account.tlsPin, fingerprint);
    caller.calls[1].reports.Done("Rang for 3 s and hung up");
    EXPECT_FALSE(form.btnTrustCertificate.Enabled()) << "nothing refused this time";
    form.btnOkClick();
    EXPECT_EQ(settings.Sip.tlsPin, fingerprint);
}

// A call that failed for another reason offers nothing, and a pin stored before stays.
TEST(PhoneLineFormTest, OtherFailuresOfferNoCertificate) {
    // The failing call ends with Done and no CertificateRefused. Clicking the disabled trust
    // button anyway changes nothing, so OK keeps the pin "AB" that was stored before.
    TSettings settings = SipSettings();
    settings.Sip.tlsPin = "AB";
    RecordingCaller caller;
    caller.failAtOnce = true;
    Tform_phoneline form(settings, "+33612", 3000, PlainServer, &caller);
    form.FormShow();
    form.btnTestCallClick();
    EXPECT_EQ(form.lblTestResult.Text(), "No answer from 192.0.2.1:5060");
    EXPECT_FALSE(form.btnTrustCertificate.Enabled());
    form.btnTrustCertificateClick();
    form.btnOkClick();
    EXPECT_EQ(settings.Sip.tlsPin, "AB");
}

TEST(PhoneLineFormTest, WithoutANumberThereIsNoTestCall) {
    TSettings settings = SipSettings();
    RecordingCaller caller;
    // With an empty number and no number to call, there is nothing to dial. The button is
    // disabled, the label says why, and a click starts no call.
    Tform_phoneline form(settings, "", 1000, PlainServer, &caller);
    form.FormShow();
    EXPECT_FALSE(form.btnTestCall.Enabled());
    EXPECT_EQ(form.lblTestResult.Text(), NeedPhoneNumberText);
    form.btnTestCallClick();
    EXPECT_TRUE(caller.calls.empty());
}

TEST(PhoneLineFormTest, TheNumberToCallIsDialledAsTypedOrRefusedWithAWord) {
    TSettings settings = SipSettings();
    RecordingCaller caller;
    Tform_phoneline form(settings, "+33612", 1000, PlainServer, &caller);
    form.FormShow();
    EXPECT_EQ(form.edtDialTarget.Text(), "") << "empty by default";
    const struct {
        const char* typed;
        const char* dialled; // what the test call dials; nullptr: refused with `error`
        const char* error;
    } cases[] = {
        {"", "+33612", ""}, // the options' number
        {"**610", "**610", ""},
        {"**9", "**9", ""},
        {"1001", "1001", ""},
        {"030 123456", "030123456", ""},
        {"+49 (30) 123-456", "+49(30)123-456", ""},
        {"sip:me@example.org", "sip:me@example.org", ""},
        {"SIPS:me@example.org:5061", "SIPS:me@example.org:5061", ""},
        {"me@example.org", "me@example.org", ""},
        {"alice", nullptr, "Call a number, user@host or a sip: address"},
        {"tel:+4930123", nullptr, "Call a number, user@host or a sip: address"},
        {"sip:me@example.org?subject=x", nullptr, "Call a number, user@host or a sip: address"},
        {"sip:me@", nullptr, "Call a number, user@host or a sip: address"},
        {"me @example.org", nullptr, "An address to call cannot hold blanks"},
        {"**9\r", nullptr, "The number to call holds a control character"},
        {"sip:\xff@example.org", nullptr, "The number to call is not valid text"},
        {"sip:me@example.org", "sip:me@example.org", ""},
    };
    for (const auto& c : cases) {
        form.edtDialTarget.SetText(c.typed);
        form.FieldsChanged();
        EXPECT_EQ(form.lblerror.Text(), c.error) << c.typed;
        EXPECT_EQ(form.btnOk.Enabled(), c.dialled != nullptr) << c.typed;
        if (c.dialled == nullptr) {
            continue;
        }
        form.btnTestCallClick();
        ASSERT_FALSE(caller.calls.empty()) << c.typed;
        EXPECT_EQ(caller.calls.back().number, c.dialled);
        // The account keeps the target exactly as typed; only the number actually dialled loses
        // its blanks.
        EXPECT_EQ(caller.calls.back().account.dialTarget, c.typed) << "kept as typed";
        // Ending each call re-enables the test call button, so the next row's click starts a new
        // call.
        caller.calls.back().reports.Done("Rang for 1 s and hung up");
    }
    // "sip:" plus 125 letters plus "@b" is 131 bytes, three more than the 128 allowed.
    const std::string tooLong = "sip:" + std::string(125, 'a') + "@b";
    form.edtDialTarget.SetText(tooLong);
    form.FieldsChanged();
    EXPECT_EQ(form.lblerror.Text(), "The number to call is too long (128 bytes at most)");

    // A valid target is typed back before OK, so OK saves it.
    form.edtDialTarget.SetText("**9");
    form.FieldsChanged();
    form.btnOkClick();
    EXPECT_EQ(settings.Sip.dialTarget, "**9");
}

TEST(PhoneLineFormTest, ANumberToCallMakesATestCallPossibleWithoutAPhoneNumber) {
    TSettings settings = SipSettings();
    RecordingCaller caller;
    Tform_phoneline form(settings, "", 1000, PlainServer, &caller);
    form.FormShow();
    EXPECT_EQ(form.lblTestResult.Text(), NeedPhoneNumberText);
    // A usable number to call is enough for a test call and clears the "need a phone number" text.
    form.edtDialTarget.SetText("**9");
    form.FieldsChanged();
    EXPECT_TRUE(form.btnTestCall.Enabled());
    EXPECT_EQ(form.lblTestResult.Text(), "");
    form.btnTestCallClick();
    ASSERT_EQ(caller.calls.size(), 1u);
    EXPECT_EQ(caller.calls[0].number, "**9");
    EXPECT_EQ(form.lblTestResult.Text(), "Calling **9 ...");
    caller.calls[0].reports.Done("Rang for 1 s and hung up");
    // Emptying the box disables the test call again but leaves the last result on the label.
    form.edtDialTarget.SetText("");
    form.FieldsChanged();
    EXPECT_FALSE(form.btnTestCall.Enabled());
    EXPECT_EQ(form.lblTestResult.Text(), "Rang for 1 s and hung up") << "the last result stays";
}

TEST(PhoneLineFormTest, OptionsCarryTheDialogsValuesUntilTheirOwnOk) {
    TSettings settings;
    settings.PhoneNumber = "33 612";
    FakeRegistry registry;
    registry.OpenKey(SettingsKey, true);
    const FakePasswordProtector passwords;
    RecordingCaller caller;
    std::string dialledNumber;
    std::int32_t ringMs = 0;

    // Each run builds a fresh options form over the same settings and registry. The options hand
    // their working copy, the dialled number and the ring time to OnPhoneLine, where a real
    // phone-line dialog edits that copy.
    const auto runOptions = [&](bool sipOk, bool optionsOk) {
        Tform_options options(settings, registry, &passwords);
        options.OnPhoneLine = [&](TSettings& working, const std::string& number,
                                  std::int32_t ring) {
            dialledNumber = number;
            ringMs = ring;
            Tform_phoneline dialog(working, number, ring, PlainServer, &caller);
            dialog.FormShow();
            dialog.rbSip.SetChecked(true);
            dialog.edtServer.SetText("127.0.0.1");
            dialog.edtUser.SetText("alice");
            dialog.edtPassword.SetText("pw");
            dialog.FieldsChanged();
            if (sipOk) {
                dialog.btnOkClick();
            } else {
                dialog.btnCancelClick();
            }
        };
        options.FormShow();
        options.tbseconds.SetPosition(3);
        options.btnPhoneLineClick();
        if (optionsOk) {
            EXPECT_EQ(options.btnOkClick(), std::nullopt);
        } else {
            options.btnCancelClick();
        }
    };

    runOptions(true, false); // the line dialog's OK, then the options' Cancel
    // The options turn "33 612" into "+33612" for the dialog, and track bar position 3 into 3000
    // ms.
    EXPECT_EQ(dialledNumber, "+33612");
    EXPECT_EQ(ringMs, 3000);
    // The dialog's OK changed only the working copy, and the options' Cancel then dropped it along
    // with every registry write.
    EXPECT_EQ(settings.PhoneLine, PhoneLineKind::Skype);
    EXPECT_TRUE(registry.writes.empty());

    // The dialog's Cancel leaves the working copy alone, so the options' OK stores the Skype line
    // and no server.
    runOptions(false, true); // the line dialog's Cancel, then the options' OK
    EXPECT_EQ(settings.PhoneLine, PhoneLineKind::Skype);
    EXPECT_TRUE(settings.Sip.server.empty());

    runOptions(true, true);
    EXPECT_EQ(settings.PhoneLine, PhoneLineKind::Sip);
    EXPECT_EQ(settings.Sip.server, "127.0.0.1");
    EXPECT_EQ(settings.Sip.user, "alice");
    EXPECT_EQ(settings.Sip.password, "pw");
    auto& values = registry.keys[SettingsKey];
    // The Sip line is stored as 1. The password is stored as the bytes the protector sealed, not
    // as text.
    EXPECT_EQ(std::get<std::uint32_t>(values["PhoneLine"]), 1u);
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(values["SipPassword"]),
              FakePasswordProtector::Seal("pw"));

    // A number that cannot be dialled gives the dialog no number to test with.
    settings.PhoneNumber = "+33";
    Tform_options options(settings, registry, &passwords);
    options.OnPhoneLine = [&](TSettings&, const std::string& number, std::int32_t) {
        dialledNumber = number;
    };
    options.FormShow();
    options.btnPhoneLineClick();
    EXPECT_EQ(dialledNumber, "");
}

} // namespace
} // namespace didud

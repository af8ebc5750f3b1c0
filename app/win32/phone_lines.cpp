#include "app/win32/phone_lines.h"

namespace didud {

namespace {

// How long the program waits for the server when it leaves a SIP line.
constexpr DWORD kShutdownWaitMs = 2000;

SipAccount AccountOf(const TSettings& settings) {
    SipAccount account;
    account.server = settings.SipServer;
    account.user = settings.SipUser;
    account.authName = settings.SipAuthName;
    account.password = settings.SipPassword;
    account.tcp = settings.SipTransport == SipTransportKind::Tcp;
    account.registerWithServer = settings.SipRegister;
    return account;
}

bool SameAccount(const SipAccount& a, const SipAccount& b) {
    return a.server == b.server && a.user == b.user && a.authName == b.authName &&
           a.password == b.password && a.tcp == b.tcp &&
           a.registerWithServer == b.registerWithServer;
}

SipStatus StatusOf(SipLineState state) {
    switch (state) {
    case SipLineState::NotConfigured:
        return SipStatus::NotConfigured;
    case SipLineState::Connecting:
        return SipStatus::Connecting;
    case SipLineState::Ready:
        return SipStatus::Ready;
    case SipLineState::AuthFailed:
        return SipStatus::AuthenticationFailed;
    case SipLineState::NotReachable:
        break;
    }
    return SipStatus::NotReachable;
}

} // namespace

PhoneLines::PhoneLines(HINSTANCE instance, SkypeTransport& skype)
    : instance_(instance), skype_(skype), transport_(skype) {}

PhoneLines::~PhoneLines() {
    transport_.SwitchTo(skype_);
}

bool PhoneLines::Apply(const TSettings& settings) {
    const bool wantSip = settings.PhoneLine == PhoneLineKind::Sip;
    const SipAccount account = AccountOf(settings);
    if (!wantSip && !sip_) {
        return false;
    }
    if (wantSip && sip_ && account_ && SameAccount(*account_, account)) {
        return false;
    }
    // The link leaves the old line before it goes.
    transport_.SwitchTo(skype_);
    Shutdown();
    if (wantSip) {
        sip_ = std::make_unique<Win32SipLine>(instance_, account);
        account_ = account;
        sip_->OnLog = [this](const std::string& line) {
            if (OnLog) {
                OnLog(line);
            }
        };
        transport_.SwitchTo(sip_->Transport());
    }
    return true;
}

std::optional<SipStatus> PhoneLines::Status() const {
    if (!sip_) {
        return std::nullopt;
    }
    return StatusOf(sip_->State());
}

void PhoneLines::Shutdown() {
    if (sip_) {
        sip_->OnLog = nullptr;
        sip_->Shutdown(kShutdownWaitMs);
        sip_.reset();
        account_.reset();
    }
}

} // namespace didud

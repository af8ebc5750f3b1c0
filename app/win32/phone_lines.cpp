#include "app/win32/phone_lines.h"

namespace didud {

namespace {

// How long the program waits for the server when it leaves a SIP line.
constexpr DWORD kShutdownWaitMs = 2000;

} // namespace

PhoneLines::PhoneLines(HINSTANCE instance, SkypeTransport& skype)
    : instance_(instance), skype_(skype), transport_(skype) {}

PhoneLines::~PhoneLines() {
    transport_.SwitchTo(skype_);
}

bool PhoneLines::Apply(const TSettings& settings) {
    const bool wantSip = settings.PhoneLine == PhoneLineKind::Sip;
    const SipAccount& account = settings.Sip;
    if (!wantSip && !sip_) {
        return false;
    }
    if (wantSip && sip_ && account_ == account) {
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

std::optional<SipLineState> PhoneLines::Status() const {
    if (!sip_) {
        return std::nullopt;
    }
    return sip_->State();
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

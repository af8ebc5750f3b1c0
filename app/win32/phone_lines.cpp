#include "app/win32/phone_lines.h"

namespace didud {

namespace {

// How long the program waits for the server when it leaves a SIP line.
constexpr DWORD kShutdownWaitMs = 2000;

} // namespace

PhoneLines::PhoneLines(HINSTANCE instance, SkypeTransport& skype, ErrorReport errors)
    : instance_(instance), skype_(skype), errors_(std::move(errors)), transport_(skype) {}

PhoneLines::~PhoneLines() {
    transport_.SwitchTo(skype_);
}

bool PhoneLines::Apply(const TSettings& settings) {
    const bool wantSip = settings.PhoneLine == PhoneLineKind::Sip;
    if (!wantSip && !sip_) {
        return false;
    }
    if (wantSip && sip_ && sip_->Account() == settings.Sip) {
        return false;
    }
    // The link leaves the old line before it goes.
    transport_.SwitchTo(skype_);
    Shutdown();
    if (wantSip) {
        sip_ = std::make_unique<Win32SipLine>(instance_, settings.Sip, errors_);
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

std::string PhoneLines::StatusReason() const {
    return sip_ ? sip_->Line().StateReason() : std::string();
}

PhoneLines::Loan::Loan(PhoneLines& lines) : lines_(lines), line_(*lines.sip_) {
    lines_.lent_ = true;
    lines_.transport_.SwitchTo(lines_.skype_);
}

PhoneLines::Loan::~Loan() {
    lines_.lent_ = false;
    line_.OnCallOutcome = nullptr;
    // The program's link takes the line back where it left it: it stays attached.
    lines_.transport_.SwitchTo(line_.Transport());
}

std::unique_ptr<PhoneLines::Loan> PhoneLines::LendSipLine() {
    if (!sip_ || lent_) {
        return nullptr;
    }
    return std::make_unique<Loan>(*this);
}

void PhoneLines::Shutdown() {
    if (sip_) {
        sip_->OnLog = nullptr;
        sip_->Shutdown(kShutdownWaitMs);
        sip_.reset();
    }
}

} // namespace didud

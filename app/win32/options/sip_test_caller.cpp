#include "app/win32/options/sip_test_caller.h"

#include "app/test_call.h"
#include "app/test_call_plan.h"
#include "app/win32/phone_lines.h"
#include "sip/win32/win32_sip_line.h"

namespace didud {

namespace {

// Window timer ids on the dialog, apart from anything the dialog uses itself.
constexpr UINT_PTR kRingTimerId = 0x5170;
constexpr UINT_PTR kSafetyTimerId = 0x5171;
// How long a line made for the test call waits for the server's last answers.
constexpr DWORD kOwnLineShutdownMs = 2000;

} // namespace

class SipTestCallHandle : public TestCallHandle {
public:
    // Through the line in use (`loan`) or a line of its own for `account`.
    SipTestCallHandle(SipTestCaller& owner, std::unique_ptr<PhoneLines::Loan> loan,
                      const SipAccount& account, const std::string& number, std::int32_t ringMs,
                      TestCaller::Reports reports)
        : owner_(owner), loan_(std::move(loan)),
          own_(loan_ ? nullptr
                     : std::make_unique<Win32SipLine>(GetModuleHandleA(nullptr), account)),
          line_(loan_ ? loan_->Line() : *own_), certificateRefused_(reports.CertificateRefused),
          call_(line_.Transport(), number, ringMs, std::move(reports)) {
        owner_.current_ = this;
        line_.OnCallOutcome = [this](const std::string& outcome) {
            // A certificate the user could trust is offered before the words of the end.
            const std::string refused = line_.RefusedCertificate();
            if (!refused.empty() && certificateRefused_ && !call_.Finished()) {
                certificateRefused_(refused);
            }
            call_.LineOutcome(outcome);
        };
        Bind(call_.tmrRing, kRingTimerId);
        Bind(call_.tmrSafety, kSafetyTimerId);
        call_.Start();
    }
    ~SipTestCallHandle() override {
        KillTimer(owner_.timerWindow_, kRingTimerId);
        KillTimer(owner_.timerWindow_, kSafetyTimerId);
        call_.tmrRing.Changed = nullptr;
        call_.tmrSafety.Changed = nullptr;
        line_.OnCallOutcome = nullptr;
        if (own_) {
            // A call still ringing is cancelled; the line waits briefly for the server's answers.
            own_->Shutdown(kOwnLineShutdownMs);
        } else if (!call_.Finished()) {
            // The line in use stays: only the call ends.
            call_.HangUpNow();
        }
        if (owner_.current_ == this) {
            owner_.current_ = nullptr;
        }
    }
    SipTestCallHandle(const SipTestCallHandle&) = delete;
    SipTestCallHandle& operator=(const SipTestCallHandle&) = delete;

    bool OnTimer(UINT_PTR id) {
        if (id == kRingTimerId) {
            call_.tmrRing.Tick();
            return true;
        }
        if (id == kSafetyTimerId) {
            call_.tmrSafety.Tick();
            return true;
        }
        return false;
    }

private:
    void Bind(TTimer& timer, UINT_PTR id) {
        timer.Changed = [this, &timer, id] {
            if (timer.Running()) {
                SetTimer(owner_.timerWindow_, id, timer.Interval(), nullptr);
            } else {
                KillTimer(owner_.timerWindow_, id);
            }
        };
    }

    SipTestCaller& owner_;
    // Given back after the call is gone (members go in reverse order).
    std::unique_ptr<PhoneLines::Loan> loan_;
    std::unique_ptr<Win32SipLine> own_;
    Win32SipLine& line_;
    std::function<void(const std::string&)> certificateRefused_;
    TTestCall call_;
};

std::unique_ptr<TestCallHandle> SipTestCaller::Start(const SipAccount& account,
                                                     const std::string& number, std::int32_t ringMs,
                                                     Reports reports) {
    Win32SipLine* inUse = lines_ != nullptr ? lines_->SipLineInUse() : nullptr;
    const TestCallPlan plan = PlanTestCall(account, inUse != nullptr ? &inUse->Account() : nullptr);
    std::unique_ptr<PhoneLines::Loan> loan;
    if (plan.route == TestCallRoute::RunningLine) {
        loan = lines_->LendSipLine();
    }
    // A line already lent (it cannot be) would leave the call a line of its own that does not
    // register.
    SipAccount own = plan.account;
    if (plan.route == TestCallRoute::RunningLine && !loan) {
        own = account;
        own.registerWithServer = false;
    }
    return std::make_unique<SipTestCallHandle>(*this, std::move(loan), own, number, ringMs,
                                               std::move(reports));
}

bool SipTestCaller::OnTimer(UINT_PTR id) {
    return current_ != nullptr && current_->OnTimer(id);
}

} // namespace didud

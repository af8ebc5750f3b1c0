#include "app/win32/options/sip_test_caller.h"

#include "app/test_call.h"
#include "sip/win32/win32_sip_line.h"

namespace didud {

namespace {

// Window timer ids on the dialog, apart from anything the dialog uses itself.
constexpr UINT_PTR kRingTimerId = 0x5170;
constexpr UINT_PTR kSafetyTimerId = 0x5171;

} // namespace

class SipTestCallHandle : public TestCallHandle {
public:
    SipTestCallHandle(SipTestCaller& owner, const SipAccount& account, const std::string& number,
                      std::int32_t ringMs, TestCaller::Reports reports)
        : owner_(owner), line_(GetModuleHandleA(nullptr), account),
          call_(line_.Transport(), number, ringMs, std::move(reports)) {
        owner_.current_ = this;
        line_.OnCallOutcome = [this](const std::string& outcome) { call_.LineOutcome(outcome); };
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
        // A call still ringing is cancelled; the line waits briefly for the server's answers.
        line_.Shutdown(2000);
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
    Win32SipLine line_;
    TTestCall call_;
};

std::unique_ptr<TestCallHandle> SipTestCaller::Start(const SipAccount& account,
                                                     const std::string& number, std::int32_t ringMs,
                                                     Reports reports) {
    return std::make_unique<SipTestCallHandle>(*this, account, number, ringMs, std::move(reports));
}

bool SipTestCaller::OnTimer(UINT_PTR id) {
    return current_ != nullptr && current_->OnTimer(id);
}

} // namespace didud

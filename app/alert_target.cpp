#include "app/alert_target.h"

#include "sip/sip_dial_target.h"

namespace didud {

bool DialsSipTarget(const TSettings& settings) {
    return settings.PhoneLine == PhoneLineKind::Sip && !settings.Sip.dialTarget.empty();
}

std::string AlertTarget(const TSettings& settings) {
    return DialsSipTarget(settings) ? sip::DialledForm(settings.Sip.dialTarget)
                                    : DidudNumber(settings.PhoneNumber);
}

bool AlertTargetSet(const TSettings& settings) {
    if (DialsSipTarget(settings)) {
        // The dialog refuses what the line cannot dial; the registry may hold it all the same.
        return sip::CheckDialTarget(settings.Sip.dialTarget) == sip::DialTargetProblem::None;
    }
    return !settings.PhoneNumber.empty();
}

} // namespace didud

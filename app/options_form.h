#pragma once
// The options dialog's logic: its controls as models, the loading on show, the four change
// handlers, OK and Cancel, and the start-up check that insists on a usable phone number.

#include "app/controls.h"
#include "app/registry_access.h"
#include "app/settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace didud {

inline constexpr const char* OptionsCaption = "Options";
inline constexpr const char* AskPhoneNumberCaption = "ZAF Didud";
inline constexpr const char* AskPhoneNumberText =
    "You need to specify a valid gsm number. Do you want to enter one now ?";
inline constexpr const char* PleaseEnterPhoneNumber = "Please enter a phone number ";

// Tool-tip hints of the dialog's controls.
inline constexpr const char* HintPhoneNumber =
    "Enter the international phone number without the '+'";
inline constexpr const char* HintSilentMode =
    "This mode prevents the skype window from appearing when the call is made - this mode is "
    "deactivated when the contacts list is displayed";
inline constexpr const char* HintDisableSMAfterCall = "Turn the Silent Mode off after the alert";
inline constexpr const char* HintAutoRun = "Start ZAF Didud with Windows";
inline constexpr const char* HintDCActivate =
    "Double clicking on the icon will enable the alert -  if it's not possible it will restore "
    "ZAF Didud's window";
inline constexpr const char* HintMinimizeOnDidudOn =
    "Minimize the program's window when an alert is set";

// True when `text` is non-empty and made only of the digits 0 to 9. Callers remove the
// blanks first.
bool IsValidPhoneNumber(const std::string& text);

// The ring time shown by the track bar: whole seconds (rounded toward zero), kept within 1..15.
int RingSecondsFor(std::int32_t ringingDuration);

class Tform_options {
public:
    Tform_options(TSettings& settings, RegistryAccess& settingsRegistry,
                  const PasswordProtector* passwords = nullptr);
    Tform_options(const Tform_options&) = delete;
    Tform_options& operator=(const Tform_options&) = delete;

    TEdit edtPhoneNumber;
    TTrackBar tbseconds{1, 15};
    TLabel lblseconds{"1 second(s)"};
    TCheckBox cbSM;
    TCheckBox cbDisableSMAfterCall;
    TCheckBox cbAutoRun;
    TCheckBox cbStartMinimized;
    TCheckBox cbUseIcon;
    TCheckBox cbDCActivate;
    TCheckBox cbMinimizeOnDidudOn;
    TLabel lblerror{PleaseEnterPhoneNumber, false};
    TButton btnOk;
    TButton btnPhoneLine;

    // The phone line's values as the "Phone line" dialog left them: loaded on show, stored by OK.
    TSettings PhoneLineCopy;
    // Opens the "Phone line" dialog on the working copy, with the number a test call dials
    // ("+" and the digits on screen; empty while they cannot be dialled) and the ring time.
    std::function<void(TSettings& workingCopy, const std::string& number, std::int32_t ringMs)>
        OnPhoneLine;

    // Loads the controls from the settings, then runs the four change handlers in order.
    void FormShow();

    // Change handlers.
    void tbsecondsChange();
    void cbSMClick();
    void cbUseIconClick();
    void edtPhoneNumberChange(); // the Windows layer calls it after each edit of the box
    void btnPhoneLineClick();

    // OK: the dialog's result is already OK. Stores the controls into the settings and saves
    // them; returns the error text to show when a value could not be written.
    std::optional<std::string> btnOkClick();
    // Cancel leaves the settings alone.
    void btnCancelClick() {}

private:
    TSettings& settings_;
    RegistryAccess& settingsRegistry_;
    const PasswordProtector* passwords_;
};

// Asks a Yes/No question in a box with the given caption; true for Yes.
using YesNoQuestion = std::function<bool(const std::string& caption, const std::string& text)>;

// The start-up check, run once when the options dialog is created at program start. A stored
// phone number that is unusable (blanks aside) is cleared in memory only and the user is asked
// whether to enter one now, unless the SIP line is chosen with a usable number to call. Returns
// true when the answer was Yes: the caller then opens the options as the "Options" button does.
class TStartupPhoneCheck {
public:
    bool Run(TSettings& settings, const YesNoQuestion& ask);

private:
    bool pending_ = true; // cleared after the first run
};

} // namespace didud

#pragma once
// The user's settings: one record, loaded at start-up from the current user's registry and
// saved when the options are accepted.

#include "app/password_protector.h"
#include "app/registry_access.h"
#include "sip/sip_account.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace didud {

class DebugLog;

// The phone line the alert call goes through (stored as 0 and 1).
enum class PhoneLineKind : std::uint32_t { Skype = 0, Sip = 1 };

struct TSettings {
    std::int32_t RingingDuration = 1000; // milliseconds
    bool StartMinimized = false;
    bool StartWithWindows = false;
    bool UseSilentMode = true;
    bool DisableSMAfterCall = true;
    bool UseTrayIcon = false;
    bool DBClickToActivate = false;
    bool MinimizeOnDidudOn = false;
    std::string PhoneNumber; // international format without the plus; may hold blanks
    bool debugmode = false;  // read, never written
    // The phone line and the SIP account: SipServer, SipUser, SipAuthName, SipPassword (UTF-8,
    // sealed in the registry), SipTransport (0 UDP, 1 TCP, 2 TLS), SipRegister, SipDialTarget and
    // SipTlsPin in the registry.
    PhoneLineKind PhoneLine = PhoneLineKind::Skype;
    SipAccount Sip;

    bool operator==(const TSettings&) const = default;
};

inline constexpr const char* SettingsKey = "Software\\morvi\\VAREdazo";
inline constexpr const char* RunKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* AutoStartName = "ZAF Didud";

// "Failed to set data for '<name>'": the text of the error box for a value that cannot be written.
std::string FailedToSetDataMessage(const std::string& valueName);

// Resets `settings` to the defaults and the log to off, then reads every value that is
// present with the right type, each on its own, when `registry` is open on the settings key.
// The phone line's values follow the nine of old; the password is read only through
// `protector` (none: it stays empty), and one that cannot be unsealed counts as missing.
void LoadSettings(TSettings& settings, RegistryAccess& registry, DebugLog& log,
                  const PasswordProtector* protector = nullptr);

// Writes the seven switches, PhoneNumber and RingingDuration, in that order, then the phone
// line's values, when `registry` is open on the settings key. The password is written only
// sealed by `protector` (none: it is left as stored). Stops at the first value that cannot be
// written and returns the error text for it.
std::optional<std::string> SaveSettings(const TSettings& settings, RegistryAccess& registry,
                                        const PasswordProtector* protector = nullptr);

// Adds (enabled) or removes the autostart value `name` in the user's Run key, through a fresh
// accessor that does not create the key. Returns the error text when the value cannot be written.
std::optional<std::string> SetAutoStart(RegistryAccess& freshAccessor, const std::string& name,
                                        bool enabled, const std::string& executablePath);

// "+" followed by the phone number without its blanks: the number the alert dials.
std::string DidudNumber(const std::string& phoneNumber);
// The phone number without its blanks.
std::string RemoveBlanks(const std::string& text);

} // namespace didud

/*
 * Moves TSettings to and from the registry through an accessor the caller has already opened on
 * SettingsKey; LoadSettings and SaveSettings check that first and otherwise do nothing. Values go
 * in one fixed order: the seven switches of kSwitches, PhoneNumber, RingingDuration, then the
 * phone line, the SIP texts, the sealed password, transport, register flag and the later texts.
 * Loading takes each value on its own, so a missing one keeps its default; saving stops at the
 * first failed write and returns its error text.
 */
#include "app/settings.h"

#include "app/debug_log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace didud {

namespace {

using BoolField = bool TSettings::*;

// The switches in the order they are read and written.
constexpr std::array<std::pair<const char*, BoolField>, 7> kSwitches{{
    {"StartMinimized", &TSettings::StartMinimized},
    {"StartWithWindows", &TSettings::StartWithWindows},
    {"UseSilentMode", &TSettings::UseSilentMode},
    {"DisableSMAfterCall", &TSettings::DisableSMAfterCall},
    {"UseTrayIcon", &TSettings::UseTrayIcon},
    {"DBClickToActivate", &TSettings::DBClickToActivate},
    {"MinimizeOnDidudOn", &TSettings::MinimizeOnDidudOn},
}};

// A plain string comparison: the accessor must report the path spelt exactly as SettingsKey.
bool OpenOnSettingsKey(const RegistryAccess& registry) {
    return registry.CurrentPath() == SettingsKey;
}

// The SIP account's texts in the order they are read and written, after PhoneLine.
using TextField = std::string SipAccount::*;
constexpr std::array<std::pair<const char*, TextField>, 3> kSipTexts{{
    {"SipServer", &SipAccount::server},
    {"SipUser", &SipAccount::user},
    {"SipAuthName", &SipAccount::authName},
}};
// Written after SipRegister, so that settings of older versions read the same.
constexpr std::array<std::pair<const char*, TextField>, 2> kSipLaterTexts{{
    {"SipDialTarget", &SipAccount::dialTarget},
    {"SipTlsPin", &SipAccount::tlsPin},
}};

// The phone line's values, read after the nine of old. A number outside the known choices is
// as good as missing: the default stays.
void LoadPhoneLine(TSettings& settings, RegistryAccess& registry,
                   const PasswordProtector* protector) {
    // Only 0 (Skype) and 1 (Sip) pass; a stored 2, for example, leaves PhoneLine at Skype.
    if (const auto line = registry.ReadInteger("PhoneLine"); line && *line <= 1) {
        settings.PhoneLine = static_cast<PhoneLineKind>(*line);
    }
    // Used for both text tables; a value that is missing or not a string leaves its field as the
    // reset in LoadSettings left it.
    const auto readTexts = [&](const auto& texts) {
        for (const auto& [name, field] : texts) {
            if (auto text = registry.ReadString(name)) {
                settings.Sip.*field = std::move(*text);
            }
        }
    };
    readTexts(kSipTexts);
    // Without a protector the sealed value is not even read, so the password keeps its reset
    // value.
    if (protector != nullptr) {
        if (const auto sealed = registry.ReadBinary("SipPassword")) {
            // An empty value is an empty password; anything else must unseal.
            if (!sealed->empty()) {
                // A value that does not unseal is skipped like a missing one.
                if (auto clear = protector->Unprotect(*sealed)) {
                    settings.Sip.password = std::move(*clear);
                }
            }
        }
    }
    // 0 UDP, 1 TCP, 2 TLS; a stored 3 keeps the default transport.
    if (const auto transport = registry.ReadInteger("SipTransport"); transport && *transport <= 2) {
        settings.Sip.transport = static_cast<SipTransport>(*transport);
    }
    if (const auto registerOn = registry.ReadInteger("SipRegister")) {
        settings.Sip.registerWithServer = *registerOn != 0;
    }
    // Read last, the same order SavePhoneLine writes them in.
    readTexts(kSipLaterTexts);
}

// Mirrors LoadPhoneLine value for value; nothing is returned when every write succeeds.
std::optional<std::string> SavePhoneLine(const TSettings& settings, RegistryAccess& registry,
                                         const PasswordProtector* protector) {
    if (!registry.WriteInteger("PhoneLine", static_cast<std::uint32_t>(settings.PhoneLine))) {
        return FailedToSetDataMessage("PhoneLine");
    }
    for (const auto& [name, field] : kSipTexts) {
        if (!registry.WriteString(name, settings.Sip.*field)) {
            return FailedToSetDataMessage(name);
        }
    }
    if (protector != nullptr) {
        // An empty password is stored as an empty value: there is nothing to seal.
        std::optional<std::vector<std::uint8_t>> sealed(std::in_place);
        if (!settings.Sip.password.empty()) {
            sealed = protector->Protect(settings.Sip.password);
        }
        // A seal that fails is reported as a failed write of SipPassword, and nothing after it is
        // written.
        if (!sealed || !registry.WriteBinary("SipPassword", *sealed)) {
            return FailedToSetDataMessage("SipPassword");
        }
    }
    if (!registry.WriteInteger("SipTransport",
                               static_cast<std::uint32_t>(settings.Sip.transport))) {
        return FailedToSetDataMessage("SipTransport");
    }
    if (!registry.WriteInteger("SipRegister", settings.Sip.registerWithServer ? 1u : 0u)) {
        return FailedToSetDataMessage("SipRegister");
    }
    for (const auto& [name, field] : kSipLaterTexts) {
        if (!registry.WriteString(name, settings.Sip.*field)) {
            return FailedToSetDataMessage(name);
        }
    }
    return std::nullopt;
}

} // namespace

// For the bytes 'a', 'b', 0, 'c' this gives "ab"; a span with no zero byte gives all of it.
std::string RegistryStringFromBytes(std::span<const std::uint8_t> bytes) {
    const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), zero);
}

std::string FailedToSetDataMessage(const std::string& valueName) {
    return "Failed to set data for '" + valueName + "'";
}

void LoadSettings(TSettings& settings, RegistryAccess& registry, DebugLog& log,
                  const PasswordProtector* protector) {
    // The reset makes absent values, or a key that is not open, leave the defaults; the log stays
    // off unless debugmode turns it on.
    settings = TSettings{};
    log.LogActive = false;
    if (!OpenOnSettingsKey(registry)) {
        return;
    }
    for (const auto& [name, field] : kSwitches) {
        if (const auto value = registry.ReadInteger(name)) {
            settings.*field = *value != 0;
        }
    }
    if (auto phone = registry.ReadString("PhoneNumber")) {
        settings.PhoneNumber = std::move(*phone);
    }
    if (const auto ring = registry.ReadInteger("RingingDuration")) {
        settings.RingingDuration = static_cast<std::int32_t>(*ring);
    }
    if (const auto debug = registry.ReadInteger("debugmode")) {
        settings.debugmode = *debug != 0;
        log.LogActive = settings.debugmode;
    }
    LoadPhoneLine(settings, registry, protector);
}

std::optional<std::string> SaveSettings(const TSettings& settings, RegistryAccess& registry,
                                        const PasswordProtector* protector) {
    // Not being on the settings key is no error: nothing is written and no text is returned.
    if (!OpenOnSettingsKey(registry)) {
        return std::nullopt;
    }
    for (const auto& [name, field] : kSwitches) {
        if (!registry.WriteInteger(name, settings.*field ? 1u : 0u)) {
            return FailedToSetDataMessage(name);
        }
    }
    if (!registry.WriteString("PhoneNumber", settings.PhoneNumber)) {
        return FailedToSetDataMessage("PhoneNumber");
    }
    if (!registry.WriteInteger("RingingDuration",
                               static_cast<std::uint32_t>(settings.RingingDuration))) {
        return FailedToSetDataMessage("RingingDuration");
    }
    return SavePhoneLine(settings, registry, protector);
}

// A Run key that cannot be opened gives no error text. DeleteValue's result is ignored, so
// removing an absent value is no error either; the key is closed whenever it was opened.
std::optional<std::string> SetAutoStart(RegistryAccess& freshAccessor, const std::string& name,
                                        bool enabled, const std::string& executablePath) {
    if (!freshAccessor.OpenKey(RunKey, false)) {
        return std::nullopt;
    }
    std::optional<std::string> error;
    if (enabled) {
        if (!freshAccessor.WriteString(name, executablePath)) {
            error = FailedToSetDataMessage(name);
        }
    } else {
        freshAccessor.DeleteValue(name);
    }
    freshAccessor.CloseKey();
    return error;
}

std::string RemoveBlanks(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Only the space character is dropped; tabs and other blanks stay.
        if (c != ' ') {
            result.push_back(c);
        }
    }
    return result;
}

// For "33 6 12" this gives "+33612".
std::string DidudNumber(const std::string& phoneNumber) {
    std::string number("+");
    number += RemoveBlanks(phoneNumber);
    return number;
}

} // namespace didud

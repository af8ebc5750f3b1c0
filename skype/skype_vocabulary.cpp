/*
 * Maps each member of the ten protocol enumerations to its wire word and to the protocol versions
 * it belongs to, using one constexpr table per enumeration where an entry's position is the
 * member's ordinal. TableOf picks the table for an enumeration type, and WellFormed checks at
 * compile time that each table has exactly kSkypeMemberCount entries, each with a word and no
 * version bits beyond 4. EntryOf bounds-checks an ordinal, and SkypeWord, ValidInProtocol and
 * SettableInProtocol all read through it, so a value outside the enumeration gives an empty word
 * or false. SkypeMemberOf goes the other way with a linear search by word. Entries must stay in
 * enumeration order, because nothing but position ties a word to its member.
 */
#include "skype/skype_vocabulary.h"

#include <iterator>

namespace didud {
namespace {

// Protocol versions as bits: bit 0 for version 1 ... bit 3 for version 4.
constexpr std::uint8_t P1 = 1, P2 = 2, P3 = 4, P4 = 8;
// All is 15 (bits 0 to 3); WellFormed rejects any entry with a bit outside it.
constexpr std::uint8_t None = 0, All = P1 | P2 | P3 | P4;

// A version set is a bit mask tested by InVersion: protocols P2 | P3 | P4 is 14, which holds
// versions 2, 3 and 4 but not 1.
struct Entry {
    std::string_view word;
    std::uint8_t protocols; // versions in which the word may be received or read
    std::uint8_t settable;  // versions in which it may be set (call properties only)
};

// Position is the ordinal: kUserStatus[8] is "SKYPEME" for usSkypeMe, which is readable in
// versions 2 to 4 only.
constexpr Entry kUserStatus[] = {
    {"UNKNOWN", All, None},   {"ONLINE", All, None},    {"OFFLINE", All, None},
    {"AWAY", All, None},      {"NA", All, None},        {"DND", All, None},
    {"INVISIBLE", All, None}, {"LOGGEDOUT", All, None}, {"SKYPEME", P2 | P3 | P4, None},
};

// "OFFLINE", "ONLINE" and "LOGGEDOUT" also occur in kUserStatus; each lookup searches only the
// table of the requested type, so one word can give members of different enumerations.
constexpr Entry kConnStatus[] = {
    {"OFFLINE", All, None}, {"CONNECTING", All, None}, {"PAUSING", All, None},
    {"ONLINE", All, None},  {"LOGGEDOUT", All, None},
};

constexpr Entry kSearchType[] = {
    {"USERS", All, None},
    {"FRIENDS", All, None},
    {"CALLS", All, None},
    {"ACTIVECALLS", All, None},
    {"MISSEDCALLS", All, None},
    {"MESSAGES", P1 | P2, None},
    {"MISSEDMESSAGES", All, None},
    {"CHATS", P3 | P4, None},
    {"ACTIVECHATS", P4, None},
    {"MISSEDCHATS", P4, None},
    {"RECENTCHATS", P4, None},
    {"BOOKMARKEDCHATS", P4, None},
    {"CHATMESSAGES", P3 | P4, None},
    {"MISSEDCHATMESSAGES", P3 | P4, None},
};

constexpr Entry kUserProperty[] = {
    {"HANDLE", All, None},       {"FULLNAME", All, None},
    {"BIRTHDAY", All, None},     {"SEX", All, None},
    {"LANGUAGE", All, None},     {"COUNTRY", All, None},
    {"PROVINCE", All, None},     {"CITY", All, None},
    {"PHONE_HOME", All, None},   {"PHONE_OFFICE", All, None},
    {"PHONE_MOBILE", All, None}, {"HOMEPAGE", All, None},
    {"ABOUT", All, None},        {"HASCALLEQUIPMENT", All, None},
    {"BUDDYSTATUS", All, None},  {"ISAUTHORIZED", All, None},
    {"ISBLOCKED", All, None},    {"DISPLAYNAME", All, None},
    {"ONLINESTATUS", All, None}, {"LASTONLINETIMESTAMP", All, None},
};

// The two columns are independent: JOIN_CONFERENCE is readable in no version but settable in 4,
// while SEEN and DTMF are settable in every version yet never readable.
constexpr Entry kCallProperty[] = {
    {"TIMESTAMP", All, None},
    {"PARTNER_HANDLE", All, None},
    {"PARTNER_DISPNAME", All, None},
    {"CONF_ID", All, None},
    {"JOIN_CONFERENCE", None, P4},
    {"CONF_PARTICIPANT", P4, None},
    {"CONF_PARTICIPANTS_COUNT", P4, None},
    {"TYPE", All, None},
    {"STATUS", All, All},
    {"FAILUREREASON", All, None},
    {"SUBJECT", All, None},
    {"PSTN_NUMBER", All, None},
    {"DURATION", All, None},
    {"SEEN", None, All},
    {"DTMF", None, All},
    {"PSTN_STATUS", All, None},
};

// Message properties are readable only in versions 1 and 2, chat ones only in 3 and 4; SEEN has no
// version bits at all, so ValidInProtocol is false for it in every version.
constexpr Entry kMessageProperty[] = {
    {"TIMESTAMP", P1 | P2, None},
    {"PARTNER_HANDLE", P1 | P2, None},
    {"PARTNER_DISPNAME", P1 | P2, None},
    {"CONF_ID", P1 | P2, None},
    {"TYPE", P1 | P2, None},
    {"STATUS", P1 | P2, None},
    {"SEEN", None, None},
    {"FAILUREREASON", P1 | P2, None},
    {"BODY", P1 | P2, None},
};

constexpr Entry kChatProperty[] = {
    {"NAME", P3 | P4, None},         {"TIMESTAMP", P3 | P4, None}, {"ADDER", P3 | P4, None},
    {"STATUS", P3 | P4, None},       {"POSTERS", P3 | P4, None},   {"MEMBERS", P3 | P4, None},
    {"TOPIC", P3 | P4, None},        {"CHATMESSAGES", P4, None},   {"ACTIVEMEMBERS", P3 | P4, None},
    {"FRIENDLYNAME", P3 | P4, None},
};

constexpr Entry kChatMsgProperty[] = {
    {"CHATNAME", P3 | P4, None},    {"TIMESTAMP", P3 | P4, None},
    {"FROM_HANDLE", P3 | P4, None}, {"FROM_DISPNAME", P3 | P4, None},
    {"TYPE", P3 | P4, None},        {"USERS", P3 | P4, None},
    {"LEAVEREASON", P3 | P4, None}, {"BODY", P3 | P4, None},
    {"STATUS", P3 | P4, None},      {"SEEN", None, None},
};

constexpr Entry kPrivilege[] = {
    {"SKYPEOUT", All, None},
};

constexpr Entry kProfile[] = {
    {"PSTN_BALANCE", P4, None},
    {"PSTN_BALANCE_CURRENCY", P4, None},
};

// Left undefined, so naming TableOf for an enumeration with no specialisation stops the build.
template <class E> struct TableOf;
template <> struct TableOf<TSkypeUserStatus> {
    static constexpr const auto& entries = kUserStatus;
};
template <> struct TableOf<TSkypeConnStatus> {
    static constexpr const auto& entries = kConnStatus;
};
template <> struct TableOf<TSkypeSearchType> {
    static constexpr const auto& entries = kSearchType;
};
template <> struct TableOf<TSkypeUserProperty> {
    static constexpr const auto& entries = kUserProperty;
};
template <> struct TableOf<TSkypeCallProperty> {
    static constexpr const auto& entries = kCallProperty;
};
template <> struct TableOf<TSkypeMessageProperty> {
    static constexpr const auto& entries = kMessageProperty;
};
template <> struct TableOf<TSkypeChatProperty> {
    static constexpr const auto& entries = kChatProperty;
};
template <> struct TableOf<TSkypeChatMsgProperty> {
    static constexpr const auto& entries = kChatMsgProperty;
};
template <> struct TableOf<TSkypePrivilege> { static constexpr const auto& entries = kPrivilege; };
template <> struct TableOf<TSkypeProfile> { static constexpr const auto& entries = kProfile; };

// One entry per member, each with a word, and no version bits beyond version 4.
template <class E> constexpr bool WellFormed() {
    const auto& entries = TableOf<E>::entries;
    // A member added to an enumeration without a table entry (or the reverse) makes a
    // static_assert below fail.
    if (std::size(entries) != kSkypeMemberCount<E>) {
        return false;
    }
    for (const Entry& e : entries) {
        // ~All works on the promoted int, so any of bits 4 to 7 set in a byte leaves a nonzero
        // result.
        if (e.word.empty() || (e.protocols & ~All) != 0 || (e.settable & ~All) != 0) {
            return false;
        }
    }
    return true;
}
// Each table is checked when this file compiles, not at run time.
static_assert(WellFormed<TSkypeUserStatus>());
static_assert(WellFormed<TSkypeConnStatus>());
static_assert(WellFormed<TSkypeSearchType>());
static_assert(WellFormed<TSkypeUserProperty>());
static_assert(WellFormed<TSkypeCallProperty>());
static_assert(WellFormed<TSkypeMessageProperty>());
static_assert(WellFormed<TSkypeChatProperty>());
static_assert(WellFormed<TSkypeChatMsgProperty>());
static_assert(WellFormed<TSkypePrivilege>());
static_assert(WellFormed<TSkypeProfile>());

// A member value cast from outside the enumeration finds no entry.
template <class E> const Entry* EntryOf(E member) {
    // The one-byte base allows ordinals up to 255; static_cast<TSkypePrivilege>(3) gives index 3,
    // not below 1, so no entry.
    const auto index = static_cast<std::size_t>(member);
    return index < kSkypeMemberCount<E> ? &TableOf<E>::entries[index] : nullptr;
}

template <class E> std::string WordOf(E member) {
    const Entry* e = EntryOf(member);
    // An ordinal with no entry yields an empty string, not a word.
    return e ? std::string(e->word) : std::string();
}

// Version n is bit n - 1: protocol 2 shifts 14 right by 1 to get 7, and 7 & 1 is 1, so true. The
// range check comes first, so the shift amount is always 0 to 3.
bool InVersion(std::uint8_t versions, std::int32_t protocol) {
    if (protocol < 1 || protocol > 4) {
        return false;
    }
    return ((versions >> (protocol - 1)) & 1U) != 0;
}

template <class E> bool Valid(E member, std::int32_t protocol) {
    const Entry* e = EntryOf(member);
    // Out-of-range member and out-of-range version both come out as false.
    return e != nullptr && InVersion(e->protocols, protocol);
}

} // namespace

// The comparison is exact and case-sensitive, and the first match in table order is returned. No
// match returns ordinal 0, so for call properties an unknown word and "TIMESTAMP" both give
// cpTimestamp.
template <class E> E SkypeMemberOf(std::string_view word) {
    const auto& entries = TableOf<E>::entries;
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        if (entries[i].word == word) {
            return static_cast<E>(i);
        }
    }
    return static_cast<E>(0);
}

// The header declares only the template, so these explicit instantiations are the definitions
// other files link against; one is needed per enumeration.
template TSkypeUserStatus SkypeMemberOf<TSkypeUserStatus>(std::string_view);
template TSkypeConnStatus SkypeMemberOf<TSkypeConnStatus>(std::string_view);
template TSkypeSearchType SkypeMemberOf<TSkypeSearchType>(std::string_view);
template TSkypeUserProperty SkypeMemberOf<TSkypeUserProperty>(std::string_view);
template TSkypeCallProperty SkypeMemberOf<TSkypeCallProperty>(std::string_view);
template TSkypeMessageProperty SkypeMemberOf<TSkypeMessageProperty>(std::string_view);
template TSkypeChatProperty SkypeMemberOf<TSkypeChatProperty>(std::string_view);
template TSkypeChatMsgProperty SkypeMemberOf<TSkypeChatMsgProperty>(std::string_view);
template TSkypePrivilege SkypeMemberOf<TSkypePrivilege>(std::string_view);
template TSkypeProfile SkypeMemberOf<TSkypeProfile>(std::string_view);

// Each overload forwards to WordOf, which picks the table from the argument's type.
std::string SkypeWord(TSkypeUserStatus member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeConnStatus member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeSearchType member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeUserProperty member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeCallProperty member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeMessageProperty member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeChatProperty member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeChatMsgProperty member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypePrivilege member) {
    return WordOf(member);
}
std::string SkypeWord(TSkypeProfile member) {
    return WordOf(member);
}

// These read the protocols column (words that may be received or read), never the settable one.
bool ValidInProtocol(TSkypeUserStatus member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeConnStatus member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeSearchType member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeUserProperty member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeCallProperty member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeMessageProperty member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeChatProperty member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeChatMsgProperty member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypePrivilege member, std::int32_t protocol) {
    return Valid(member, protocol);
}
bool ValidInProtocol(TSkypeProfile member, std::int32_t protocol) {
    return Valid(member, protocol);
}

// The only reader of the settable column; its range rules are those of InVersion.
bool SettableInProtocol(TSkypeCallProperty member, std::int32_t protocol) {
    const Entry* e = EntryOf(member);
    return e != nullptr && InVersion(e->settable, protocol);
}

} // namespace didud

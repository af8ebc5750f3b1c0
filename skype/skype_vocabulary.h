#pragma once
// Names of the statuses, properties and search types of the Skype text protocol, their wire
// words, and in which protocol versions (1 to 4) each one may appear.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace didud {

// Unscoped enumerations with a one-byte base: members read as `cpStatus` or as
// `TSkypeCallProperty::cpStatus`; every member name is unique across the ten of them.
enum TSkypeUserStatus : std::uint8_t {
    usUnknown,
    usOnline,
    usOffline,
    usAway,
    usNA,
    usDND,
    usInvisible,
    usLoggedOut,
    usSkypeMe
};

enum TSkypeConnStatus : std::uint8_t { csOffline, csConnecting, csPausing, csOnline, csLoggedOut };

enum TSkypeSearchType : std::uint8_t {
    stUsers,
    stFriends,
    stCalls,
    stActiveCalls,
    stMissedCalls,
    stMessages,
    stMissedMessages,
    stChats,
    stActiveChats,
    stMissedChats,
    stRecentChats,
    stBookmarkedChats,
    stChatMsgs,
    stMissedChatMsgs
};

enum TSkypeUserProperty : std::uint8_t {
    upHandle,
    upFullname,
    upBirthday,
    upSex,
    upLanguage,
    upCountry,
    upProvince,
    upCity,
    upPhoneHome,
    upPhoneOffice,
    upPhoneMobile,
    upHomepage,
    upAbout,
    upHasCallEquipment,
    upBuddyStatus,
    upIsAuthorized,
    upIsBlocked,
    upDisplayname,
    upOnlineStatus,
    upLastOnlineTimeStamp
};

enum TSkypeCallProperty : std::uint8_t {
    cpTimestamp,
    cpPartnerHandle,
    cpPartnerDispname,
    cpConfId,
    cpJoinConference,
    cpConfParticipant,
    cpConfParticipantsCount,
    cpType,
    cpStatus,
    cpFailureReason,
    cpSubject,
    cpPSTNNumber,
    cpDuration,
    cpSeen,
    cpDTMF,
    cpPSTNStatus
};

enum TSkypeMessageProperty : std::uint8_t {
    mpTimestamp,
    mpPartnerHandle,
    mpPartnerDispname,
    mpConfId,
    mpType,
    mpStatus,
    mpSeen,
    mpFailureReason,
    mpBody
};

enum TSkypeChatProperty : std::uint8_t {
    chName,
    chTimestamp,
    chAdder,
    chStatus,
    chPosters,
    chMembers,
    chTopic,
    chChatMessages,
    chActiveMembers,
    chFriendlyname
};

enum TSkypeChatMsgProperty : std::uint8_t {
    cmChatname,
    cmTimestamp,
    cmFromHandle,
    cmFromDispname,
    cmType,
    cmUsers,
    cmLeaveReason,
    cmBody,
    cmStatus,
    cmSeen
};

enum TSkypePrivilege : std::uint8_t { spSkypeOut };

enum TSkypeProfile : std::uint8_t { spfPSTNBalance, spfPSTNBalanceCurrency };

// Number of members of each enumeration (the tables hold exactly this many entries).
template <class E> inline constexpr std::size_t kSkypeMemberCount = 0;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeUserStatus> = usSkypeMe + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeConnStatus> = csLoggedOut + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeSearchType> = stMissedChatMsgs + 1;
template <>
inline constexpr std::size_t kSkypeMemberCount<TSkypeUserProperty> = upLastOnlineTimeStamp + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeCallProperty> = cpPSTNStatus + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeMessageProperty> = mpBody + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeChatProperty> = chFriendlyname + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypeChatMsgProperty> = cmSeen + 1;
template <> inline constexpr std::size_t kSkypeMemberCount<TSkypePrivilege> = spSkypeOut + 1;
template <>
inline constexpr std::size_t kSkypeMemberCount<TSkypeProfile> = spfPSTNBalanceCurrency + 1;

// The member's wire word ("STATUS" for cpStatus).
std::string SkypeWord(TSkypeUserStatus member);
std::string SkypeWord(TSkypeConnStatus member);
std::string SkypeWord(TSkypeSearchType member);
std::string SkypeWord(TSkypeUserProperty member);
std::string SkypeWord(TSkypeCallProperty member);
std::string SkypeWord(TSkypeMessageProperty member);
std::string SkypeWord(TSkypeChatProperty member);
std::string SkypeWord(TSkypeChatMsgProperty member);
std::string SkypeWord(TSkypePrivilege member);
std::string SkypeWord(TSkypeProfile member);

// The member whose wire word equals `word` byte for byte; ordinal 0 when none does.
// Defined for each of the ten enumerations (the protocol never looks search types up by word).
template <class E> E SkypeMemberOf(std::string_view word);

// Whether `member` may appear in protocol version `protocol` (received and readable words).
// Versions outside 1 to 4 hold nothing.
bool ValidInProtocol(TSkypeUserStatus member, std::int32_t protocol);
bool ValidInProtocol(TSkypeConnStatus member, std::int32_t protocol);
bool ValidInProtocol(TSkypeSearchType member, std::int32_t protocol);
bool ValidInProtocol(TSkypeUserProperty member, std::int32_t protocol);
bool ValidInProtocol(TSkypeCallProperty member, std::int32_t protocol);
bool ValidInProtocol(TSkypeMessageProperty member, std::int32_t protocol);
bool ValidInProtocol(TSkypeChatProperty member, std::int32_t protocol);
bool ValidInProtocol(TSkypeChatMsgProperty member, std::int32_t protocol);
bool ValidInProtocol(TSkypePrivilege member, std::int32_t protocol);
bool ValidInProtocol(TSkypeProfile member, std::int32_t protocol);

// Whether a call property may be set with "SET CALL" in protocol version `protocol`.
bool SettableInProtocol(TSkypeCallProperty member, std::int32_t protocol);

} // namespace didud

/*
 * Checks each Skype enumeration against a table written row by row: each member's ordinal, its
 * protocol word, lookup from the word, and which protocol versions 1 to 4 accept it. Each TEST
 * hands its table to CheckRows, which walks the rows in order, so row i must hold the member of
 * ordinal i and the table must have exactly kSkypeMemberCount rows. Word lookup must be exact and
 * fall back to the ordinal-0 member on a miss. Values cast from past the last member, and versions
 * outside 1 to 4, must get no word and no validity. Call properties also get a second table saying
 * which ones may be set in which version.
 */
#include "skype/skype_vocabulary.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace didud {
namespace {

// Protocol versions as written in the tables: {1, 2, 3, 4} and so on.
using Versions = std::vector<int>;
// kAll means the member is accepted in every version from 1 to 4; kNone means no version accepts
// it, so Holds is false for every protocol.
const Versions kAll{1, 2, 3, 4};
const Versions kNone{};

// One expected member: the enumerator, the ordinal it must equal, its wire word, and the versions
// for which ValidInProtocol must answer true.
template <class E> struct Row {
    E member;
    int ordinal;
    const char* word;
    Versions accepted;
};

// Linear membership test. For example, Holds({2, 3, 4}, 1) is false and Holds(kNone, p) is false
// for any p.
bool Holds(const Versions& v, int p) {
    for (int x : v) {
        if (x == p) {
            return true;
        }
    }
    return false;
}

// Versions that must answer false whatever the member: outside the four rows.
const std::int32_t kOutside[] = {0, 5, -1, 100, INT32_MIN, INT32_MAX};

// byWord false skips every SkypeMemberOf check and keeps the word, version and out-of-range
// checks. ASSERT_EQ stops the check before any row is read if the table has the wrong number of
// rows.
template <class E> void CheckRows(const std::vector<Row<E>>& rows, bool byWord = true) {
    ASSERT_EQ(rows.size(), kSkypeMemberCount<E>);
    // Every checked enumeration must be one byte wide, the same as the uint8_t underlying type
    // asserted for call properties below.
    static_assert(sizeof(E) == 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row<E>& r = rows[i];
        SCOPED_TRACE(r.word);
        EXPECT_EQ(static_cast<int>(r.member), r.ordinal);
        // The ordinal must equal the row's position, so a table must list members in declaration
        // order with no gaps.
        EXPECT_EQ(r.ordinal, static_cast<int>(i));
        EXPECT_EQ(SkypeWord(r.member), r.word);
        if (byWord) {
            EXPECT_EQ(SkypeMemberOf<E>(r.word), r.member);
        }
        // Versions 1 to 4 are compared with the row's list. For usSkypeMe, listed with {2, 3, 4},
        // protocol 1 must answer false and protocols 2 to 4 true.
        for (int p = 1; p <= 4; ++p) {
            EXPECT_EQ(ValidInProtocol(r.member, p), Holds(r.accepted, p)) << "protocol " << p;
        }
        for (std::int32_t p : kOutside) {
            EXPECT_FALSE(ValidInProtocol(r.member, p)) << "protocol " << p;
        }
    }
    if (byWord) {
        // No equal word: ordinal 0. Comparison is exact, byte for byte.
        const E zero = static_cast<E>(0);
        // A miss returns ordinal 0. For user status that is usUnknown, the same value that
        // "UNKNOWN" itself gives.
        EXPECT_EQ(SkypeMemberOf<E>("XYZ"), zero);
        EXPECT_EQ(SkypeMemberOf<E>(""), zero);
        // The last row's word is altered four ways, and each must miss: lowercased, with a
        // trailing space, with a leading space, and with its last character cut. For user status
        // these are "skypeme", "SKYPEME ", " SKYPEME" and "SKYPEM".
        const std::string last = rows.back().word;
        std::string lower = last;
        for (char& c : lower) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        EXPECT_EQ(SkypeMemberOf<E>(lower), zero) << lower;
        EXPECT_EQ(SkypeMemberOf<E>(last + " "), zero);
        EXPECT_EQ(SkypeMemberOf<E>(" " + last), zero);
        EXPECT_EQ(SkypeMemberOf<E>(last.substr(0, last.size() - 1)), zero);
    }
    // A value cast from outside the enumeration has no word and no version.
    const E outside = static_cast<E>(rows.size());
    EXPECT_EQ(SkypeWord(outside), "");
    EXPECT_FALSE(ValidInProtocol(outside, 4));
}

TEST(SkypeVocabulary, UserStatus) {
    CheckRows<TSkypeUserStatus>({
        {usUnknown, 0, "UNKNOWN", kAll},
        {usOnline, 1, "ONLINE", kAll},
        {usOffline, 2, "OFFLINE", kAll},
        {usAway, 3, "AWAY", kAll},
        {usNA, 4, "NA", kAll},
        {usDND, 5, "DND", kAll},
        {usInvisible, 6, "INVISIBLE", kAll},
        {usLoggedOut, 7, "LOGGEDOUT", kAll},
        {usSkypeMe, 8, "SKYPEME", {2, 3, 4}},
    });
}

TEST(SkypeVocabulary, ConnStatus) {
    CheckRows<TSkypeConnStatus>({
        {csOffline, 0, "OFFLINE", kAll},
        {csConnecting, 1, "CONNECTING", kAll},
        {csPausing, 2, "PAUSING", kAll},
        {csOnline, 3, "ONLINE", kAll},
        {csLoggedOut, 4, "LOGGEDOUT", kAll},
    });
}

// byWord is false here, so no lookup from these words is checked.
TEST(SkypeVocabulary, SearchType) {
    CheckRows<TSkypeSearchType>(
        {
            {stUsers, 0, "USERS", kAll},
            {stFriends, 1, "FRIENDS", kAll},
            {stCalls, 2, "CALLS", kAll},
            {stActiveCalls, 3, "ACTIVECALLS", kAll},
            {stMissedCalls, 4, "MISSEDCALLS", kAll},
            {stMessages, 5, "MESSAGES", {1, 2}},
            {stMissedMessages, 6, "MISSEDMESSAGES", kAll},
            {stChats, 7, "CHATS", {3, 4}},
            {stActiveChats, 8, "ACTIVECHATS", {4}},
            {stMissedChats, 9, "MISSEDCHATS", {4}},
            {stRecentChats, 10, "RECENTCHATS", {4}},
            {stBookmarkedChats, 11, "BOOKMARKEDCHATS", {4}},
            {stChatMsgs, 12, "CHATMESSAGES", {3, 4}},
            {stMissedChatMsgs, 13, "MISSEDCHATMESSAGES", {3, 4}},
        },
        /*byWord=*/false);
}

TEST(SkypeVocabulary, UserProperty) {
    CheckRows<TSkypeUserProperty>({
        {upHandle, 0, "HANDLE", kAll},
        {upFullname, 1, "FULLNAME", kAll},
        {upBirthday, 2, "BIRTHDAY", kAll},
        {upSex, 3, "SEX", kAll},
        {upLanguage, 4, "LANGUAGE", kAll},
        {upCountry, 5, "COUNTRY", kAll},
        {upProvince, 6, "PROVINCE", kAll},
        {upCity, 7, "CITY", kAll},
        {upPhoneHome, 8, "PHONE_HOME", kAll},
        {upPhoneOffice, 9, "PHONE_OFFICE", kAll},
        {upPhoneMobile, 10, "PHONE_MOBILE", kAll},
        {upHomepage, 11, "HOMEPAGE", kAll},
        {upAbout, 12, "ABOUT", kAll},
        {upHasCallEquipment, 13, "HASCALLEQUIPMENT", kAll},
        {upBuddyStatus, 14, "BUDDYSTATUS", kAll},
        {upIsAuthorized, 15, "ISAUTHORIZED", kAll},
        {upIsBlocked, 16, "ISBLOCKED", kAll},
        {upDisplayname, 17, "DISPLAYNAME", kAll},
        {upOnlineStatus, 18, "ONLINESTATUS", kAll},
        {upLastOnlineTimeStamp, 19, "LASTONLINETIMESTAMP", kAll},
    });
}

TEST(SkypeVocabulary, CallProperty) {
    struct Settable {
        TSkypeCallProperty member;
        Versions settable;
    };
    // JOIN_CONFERENCE, SEEN and DTMF are valid in no version, but the settable table below lets
    // them be set, so they can only be written.
    CheckRows<TSkypeCallProperty>({
        {cpTimestamp, 0, "TIMESTAMP", kAll},
        {cpPartnerHandle, 1, "PARTNER_HANDLE", kAll},
        {cpPartnerDispname, 2, "PARTNER_DISPNAME", kAll},
        {cpConfId, 3, "CONF_ID", kAll},
        {cpJoinConference, 4, "JOIN_CONFERENCE", kNone},
        {cpConfParticipant, 5, "CONF_PARTICIPANT", {4}},
        {cpConfParticipantsCount, 6, "CONF_PARTICIPANTS_COUNT", {4}},
        {cpType, 7, "TYPE", kAll},
        {cpStatus, 8, "STATUS", kAll},
        {cpFailureReason, 9, "FAILUREREASON", kAll},
        {cpSubject, 10, "SUBJECT", kAll},
        {cpPSTNNumber, 11, "PSTN_NUMBER", kAll},
        {cpDuration, 12, "DURATION", kAll},
        {cpSeen, 13, "SEEN", kNone},
        {cpDTMF, 14, "DTMF", kNone},
        {cpPSTNStatus, 15, "PSTN_STATUS", kAll},
    });
    // A second table in ordinal order. STATUS, SEEN and DTMF can be set in every version,
    // JOIN_CONFERENCE only in version 4, and all other properties never.
    const std::vector<Settable> settable = {
        {cpTimestamp, kNone},
        {cpPartnerHandle, kNone},
        {cpPartnerDispname, kNone},
        {cpConfId, kNone},
        {cpJoinConference, {4}},
        {cpConfParticipant, kNone},
        {cpConfParticipantsCount, kNone},
        {cpType, kNone},
        {cpStatus, kAll},
        {cpFailureReason, kNone},
        {cpSubject, kNone},
        {cpPSTNNumber, kNone},
        {cpDuration, kNone},
        {cpSeen, kAll},
        {cpDTMF, kAll},
        {cpPSTNStatus, kNone},
    };
    // The settable table needs one entry per member, just as CheckRows does.
    ASSERT_EQ(settable.size(), kSkypeMemberCount<TSkypeCallProperty>);
    for (const Settable& s : settable) {
        SCOPED_TRACE(SkypeWord(s.member));
        for (int p = 1; p <= 4; ++p) {
            EXPECT_EQ(SettableInProtocol(s.member, p), Holds(s.settable, p)) << "protocol " << p;
        }
        for (std::int32_t p : kOutside) {
            EXPECT_FALSE(SettableInProtocol(s.member, p)) << "protocol " << p;
        }
    }
    // 16 is one past cpPSTNStatus (ordinal 15), so it is outside the enumeration and must not be
    // settable.
    EXPECT_FALSE(SettableInProtocol(static_cast<TSkypeCallProperty>(16), 4));
}

TEST(SkypeVocabulary, MessageProperty) {
    // Message properties are valid only in versions 1 and 2, and SEEN in none; chat properties
    // below start at version 3.
    CheckRows<TSkypeMessageProperty>({
        {mpTimestamp, 0, "TIMESTAMP", {1, 2}},
        {mpPartnerHandle, 1, "PARTNER_HANDLE", {1, 2}},
        {mpPartnerDispname, 2, "PARTNER_DISPNAME", {1, 2}},
        {mpConfId, 3, "CONF_ID", {1, 2}},
        {mpType, 4, "TYPE", {1, 2}},
        {mpStatus, 5, "STATUS", {1, 2}},
        {mpSeen, 6, "SEEN", kNone},
        {mpFailureReason, 7, "FAILUREREASON", {1, 2}},
        {mpBody, 8, "BODY", {1, 2}},
    });
}

TEST(SkypeVocabulary, ChatProperty) {
    // Chat properties are valid in versions 3 and 4, except CHATMESSAGES, which is valid only in
    // version 4.
    CheckRows<TSkypeChatProperty>({
        {chName, 0, "NAME", {3, 4}},
        {chTimestamp, 1, "TIMESTAMP", {3, 4}},
        {chAdder, 2, "ADDER", {3, 4}},
        {chStatus, 3, "STATUS", {3, 4}},
        {chPosters, 4, "POSTERS", {3, 4}},
        {chMembers, 5, "MEMBERS", {3, 4}},
        {chTopic, 6, "TOPIC", {3, 4}},
        {chChatMessages, 7, "CHATMESSAGES", {4}},
        {chActiveMembers, 8, "ACTIVEMEMBERS", {3, 4}},
        {chFriendlyname, 9, "FRIENDLYNAME", {3, 4}},
    });
}

TEST(SkypeVocabulary, ChatMsgProperty) {
    CheckRows<TSkypeChatMsgProperty>({
        {cmChatname, 0, "CHATNAME", {3, 4}},
        {cmTimestamp, 1, "TIMESTAMP", {3, 4}},
        {cmFromHandle, 2, "FROM_HANDLE", {3, 4}},
        {cmFromDispname, 3, "FROM_DISPNAME", {3, 4}},
        {cmType, 4, "TYPE", {3, 4}},
        {cmUsers, 5, "USERS", {3, 4}},
        {cmLeaveReason, 6, "LEAVEREASON", {3, 4}},
        {cmBody, 7, "BODY", {3, 4}},
        {cmStatus, 8, "STATUS", {3, 4}},
        {cmSeen, 9, "SEEN", kNone},
    });
}

TEST(SkypeVocabulary, Privilege) {
    CheckRows<TSkypePrivilege>({
        {spSkypeOut, 0, "SKYPEOUT", kAll},
    });
}

TEST(SkypeVocabulary, Profile) {
    // Both profile members are valid only in version 4.
    CheckRows<TSkypeProfile>({
        {spfPSTNBalance, 0, "PSTN_BALANCE", {4}},
        {spfPSTNBalanceCurrency, 1, "PSTN_BALANCE_CURRENCY", {4}},
    });
}

// The same word names different members in different enumerations.
TEST(SkypeVocabulary, EachEnumerationHasItsOwnTable) {
    // Each enumeration looks words up in its own table, so "STATUS" gives a different member for
    // each of the four property types.
    EXPECT_EQ(SkypeMemberOf<TSkypeCallProperty>("STATUS"), cpStatus);
    EXPECT_EQ(SkypeMemberOf<TSkypeMessageProperty>("STATUS"), mpStatus);
    EXPECT_EQ(SkypeMemberOf<TSkypeChatProperty>("STATUS"), chStatus);
    EXPECT_EQ(SkypeMemberOf<TSkypeChatMsgProperty>("STATUS"), cmStatus);
    // Lookup is case-sensitive: "status" misses and falls back to ordinal 0, which for call
    // properties is cpTimestamp.
    EXPECT_EQ(SkypeMemberOf<TSkypeCallProperty>("status"), cpTimestamp);
    EXPECT_EQ(SkypeMemberOf<TSkypeUserStatus>("OFFLINE"), usOffline);
    EXPECT_EQ(SkypeMemberOf<TSkypeConnStatus>("OFFLINE"), csOffline);
    // Both spellings of a member name the same value.
    EXPECT_EQ(TSkypeCallProperty::cpStatus, cpStatus);
    // The underlying type is fixed at one byte, which the sizeof check in CheckRows also relies
    // on.
    static_assert(std::is_same_v<std::underlying_type_t<TSkypeCallProperty>, std::uint8_t>);
}

} // namespace
} // namespace didud

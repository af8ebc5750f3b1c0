/*
 * Drives the attach handshake with the Skype client and the text traffic after it. The constructor
 * registers the attach and discover messages and hooks the application window; Attach broadcasts
 * discover, and MainWindowHook takes the attach status replies. On success it remembers Skype's
 * window, marks the control attached and sends NAME then PROTOCOL. From then on, copy data from
 * that window goes to Receive, which cuts the text, splits off the keyword and lets
 * ProcessNotification pick a handler that reads words with NextToken and raises a typed event.
 * FProtocol is shared state: Attach and PROTOCOL replies set it, and every ValidInProtocol check
 * reads it.
 */
#include "skype/skype_control.h"

#include "skype/next_token.h"

#include <array>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace didud {
namespace {

// A handler may reassign its own event while it runs, so it is called through a copy.
template <class F, class... Args> void Raise(const F& handler, Args&&... args) {
    // An empty handler is skipped silently, so every event may be left unassigned.
    if (handler) {
        F call = handler;
        call(std::forward<Args>(args)...);
    }
}

// An optional sign and decimal digits that fit a signed 32-bit number; nothing else.
std::optional<std::int32_t> ParseDecimal(const std::string& word) {
    const char* first = word.data();
    const char* last = first + word.size();
    // std::from_chars accepts a leading '-' but not '+', so one '+' is skipped here; a second sign
    // after it is refused, else "+-7" would read as -7.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '-' || *first == '+')) {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, 10);
    // Fails for a word without digits ("" or "+"), for trailing bytes such as "12x", and for
    // values outside 32 bits such as "3000000000".
    if (ec != std::errc() || end != last || first == last) {
        return std::nullopt;
    }
    return value;
}

// Each call returns the next word and shortens Rest, so successive calls walk the words from left
// to right.
std::string Word(std::string& Rest, std::string_view separators = kSkypeBlank) {
    std::string token;
    NextToken(Rest, separators, token);
    return token;
}

// The object a notification is about, read from its first word: a call, message or chat message
// number (never negative), or a user or chat name (never empty).
template <class Key> std::optional<Key> ReadObject(std::string& Rest);

template <> std::optional<std::int32_t> ReadObject<std::int32_t>(std::string& Rest) {
    // A bad or negative number maps to -1 and then to no object: "-3" and "x" are refused, while
    // "0" is accepted.
    const std::int32_t number = ParseDecimal(Word(Rest)).value_or(-1);
    return number >= 0 ? std::optional(number) : std::nullopt;
}

template <> std::optional<std::string> ReadObject<std::string>(std::string& Rest) {
    std::string name = Word(Rest);
    return name.empty() ? std::nullopt : std::optional(std::move(name));
}

} // namespace

TSkypeControl::TSkypeControl(SkypeTransport& transport, bool designing) : FTransport(transport) {
    if (designing) {
        return;
    }
    // Both numbers must be nonzero before the hook goes in; with either at 0, FHooked stays false
    // and the destructor unhooks nothing.
    FAttachMessage = FTransport.RegisterMessage("SkypeControlAPIAttach");
    FDiscoverMessage = FTransport.RegisterMessage("SkypeControlAPIDiscover");
    if (FAttachMessage != 0 && FDiscoverMessage != 0) {
        // The hook captures this, so it has to come off before the object dies; the destructor
        // does that only when FHooked is set.
        FTransport.HookApplicationWindow(
            [this](SkypeMessage& message) { return MainWindowHook(message); });
        FHooked = true;
    }
}

TSkypeControl::~TSkypeControl() {
    if (FHooked) {
        FTransport.UnhookApplicationWindow();
    }
}

void TSkypeControl::Attach(std::int32_t Protocol) {
    // FProtocol is stored first, so the identification sent after attach success announces this
    // version.
    FProtocol = Protocol;
    FTransport.BroadcastDiscover(FDiscoverMessage, FTransport.ApplicationWindowHandle(), 0);
}

bool TSkypeControl::MainWindowHook(SkypeMessage& Message) {
    // Before the first attach success no window is Skype's, so copy data from a window that
    // calls itself 0 is not taken for Skype's either.
    if (Message.msg == kWmCopyData && FSkypeWindow != 0 && Message.wParam == FSkypeWindow) {
        Receive(reinterpret_cast<const CopyDataRecord*>(Message.lParam));
        Message.result = 1;
        return true;
    }
    // Copy data from any other window falls through unconsumed; the second test keeps it out even
    // if the attach message number equalled the copy-data one.
    if (Message.msg != FAttachMessage || Message.msg == kWmCopyData) {
        return false;
    }
    // lParam holds the attach status; on success wParam is Skype's window, kept so that later copy
    // data can be matched and commands addressed to it.
    switch (Message.lParam) {
    case kSkypeAttachSuccess:
        FSkypeWindow = Message.wParam;
        Message.result = 1;
        FAttached = true;
        // Sent only after FAttached is set, since SendCommand drops everything before that.
        SendIdentification();
        Raise(OnAttachSuccess, *this);
        return true;
    case kSkypeAttachPending:
        Message.result = 1;
        Raise(OnAttachPending, *this);
        return true;
    case kSkypeAttachRefused:
        Message.result = 1;
        Raise(OnAttachRefused, *this);
        return true;
    case kSkypeNotAvailable:
        Message.result = 1;
        Raise(OnAPINotAvailable, *this);
        return true;
    case kSkypeAPIAvailable:
        Message.result = 1;
        // A newly available API re-attaches at kSkypeProtocol, not at the version last asked for.
        if (AutoReAttach) {
            Attach(kSkypeProtocol);
        }
        Raise(OnAPIAvailable, *this);
        return true;
    // Unknown statuses are left to the window's own handling.
    default:
        return false;
    }
}

void TSkypeControl::SendIdentification() {
    // Example: IdentName "Application" and protocol 4 send "NAME Application" and then "PROTOCOL
    // 4".
    SendCommand("NAME " + IdentName);
    SendCommand("PROTOCOL " + std::to_string(FProtocol));
}

bool TSkypeControl::SendCommand(const std::string& Command) {
    // Before attach success there is no window to send to, so the command is dropped yet reported
    // as success.
    if (Command.empty() || !FAttached) {
        return true;
    }
    // The area holds the text plus a zero byte: a 1023-byte command fits, a 1024-byte one does
    // not.
    if (Command.size() >= kSkypeTransferAreaSize) {
        return false;
    }
    // On the stack, so a command sent from an event raised during this send gets its own area.
    std::array<char, kSkypeTransferAreaSize> area;
    std::memcpy(area.data(), Command.data(), Command.size());
    area[Command.size()] = '\0';
    CopyDataRecord record;
    record.dwData = 0;
    // cbData counts the terminating zero, so "PING" goes out as 5 bytes.
    record.cbData = static_cast<std::uint32_t>(Command.size() + 1);
    record.lpData = area.data();
    // Addressed to Skype's window with the application window as sender; a zero reply turns into
    // false.
    return FTransport.SendCopyData(FSkypeWindow, FTransport.ApplicationWindowHandle(), record) != 0;
}

void TSkypeControl::Receive(const CopyDataRecord* record) {
    std::string Text;
    if (record != nullptr && record->lpData != nullptr) {
        // Up to the first zero byte, and never past cbData when the sender left none.
        const auto* bytes = static_cast<const char*>(record->lpData);
        const void* zero = std::memchr(bytes, 0, record->cbData);
        const std::size_t length =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                            : record->cbData;
        // Example: cbData 8 holding "PONG\0xyz" yields "PONG"; without any zero all 8 bytes are
        // kept. A null record yields an empty text.
        Text.assign(bytes, length);
    }
    // Raised before splitting, so OnCopyData sees every text, including those no handler knows.
    Raise(OnCopyData, Text);
    std::string Keyword;
    NextToken(Text, kSkypeBlank, Keyword);
    // Example: "CALL 12 STATUS RINGING" gives Keyword "CALL" and Rest "12 STATUS RINGING".
    ProcessNotification(Keyword, Text);
}

bool TSkypeControl::Ping() {
    return SendCommand("PING");
}

void TSkypeControl::PlaceCall(const std::string& Target) {
    SendCommand("CALL " + Target);
}

void TSkypeControl::GetCallProperty(std::int32_t CallId, TSkypeCallProperty Prop) {
    // A property outside the current protocol is reported through OnNotSupportedError and never
    // sent.
    if (!ValidInProtocol(Prop, FProtocol)) {
        Raise(OnNotSupportedError, "Call property \"" + SkypeWord(Prop) +
                                       "\" not supported (Protocol " + std::to_string(FProtocol) +
                                       ")");
        return;
    }
    SendCommand("GET CALL " + std::to_string(CallId) + " " + SkypeWord(Prop));
}

void TSkypeControl::SetCallProperty(std::int32_t CallId, TSkypeCallProperty Prop,
                                    const std::string& Value) {
    // Uses SettableInProtocol rather than ValidInProtocol; a refusal raises an event and sends
    // nothing.
    if (!SettableInProtocol(Prop, FProtocol)) {
        Raise(OnNotSupportedError, "Setting call property \"" + SkypeWord(Prop) +
                                       "\" not supported (Protocol " + std::to_string(FProtocol) +
                                       ")");
        return;
    }
    // Value is appended as it stands; the whole command must still stay under 1024 bytes or
    // SendCommand refuses it.
    SendCommand("SET CALL " + std::to_string(CallId) + " " + SkypeWord(Prop) + " " + Value);
}

void TSkypeControl::ProcessNotification(const std::string& Keyword, const std::string& Rest) {
    // Keywords compare case-sensitively, and an unknown keyword is ignored without any event.
    if (Keyword.empty()) {
        return;
    }
    if (Keyword == "ERROR") {
        HandleError(Rest);
    } else if (Keyword == "USERSTATUS") {
        HandleUserStatus(Rest);
    } else if (Keyword == "USER") {
        // A user notification without a property word is about the user's handle.
        HandleObject<std::string, TSkypeUserProperty>(Rest, "Received user property ", OnUserInfo,
                                                      upHandle);
    } else if (Keyword == "NAME") {
        // NAME passes the whole remaining text, blanks included, not just one word.
        Raise(OnName, Rest);
    } else if (Keyword == "PROTOCOL") {
        HandleProtocol(Rest);
    } else if (Keyword == "PONG") {
        Raise(OnPong, *this);
    } else if (Keyword == "CALL") {
        HandleObject<std::int32_t, TSkypeCallProperty>(Rest, "Received call property ", OnCallInfo);
    } else if (Keyword == "MESSAGE") {
        HandleObject<std::int32_t, TSkypeMessageProperty>(Rest, "Received message property ",
                                                          OnMessageInfo);
    } else if (Keyword == "CONNSTATUS") {
        HandleConnStatus(Rest);
    } else if (Keyword == "CURRENTUSERHANDLE") {
        // Shares HandleOneWord with AUDIO_IN, AUDIO_OUT, MUTE and SKYPEVERSION, which picks the
        // event from the keyword again.
        HandleOneWord(Keyword, Rest);
    } else if (Keyword == "USERS") {
        // Each list keyword maps to its own search type; the words are parsed with blanks or
        // commas as separators.
        HandleSearchResult(stUsers, Rest);
    } else if (Keyword == "FRIENDS") {
        HandleSearchResult(stFriends, Rest);
    } else if (Keyword == "CALLS") {
        HandleSearchResult(stCalls, Rest);
    } else if (Keyword == "MISSEDCALLS") {
        HandleSearchResult(stMissedCalls, Rest);
    } else if (Keyword == "MESSAGES") {
        HandleSearchResult(stMessages, Rest);
    } else if (Keyword == "MISSEDMESSAGES") {
        HandleSearchResult(stMissedMessages, Rest);
    } else if (Keyword == "CHATS") {
        HandleSearchResult(stChats, Rest);
    } else if (Keyword == "CHATMESSAGES") {
        HandleSearchResult(stChatMsgs, Rest);
    } else if (Keyword == "CALLHISTORYCHANGED") {
        Raise(OnCallHistoryChanged, *this);
    } else if (Keyword == "IMHISTORYCHANGED") {
        Raise(OnIMHistoryChanged, *this);
    } else if (Keyword == "AUDIO_IN" || Keyword == "AUDIO_OUT" || Keyword == "MUTE") {
        HandleOneWord(Keyword, Rest);
    } else if (Keyword == "PRIVILEGE") {
        HandlePrivilege(Rest);
    } else if (Keyword == "PROFILE") {
        HandleProfile(Rest);
    } else if (Keyword == "SKYPEVERSION") {
        HandleOneWord(Keyword, Rest);
    } else if (Keyword == "CHAT") {
        HandleObject<std::string, TSkypeChatProperty>(Rest, "Received chat property ", OnChatInfo);
    } else if (Keyword == "CHATMESSAGE") {
        HandleObject<std::int32_t, TSkypeChatMsgProperty>(Rest, "Received chatmessage property ",
                                                          OnChatMsgInfo);
    }
}

void TSkypeControl::ReportReceived(const char* prefix, const std::string& word) {
    // Only a warning: every caller still raises the event for the same notification afterwards.
    Raise(OnNotSupportedError, prefix + ("\"" + word) +
                                   "\" should not have been reveived (Protocol " +
                                   std::to_string(FProtocol) + ")");
}

void TSkypeControl::HandleError(std::string Rest) {
    // Example: "68 Access denied" gives code 68 and description "Access denied"; a missing or
    // unreadable code becomes 0, and codes not above 0 raise nothing.
    const std::int32_t Code = ParseDecimal(Word(Rest)).value_or(0);
    if (Code > 0) {
        Raise(OnError, Code, Rest);
    }
}

template <class Key, class Property, class Event>
void TSkypeControl::HandleObject(std::string Rest, const char* prefix, const Event& event,
                                 std::optional<Property> withoutProperty) {
    // Example: Rest "12 STATUS RINGING" gives object 12, property word "STATUS" and data
    // "RINGING".
    const std::optional<Key> object = ReadObject<Key>(Rest);
    if (!object) {
        return;
    }
    const std::string word = Word(Rest);
    // An empty property word maps to withoutProperty when one is given (users get upHandle); any
    // other word goes through SkypeMemberOf.
    const Property property =
        word.empty() && withoutProperty ? *withoutProperty : SkypeMemberOf<Property>(word);
    // A property outside the protocol is reported, yet the event is still raised with it.
    if (!ValidInProtocol(property, FProtocol)) {
        ReportReceived(prefix, word);
    }
    // Rest now holds the value, inner blanks intact.
    Raise(event, *object, property, Rest);
}

void TSkypeControl::HandleUserStatus(std::string Rest) {
    const std::string word = Word(Rest);
    // An empty status word raises nothing; a word outside the protocol is reported and then still
    // raised.
    if (word.empty()) {
        return;
    }
    const auto UserStatus = SkypeMemberOf<TSkypeUserStatus>(word);
    if (!ValidInProtocol(UserStatus, FProtocol)) {
        ReportReceived("Received Userstatus ", word);
    }
    Raise(OnUserStatus, UserStatus);
}

void TSkypeControl::HandleConnStatus(std::string Rest) {
    const std::string word = Word(Rest);
    if (word.empty()) {
        return;
    }
    const auto ConnStatus = SkypeMemberOf<TSkypeConnStatus>(word);
    if (!ValidInProtocol(ConnStatus, FProtocol)) {
        ReportReceived("Received Connstatus ", word);
    }
    Raise(OnConnStatus, ConnStatus);
}

void TSkypeControl::HandlePrivilege(std::string Rest) {
    const std::string name = Word(Rest);
    // Both words are read before the name check. A missing value skips the event, and only the
    // exact word "TRUE" counts as granted, so "true" gives false.
    const std::string value = Word(Rest);
    if (name.empty()) {
        return;
    }
    const auto priv = SkypeMemberOf<TSkypePrivilege>(name);
    if (!ValidInProtocol(priv, FProtocol)) {
        ReportReceived("Received privilege info ", name);
    }
    if (!value.empty()) {
        Raise(OnPrivilegeInfo, priv, value == "TRUE");
    }
}

void TSkypeControl::HandleProfile(std::string Rest) {
    const std::string name = Word(Rest);
    // Only one word of the value is kept, so a value with blanks arrives cut at its first blank.
    const std::string value = Word(Rest);
    if (name.empty()) {
        return;
    }
    const auto priv = SkypeMemberOf<TSkypeProfile>(name);
    if (!ValidInProtocol(priv, FProtocol)) {
        ReportReceived("Received profile info ", name);
    }
    if (!value.empty()) {
        Raise(OnProfileInfo, priv, value);
    }
}

void TSkypeControl::HandleProtocol(std::string Rest) {
    // A missing or unreadable number sets 1; the new value then governs every later
    // ValidInProtocol check.
    FProtocol = ParseDecimal(Word(Rest)).value_or(1);
    Raise(OnProtocol, FProtocol);
}

void TSkypeControl::HandleOneWord(const std::string& Keyword, std::string Rest) {
    const std::string word = Word(Rest);
    // The audio events fire even with an empty device word; the other keywords need a word.
    if (Keyword == "AUDIO_IN") {
        Raise(OnAudioInInfo, word);
    } else if (Keyword == "AUDIO_OUT") {
        Raise(OnAudioOutInfo, word);
    } else if (word.empty()) {
        return;
    } else if (Keyword == "CURRENTUSERHANDLE") {
        Raise(OnCurrentUserHandle, word);
    } else if (Keyword == "MUTE") {
        // Only "ON" means muted; "OFF" or any other word gives false.
        Raise(OnMuteInfo, word == "ON");
    } else if (Keyword == "SKYPEVERSION") {
        Raise(OnVersionInfo, word);
    }
}

void TSkypeControl::HandleSearchResult(TSkypeSearchType SearchType, std::string Rest) {
    std::vector<std::string> aList;
    // Stops at the first empty word, which occurs only once Rest runs out. Example: "3, 5, 8"
    // gives {"3", "5", "8"}.
    for (std::string word = Word(Rest, kSkypeBlankOrComma); !word.empty();
         word = Word(Rest, kSkypeBlankOrComma)) {
        aList.push_back(std::move(word));
    }
    // The list is built before this check and delivered even when the type is reported as
    // unexpected.
    if (!ValidInProtocol(SearchType, FProtocol)) {
        Raise(OnNotSupportedError, "Search result of type \"" + SkypeWord(SearchType) +
                                       "\" should not have been received (Protocol " +
                                       std::to_string(FProtocol) + ")");
    }
    // The vector is moved into the handler, which owns it from then on.
    Raise(OnSearchResult, SearchType, std::move(aList));
}

} // namespace didud

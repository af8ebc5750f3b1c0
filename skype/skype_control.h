#pragma once
// TSkypeControl: the program's channel to the Skype client. It attaches over two registered
// window messages, sends text commands as copy-data messages and turns the texts Skype sends
// back into typed events. Everything runs on the user-interface thread.

#include "skype/skype_transport.h"
#include "skype/skype_vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace didud {

class TSkypeControl;

// Event types. Only TNotifyEvent carries the sender.
using TNotifyEvent = std::function<void(TSkypeControl& sender)>;
using TSkypeCopyData = std::function<void(const std::string& rawdata)>;
using TSkypeErrorNotify = std::function<void(std::int32_t Code, const std::string& Description)>;
using TSkypeUserStatusNotify = std::function<void(TSkypeUserStatus UserStatus)>;
using TSkypeConnStatusNotify = std::function<void(TSkypeConnStatus ConnStatus)>;
using TSkypeCurrentUserHandleNotify = std::function<void(const std::string& UserHandle)>;
// The handler owns the list it is given.
using TSkypeSearchNotify =
    std::function<void(TSkypeSearchType SearchType, std::vector<std::string> aList)>;
using TSkypeUserNotify = std::function<void(
    const std::string& Username, TSkypeUserProperty UserProperty, const std::string& data)>;
using TSkypeNameNotify = std::function<void(const std::string& Name)>;
using TSkypeProtocolNotify = std::function<void(std::int32_t ProtocolNumber)>;
using TSkypeCallNotify = std::function<void(std::int32_t CallId, TSkypeCallProperty CallProperty,
                                            const std::string& data)>;
using TSkypeMessageNotify = std::function<void(
    std::int32_t MessageID, TSkypeMessageProperty MessageProperty, const std::string& data)>;
using TSkypeChatNotify = std::function<void(
    const std::string& Chatname, TSkypeChatProperty ChatProperty, const std::string& data)>;
using TSkypeChatMsgNotify = std::function<void(
    std::int32_t ChatMsgID, TSkypeChatMsgProperty ChatMsgProperty, const std::string& data)>;
using TSkypeAudioNotify = std::function<void(const std::string& Device)>;
using TSkypeMuteNotify = std::function<void(bool Muted)>;
using TSkypePrivilegeNotify = std::function<void(TSkypePrivilege priv, bool granted)>;
using TSkypeProfileNotify = std::function<void(TSkypeProfile priv, const std::string& data)>;
using TSkypeVersionNotify = std::function<void(const std::string& Version)>;
using TNotSupportedErrorNotify = std::function<void(const std::string& errormsg)>;

// The identification sent as "NAME ..." unless the owner sets another one.
inline constexpr const char* kSkypeDefaultIdentName = "Application";

// The protocol version the program asks Skype for, at start-up and at every re-attach.
inline constexpr std::int32_t kSkypeProtocol = 4;

// Attach status codes carried in lParam of the attach message.
inline constexpr std::intptr_t kSkypeAttachSuccess = 0;
inline constexpr std::intptr_t kSkypeAttachPending = 1;
inline constexpr std::intptr_t kSkypeAttachRefused = 2;
inline constexpr std::intptr_t kSkypeNotAvailable = 3;
inline constexpr std::intptr_t kSkypeAPIAvailable = 0x8001;

// Commands are copied into an area of this size with a zero byte behind them, so the longest
// command that can be sent has one byte less.
inline constexpr std::size_t kSkypeTransferAreaSize = 1024;

class TSkypeControl {
public:
    // At design time nothing is registered and no hook is installed.
    explicit TSkypeControl(SkypeTransport& transport, bool designing = false);
    ~TSkypeControl();
    TSkypeControl(const TSkypeControl&) = delete;
    TSkypeControl& operator=(const TSkypeControl&) = delete;

    // Remembers the protocol version asked for and broadcasts the discover message.
    void Attach(std::int32_t Protocol);

    // Sends one command text. True also when nothing was sent (before attach success or for an
    // empty text); false when Skype's window answered 0 or the command does not fit the
    // transfer area (1024 bytes or more), in which case nothing is sent.
    bool SendCommand(const std::string& Command);

    bool Ping();
    void PlaceCall(const std::string& Target);
    void GetCallProperty(std::int32_t CallId, TSkypeCallProperty Prop);
    void SetCallProperty(std::int32_t CallId, TSkypeCallProperty Prop, const std::string& Value);

    // Sees every message of the application window first; true when it consumed the message.
    bool MainWindowHook(SkypeMessage& Message);

    // Routes one received text, already split into its first word and the rest.
    void ProcessNotification(const std::string& Keyword, const std::string& Rest);

    // State, readable for the owner and for tests.
    bool Hooked() const { return FHooked; }
    bool Attached() const { return FAttached; }
    std::int32_t Protocol() const { return FProtocol; }
    SkypeWindowHandle SkypeWindow() const { return FSkypeWindow; }
    std::uint32_t AttachMessage() const { return FAttachMessage; }
    std::uint32_t DiscoverMessage() const { return FDiscoverMessage; }

    // Published properties and events, in their published order.
    std::string IdentName = kSkypeDefaultIdentName;
    bool AutoReAttach = false;
    TNotifyEvent OnAttachSuccess;
    TNotifyEvent OnAttachPending;
    TNotifyEvent OnAttachRefused;
    TNotifyEvent OnAPINotAvailable;
    TNotifyEvent OnAPIAvailable;
    TSkypeErrorNotify OnError;
    TSkypeUserStatusNotify OnUserStatus;
    TSkypeUserNotify OnUserInfo;
    TSkypeNameNotify OnName;
    TSkypeProtocolNotify OnProtocol;
    TNotifyEvent OnPong;
    TSkypeCallNotify OnCallInfo;
    TSkypeMessageNotify OnMessageInfo;
    TSkypeConnStatusNotify OnConnStatus;
    TSkypeCurrentUserHandleNotify OnCurrentUserHandle;
    TSkypeSearchNotify OnSearchResult;
    TNotifyEvent OnCallHistoryChanged;
    TNotifyEvent OnIMHistoryChanged;
    TSkypeAudioNotify OnAudioInInfo;
    TSkypeAudioNotify OnAudioOutInfo;
    TSkypeMuteNotify OnMuteInfo;
    TSkypePrivilegeNotify OnPrivilegeInfo;
    TSkypeProfileNotify OnProfileInfo;
    TSkypeVersionNotify OnVersionInfo;
    TSkypeChatNotify OnChatInfo;
    TSkypeChatMsgNotify OnChatMsgInfo;
    TNotSupportedErrorNotify OnNotSupportedError;
    TSkypeCopyData OnCopyData;

private:
    void SendIdentification();
    void Receive(const CopyDataRecord* record);

    void HandleError(std::string Rest);
    // "<object> <property> <value>" about a call, message, chat message (by number) or a user or
    // chat (by name): raises `event` with the three.
    template <class Key, class Property, class Event>
    void HandleObject(std::string Rest, const char* prefix, const Event& event,
                      std::optional<Property> withoutProperty = std::nullopt);
    void HandleUserStatus(std::string Rest);
    void HandleConnStatus(std::string Rest);
    void HandlePrivilege(std::string Rest);
    void HandleProfile(std::string Rest);
    void HandleProtocol(std::string Rest);
    void HandleOneWord(const std::string& Keyword, std::string Rest);
    void HandleSearchResult(TSkypeSearchType SearchType, std::string Rest);
    void ReportReceived(const char* prefix, const std::string& word);

    SkypeTransport& FTransport;
    bool FHooked = false;
    std::uint32_t FAttachMessage = 0;
    std::uint32_t FDiscoverMessage = 0;
    SkypeWindowHandle FSkypeWindow = 0;
    bool FAttached = false;
    std::int32_t FProtocol = -1;
};

} // namespace didud

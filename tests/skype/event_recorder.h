/*
 * Once built on a TSkypeControl, it overwrites each of that control's event handlers with a lambda
 * that appends one formatted line to `lines`, so any handler set on the control earlier is lost,
 * and one set later replaces its recorder. Lines pile up in the order the control raises its
 * events, for a test to compare against an expected list.
 */
#pragma once
// Assigns every event of a TSkypeControl and writes each raise as one line, such as
// "CallInfo(7,SEEN,[TRUE])": members by their wire word, strings in brackets so blanks show.

#include "skype/skype_control.h"

#include <string>
#include <vector>

namespace didud::testing {

// Every handler captures `this`, so the recorder must stay at the address it was built at (not
// copied or moved into another object) and must outlive every raise of the control it was built
// on.
struct EventRecorder {
    // One entry per raise, in raise order; nothing here ever clears it.
    std::vector<std::string> lines;

    // Brackets make an empty or blank string visible: B("") gives "[]" and B(" ") gives "[ ]".
    static std::string B(const std::string& s) { return "[" + s + "]"; }

    explicit EventRecorder(TSkypeControl& c) {
        // Builds the handler for events that carry only the control; each raise records the name
        // followed by "()", such as "Pong()". The name is kept by pointer, which holds here
        // because every caller passes a string literal.
        auto notify = [this](const char* name) {
            return [this, name](TSkypeControl&) { lines.push_back(std::string(name) + "()"); };
        };
        c.OnAttachSuccess = notify("AttachSuccess");
        c.OnAttachPending = notify("AttachPending");
        c.OnAttachRefused = notify("AttachRefused");
        c.OnAPINotAvailable = notify("APINotAvailable");
        c.OnAPIAvailable = notify("APIAvailable");
        c.OnPong = notify("Pong");
        c.OnCallHistoryChanged = notify("CallHistoryChanged");
        c.OnIMHistoryChanged = notify("IMHistoryChanged");
        c.OnError = [this](std::int32_t code, const std::string& d) {
            lines.push_back("Error(" + std::to_string(code) + "," + B(d) + ")");
        };
        c.OnUserStatus = [this](TSkypeUserStatus s) {
            lines.push_back("UserStatus(" + SkypeWord(s) + ")");
        };
        c.OnUserInfo = [this](const std::string& u, TSkypeUserProperty p, const std::string& d) {
            lines.push_back("UserInfo(" + B(u) + "," + SkypeWord(p) + "," + B(d) + ")");
        };
        c.OnName = [this](const std::string& n) { lines.push_back("Name(" + B(n) + ")"); };
        c.OnProtocol = [this](std::int32_t n) {
            lines.push_back("Protocol(" + std::to_string(n) + ")");
        };
        c.OnCallInfo = [this](std::int32_t id, TSkypeCallProperty p, const std::string& d) {
            lines.push_back("CallInfo(" + std::to_string(id) + "," + SkypeWord(p) + "," + B(d) +
                            ")");
        };
        c.OnMessageInfo = [this](std::int32_t id, TSkypeMessageProperty p, const std::string& d) {
            lines.push_back("MessageInfo(" + std::to_string(id) + "," + SkypeWord(p) + "," + B(d) +
                            ")");
        };
        c.OnConnStatus = [this](TSkypeConnStatus s) {
            lines.push_back("ConnStatus(" + SkypeWord(s) + ")");
        };
        c.OnCurrentUserHandle = [this](const std::string& h) {
            lines.push_back("CurrentUserHandle(" + B(h) + ")");
        };
        // Each entry of the list is bracketed after the type word, so two entries "a" and "b" give
        // "SearchResult(<word>,[a],[b])", and an empty list gives just the word and ")".
        c.OnSearchResult = [this](TSkypeSearchType t, std::vector<std::string> list) {
            std::string line = "SearchResult(" + SkypeWord(t);
            for (const auto& w : list) {
                line += "," + B(w);
            }
            lines.push_back(line + ")");
        };
        c.OnAudioInInfo = [this](const std::string& d) {
            lines.push_back("AudioInInfo(" + B(d) + ")");
        };
        c.OnAudioOutInfo = [this](const std::string& d) {
            lines.push_back("AudioOutInfo(" + B(d) + ")");
        };
        // Booleans are written as bare lowercase true or false, without brackets, unlike strings.
        c.OnMuteInfo = [this](bool m) {
            lines.push_back(std::string("MuteInfo(") + (m ? "true" : "false") + ")");
        };
        c.OnPrivilegeInfo = [this](TSkypePrivilege p, bool g) {
            lines.push_back("PrivilegeInfo(" + SkypeWord(p) + "," + (g ? "true" : "false") + ")");
        };
        c.OnProfileInfo = [this](TSkypeProfile p, const std::string& d) {
            lines.push_back("ProfileInfo(" + SkypeWord(p) + "," + B(d) + ")");
        };
        c.OnVersionInfo = [this](const std::string& v) {
            lines.push_back("VersionInfo(" + B(v) + ")");
        };
        c.OnChatInfo = [this](const std::string& n, TSkypeChatProperty p, const std::string& d) {
            lines.push_back("ChatInfo(" + B(n) + "," + SkypeWord(p) + "," + B(d) + ")");
        };
        c.OnChatMsgInfo = [this](std::int32_t id, TSkypeChatMsgProperty p, const std::string& d) {
            lines.push_back("ChatMsgInfo(" + std::to_string(id) + "," + SkypeWord(p) + "," + B(d) +
                            ")");
        };
        c.OnNotSupportedError = [this](const std::string& m) {
            lines.push_back("NotSupported(" + B(m) + ")");
        };
        // The raw text is bracketed whole, with no splitting or decoding.
        c.OnCopyData = [this](const std::string& raw) {
            lines.push_back("CopyData(" + B(raw) + ")");
        };
    }
};

} // namespace didud::testing

#pragma once
// A stand-in for the window system under TSkypeControl: it records what the link registers,
// broadcasts and sends, and lets a test deliver attach messages and received texts through the
// installed hook. `onSend` runs inside a send, the way Skype's answers can arrive before a
// synchronous send returns.

#include "skype/skype_transport.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace didud::testing {

class FakeSkypeTransport final : public SkypeTransport {
public:
    static constexpr SkypeWindowHandle kAppWindow = 0x1010;
    static constexpr SkypeWindowHandle kSkypeWindow = 0x2020;
    static constexpr SkypeWindowHandle kOtherWindow = 0x3030;

    struct Broadcast {
        std::uint32_t msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    struct Sent {
        SkypeWindowHandle target;
        std::uintptr_t wParam;
        std::uintptr_t dwData;
        std::uint32_t cbData;
        std::string bytes; // all cbData bytes, the terminating zero included
        // The text as sent, without its terminating zero.
        std::string Text() const {
            return bytes.empty() ? bytes : bytes.substr(0, bytes.size() - 1);
        }
    };

    // Numbers handed out for the two names; set one to 0 to make its registration fail.
    std::uint32_t attachMessage = 0xC1A0;
    std::uint32_t discoverMessage = 0xC1A1;
    // What Skype's window answers to a send.
    std::intptr_t sendResult = 1;
    // Runs inside every send, after it was recorded, with the text sent.
    std::function<void(const std::string& command)> onSend;

    std::vector<std::string> registered;
    std::vector<Broadcast> broadcasts;
    std::vector<Sent> sent;
    int hookCount = 0;
    int unhookCount = 0;

    std::uint32_t RegisterMessage(const char* name) override {
        registered.emplace_back(name);
        const std::string_view n(name);
        if (n == "SkypeControlAPIAttach") {
            return attachMessage;
        }
        if (n == "SkypeControlAPIDiscover") {
            return discoverMessage;
        }
        return 0;
    }
    void HookApplicationWindow(Hook hook) override {
        hook_ = std::move(hook);
        ++hookCount;
    }
    void UnhookApplicationWindow() override {
        hook_ = nullptr;
        ++unhookCount;
    }
    SkypeWindowHandle ApplicationWindowHandle() const override { return kAppWindow; }
    void BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam,
                           std::intptr_t lParam) override {
        broadcasts.push_back({msg, wParam, lParam});
    }
    std::intptr_t SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                               const CopyDataRecord& record) override {
        Sent s{target, wParam, record.dwData, record.cbData, {}};
        if (record.lpData != nullptr) {
            s.bytes.assign(static_cast<const char*>(record.lpData), record.cbData);
        }
        sent.push_back(std::move(s));
        if (onSend) {
            auto react = onSend;
            react(sent.back().Text());
        }
        return sendResult;
    }

    bool Hooked() const { return static_cast<bool>(hook_); }

    // Delivers a message to the hook as the application window would; false when not consumed.
    bool Deliver(SkypeMessage& message) { return hook_ ? hook_(message) : false; }

    // The attach message with `status`, as Skype sends it from `from`.
    bool DeliverAttachStatus(std::intptr_t status, SkypeWindowHandle from = kSkypeWindow) {
        SkypeMessage m{attachMessage, from, status, 0};
        return Deliver(m);
    }

    // A received block of exactly these bytes with this cbData.
    bool DeliverBytes(const void* data, std::uint32_t cbData, SkypeWindowHandle from = kSkypeWindow,
                      std::intptr_t* result = nullptr) {
        CopyDataRecord record;
        record.cbData = cbData;
        record.lpData = data;
        SkypeMessage m{kWmCopyData, from, reinterpret_cast<std::intptr_t>(&record), 0};
        const bool consumed = Deliver(m);
        if (result != nullptr) {
            *result = m.result;
        }
        return consumed;
    }

    // A text as Skype sends it: its bytes and a zero byte, cbData counting both.
    bool DeliverText(std::string_view text, SkypeWindowHandle from = kSkypeWindow) {
        std::string block(text);
        block.push_back('\0');
        return DeliverBytes(block.data(), static_cast<std::uint32_t>(block.size()), from);
    }

    // Attach success from Skype's window; forgets the identification it sends.
    void AttachNow() {
        DeliverAttachStatus(0);
        sent.clear();
    }

    // The texts sent so far, in order.
    std::vector<std::string> Commands() const {
        std::vector<std::string> texts;
        for (const Sent& s : sent) {
            texts.push_back(s.Text());
        }
        return texts;
    }

private:
    Hook hook_;
};

} // namespace didud::testing

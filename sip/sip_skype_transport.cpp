/*
 * Stands in for the Skype client's side of the transport, backed by a SipLine through
 * SipSkypeWords. SendCopyData hands command text to words_ at once. Every answer and notification
 * comes back through onNotify into DeliverText, which posts it. Post wraps each delivery so that
 * it runs only if the transport still exists and a hook is set when the task runs. Without a
 * poster, nothing is ever delivered.
 */
#include "sip/sip_skype_transport.h"

#include "skype/skype_control.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace didud {

SipSkypeTransport::SipSkypeTransport(SipLine& line, Poster poster,
                                     SkypeWindowHandle applicationWindow)
    : words_(line), poster_(std::move(poster)), applicationWindow_(applicationWindow),
      alive_(std::make_shared<SipSkypeTransport*>(this)) {
    // Capturing this is safe here only because words_ is a member and is destroyed with the
    // transport.
    words_.onNotify = [this](const std::string& text) { DeliverText(text); };
}

SipSkypeTransport::~SipSkypeTransport() = default;

std::uint32_t SipSkypeTransport::RegisterMessage(const char* name) {
    // A null name reads as empty, and like every other unknown name it gets 0.
    const std::string_view n(name != nullptr ? name : "");
    if (n == "SkypeControlAPIAttach") {
        return kAttachMessage;
    }
    if (n == "SkypeControlAPIDiscover") {
        return kDiscoverMessage;
    }
    return 0;
}

void SipSkypeTransport::HookApplicationWindow(Hook hook) {
    hook_ = std::move(hook);
}

void SipSkypeTransport::UnhookApplicationWindow() {
    hook_ = nullptr;
}

SkypeWindowHandle SipSkypeTransport::ApplicationWindowHandle() const {
    return applicationWindow_;
}

void SipSkypeTransport::Post(std::function<void(Hook&)> delivery) {
    if (!poster_) {
        return;
    }
    // A weak copy lets a queued task see that the transport is gone without keeping it alive.
    std::weak_ptr<SipSkypeTransport*> alive = alive_;
    poster_([alive, delivery = std::move(delivery)] {
        const auto self = alive.lock();
        // The hook is checked when the task runs, not when it was posted. Unhooking in between
        // drops the delivery, and hooking before the task runs still receives it.
        if (self && (*self)->hook_) {
            // A copy: the hook may be replaced while it runs.
            Hook hook = (*self)->hook_;
            delivery(hook);
        }
    });
}

void SipSkypeTransport::BroadcastDiscover(std::uint32_t msg, std::uintptr_t, std::intptr_t) {
    if (msg != kDiscoverMessage) {
        return;
    }
    Post([](Hook& hook) {
        SkypeMessage m{kAttachMessage, kLineWindow, kSkypeAttachSuccess, 0};
        hook(m);
    });
}

std::intptr_t SipSkypeTransport::SendCopyData(SkypeWindowHandle target, std::uintptr_t,
                                              const CopyDataRecord& record) {
    if (target != kLineWindow) {
        return 0;
    }
    std::string text;
    if (record.lpData != nullptr) {
        const auto* bytes = static_cast<const char*>(record.lpData);
        // Only the first cbData bytes are searched. With cbData 6 over "PING\0x" the command is
        // "PING"; with no zero at all, every cbData byte is taken.
        const void* zero = std::memchr(bytes, 0, record.cbData);
        const std::size_t length =
            zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes)
                            : record.cbData;
        text.assign(bytes, length);
    }
    // The command is handled synchronously, but any answer it produces reaches the hook only
    // later, through Post.
    words_.HandleCommand(text);
    return 1;
}

void SipSkypeTransport::DeliverText(const std::string& text) {
    Post([text](Hook& hook) {
        // The text and its terminating zero, as the client sends them.
        std::string block = text;
        block.push_back('\0');
        CopyDataRecord record;
        // cbData counts the zero, so "PONG" gives 5. The record points into block, so it is valid
        // only while the hook call runs.
        record.cbData = static_cast<std::uint32_t>(block.size());
        record.lpData = block.data();
        SkypeMessage m{kWmCopyData, kLineWindow, reinterpret_cast<std::intptr_t>(&record), 0};
        hook(m);
    });
}

} // namespace didud

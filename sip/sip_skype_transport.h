#pragma once
// The Skype link's transport with a SIP line behind it instead of the Skype client: TSkypeControl
// attaches to it, sends its commands to the line and gets the line's notifications, unchanged.
//
// Every message it delivers (the attach answer, each notification) goes through the poster, so
// it runs later from the owner's message loop and never inside SendCopyData or
// BroadcastDiscover, as a window message posted by the Skype client would.

#include "sip/sip_line.h"
#include "sip/sip_skype_words.h"
#include "skype/skype_transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace didud {

class SipSkypeTransport final : public SkypeTransport {
public:
    // Runs the task later on the same thread (on Windows: a message posted to a window).
    using Poster = std::function<void(std::function<void()> task)>;

    // The numbers for the two registered message names and the window that stands for Skype's.
    static constexpr std::uint32_t kAttachMessage = 0xC5A0;
    static constexpr std::uint32_t kDiscoverMessage = 0xC5A1;
    static constexpr SkypeWindowHandle kLineWindow = 0x51B0;
    static constexpr SkypeWindowHandle kDefaultApplicationWindow = 0x51B1;

    // Takes over `line.onCallEvent`. The line must outlive the transport.
    SipSkypeTransport(SipLine& line, Poster poster,
                      SkypeWindowHandle applicationWindow = kDefaultApplicationWindow);
    ~SipSkypeTransport() override;
    SipSkypeTransport(const SipSkypeTransport&) = delete;
    SipSkypeTransport& operator=(const SipSkypeTransport&) = delete;

    std::uint32_t RegisterMessage(const char* name) override;
    void HookApplicationWindow(Hook hook) override;
    void UnhookApplicationWindow() override;
    SkypeWindowHandle ApplicationWindowHandle() const override;
    // The discover message makes the line answer with attach success (posted).
    void BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // A command for the line: its text (up to the first zero within cbData) goes to the line.
    // Returns 1, or 0 when `target` is not the line's window.
    std::intptr_t SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                               const CopyDataRecord& record) override;

private:
    void Post(std::function<void(Hook&)> delivery);
    void DeliverText(const std::string& text);

    SipSkypeWords words_;
    Poster poster_;
    SkypeWindowHandle applicationWindow_;
    Hook hook_;
    // Tasks still queued when the transport goes away find this gone and do nothing.
    std::shared_ptr<SipSkypeTransport*> alive_;
};

} // namespace didud

#pragma once
// The Skype link's transport in front of the phone line in use. The link is made once and keeps
// this transport; switching the line (Skype's window messages or the SIP line) moves the hook
// to the new line and translates the two registered message numbers, which differ from line to
// line, so the link sees the same numbers throughout. The owner attaches again after a switch.

#include "skype/skype_transport.h"

#include <cstdint>
#include <map>
#include <string>

namespace didud {

class SwitchableTransport final : public SkypeTransport {
public:
    explicit SwitchableTransport(SkypeTransport& line) : line_(&line) {}
    SwitchableTransport(const SwitchableTransport&) = delete;
    SwitchableTransport& operator=(const SwitchableTransport&) = delete;
    ~SwitchableTransport() override;

    // Puts `line` behind the transport; the link's hook moves with it.
    void SwitchTo(SkypeTransport& line);
    SkypeTransport& Line() const { return *line_; }

    std::uint32_t RegisterMessage(const char* name) override;
    void HookApplicationWindow(Hook hook) override;
    void UnhookApplicationWindow() override;
    SkypeWindowHandle ApplicationWindowHandle() const override;
    void BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    std::intptr_t SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                               const CopyDataRecord& record) override;

private:
    void HookLine();
    std::uint32_t ToLine(std::uint32_t msg) const;
    std::uint32_t FromLine(std::uint32_t msg) const;

    SkypeTransport* line_;
    Hook hook_;
    // Per registered name: the number the link was given, and the line's number for it.
    std::map<std::string, std::uint32_t> given_;
    std::map<std::string, std::uint32_t> lineNumbers_;
};

} // namespace didud

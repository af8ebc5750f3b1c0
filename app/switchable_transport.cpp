/*
 * Forwards each call to the line now behind it while keeping the message numbers the link was
 * given stable across switches. given_ holds, per registered name, the number first handed to the
 * link; lineNumbers_ holds the current line's number for that name; ToLine and FromLine translate
 * between them. The link's hook lives in hook_ and is wrapped by HookLine, so a switch must unhook
 * the old line, register every name on the new one and then hook it again.
 */
#include "app/switchable_transport.h"

#include <utility>

namespace didud {

SwitchableTransport::~SwitchableTransport() {
    if (hook_) {
        line_->UnhookApplicationWindow();
    }
}

void SwitchableTransport::SwitchTo(SkypeTransport& line) {
    // Switching to the line already in use changes nothing, the hook included.
    if (&line == line_) {
        return;
    }
    if (hook_) {
        line_->UnhookApplicationWindow();
    }
    line_ = &line;
    lineNumbers_.clear();
    for (const auto& [name, number] : given_) {
        lineNumbers_[name] = line_->RegisterMessage(name.c_str());
    }
    if (hook_) {
        HookLine();
    }
}

std::uint32_t SwitchableTransport::RegisterMessage(const char* name) {
    // The number this line returns becomes the given number for the name, for every later line
    // too.
    const std::uint32_t number = line_->RegisterMessage(name);
    given_[name] = number;
    lineNumbers_[name] = number;
    return number;
}

void SwitchableTransport::HookApplicationWindow(Hook hook) {
    hook_ = std::move(hook);
    HookLine();
}

void SwitchableTransport::UnhookApplicationWindow() {
    if (hook_) {
        line_->UnhookApplicationWindow();
    }
    hook_ = nullptr;
}

void SwitchableTransport::HookLine() {
    // Messages arrive in the line's numbering; the link's hook sees its own numbers, and the
    // line's number is put back before returning to the line.
    line_->HookApplicationWindow([this](SkypeMessage& message) {
        if (!hook_) {
            return false;
        }
        const std::uint32_t lineMsg = message.msg;
        message.msg = FromLine(lineMsg);
        const bool consumed = hook_(message);
        message.msg = lineMsg;
        return consumed;
    });
}

std::uint32_t SwitchableTransport::ToLine(std::uint32_t msg) const {
    for (const auto& [name, number] : given_) {
        // Zero is never translated, and a number that was never given passes through unchanged.
        if (number == msg && msg != 0) {
            return lineNumbers_.at(name);
        }
    }
    return msg;
}

std::uint32_t SwitchableTransport::FromLine(std::uint32_t msg) const {
    for (const auto& [name, number] : lineNumbers_) {
        if (number == msg && msg != 0) {
            return given_.at(name);
        }
    }
    return msg;
}

SkypeWindowHandle SwitchableTransport::ApplicationWindowHandle() const {
    return line_->ApplicationWindowHandle();
}

void SwitchableTransport::BroadcastDiscover(std::uint32_t msg, std::uintptr_t wParam,
                                            std::intptr_t lParam) {
    line_->BroadcastDiscover(ToLine(msg), wParam, lParam);
}

std::intptr_t SwitchableTransport::SendCopyData(SkypeWindowHandle target, std::uintptr_t wParam,
                                                const CopyDataRecord& record) {
    return line_->SendCopyData(target, wParam, record);
}

} // namespace didud

#include "sip/sip_line.h"

#include "sip/sip_line_engine.h"

#include <utility>

namespace didud {

SipLine::SipLine(SipAccount account, SipLineEnvironment environment)
    : engine_(std::make_unique<SipLineEngine>(*this, std::move(account), std::move(environment))) {}

SipLine::~SipLine() = default;

void SipLine::OnNetworkUp(const std::string& local, const std::string& server) {
    engine_->OnNetworkUp(local, server);
}

void SipLine::OnNetworkError(const std::string& reason) {
    engine_->OnNetworkError(reason);
}

void SipLine::OnReceived(std::string_view bytes, const std::string& source) {
    engine_->OnReceived(bytes, source);
}

void SipLine::OnTimer() {
    engine_->OnTimer();
}

std::optional<std::int64_t> SipLine::NextDeadline() const {
    return engine_->NextDeadline();
}

void SipLine::HandleCommand(const std::string& text) {
    engine_->HandleCommand(text);
}

SipLineState SipLine::State() const {
    return engine_->State();
}

const std::string& SipLine::LastCallOutcome() const {
    return engine_->LastCallOutcome();
}

bool SipLine::CallsActive() const {
    return engine_->CallsActive();
}

const SipLineCounters& SipLine::Counters() const {
    return engine_->Counters();
}

void SipLine::Shutdown() {
    engine_->Shutdown();
}

bool SipLine::ShutdownDone() const {
    return engine_->ShutdownDone();
}

} // namespace didud

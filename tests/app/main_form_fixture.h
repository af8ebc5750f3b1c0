#pragma once
// A TForm1 over recorders: registry, log, Skype transport, tray icon, host, desktop windows
// and a manual clock driving its four timers.

#include "app/main_form.h"
#include "tests/app/fake_desktop.h"
#include "tests/app/fake_log.h"
#include "tests/app/fake_registry.h"
#include "tests/app/manual_clock.h"
#include "tests/skype/fake_skype_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace didud::test {

class MainFormTest : public ::testing::Test {
protected:
    static constexpr const char* kPhone = "33 6 12 34 56 78";
    static constexpr const char* kNumber = "+33612345678";

    FakeRegistry registry;
    FakeRegistry runRegistry;
    MemoryLogFile logFile;
    FixedClock wallClock;
    DebugLog log{logFile, wallClock};
    TSettings settings;
    didud::testing::FakeSkypeTransport skype;
    FakeTray tray;
    FakeHost host;
    FakeWindows windows;
    ManualClock clock;
    std::unique_ptr<TForm1> form;
    // Set before Start() to put the program on a SIP line in this state.
    std::optional<SipLineState> sipStatus;
    // What the SIP line says about why it is not reachable.
    std::string sipReason;

    // Stored values the start-up reads; a phone number and debug logging by default.
    std::map<std::string, RegistryValue>& Stored() { return registry.keys[SettingsKey]; }

    void SetUp() override {
        Stored()["PhoneNumber"] = std::string(kPhone);
        Stored()["debugmode"] = 1u;
        runRegistry.keys[RunKey];
    }

    // Creates the window's logic and runs its start-up, then lets Skype attach.
    void Start() {
        form = std::make_unique<TForm1>(
            TForm1::Services{settings, log, registry,
                             [this]() -> std::unique_ptr<RegistryAccess> {
                                 return std::make_unique<RunRegistryView>(runRegistry);
                             },
                             skype, tray, host, windows, nullptr, [this] { return sipStatus; },
                             [this] { return sipReason; }});
        for (TTimer* t : {&form->tmrPingSkype, &form->tmrletRingPhone,
                          &form->tmrDetectSvrStatusChange, &form->tmrSafetyTimer}) {
            clock.Attach(*t);
        }
        form->FormCreate();
        skype.AttachNow();
    }

    // Skype answers every ping with a pong; the next ping tick makes it alive.
    void SkypeAnswersPings() {
        skype.onSend = [this](const std::string& command) { Reply(command); };
    }
    void Reply(const std::string& command) {
        if (command == "PING") {
            skype.DeliverText("PONG");
        }
    }
    void MakeSkypeAlive() {
        SkypeAnswersPings();
        form->tmrPingSkypeTimer(); // sends a ping, answered at once
        form->tmrPingSkypeTimer(); // takes the pong
        ASSERT_TRUE(form->FSkypeAlive);
    }

    void Poll() { form->tmrDetectSvrStatusChangeTimer(); }

    std::vector<std::string> LoggedMessages() const {
        std::vector<std::string> messages;
        std::istringstream in(logFile.contents);
        std::string line;
        while (std::getline(in, line)) {
            const auto arrow = line.find(" > ");
            if (arrow != std::string::npos) {
                std::string message = line.substr(arrow + 3);
                if (!message.empty() && message.back() == '\r') {
                    message.pop_back();
                }
                messages.push_back(message);
            }
        }
        return messages;
    }
    std::vector<std::string> FlushedLog() {
        log.CloseLog();
        return LoggedMessages();
    }
    std::vector<std::string> Commands() const { return skype.Commands(); }
    long CountCommand(const std::string& text) const {
        const auto commands = Commands();
        return std::count(commands.begin(), commands.end(), text);
    }

private:
    // A fresh accessor on the same in-memory Run key store.
    class RunRegistryView : public RegistryAccess {
    public:
        explicit RunRegistryView(FakeRegistry& store) : store_(store) {}
        bool OpenKey(const std::string& key, bool canCreate) override {
            return store_.OpenKey(key, canCreate);
        }
        std::string CurrentPath() const override { return store_.CurrentPath(); }
        void CloseKey() override { store_.CloseKey(); }
        std::optional<std::uint32_t> ReadInteger(const std::string& n) override {
            return store_.ReadInteger(n);
        }
        std::optional<std::string> ReadString(const std::string& n) override {
            return store_.ReadString(n);
        }
        std::optional<std::vector<std::uint8_t>> ReadBinary(const std::string& n) override {
            return store_.ReadBinary(n);
        }
        bool WriteInteger(const std::string& n, std::uint32_t v) override {
            return store_.WriteInteger(n, v);
        }
        bool WriteBinary(const std::string& n, std::span<const std::uint8_t> v) override {
            return store_.WriteBinary(n, v);
        }
        bool WriteString(const std::string& n, const std::string& v) override {
            return store_.WriteString(n, v);
        }
        bool DeleteValue(const std::string& n) override { return store_.DeleteValue(n); }

    private:
        FakeRegistry& store_;
    };
};

} // namespace didud::test

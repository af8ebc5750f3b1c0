// Feeds arbitrary bytes through the application-window hook of an attached TSkypeControl, with
// every event assigned and a call handler that sends commands back, as the program's does.
//
// Input: byte 0 picks the protocol ((byte & 7) - 1, so '5' is 4 and '0' is -1); byte 1 odd ends
// every block with a zero byte, even leaves it out; the rest is split at '\n' into the blocks
// delivered one after another, each in a heap buffer of exactly its size.

#include "tests/skype/event_recorder.h"
#include "tests/skype/fake_skype_transport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

using didud::TSkypeCallProperty;
using didud::TSkypeControl;
using didud::testing::EventRecorder;
using didud::testing::FakeSkypeTransport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::int32_t protocol = static_cast<std::int32_t>(data[0] & 7U) - 1;
    const bool zeroTerminated = (data[1] & 1U) != 0;

    FakeSkypeTransport transport;
    TSkypeControl control(transport);
    EventRecorder events(control);
    control.AutoReAttach = true;
    control.Attach(protocol);
    transport.AttachNow();

    // Answers inside a send, one level deep, like a client that replies at once.
    int depth = 0;
    transport.onSend = [&](const std::string& text) {
        if (depth > 0) {
            return;
        }
        ++depth;
        transport.DeliverText(text);
        --depth;
    };
    control.OnCallInfo = [&](std::int32_t id, TSkypeCallProperty prop, const std::string& value) {
        control.GetCallProperty(id, prop);
        control.SetCallProperty(id, static_cast<TSkypeCallProperty>(value.size() % 17), value);
    };

    std::size_t start = 2;
    while (start <= size) {
        std::size_t end = start;
        while (end < size && data[end] != '\n') {
            ++end;
        }
        const std::size_t length = end - start;
        const std::size_t blockSize = length + (zeroTerminated ? 1 : 0);
        auto block = std::make_unique<char[]>(blockSize == 0 ? 1 : blockSize);
        if (length > 0) {
            std::memcpy(block.get(), data + start, length);
        }
        if (zeroTerminated) {
            block[length] = '\0';
        }
        transport.DeliverBytes(block.get(), static_cast<std::uint32_t>(blockSize));
        start = end + 1;
    }
    // An attach message with a status from the input, too.
    transport.DeliverAttachStatus(static_cast<std::intptr_t>(data[1]) << (data[0] >> 4));
    return 0;
}

// Feeds arbitrary bytes to the message parser, the stream reader and the header readers.

#include "sip/sip_address.h"
#include "sip/sip_digest.h"
#include "sip/sip_message.h"
#include "sip/sip_stream.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace didud::sip;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto m = ParseMessage(bytes)) {
        for (const SipHeader& h : m->headers) {
            ParseVia(h.value);
            ParseNameAddr(h.value);
            ParseCSeq(h.value);
            ParseDigestChallenge(h.value);
            TagOf(h.value);
            FindParam(h.value, "tag");
        }
        m->All("Record-Route");
        m->All("Contact");
        ParseMessage(Serialize(*m));
    }
    ParseServerAddress(bytes);
    ParseDigestChallenge(bytes);
    SipStreamReader reader;
    reader.Append(bytes);
    bool broken = false;
    for (int i = 0; i < 64 && reader.Next(broken); ++i) {
    }
    return 0;
}

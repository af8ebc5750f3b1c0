// Peer text on its way to the log or the screen: nothing in it can start a line or hide.

#include "sip/sip_printable.h"

#include <gtest/gtest.h>

#include <string>

namespace didud::sip {
namespace {

// One peer text and what PrintableText must show for it.
struct PrintableCase {
    std::string peerText;
    std::string shown;
};

const PrintableCase kTexts[] = {
    {"Busy Here", "Busy Here"},
    {"", ""},
    {"Forbidden\r06:00:00 > SIP registered", "Forbidden?06:00:00 > SIP registered"},
    {"a\nb\r\nc", "a?b??c"},
    {"tab\there", "tab?here"},
    {std::string("nul\0byte", 8), "nul?byte"},
    {"esc\x1B[2Jclear", "esc?[2Jclear"},
    {"del\x7F", "del?"},
    {"Gesch\xC3\xA4"
     "ftlich \xE2\x82\xAC \xF0\x9F\x93\x9E",
     "Gesch\xC3\xA4"
     "ftlich \xE2\x82\xAC \xF0\x9F\x93\x9E"},
    {"c1 \xC2\x85 next line", "c1 ? next line"},
    {"ls \xE2\x80\xA8 ps \xE2\x80\xA9", "ls ? ps ?"},
    {"latin1 \xE9t\xE9", "latin1 ?t?"},
    {"overlong \xC0\xAF", "overlong ??"},
    {"surrogate \xED\xA0\x80", "surrogate ???"},
    {"cut \xE2\x82", "cut ??"},
};

// The result must also be well-formed UTF-8, and a second pass must change nothing.
TEST(SipPrintable, ReplacesControlsAndBrokenUtf8) {
    for (const PrintableCase& c : kTexts) {
        EXPECT_EQ(PrintableText(c.peerText), c.shown) << c.peerText;
        EXPECT_TRUE(IsWellFormedUtf8(PrintableText(c.peerText))) << c.peerText;
        EXPECT_EQ(PrintableText(c.shown), c.shown) << "stable: " << c.shown;
    }
}

} // namespace
} // namespace didud::sip

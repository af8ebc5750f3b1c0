#pragma once
// Files compiled into the tests, so both flavours read them without a path to the source tree.

#include <cstdint>
#include <span>
#include <string_view>

namespace didud {

// The bytes of a picture from resources/art/ or tests/png/fixtures/ by file name; empty if
// there is no such file.
std::span<const std::uint8_t> EmbeddedFile(std::string_view name);

} // namespace didud

// The password's DPAPI seal under Wine: what is sealed opens again to the same bytes, the clear
// bytes never show in the seal, and what is not a whole seal of ours does not open.

#include "app/win32/dpapi_password_protector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace didud {
namespace {

TEST(DpapiPasswordProtector, SealsAndOpensAnyPassword) {
    const DpapiPasswordProtector protector;
    for (const std::string& password :
         {std::string("s3cret"), std::string("p\xC3\xA4ss w\xC3\xB6rd \"'\\"),
          std::string("with\0zero", 9), std::string(300, 'x'), std::string()}) {
        const auto sealed = protector.Protect(password);
        ASSERT_TRUE(sealed.has_value());
        ASSERT_FALSE(sealed->empty());
        if (!password.empty()) {
            EXPECT_EQ(std::search(sealed->begin(), sealed->end(), password.begin(), password.end()),
                      sealed->end())
                << "the clear bytes must not show in the seal";
        }
        EXPECT_EQ(protector.Unprotect(*sealed), password);
    }
}

TEST(DpapiPasswordProtector, WhatIsNotAWholeSealDoesNotOpen) {
    const DpapiPasswordProtector protector;
    const auto sealed = protector.Protect("s3cret");
    ASSERT_TRUE(sealed.has_value());
    std::vector<std::uint8_t> cut = *sealed;
    cut.resize(cut.size() / 2);
    const std::vector<std::uint8_t> cases[] = {
        {}, {1, 2, 3, 4, 5, 6, 7, 8}, cut, std::vector<std::uint8_t>(sealed->size(), 0)};
    for (const auto& blob : cases) {
        EXPECT_EQ(protector.Unprotect(blob), std::nullopt) << blob.size() << " bytes";
    }
}

// A seal with one bit changed, at every byte: it never opens to another text. Windows refuses
// every such seal; Wine's DPAPI refuses a change of the sealed data and its hash but lets changes
// of some header fields (key identifiers, description, algorithm words) pass unnoticed, so how
// many opened is printed, not asserted.
TEST(DpapiPasswordProtector, AChangedByteNeverOpensToAnotherText) {
    const DpapiPasswordProtector protector;
    const std::string password = "s3cret pass";
    const auto sealed = protector.Protect(password);
    ASSERT_TRUE(sealed.has_value());
    std::size_t opened = 0;
    std::size_t openedToOtherText = 0;
    std::string positions;
    for (std::size_t i = 0; i < sealed->size(); ++i) {
        std::vector<std::uint8_t> changed = *sealed;
        changed[i] ^= 0x01;
        if (const auto clear = protector.Unprotect(changed)) {
            ++opened;
            openedToOtherText += *clear != password ? 1 : 0;
            positions.push_back(' ');
            positions.append(std::to_string(i));
        }
    }
    std::printf("[ figure   ] seal of %zu bytes: %zu single-bit changes opened (%zu to other text);"
                " at:%s\n",
                sealed->size(), opened, openedToOtherText, positions.c_str());
    EXPECT_EQ(openedToOtherText, 0U) << "changed bytes that opened at:" << positions;
}

} // namespace
} // namespace didud

// How name bytes are shown: readable on one line whatever they hold.
#include "platform/DisplayText.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

struct NameCase {
    std::string bytes;
    const char* shown; // UTF-8
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.bytes);
}

class DisplayNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(DisplayNameTest, Shows) {
    EXPECT_EQ(DisplayName(GetParam().bytes).toStdString(), GetParam().shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, DisplayNameTest, testing::Values(
    NameCase{"photo.jpg", "photo.jpg"},
    NameCase{"caf\xC3\xA9", "caf\xC3\xA9"},                 // valid UTF-8 as it is
    NameCase{"\xF0\x9F\x93\xB7.jpg", "\xF0\x9F\x93\xB7.jpg"}, // outside the BMP
    NameCase{"caf\xE9", "caf\\xE9"},                         // a Latin-1 byte
    NameCase{"\xC3", "\\xC3"},                               // cut-off sequence
    NameCase{"\xC0\xAF", "\\xC0\\xAF"},                      // overlong form
    NameCase{"\xED\xA0\x80", "\\xED\\xA0\\x80"},             // surrogate
    NameCase{"two\nlines\t", "two\\x0Alines\\x09"},
    NameCase{std::string("nul\0!", 5), "nul\\x00!"},
    NameCase{"\xE2\x80\xAEgpj.exe", "\\u202Egpj.exe"},       // right-to-left override
    NameCase{"a\xE2\x80\xA8" "b", "a\\u2028b"}),
    [](const testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });
// clang-format on

} // namespace
} // namespace sumbrook

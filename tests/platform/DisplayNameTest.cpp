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

// Lines and message boxes show a name as it is shown alone, but for a TAB (spaces on a line) and a
// line break (kept in a message); the columns counted are those a line draws.
TEST_P(DisplayNameTest, LinesAndMessagesShowItAlikeInTheColumnsCounted) {
    const std::string& bytes = GetParam().bytes;
    const QString text = DisplayText(bytes);
    EXPECT_EQ(DisplayColumns(bytes), static_cast<int>(text.toStdU32String().size()));
    if (bytes.find('\t') == std::string::npos) {
        EXPECT_EQ(text.toStdString(), GetParam().shown);
    }
    if (bytes.find('\n') == std::string::npos) {
        EXPECT_EQ(DisplayMessage(bytes).toStdString(), GetParam().shown);
    }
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
    NameCase{"a\xE2\x80\xA8" "b", "a\\u2028b"},
    // Marks that show nothing, or only turn the text around them.
    NameCase{"a\xE2\x80\x8B.txt", "a\\u200B.txt"},        // zero-width space
    NameCase{"\xE2\x80\x8C\xE2\x80\x8D", "\\u200C\\u200D"}, // zero-width non-joiner, joiner
    NameCase{"\xE2\x80\x8E\xE2\x80\x8F", "\\u200E\\u200F"}, // left-to-right, right-to-left mark
    NameCase{"\xE2\x80\xAA\xE2\x80\xAC", "\\u202A\\u202C"}, // embedding, pop
    NameCase{"\xE2\x81\xA0\xE2\x81\xA4", "\\u2060\\u2064"}, // word joiner, invisible plus
    NameCase{"\xE2\x81\xA5\xE2\x81\xA6", "\\u2065\\u2066"}, // unassigned, first isolate
    NameCase{"x\xE2\x81\xA9", "x\\u2069"},                // pop isolate
    NameCase{"\xD8\x9C" "1", "\\u061C" "1"},                // Arabic letter mark
    NameCase{"a\xEF\xBB\xBF" "b", "a\\uFEFF" "b"},          // zero-width no-break space
    // Their neighbours are ordinary characters.
    NameCase{"\xE2\x80\x8A\xE2\x80\x90", "\xE2\x80\x8A\xE2\x80\x90"}, // hair space, hyphen
    NameCase{"\xE2\x81\x9F\xE2\x81\xAA", "\xE2\x81\x9F\xE2\x81\xAA"}, // U+205F, U+206A
    NameCase{"\xD8\x9B\xEF\xBB\xBE", "\xD8\x9B\xEF\xBB\xBE"}),          // U+061B, U+FEFE
    [](const testing::TestParamInfo<NameCase>& info) { return "Case" + std::to_string(info.index); });
// clang-format on

} // namespace
} // namespace sumbrook

// Mask matching: wildcards, case, several patterns, and "*.*" for names without a dot.
#include "platform/FileMask.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.mask << " vs " << c.name;
}

class FileMaskTest : public testing::TestWithParam<MaskCase> {};

TEST_P(FileMaskTest, Matches) {
    const MaskCase& c = GetParam();
    EXPECT_EQ(TFileMask(c.mask).Matches(c.name), c.matches) << c.mask << " vs " << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Masks, FileMaskTest, testing::Values(
    MaskCase{"*.*", "photo.jpg", true},
    MaskCase{"*.*", "README", true},              // no dot at all
    MaskCase{"*.*", ".profile", true},
    MaskCase{"*.jpg", "photo.jpg", true},
    MaskCase{"*.jpg", "PHOTO.JPG", true},         // case does not count
    MaskCase{"*.JPG", "photo.jpg", true},
    MaskCase{"*.jpg", "photo.jpeg", false},
    MaskCase{"*.jpg", "photo.jpg.txt", false},
    MaskCase{"*.jpg", "jpg", false},
    MaskCase{"*.jpg", "a.b.jpg", true},
    MaskCase{"*.tif;*.jpg", "x.JPG", true},       // second pattern of several
    MaskCase{"*.tif;*.jpg", "x.png", false},
    MaskCase{"img_????.nef", "IMG_0042.NEF", true},
    MaskCase{"img_????.nef", "IMG_42.NEF", false},
    MaskCase{"?.txt", "\xC3\xA9.txt", true},      // "?" takes one UTF-8 character
    MaskCase{"?.txt", "\xE9.txt", true},          // or one byte that is none
    MaskCase{"caf\xC3\xA9*", "caf\xC3\xA9 au lait", true},
    MaskCase{"a*b*c", "aXXbYYc", true},
    MaskCase{"a*b*c", "aXXbYY", false},
    MaskCase{"*", "anything", true},
    MaskCase{"", "anything", true},               // no pattern at all
    MaskCase{"*.raw;", "shot.RAW", true},         // an empty pattern is no pattern
    MaskCase{"*.raw;", "shot.jpg", false}),
    [](const testing::TestParamInfo<MaskCase>& info) { return "Case" + std::to_string(info.index); });
// clang-format on

} // namespace
} // namespace sumbrook

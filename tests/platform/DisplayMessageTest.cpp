// Message box texts: their line breaks stay, everything else is shown as a name is.
#include "platform/DisplayText.h"

#include <gtest/gtest.h>

namespace sumbrook {
namespace {

TEST(DisplayMessage, KeepsLineBreaksAndEscapesWhatWouldReorderOrHideText) {
    EXPECT_EQ(DisplayMessage("Unable to open file /a\xff/b. Please\ncheck").toStdString(),
              "Unable to open file /a\\xFF/b. Please\ncheck");
    EXPECT_EQ(DisplayMessage("tab\there\r\n\xe2\x80\xae").toStdString(),
              "tab\\x09here\\x0D\n\\u202E");
    EXPECT_EQ(DisplayMessage("").toStdString(), "");
}

} // namespace
} // namespace sumbrook

// The gradient panels paint their colours where they belong.
#include "widgets/GradientPanel.h"
#include "widgets/RoundedGradientPanel.h"

#include <QImage>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

// Colours are compared with a little room for the gradient's rounding.
bool near(const QColor& a, const QColor& b) {
    // Each of red, green and blue may differ by up to 6; alpha is not compared.
    return std::abs(a.red() - b.red()) <= 6 && std::abs(a.green() - b.green()) <= 6 &&
           std::abs(a.blue() - b.blue()) <= 6;
}

// Every panel is grabbed at 100 by 80, so pixel rows run 0 to 79 and columns 0 to 99.
QImage paint(QWidget& widget) {
    widget.resize(100, 80);
    return widget.grab().toImage();
}

const QColor from(0x91, 0xA6, 0xEE);
const QColor to(0xDB, 0xEA, 0xF9);

// By default the gradient goes top to bottom, and the equal left and right pixels on one row show
// the colour depends on y alone.
TEST(GradientPanelTest, VerticalRunsTopToBottom) {
    TGradientPanel panel;
    panel.SetGradient(from, to);
    const QImage image = paint(panel);
    EXPECT_TRUE(near(image.pixelColor(50, 0), from));
    EXPECT_TRUE(near(image.pixelColor(50, 79), to));
    EXPECT_TRUE(near(image.pixelColor(0, 40), image.pixelColor(99, 40)));
}

TEST(GradientPanelTest, HorizontalRunsLeftToRight) {
    TGradientPanel panel;
    panel.SetGradient(from, to, Qt::Horizontal);
    const QImage image = paint(panel);
    EXPECT_TRUE(near(image.pixelColor(0, 40), from));
    EXPECT_TRUE(near(image.pixelColor(99, 40), to));
}

// A single colour is compared exactly, with no rounding tolerance.
TEST(GradientPanelTest, OneColourWhenBothAreEqual) {
    TGradientPanel panel;
    panel.SetColor(to);
    const QImage image = paint(panel);
    EXPECT_EQ(image.pixelColor(0, 0), to);
    EXPECT_EQ(image.pixelColor(99, 79), to);
}

// The black parent shows through where the rounded corners leave the panel open. The fill covers
// the upper half and the mirror the lower half; both meet at the shared middle colour near y 38,
// and row 0 is border.
TEST(RoundedGradientPanelTest, FillAboveMirrorBelowBorderAroundCornersOpen) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, Qt::black);
    parent.setPalette(palette);
    // The parent owns the panel and deletes it.
    auto* panel = new TRoundedGradientPanel(&parent);
    panel->SetFill(QColor(0xE9, 0xF1, 0xFA), QColor(0xC7, 0xD8, 0xED));
    panel->SetMirror(QColor(0xC7, 0xD8, 0xED), QColor(0xE7, 0xF2, 0xFF));
    panel->SetBorderColor(QColor(0x8D, 0xB2, 0xE3));
    panel->SetRounding(10);
    panel->resize(100, 80);
    parent.resize(100, 80);
    // Grabbing the parent paints the panel over the parent's black background.
    const QImage image = parent.grab().toImage();
    EXPECT_TRUE(near(image.pixelColor(50, 3), QColor(0xE9, 0xF1, 0xFA)));
    EXPECT_TRUE(near(image.pixelColor(50, 38), QColor(0xC7, 0xD8, 0xED)));
    EXPECT_TRUE(near(image.pixelColor(50, 76), QColor(0xE7, 0xF2, 0xFF)));
    EXPECT_TRUE(near(image.pixelColor(50, 0), QColor(0x8D, 0xB2, 0xE3)));
    EXPECT_TRUE(near(image.pixelColor(0, 0), Qt::black)); // outside the rounded corner
}

} // namespace
} // namespace sumbrook

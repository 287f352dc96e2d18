// The glass button: Tab reaches it, a click keeps the focus where it was, and its Alt+letter
// works on the page that is shown.
#include "widgets/GlassButton.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

// The policy is Tab only: the mouse click must leave the focus in the line edit, yet Tab from the
// edit still reaches the button, and Space then clicks it exactly once.
TEST(GlassButtonTest, TabReachesItAndAClickLeavesTheFocusWhereItWas) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new QLineEdit(&window);
    auto* button = new TGlassButton(QStringLiteral("Crea&te"), &window);
    layout->addWidget(edit);
    layout->addWidget(button);
    window.show();
    // The focus checks need a really active window; the ASSERT stops the test if the window never
    // becomes active.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(button->hasFocus());
    QSignalSpy clicked(button, &QPushButton::clicked);
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 1);
}

// Both buttons carry the same Alt+X mnemonic; only the button on the page the stacked widget shows
// may answer. The colour setters on the second button must not change that.
TEST(GlassButtonTest, AltLetterClicksTheButtonOfTheShownPageOnly) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new QStackedWidget(&window);
    layout->addWidget(pages);
    auto* first = new TGlassButton(QStringLiteral("E&xit"));
    auto* second = new TGlassButton(QStringLiteral("E&xit"));
    second->SetGlowColor(QColor(0x91, 0xA6, 0xEE));
    second->SetBackgroundColor(QColor(0xFF, 0x80, 0x80));
    pages->addWidget(first);
    pages->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    QSignalSpy firstClicks(first, &QPushButton::clicked);
    QSignalSpy secondClicks(second, &QPushButton::clicked);
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    // qWaitFor processes events and polls until the click is counted or the wait runs out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstClicks.count() == 1; }));
    pages->setCurrentIndex(1);
    QTest::keyClick(&window, Qt::Key_X, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondClicks.count() == 1; }));
    // The first button's count is still one after the second Alt+X, so the button on the hidden
    // page did not fire as well.
    EXPECT_EQ(firstClicks.count(), 1);
}

} // namespace
} // namespace sumbrook

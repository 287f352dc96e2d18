// The window as it looks and reads: the summary's colours and the panels' text in a light and a
// dark theme, a window that opens inside the screen whatever the scale, the results as assistive
// technology reads them, and the paths their rows offer.
#include "app/Unit1.h"
#include "app/WindowPlacement.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "widgets/GlassButton.h"
#include "widgets/GradientPanel.h"
#include "widgets/ListingMemo.h"
#include "widgets/ResultsView.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QProgressBar>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

using test::RecordingPrompts;
using test::TempFolder;

// The digest of no bytes at all.
constexpr const char* EmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";

// A theme of light text on dark grounds, as a dark desktop theme hands to Qt.
QPalette darkPalette() {
    QPalette dark;
    const QColor ground(0x2D, 0x2D, 0x2D);
    const QColor text(0xEE, 0xEE, 0xEE);
    for (const QPalette::ColorRole role :
         {QPalette::Window, QPalette::Button, QPalette::Base, QPalette::AlternateBase})
        dark.setColor(role, ground);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text, QPalette::BrightText})
        dark.setColor(role, text);
    return dark;
}

// The pixels of a widget as its parent panel draws them, the widget's text on the panel.
QImage onItsPanel(const QWidget& widget) {
    return widget.parentWidget()->grab(widget.geometry()).toImage();
}

int countPixels(const QImage& image, const std::function<bool(QColor)>& test) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += test(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

bool near(QColor pixel, QColor colour) {
    return std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
               std::abs(pixel.blue() - colour.blue()) <
           60;
}

bool dark(QColor pixel) {
    return std::max({pixel.red(), pixel.green(), pixel.blue()}) < 80;
}

struct Theme {
    const char* name;
    std::function<QPalette()> palette;
};

void PrintTo(const Theme& theme, std::ostream* out) {
    *out << theme.name;
}

class WindowLookTest : public testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        m_saved = QApplication::palette();
        QApplication::setPalette(GetParam().palette());
        test::WriteFile(m_folder.File("empty"), "");
        auto prompts = std::make_unique<RecordingPrompts>();
        m_prompts = prompts.get();
        m_form = std::make_unique<TForm1>(std::move(prompts));
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void TearDown() override {
        m_form.reset();
        QApplication::setPalette(m_saved);
    }

    TForm1& form() { return *m_form; }

    void verify(const std::string& listText) {
        const std::string list = m_folder.File("list.md5");
        test::WriteFile(list, listText);
        form().PageControl1->setCurrentWidget(form().TabSheet2);
        m_prompts->fileNames.push_back(list);
        form().VerifyBtnClick();
        ASSERT_TRUE(test::WaitFor([&] { return !form().RunGoing(); }));
        ASSERT_TRUE(form().Label5->isVisible());
    }

    TempFolder m_folder;
    QPalette m_saved;
    std::unique_ptr<TForm1> m_form;
    RecordingPrompts* m_prompts = nullptr;
};

TEST_P(WindowLookTest, TheSummaryIsRedWithErrors) {
    verify(std::string(EmptyDigest) + " *" + m_folder.File("gone") + "\r\n");
    EXPECT_EQ(form().Label5->text(), "error(s) found");
    for (const QLabel* label : {form().Label5, form().Label6}) {
        SCOPED_TRACE(label->objectName().toStdString());
        const QImage image = onItsPanel(*label);
        EXPECT_GT(countPixels(image, [](QColor p) { return near(p, Qt::red); }), 20);
        EXPECT_EQ(countPixels(image, dark), 0);
    }
}

TEST_P(WindowLookTest, TheSummaryIsGreenWithoutErrors) {
    verify(std::string(EmptyDigest) + " *" + m_folder.File("empty") + "\r\n");
    EXPECT_EQ(form().Label5->text(), "No errors found");
    const QImage image = onItsPanel(*form().Label5);
    EXPECT_GT(countPixels(image, [](QColor p) { return near(p, QColor(0, 128, 0)); }), 20);
    EXPECT_EQ(countPixels(image, [](QColor p) { return near(p, Qt::red); }), 0);
}

// Text on the light panels stays dark, and so does the listing's on its green ground.
TEST_P(WindowLookTest, TextOnTheFixedPanelsIsDarkInEveryTheme) {
    form().AppendListing(std::string(EmptyDigest) + " *" + m_folder.File("empty"));
    form().PageControl1->setCurrentWidget(form().TabSheet2); // which empties the path label
    form().SetListPath(m_folder.File("list.md5"));
    QCoreApplication::processEvents(); // the page lays itself out when first shown
    EXPECT_GT(countPixels(onItsPanel(*form().Label4), dark), 10);
    form().PageControl1->setCurrentWidget(form().TabSheet1);
    EXPECT_GT(countPixels(onItsPanel(*form().Label2), dark), 10);
    EXPECT_GT(countPixels(form().Memo1->viewport()->grab().toImage(), dark), 10);
}

INSTANTIATE_TEST_SUITE_P(Themes, WindowLookTest,
                         testing::Values(Theme{"light", [] { return QPalette(); }},
                                         Theme{"dark", darkPalette}),
                         [](const testing::TestParamInfo<Theme>& info) {
                             return std::string(info.param.name);
                         });

class WindowReadingTest : public testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(m_folder.File("empty"), "");
        auto prompts = std::make_unique<RecordingPrompts>();
        m_prompts = prompts.get();
        m_form = std::make_unique<TForm1>(std::move(prompts));
        m_form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        // A relative entry, an absolute one for a file that is gone, a line of no known form.
        const std::string list = m_folder.File("list.md5");
        test::WriteFile(list, std::string(EmptyDigest) + " *empty\r\n" + EmptyDigest + " *" +
                                  m_folder.File("gone") + "\r\nnot a list line\r\n");
        m_form->PageControl1->setCurrentWidget(m_form->TabSheet2);
        m_prompts->fileNames.push_back(list);
        m_form->VerifyBtnClick();
        ASSERT_TRUE(test::WaitFor([&] { return !m_form->RunGoing(); }));
    }

    TForm1& form() { return *m_form; }
    // The row of the results that holds text, -1 when none does.
    int rowWith(const std::string& text) {
        for (int row = 0; row < form().AdvMemo1->LineCount(); ++row)
            if (form().AdvMemo1->Line(row).find(text) != std::string::npos)
                return row;
        return -1;
    }

    TempFolder m_folder;
    std::unique_ptr<TForm1> m_form;
    RecordingPrompts* m_prompts = nullptr;
};

TEST_F(WindowReadingTest, EveryResultRowAndItsMarkerReachAssistiveTechnology) {
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(form().AdvMemo1);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::List);
    EXPECT_EQ(view->text(QAccessible::Name), "Verification results");
    const TResultsView& results = *form().AdvMemo1;
    ASSERT_EQ(view->childCount(), results.LineCount());
    int described = 0;
    for (int row = 0; row < results.LineCount(); ++row) {
        SCOPED_TRACE(row);
        QAccessibleInterface* item = view->child(row);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::ListItem);
        EXPECT_EQ(item->text(QAccessible::Name).toStdString(), results.Line(row));
        const std::optional<int> marker = results.Marker(row);
        const QString word = !marker ? "" : *marker == 0 ? "OK" : "error";
        EXPECT_EQ(item->text(QAccessible::Description), word);
        described += marker ? 1 : 0;
    }
    EXPECT_EQ(described, 3);

    // The values the page shows have names beside their text.
    const std::vector<QWidget*> named = {form().bar3,    form().Label4,    form().Label6,
                                         form().SaveBtn, form().VerifyBtn, form().Exit2Btn};
    for (QWidget* widget : named) {
        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(shown->text(QAccessible::Name).isEmpty())
            << widget->objectName().toStdString();
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form().Label5)->text(QAccessible::Name),
              "error(s) found");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form().Label4)->text(QAccessible::Description),
              QString::fromStdString(m_folder.File("list.md5")));
}

// A relative entry is offered as the file beside the list it was looked up as; a line the list
// could not read offers no path.
TEST_F(WindowReadingTest, ResultRowsOfferTheirFilesPathAndFolder) {
    TResultsView& results = *form().AdvMemo1;
    std::vector<QUrl> opened;
    results.SetFolderOpener([&](const QUrl& folder) { opened.push_back(folder); });
    const auto action = [](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* candidate : menu->actions())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    struct Case {
        std::string rowText;
        std::string path; // empty: none offered
    };
    const Case cases[] = {
        {"File OK: empty", m_folder.File("empty")},
        {"ERROR - Missing File!: " + m_folder.File("gone"), m_folder.File("gone")},
        {"not a list line", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rowText);
        const int row = rowWith(c.rowText);
        ASSERT_GE(row, 0);
        results.SelectRow(row, TSelect::Only);
        QMenu* menu = results.ContextMenuFor(row);
        QAction* copyPath = action(menu, "Copy &Path");
        QAction* openFolder = action(menu, "Open Containing &Folder");
        ASSERT_NE(copyPath, nullptr);
        ASSERT_NE(openFolder, nullptr);
        EXPECT_EQ(copyPath->isEnabled(), !c.path.empty());
        EXPECT_EQ(openFolder->isEnabled(), !c.path.empty());
        if (c.path.empty())
            continue;
        copyPath->trigger();
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), c.path);
        opened.clear();
        openFolder->trigger();
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(m_folder.Path())));
    }
}

TEST(WindowPlacement, TheWantedGeometryIsMovedAndShrunkIntoTheArea) {
    struct Case {
        const char* label;
        QRect wanted;
        QRect area;
        QSize minimum;
        QRect placed;
    };
    const QMargins frame(4, 30, 4, 4);
    const Case cases[] = {
        {"fits: stays", {274, 122, 753, 504}, {0, 0, 1280, 800}, {400, 300}, {274, 122, 753, 504}},
        // 1280 x 800 at scale 2: 640 x 400 in the window's units.
        {"scale 2 on 1280 x 800",
         {274, 122, 753, 504},
         {0, 0, 640, 400},
         {400, 300},
         {4, 30, 632, 366}},
        {"off the right and bottom: moved in",
         {1000, 700, 753, 504},
         {0, 0, 1280, 800},
         {400, 300},
         {523, 292, 753, 504}},
        {"left of a second screen: moved right",
         {100, 122, 753, 504},
         {1280, 0, 1920, 1080},
         {400, 300},
         {1284, 122, 753, 504}},
        {"a panel at the top: below it",
         {274, 10, 753, 504},
         {0, 40, 1280, 760},
         {400, 300},
         {274, 70, 753, 504}},
        {"cannot shrink enough: its corner stays in",
         {274, 122, 753, 504},
         {0, 0, 300, 200},
         {400, 300},
         {4, 30, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ClampedGeometry(c.wanted, frame, c.area, c.minimum), c.placed);
    }
}

// The window on the screen it opens on: ctest runs this once more at scale 2 on a 1280 x 800
// screen, where the geometry it asks for is larger than the screen.
TEST(WindowPlacement, TheWindowOpensInsideTheAvailableAreaOfItsScreen) {
    TForm1 form(std::make_unique<RecordingPrompts>());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = form.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(form.frameGeometry()))
        << "area " << area.width() << "x" << area.height() << "+" << area.x() << "+" << area.y()
        << ", window " << form.frameGeometry().width() << "x" << form.frameGeometry().height()
        << "+" << form.frameGeometry().x() << "+" << form.frameGeometry().y();
    if (area.contains(QRect(274, 122, 753, 504).marginsAdded(QMargins(4, 30, 4, 4)))) {
        EXPECT_EQ(form.geometry(), QRect(274, 122, 753, 504)); // a screen it fits keeps it
    }
}

} // namespace
} // namespace sumbrook

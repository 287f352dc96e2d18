// The window as it looks and reads: the summary's colours and the panels' text in a light and a
// dark theme, a window that opens inside the screen whatever the scale, the results as assistive
// technology reads them, and the paths their rows offer.
#include "app/Unit1.h"
#include "app/WindowPlacement.h"
#include "platform/ErrorReport.h"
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
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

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
    form().Memo1->AppendLine(std::string(EmptyDigest) + " *" + m_folder.File("empty"));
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

// A listed path may run through a file ("note.txt/photo.jpg"): its row offers no folder to open,
// so the file is never handed to the desktop. A real folder is handed to the desktop's
// application for folders (inode/directory), as a folder, and only while it is one.
TEST(WindowFolders, OnlyAFolderIsOpenedAndTheDesktopIsAskedForItAsAFolder) {
    TempFolder folder;
    for (const char* name : {"photos", "desktop", "desktop/data", "desktop/data/applications",
                             "desktop/empty", "desktop/config"})
        ASSERT_EQ(::mkdir(folder.File(name).c_str(), 0755), 0);
    test::WriteFile(folder.File("note.txt"), "a note, no folder\n");
    test::WriteFile(folder.File("photos/a.jpg"), "");
    const std::string list = folder.File("list.md5");
    test::WriteFile(list, std::string(EmptyDigest) + " *note.txt/photo.jpg\r\n" + EmptyDigest +
                              " *photos/a.jpg\r\n");

    // A desktop of the test's own: an application for folders and one for files, each writing
    // down what it was given.
    const std::string log = folder.File("launches.log");
    const std::string script = folder.File("record.sh");
    test::WriteFile(script, "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '" + log + "'\n");
    const auto application = [&](const std::string& name, const std::string& types) {
        test::WriteFile(folder.File("desktop/data/applications/" + name + ".desktop"),
                        "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/sh " +
                            script + " " + name + " %u\nMimeType=" + types + ";\n");
    };
    application("folders", "inode/directory");
    application("files", "text/plain;application/octet-stream");
    test::WriteFile(folder.File("desktop/config/mimeapps.list"),
                    "[Default Applications]\ninode/directory=folders.desktop\n"
                    "text/plain=files.desktop\napplication/octet-stream=files.desktop\n");

    auto owned = std::make_unique<RecordingPrompts>();
    RecordingPrompts& prompts = *owned;
    TForm1 form(std::move(owned));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    prompts.fileNames.push_back(list);
    form.VerifyBtnClick();
    ASSERT_TRUE(test::WaitFor([&] { return !form.RunGoing(); }));

    TResultsView& results = *form.AdvMemo1;
    const auto menuOf = [&](const std::string& text) -> QMenu* {
        for (int row = 0; row < results.LineCount(); ++row)
            if (results.Line(row) == text) {
                results.SelectRow(row, TSelect::Only);
                return results.ContextMenuFor(row);
            }
        ADD_FAILURE() << "no row " << text;
        return nullptr;
    };
    const auto action = [](QMenu* menu, const QString& text) -> QAction* {
        for (QAction* candidate : menu->actions())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    };
    QMenu* throughFile = menuOf("ERROR - Missing File!: note.txt/photo.jpg");
    QMenu* inFolder = menuOf("File OK: photos/a.jpg");
    ASSERT_TRUE(throughFile && inFolder);
    // The path itself is still offered; its folder, a file, is not.
    EXPECT_TRUE(action(throughFile, "Copy &Path")->isEnabled());
    QAction* notAFolder = action(throughFile, "Open Containing &Folder");
    EXPECT_FALSE(notAFolder->isEnabled());
    QAction* aFolder = action(inFolder, "Open Containing &Folder");
    ASSERT_TRUE(aFolder->isEnabled());

    // GIO reads the desktop's folders once per process: the hand-overs run in a child.
    const std::string reports = folder.File("reports.log");
    const int child = test::RunInChild(
        [&] {
            const std::string desktop = folder.File("desktop");
            for (const auto& [name, value] :
                 {std::pair<const char*, std::string>{"XDG_DATA_HOME", desktop + "/data"},
                  {"XDG_DATA_DIRS", desktop + "/empty"},
                  {"XDG_CONFIG_HOME", desktop + "/config"},
                  {"XDG_CONFIG_DIRS", desktop + "/empty"},
                  {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + desktop + "/no-bus"}})
                ::setenv(name, value.c_str(), 1);
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"})
                ::unsetenv(name);
            std::string reported;
            SetErrorReporter([&](const std::string& text) { reported += text + "\n"; });
            // What the hand-over starts comes back to this process, which waits for it.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            const auto waitForLaunches = [] {
                while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
                }
            };
            notAFolder->trigger();
            aFolder->trigger();
            waitForLaunches();
            // The folder turned into a file after the menu opened: nothing is handed on.
            if (::rename(folder.File("photos").c_str(), folder.File("photos.moved").c_str()) != 0)
                return 1;
            test::WriteFile(folder.File("photos"), "a file now\n");
            aFolder->trigger();
            waitForLaunches();
            test::WriteFile(reports, reported);
            return 0;
        },
        60);
    EXPECT_EQ(child, 0);
    // The application for folders, and it alone, was given the folder, once.
    EXPECT_EQ(test::ReadFile(log), "folders " + folder.File("photos") + "\n");
    EXPECT_EQ(test::ReadFile(reports),
              "Unable to open the folder " + folder.File("photos") + ": it is no folder.\n");
    delete throughFile;
    delete inFolder;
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

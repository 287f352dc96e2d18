// The export choice and the comma-separated export shown with the real Qt message box and
// file dialog, as the window shows them.
#include "ExportTestSupport.h"
#include "export/CsvExport.h"
#include "widgets/QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace sumbrook {
namespace {

using test::ReadFile;
using test::RecordingPage;
using test::TempFolder;

// Runs inspect on the first modal dialog once it is shown; inspect must close it.
template <class TDialog> void WhenShown(std::function<void(TDialog&)> inspect) {
    // The lambda is queued for the event loop, so it runs inside the modal loop of the dialog
    // opened by the call that follows, which blocks until the dialog closes; WhenShown must
    // therefore come before that call. When the active modal widget is of another kind, the test
    // fails and any dialog shown is closed so the run cannot hang.
    QTimer::singleShot(0, [inspect] {
        auto* dialog = qobject_cast<TDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no modal dialog of the expected kind is shown";
            if (auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                shown->done(0);
            return;
        }
        inspect(*dialog);
    });
}

// The box's buttons from left to right.
QList<QAbstractButton*> ButtonsInOrder(QMessageBox& box) {
    // The box keeps its buttons in an order of its own; sorting by x position gives the order they
    // are shown in.
    QList<QAbstractButton*> buttons = box.findChild<QDialogButtonBox*>()->buttons();
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    return buttons;
}

QStringList CaptionsOf(const QList<QAbstractButton*>& buttons) {
    QStringList texts;
    for (QAbstractButton* button : buttons)
        texts << button->text();
    return texts;
}

// The real prompts replace the scripted ones through the page's pointer, and one row is shown so
// the save has results to offer. Abort is the third button from the left; after it the run reports
// nothing, no dialog is left open and the page logs neither a busy cursor nor a report.
TEST(QtDialogs, TheQuestionIsAConfirmBoxWithYesNoAbortAndYesAsDefault) {
    const TempFolder folder;
    RecordingPage page;
    TQtPrompts prompts(nullptr);
    page.prompts = &prompts;
    test::ShowResults(page, std::vector<std::string>{"File OK: /a"});

    bool inspected = false;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        inspected = true;
        EXPECT_EQ(box.windowTitle(), "Confirm");
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        EXPECT_EQ(box.text(), "Select \"YES\" for output to Excel. Select \"NO\" for output to "
                              "CSV. Be aware that older versions of Excel cannot handle VERY "
                              "long lists.");
        const QList<QAbstractButton*> buttons = ButtonsInOrder(box);
        EXPECT_EQ(CaptionsOf(buttons), (QStringList{"&Yes", "&No", "&Abort"}));
        if (buttons.size() != 3) {
            ADD_FAILURE() << "the box has " << buttons.size() << " buttons";
            box.done(0);
            return;
        }
        // defaultButton returns a push button, so it is cast to compare with the list's button
        // type.
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), buttons[0]);
        buttons[2]->click();
    });
    ASSERT_TRUE(page.Run(SaveBtnClick));
    EXPECT_TRUE(inspected);
    // Abort: nothing further is shown or written.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(page.events.empty());
}

TEST(QtDialogs, EscapeAndClosingTheQuestionAnswerAbortElseCancelElseNo) {
    struct Case {
        std::vector<TAnswer> buttons;
        QStringList captions;
        bool escape; // Escape pressed, else the box closed as the title bar's button does
        TAnswer answer;
    };
    const QStringList yesNoAbort{"&Yes", "&No", "&Abort"};
    const std::vector<Case> cases = {
        {{TAnswer::Yes, TAnswer::No, TAnswer::Abort}, yesNoAbort, true, TAnswer::Abort},
        {{TAnswer::Yes, TAnswer::No, TAnswer::Abort}, yesNoAbort, false, TAnswer::Abort},
        {{TAnswer::Yes, TAnswer::No, TAnswer::Cancel},
         {"&Yes", "&No", "&Cancel"},
         true,
         TAnswer::Cancel},
        {{TAnswer::Yes, TAnswer::No}, {"&Yes", "&No"}, false, TAnswer::No},
    };
    // Each case opens a fresh box through Confirm, which blocks until the inspector has closed it;
    // value(0) below gives null rather than failing on an empty list.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captions.join(' ').toStdString() + (c.escape ? ", Escape" : ", closed"));
        TQtPrompts prompts(nullptr);
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            const QList<QAbstractButton*> buttons = ButtonsInOrder(box);
            EXPECT_EQ(CaptionsOf(buttons), c.captions);
            EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), buttons.value(0));
            if (c.escape)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.close();
            // A box still open is ended with done(0), so Confirm returns and the next case can
            // run.
            if (box.isVisible()) {
                ADD_FAILURE() << "the box is still shown";
                box.done(0);
            }
        });
        EXPECT_EQ(prompts.Confirm("Go on?", c.buttons), c.answer);
    }
}

TEST(QtDialogs, ANameTypedWithoutAnExtensionIsSavedAsCsv) {
    const TempFolder folder;
    RecordingPage page;
    TQtPrompts prompts(nullptr);
    page.prompts = &prompts;
    test::ShowResults(page, std::vector<std::string>{"File OK: /a", "ERROR - File Changed!: /b"});

    WhenShown<QFileDialog>([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Save Checksums to File");
        // The name field is looked up by its object name; when the dialog has none, the test fails
        // and rejects it so the run goes on.
        auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (name == nullptr) {
            ADD_FAILURE() << "the dialog has no file name field";
            dialog.reject();
            return;
        }
        EXPECT_EQ(name->text(), "");
        name->setText(QString::fromStdString(folder.File("results")));
        // accept is not public in QFileDialog, so it is called through QDialog; being virtual, the
        // file dialog's own accept still runs.
        static_cast<QDialog&>(dialog).accept(); // as the Save button does
    });
    ASSERT_TRUE(page.Run(PrintToCSV));
    // The name typed was "results" with no extension; both the saved name and the file written end
    // in ".csv", with one line per row in order.
    EXPECT_EQ(page.SaveDialog1.FileName, folder.File("results.csv"));
    EXPECT_EQ(ReadFile(folder.File("results.csv")),
              "0,File OK,/a\r\n1,ERROR - File Changed!,/b\r\n");
}

} // namespace
} // namespace sumbrook

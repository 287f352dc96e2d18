// The main window as a user meets it: its composition, the browsing controls wired together,
// the keyboard, and the small handlers.
#include "app/Unit1.h"
#include "platform/Volumes.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/DriveComboBox.h"
#include "widgets/FileListBox.h"
#include "widgets/FilterComboBox.h"
#include "widgets/GlassButton.h"
#include "widgets/ListingMemo.h"
#include "widgets/MarkerImages.h"
#include "widgets/ResultsView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RecordingPrompts;
using test::TempFolder;

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.txt", "b.jpg", "C.NEF", "d"})
            test::WriteFile(m_folder.File(name), name);
        ASSERT_EQ(::chdir(m_folder.Path().c_str()), 0);
        auto prompts = std::make_unique<RecordingPrompts>();
        m_prompts = prompts.get();
        m_form = std::make_unique<TForm1>(std::move(prompts));
    }

    TForm1& form() { return *m_form; }
    // Shortcuts answer only in the active window.
    void showActive() {
        form().show();
        form().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form()));
    }
    RecordingPrompts& prompts() { return *m_prompts; }

    // Starts a creation run of one long file: a sparse 64 GiB of zeros, so it takes no disk and
    // goes on far longer than any test waits. Returns once its first bytes are read.
    void startLongRun(const std::string& list) {
        const std::string big = m_folder.File("big.bin");
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
        ::close(fd);
        form().DirectoryListBoxEx1->SetDirectory(m_folder.Path());
        showActive();
        TFileListBox& files = *form().FileListBox1;
        int index = 0;
        while (index < files.Count() && files.Item(index) != "big.bin")
            ++index;
        ASSERT_LT(index, files.Count());
        files.SetSelected(index, true);
        prompts().fileNames.push_back(list);
        form().CreateBtnClick();
        ASSERT_TRUE(form().RunGoing());
        ASSERT_TRUE(test::WaitFor([&] { return form().Progress.Snapshot().fileBytesDone > 0; }))
            << "the run read nothing";
    }

    TempFolder m_folder;
    std::unique_ptr<TForm1> m_form;
    RecordingPrompts* m_prompts = nullptr;
};

TEST_F(WindowTest, IsComposedOfTheNamedElements) {
    EXPECT_EQ(form().objectName(), "Form1");
    EXPECT_EQ(form().windowTitle(), "Sumbrook v0.9.5");
    EXPECT_EQ(form().size(), QSize(753, 504));
    EXPECT_EQ(form().PageControl1->count(), 2);
    EXPECT_EQ(form().PageControl1->tabText(0), "Create Checksums");
    EXPECT_EQ(form().PageControl1->tabText(1), "Verify Checksums");
    EXPECT_EQ(form().PageControl1->currentWidget(), form().TabSheet1);
    EXPECT_TRUE(form().PageControl1->tabBar()->font().bold());

    struct Button {
        const char* name;
        const char* caption;
        QSize size;
    };
    for (const Button& b :
         {Button{"AllBtn", "Select &All Files", {105, 21}},
          Button{"CreateBtn", "Crea&te", {90, 22}}, Button{"ExitBtn", "E&xit", {90, 22}},
          Button{"SaveBtn", "&Save Results To File", {128, 22}},
          Button{"VerifyBtn", "Open Checksum &File", {128, 22}},
          Button{"Exit2Btn", "E&xit", {83, 22}}}) {
        SCOPED_TRACE(b.name);
        auto* button = form().findChild<TGlassButton*>(b.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), b.caption);
        // Its size, or wider where the caption needs room, which it always has.
        EXPECT_EQ(button->height(), b.size.height());
        EXPECT_GE(button->width(), b.size.width());
        EXPECT_GE(button->width(), button->sizeHint().width());
        EXPECT_LE(button->width(), std::max(b.size.width(), button->sizeHint().width()));
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    }
    EXPECT_EQ(form().CreateBtn->BackgroundColor(), QColor(0xFF, 0x80, 0x80));

    struct Bar {
        const char* name;
        int maximum;
    };
    for (const Bar& b : {Bar{"bar1", 1000}, Bar{"bar2", 1000}, Bar{"bar3", 1000}}) {
        auto* progress = form().findChild<QProgressBar*>(b.name);
        ASSERT_NE(progress, nullptr) << b.name;
        EXPECT_EQ(progress->maximum(), b.maximum);
        EXPECT_EQ(progress->value(), 0);
    }
    EXPECT_EQ(form().Label2->text(), "Saving To:");
    EXPECT_TRUE(form().Label2->font().bold());
    EXPECT_EQ(form().Label5->text(), "Errors found");
    EXPECT_TRUE(form().Label5->isHidden());
    EXPECT_TRUE(form().Label6->isHidden());
    EXPECT_EQ(form().Label6->text(), "");
    EXPECT_EQ(form().Memo1->LineCount(), 0);
    EXPECT_EQ(form().AdvMemo1->LineCount(), 1); // the results view holds one empty line at start
    EXPECT_EQ(form().ImageList1->Count(), 3);
    struct Box {
        const QCheckBox* box;
        const char* caption;
        const QWidget* page;
    };
    for (const Box& b :
         {Box{form().SubfoldersBox, "Include &subfolders", form().TabSheet1},
          Box{form().RelativeBox, "&Relative paths", form().TabSheet1},
          Box{form().NotInListBox, "Report files &not in the list", form().TabSheet2}}) {
        EXPECT_EQ(b.box->text(), b.caption);
        EXPECT_FALSE(b.box->isChecked()); // a first start has them unticked
        EXPECT_TRUE(b.page->isAncestorOf(b.box));
    }

    ASSERT_NE(form().findChild<TMD5Hash*>("md5"), nullptr);
    EXPECT_EQ(form().md5->property("Id").toInt(), 16);
    EXPECT_EQ(form().SaveDialog1.Title, "Save Checksums to File");
    EXPECT_EQ(form().SaveDialog1.DefaultExt, "md5");
    EXPECT_TRUE(form().SaveDialog1.OverwritePrompt);
}

TEST_F(WindowTest, BrowsesTheCurrentFolderWithTheTwoFilterChoices) {
    EXPECT_EQ(form().FileListBox1->Directory(), m_folder.Path());
    EXPECT_EQ(form().DirectoryListBoxEx1->Directory(), m_folder.Path());
    ASSERT_EQ(form().FilterComboBox1->count(), 2);
    EXPECT_EQ(form().FilterComboBox1->itemText(0), "All files (*.*)");
    EXPECT_TRUE(form().FilterComboBox1->itemText(1).startsWith("Images (*.tif;*.jpg;"));
    EXPECT_EQ(form().FileListBox1->Count(), 4);

    form().FilterComboBox1->setCurrentIndex(1);
    ASSERT_EQ(form().FileListBox1->Count(), 2);
    EXPECT_EQ(form().FileListBox1->Item(0), "C.NEF");
    EXPECT_EQ(form().FileListBox1->Item(1), "b.jpg");
}

TEST_F(WindowTest, SelectAllSelectsEveryFileAndKeepsTheListingWhileAUserClickClearsIt) {
    form().Memo1->AppendLine("an earlier run");
    form().AllBtn->click();
    EXPECT_EQ(form().FileListBox1->SelCount(), 4);
    ASSERT_EQ(form().Memo1->LineCount(), 1);
    EXPECT_EQ(form().Memo1->Line(0), "an earlier run");

    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    const QRect first = form().FileListBox1->visualItemRect(form().FileListBox1->item(0));
    QTest::mouseClick(form().FileListBox1->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(form().FileListBox1->SelCount(), 1);
    EXPECT_EQ(form().Memo1->LineCount(), 0);

    form().Memo1->AppendLine("another run");
    QTest::keyClick(form().FileListBox1, Qt::Key_Down);
    EXPECT_EQ(form().FileListBox1->SelCount(), 1);
    EXPECT_TRUE(form().FileListBox1->Selected(1));
    EXPECT_EQ(form().Memo1->LineCount(), 0);
}

TEST_F(WindowTest, AltXClosesTheWindowFromEitherPage) {
    for (const int page : {0, 1}) {
        SCOPED_TRACE(page);
        showActive();
        form().PageControl1->setCurrentIndex(page);
        QTest::keyClick(&form(), Qt::Key_X, Qt::AltModifier);
        // A mnemonic animates the click, which lands a moment later.
        ASSERT_TRUE(test::WaitFor([&] { return !form().isVisible(); }))
            << "the window is still shown";
    }
}

TEST_F(WindowTest, AltLettersAnswerOnlyOnThePageShown) {
    showActive();
    // A mnemonic presses its button at once and releases it a moment later.
    QSignalSpy pressed(form().AllBtn, &QPushButton::pressed);
    form().PageControl1->setCurrentIndex(1);
    QTest::keyClick(&form(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(pressed.count(), 0);
    form().PageControl1->setCurrentIndex(0);
    QTest::keyClick(&form(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(pressed.count(), 1);
    EXPECT_TRUE(test::WaitFor([&] { return form().FileListBox1->SelCount() == 4; }))
        << form().FileListBox1->SelCount() << " of 4 files selected";
}

TEST_F(WindowTest, TabMovesThroughEachPageInItsOrderButtonsIncluded) {
    showActive();
    const auto expectTabs = [](QWidget* from, const std::vector<QWidget*>& expected) {
        from->setFocus();
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }
    };
    expectTabs(form().FilterComboBox1,
               {form().FileListBox1, form().DirectoryListBoxEx1, form().DriveComboBox1,
                form().Memo1, form().SubfoldersBox, form().RelativeBox, form().AllBtn,
                form().CreateBtn, form().ExitBtn});
    form().PageControl1->setCurrentWidget(form().TabSheet2);
    expectTabs(form().AdvMemo1,
               {form().SaveBtn, form().NotInListBox, form().VerifyBtn, form().Exit2Btn});
}

TEST_F(WindowTest, ATallerWindowGivesTheFolderListAndTheFileListEachAShare) {
    form().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
    const int folders = form().DirectoryListBoxEx1->height();
    const int files = form().FileListBox1->height();
    form().resize(form().width(), form().height() + 200);
    ASSERT_TRUE(test::WaitFor([&] { return form().FileListBox1->height() > files; }));
    // Each keeps its part of the height, so each takes a good part of the 200 px.
    EXPECT_GE(form().DirectoryListBoxEx1->height(), folders + 40);
    EXPECT_GE(form().FileListBox1->height(), files + 40);
}

TEST_F(WindowTest, AVolumeThatIsNotReadyIsReportedAndTheRootChosenInstead) {
    const std::string gone = m_folder.File("unmounted");
    const TVolumeSource volumes = [gone] { return std::vector<std::string>{"/", gone}; };
    form().DriveComboBox1->SetVolumeSource(volumes);
    form().DirectoryListBoxEx1->SetVolumeSource(volumes);
    form().DriveComboBox1->SetDrive(gone);
    ASSERT_EQ(prompts().messages.size(), 1u);
    EXPECT_EQ(prompts().messages[0], "Drive " + gone + " is not ready");
    EXPECT_EQ(form().DriveComboBox1->Drive(), "/");
    // The folder shown already lies on the root volume, so it stays.
    EXPECT_EQ(form().DirectoryListBoxEx1->Directory(), m_folder.Path());
}

TEST_F(WindowTest, ChoosingAnotherVolumeMovesBothListsToIt) {
    const std::string volume = m_folder.File("volume");
    ASSERT_EQ(::mkdir(volume.c_str(), 0755), 0);
    test::WriteFile(volume + "/on-the-volume", "");
    const TVolumeSource volumes = [volume] { return std::vector<std::string>{"/", volume}; };
    form().DriveComboBox1->SetVolumeSource(volumes);
    form().DirectoryListBoxEx1->SetVolumeSource(volumes);
    form().DriveComboBox1->SetDrive(volume);
    EXPECT_TRUE(prompts().messages.empty());
    EXPECT_EQ(form().DirectoryListBoxEx1->Directory(), volume);
    ASSERT_EQ(form().FileListBox1->Count(), 1);
    EXPECT_EQ(form().FileListBox1->Item(0), "on-the-volume");
}

TEST_F(WindowTest, ShowingTheVerifyPageEmptiesItsPathAndResults) {
    form().Label4->setText("/somewhere/list.md5");
    form().AdvMemo1->AppendLine("File OK: x");
    form().AdvMemo1->SetMarker(0, MarkerOk);
    form().PageControl1->setCurrentIndex(1);
    EXPECT_EQ(form().Label4->text(), "");
    EXPECT_EQ(form().AdvMemo1->LineCount(), 0);
    EXPECT_FALSE(form().AdvMemo1->Marker(0).has_value());
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
namespace {

TEST_F(WindowTest, SavingWithNothingVerifiedSaysSoAndAsksNothing) {
    form().PageControl1->setCurrentIndex(1);
    form().SaveBtn->click();
    EXPECT_EQ(prompts().messages, std::vector<std::string>{"Nothing to save!"});
    EXPECT_TRUE(prompts().questions.empty());
}

// While a run goes on, the window's event loop runs; what would start another run, change the
// selection, the folder or the page, or export, is off, and a click on it does nothing, then or
// later. The run button is Stop, and Escape stops the run too.
TEST_F(WindowTest, ARunLeavesTheWindowLiveWithItsControlsOffAndEscapeStopsIt) {
    TempFolder out;
    const std::string list = out.File("big.md5");
    startLongRun(list);
    int ticks = 0;
    QTimer tick;
    tick.callOnTimeout([&] { ++ticks; });
    tick.start(1);
    ASSERT_TRUE(test::WaitFor([&] { return ticks >= 20; })) << "the event loop stood still";
    EXPECT_TRUE(form().RunGoing());
    EXPECT_EQ(form().CreateBtn->text(), "&Stop");
    EXPECT_TRUE(form().CreateBtn->isEnabled());
    EXPECT_TRUE(form().ExitBtn->isEnabled());
    for (QWidget* control : std::initializer_list<QWidget*>{
             form().AllBtn, form().FileListBox1, form().DirectoryListBoxEx1, form().DriveComboBox1,
             form().FilterComboBox1, form().SaveBtn, form().VerifyBtn,
             form().PageControl1->tabBar()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    QTest::mouseClick(form().AllBtn, Qt::LeftButton);
    QTest::keyClick(form().PageControl1->tabBar(), Qt::Key_Right);
    QTest::keyClick(&form(), Qt::Key_Escape);

    ASSERT_TRUE(test::WaitFor([&] { return !form().RunGoing(); })) << "Escape did not stop it";
    EXPECT_EQ(prompts().messages,
              std::vector<std::string>{"0 Checksums Created. Stopped by the user."});
    EXPECT_EQ(form().FileListBox1->SelCount(), 1);
    EXPECT_EQ(form().PageControl1->currentWidget(), form().TabSheet1);
    EXPECT_EQ(form().CreateBtn->text(), "Crea&te");
    EXPECT_TRUE(form().AllBtn->isEnabled());
    EXPECT_TRUE(form().PageControl1->tabBar()->isEnabled());
    EXPECT_EQ(form().bar1->value(), 0);
    // The list holds its header and nothing of the file stopped in.
    const std::string text = test::ReadFile(list);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

TEST_F(WindowTest, ClosingDuringARunStopsItAndWritesTheSettings) {
    const std::string settings =
        qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/sumbrook/checker.ini";
    ::unlink(settings.c_str());
    TempFolder out;
    startLongRun(out.File("big.md5"));
    form().close();
    EXPECT_FALSE(form().RunGoing());
    EXPECT_TRUE(prompts().messages.empty());
    struct stat status {};
    EXPECT_EQ(::stat(settings.c_str(), &status), 0) << "no settings at " << settings;
}

// The letters Alt answers on each page: its buttons' and boxes' own, no two alike.
TEST_F(WindowTest, EveryMnemonicOfAPageIsItsOwn) {
    for (QWidget* page : {form().TabSheet1, form().TabSheet2}) {
        SCOPED_TRACE(page->objectName().toStdString());
        std::map<QChar, QString> taken;
        for (const QAbstractButton* control : page->findChildren<QAbstractButton*>()) {
            const QString text = control->text();
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            if (at < 0 || at + 1 >= text.size())
                continue;
            const QChar letter = text[at + 1].toLower();
            const auto [where, fresh] = taken.emplace(letter, text);
            EXPECT_TRUE(fresh) << text.toStdString() << " and " << where->second.toStdString();
        }
        EXPECT_GE(taken.size(), 3u);
    }
}

// The three options are remembered from one start to the next, each on its own.
TEST_F(WindowTest, TheOptionsBoxesAreRememberedAcrossStarts) {
    const auto boxes = [](TForm1& window) {
        return std::vector<QCheckBox*>{window.SubfoldersBox, window.RelativeBox,
                                       window.NotInListBox};
    };
    for (const std::vector<bool>& ticked :
         {std::vector<bool>{true, false, true}, std::vector<bool>{false, true, false}}) {
        {
            TForm1 first(std::make_unique<RecordingPrompts>());
            for (std::size_t i = 0; i < ticked.size(); ++i)
                boxes(first)[i]->setChecked(ticked[i]);
            first.close();
        }
        TForm1 second(std::make_unique<RecordingPrompts>());
        for (std::size_t i = 0; i < ticked.size(); ++i)
            EXPECT_EQ(boxes(second)[i]->isChecked(), ticked[i]) << i;
    }
}

// With the box ticked a file beside the listed ones that the list does not name gets its own
// amber row, counted apart from the errors.
TEST_F(WindowTest, FilesNotInTheListGetRowsOfTheirOwn) {
    const std::string list = m_folder.File("list.md5");
    test::WriteFile(list, "D41D8CD98F00B204E9800998ECF8427E *" + m_folder.File("d") + "\r\n");
    test::WriteFile(m_folder.File("d"), "");
    form().PageControl1->setCurrentWidget(form().TabSheet2);
    form().NotInListBox->setChecked(true);
    prompts().fileNames.push_back(list);
    form().VerifyBtnClick();
    ASSERT_TRUE(test::WaitFor([&] { return !form().RunGoing(); }));
    const TResultsView& results = *form().AdvMemo1;
    std::vector<std::string> fresh;
    for (int row = 0; row < results.LineCount(); ++row)
        if (results.Marker(row) == MarkerNew)
            fresh.push_back(results.Line(row));
    EXPECT_EQ(fresh, (std::vector<std::string>{"NEW - Not In List: " + m_folder.File("C.NEF"),
                                               "NEW - Not In List: " + m_folder.File("a.txt"),
                                               "NEW - Not In List: " + m_folder.File("b.jpg")}));
    EXPECT_TRUE(form().Label5->text().contains(QStringLiteral("3 file(s) not in the list")))
        << form().Label5->text().toStdString();
}

// Closing the window while the files not in the list are looked for ends the run at once: the
// rows it has queued and not drawn yet are dropped, not drawn into a window that goes.
TEST_F(WindowTest, ClosingDuringTheSearchForFilesNotInTheListDropsItsRows) {
    constexpr int Unlisted = 5000;
    for (int i = 0; i < Unlisted; ++i)
        test::WriteFile(m_folder.File("new-" + std::to_string(i)), "");
    const std::string list = m_folder.File("list.md5");
    test::WriteFile(list, "D41D8CD98F00B204E9800998ECF8427E *" + m_folder.File("d") + "\n");
    test::WriteFile(m_folder.File("d"), "");
    form().PageControl1->setCurrentWidget(form().TabSheet2);
    form().NotInListBox->setChecked(true);
    prompts().fileNames.push_back(list);
    form().VerifyBtnClick();
    ASSERT_TRUE(form().RunGoing());
    // The entry is judged and the list's folder looked through; the event loop does not run
    // meanwhile, so nothing the run posts is drawn before the close.
    const auto searched = [&] {
        const TProgressSnapshot progress = form().Progress.Snapshot();
        return progress.filesDone >= 1 && progress.filesFound > Unlisted;
    };
    const auto limit = std::chrono::steady_clock::now() + test::DefaultWaitLimit;
    while (!searched() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(searched()) << "the search did not get through the list's folder";

    const auto closing = std::chrono::steady_clock::now();
    form().close();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1));
    EXPECT_FALSE(form().RunGoing());
    const TResultsView& results = *form().AdvMemo1;
    int fresh = 0;
    for (int row = 0; row < results.LineCount(); ++row)
        fresh += results.Marker(row) == MarkerNew ? 1 : 0;
    EXPECT_EQ(fresh, 0);
    EXPECT_TRUE(prompts().messages.empty());
}

// A start (or a drop) naming 40,000 files of a folder of 44,000 selects them as one step: the
// window is not held for longer than a second, as it was for minutes when every file was its
// own selection.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer makes every allocation of the process, Qt's included, several times dearer;
// there the bound still tells one step from a range per file, which takes minutes.
constexpr qint64 FortyThousandSelectedMs = 5000;
#else
constexpr qint64 FortyThousandSelectedMs = 1000;
#endif
TEST_F(WindowTest, FortyThousandNamedFilesAreSelectedWithinASecond) {
    const TempFolder many;
    constexpr int listed = 44000;
    std::vector<std::string> named;
    for (int i = 0; i < listed; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "n%05d.jpg", i);
        const std::string path = many.File(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ::close(fd);
        if (i % 11 != 10) // runs of ten with a gap after each
            named.push_back(path);
    }
    ASSERT_EQ(named.size(), 40000u);
    std::reverse(named.begin(), named.end()); // given in any order

    QElapsedTimer elapsed;
    elapsed.start();
    form().OpenPaths(named);
    const qint64 took = elapsed.elapsed();
    const TFileListBox& files = *form().FileListBox1;
    ASSERT_EQ(form().FolderPath(), many.Path());
    ASSERT_EQ(files.Count(), listed);
    EXPECT_EQ(files.SelCount(), 40000);
    EXPECT_LT(took, FortyThousandSelectedMs) << "ms to select them";
    for (const int row : {0, 9, 10, 11, listed - 2, listed - 1})
        EXPECT_EQ(files.Selected(row), row % 11 != 10) << row;
    EXPECT_TRUE(prompts().messages.empty());
}

} // namespace
} // namespace sumbrook

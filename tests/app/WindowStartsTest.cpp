// The window started from outside: the paths of the command line or of a later copy, and drops
// on its pages. Each is taken as soon as no run goes on and no dialog is open.
#include "app/Unit1.h"
#include "support/TestSupport.h"
#include "support/Wait.h"
#include "widgets/FileListBox.h"
#include "widgets/FilterComboBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace sumbrook {
namespace {

using test::RecordingPrompts;
using test::TempFolder;

class WindowStartsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.txt", "b.jpg", "c.txt", ".hidden"})
            test::WriteFile(m_folder.File(name), name);
        test::WriteFile(m_folder.File("list.md5"), test::Md5sumOf(m_folder.File("a.txt")) +
                                                       "  a.txt\n" + std::string(32, '0') +
                                                       "  c.txt\n");
        auto prompts = std::make_unique<RecordingPrompts>();
        m_prompts = prompts.get();
        m_form = std::make_unique<TForm1>(std::move(prompts));
        m_form->show();
    }

    TForm1& form() { return *m_form; }
    bool onVerifyPage() { return form().PageControl1->currentWidget() == form().TabSheet2; }
    std::vector<std::string> selected() {
        std::vector<std::string> names;
        for (int i = 0; i < form().FileListBox1->Count(); ++i)
            if (form().FileListBox1->Selected(i))
                names.push_back(form().FileListBox1->Item(i));
        return names;
    }
    // Waits until the list given has been verified and its run has ended.
    testing::AssertionResult verified(const std::string& list) {
        return test::WaitFor([&] {
            return form().ListPath() == list && !form().RunGoing() && form().ResultLineCount() > 0;
        });
    }
    std::vector<std::string> results() {
        std::vector<std::string> rows;
        for (int i = 0; i < form().ResultLineCount(); ++i)
            rows.push_back(form().ResultLine(i));
        return rows;
    }

    // A creation run of one long file (a sparse 64 GiB of zeros), going on far longer than any
    // test waits; returns once its first bytes are read.
    void startLongRun() {
        const std::string big = m_other.File("big.bin");
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{64} << 30), 0);
        ::close(fd);
        form().ShowCreateFolder(m_other.Path(), {"big.bin"});
        m_prompts->fileNames.push_back(m_other.File("big.md5"));
        form().CreateBtnClick();
        ASSERT_TRUE(form().RunGoing());
        ASSERT_TRUE(test::WaitFor([&] { return form().Progress.Snapshot().fileBytesDone > 0; }));
    }

    // Drags the paths over the window and drops them; whether the window took the drop.
    bool drop(const std::vector<std::string>& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const std::string& path : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(path));
        data.setUrls(urls);
        const QPoint middle = form().rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form(), &dropped);
        return dropped.isAccepted();
    }

    TempFolder m_folder;
    TempFolder m_other;
    std::unique_ptr<TForm1> m_form;
    RecordingPrompts* m_prompts = nullptr;
};

TEST_F(WindowStartsTest, AListIsVerifiedAsOpenChecksumFileWouldAndItsFolderKept) {
    const std::string list = m_folder.File("list.md5");
    form().OpenPaths({list});
    ASSERT_TRUE(verified(list));
    EXPECT_TRUE(onVerifyPage());
    EXPECT_EQ(results(),
              (std::vector<std::string>{"File OK: a.txt", "ERROR - File Changed!: c.txt"}));
    EXPECT_EQ(form().ErrorCount, 1);
    // No dialog was shown; the next one starts in the list's folder, as READ keeps it.
    EXPECT_TRUE(m_prompts->dialogsShown.empty());
    EXPECT_EQ(form().OpenDialog().FileName, list);
    EXPECT_EQ(FolderPart(form().OpenDialog().FileName), m_folder.Path() + "/");
}

TEST_F(WindowStartsTest, AFolderOpensTheCreatePageThereAndFilesOfOneFolderAreSelected) {
    form().PageControl1->setCurrentWidget(form().TabSheet2);
    form().OpenPaths({m_folder.Path()});
    ASSERT_TRUE(test::WaitFor([&] { return form().FolderPath() == m_folder.Path(); }));
    EXPECT_FALSE(onVerifyPage());
    EXPECT_TRUE(selected().empty());

    // Under the image filter a text file is not listed: the filter goes back to all files.
    form().FilterComboBox1->setCurrentIndex(1);
    form().OpenPaths({m_folder.File("c.txt"), m_folder.File("a.txt"), m_folder.File("list.md5")});
    ASSERT_TRUE(test::WaitFor([&] { return !selected().empty(); }));
    EXPECT_EQ(form().FilterComboBox1->currentIndex(), 0);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a.txt", "c.txt", "list.md5"}));
    EXPECT_TRUE(m_prompts->messages.empty());

    // A hidden file is never offered: the others are selected and the user told.
    form().OpenPaths({m_folder.File("b.jpg"), m_folder.File(".hidden")});
    ASSERT_TRUE(test::WaitFor([&] { return !m_prompts->messages.empty(); }));
    EXPECT_EQ(selected(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(m_prompts->messages.back(),
              "These files are not offered for a list (hidden files and anything but regular "
              "files are not):\n.hidden");
}

TEST_F(WindowStartsTest, ManyFilesNotOfferedAreNamedUpToTwentyAndTheRestCounted) {
    form().OpenPaths({m_folder.Path()});
    ASSERT_TRUE(test::WaitFor([&] { return form().FolderPath() == m_folder.Path(); }));
    // 401 hidden files asked for with one that is offered.
    std::vector<std::string> paths = {m_folder.File("b.jpg")};
    std::string named;
    for (int index = 1; index <= 401; ++index) {
        const std::string name = ".photo-" + std::to_string(index);
        test::WriteFile(m_folder.File(name), name);
        paths.push_back(m_folder.File(name));
        if (index <= 20)
            named += "\n" + name;
    }
    form().OpenPaths(paths);
    ASSERT_TRUE(test::WaitFor([&] { return !m_prompts->messages.empty(); }));
    EXPECT_EQ(selected(), std::vector<std::string>{"b.jpg"});
    EXPECT_EQ(m_prompts->messages.back(),
              "These files are not offered for a list (hidden files and anything but regular "
              "files are not):" +
                  named + "\n... and 381 more.");
}

TEST_F(WindowStartsTest, PathsThatCannotBeFollowedAreRefusedWithAMessage) {
    const std::string before = form().FolderPath();
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{m_folder.File("gone.md5")}, m_folder.File("gone.md5") + " does not exist."},
        {{m_folder.File("a.txt"), m_other.Path()},
         "Give one folder, or files of one folder: " + m_other.Path() + " is a folder."},
        {{"/dev/null"}, "/dev/null is neither a file nor a folder."},
    };
    for (const auto& [paths, message] : cases) {
        SCOPED_TRACE(message);
        const std::size_t shown = m_prompts->messages.size();
        form().OpenPaths(paths);
        ASSERT_TRUE(test::WaitFor([&] { return m_prompts->messages.size() > shown; }));
        EXPECT_EQ(m_prompts->messages.back(), message);
    }
    EXPECT_EQ(form().FolderPath(), before);
    EXPECT_EQ(form().ListPath(), "");
}

// A run going on is not disturbed: the start waits for its end and is taken then.
TEST_F(WindowStartsTest, AStartDuringARunWaitsForItsEndAndIsTakenThen) {
    startLongRun();
    const std::string list = m_folder.File("list.md5");
    form().OpenPaths({list});
    form().OpenPaths({m_folder.Path()});
    int ticks = 0;
    QTimer tick;
    tick.callOnTimeout([&] { ++ticks; });
    tick.start(10);
    ASSERT_TRUE(test::WaitFor([&] { return ticks >= 20; }));
    EXPECT_TRUE(form().RunGoing());
    EXPECT_FALSE(onVerifyPage());
    EXPECT_EQ(form().ListPath(), "");

    form().StopRun();
    // Both are taken in turn: the list is verified, then the folder opened.
    ASSERT_TRUE(test::WaitFor([&] { return form().ListPath() == list; }));
    ASSERT_TRUE(test::WaitFor([&] { return form().FolderPath() == m_folder.Path(); }));
    EXPECT_EQ(results(),
              (std::vector<std::string>{"File OK: a.txt", "ERROR - File Changed!: c.txt"}));
    EXPECT_EQ(m_prompts->messages.front(), "0 Checksums Created. Stopped by the user.");
}

TEST_F(WindowStartsTest, DropsSelectOnTheCreatePageAndVerifyOnTheVerifyPage) {
    ASSERT_TRUE(drop({m_folder.File("list.md5"), m_folder.File("b.jpg")}));
    ASSERT_TRUE(test::WaitFor([&] { return selected().size() == 2; }));
    EXPECT_EQ(form().FolderPath(), m_folder.Path());
    EXPECT_FALSE(onVerifyPage()); // a list among files dropped here is one more file

    form().PageControl1->setCurrentWidget(form().TabSheet2);
    const std::string list = m_folder.File("list.md5");
    ASSERT_TRUE(drop({list}));
    ASSERT_TRUE(verified(list));
    EXPECT_EQ(results().size(), 2u);

    // Anything but one file is no list to verify.
    ASSERT_TRUE(drop({m_folder.Path()}));
    ASSERT_TRUE(test::WaitFor([&] { return !m_prompts->messages.empty(); }));
    EXPECT_EQ(m_prompts->messages.back(), "Drop one checksum list here to verify it.");
    EXPECT_TRUE(onVerifyPage());

    // What is not a local file is not taken.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://www.quillet.example/list.md5"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WindowStartsTest, NoDropIsTakenDuringARun) {
    startLongRun();
    EXPECT_FALSE(drop({m_folder.File("a.txt")}));
    // Not even a drop that comes without its drag.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(m_folder.File("a.txt")))});
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form(), &dropped);
    EXPECT_FALSE(dropped.isAccepted());
    form().StopRun();
    ASSERT_TRUE(test::WaitFor([&] { return !form().RunGoing(); }));
    EXPECT_TRUE(drop({m_folder.File("a.txt")}));
}

} // namespace
} // namespace sumbrook

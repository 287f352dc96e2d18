// The update question as a real box: its icon, texts, buttons and window settings, how it is
// answered, and that it fits its screen whatever it shows.
#include "widgets/UpdateQuestion.h"

#include "platform/UpdateChecker.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace std::chrono_literals;

namespace sumbrook {
namespace {

QString numberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}
// Runs the real question with the texts given and hands the box to inspect once it is shown;
// inspect answers it. False when no box came up.
bool withQuestionBox(const QString& caption, const QString& message,
                     const std::function<void(QMessageBox&)>& inspect, bool& answer) {
    bool shown = false;
    QTimer poll;
    poll.callOnTimeout([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shown = true;
        inspect(*box);
    });
    poll.start(10);
    answer = AskUpdateQuestion(caption, message);
    return shown;
}

// The real question box: its icon, texts, buttons and window settings, and how it is answered.
TEST(UpdateQuestionBox, AsksYesOrNoOnTopAsPlainTextWithNoAsTheDefault) {
    struct Case {
        const char* label;
        std::function<void(QMessageBox&)> answer;
        bool expected;
    };
    for (const Case& c : {
             Case{"Yes clicked", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); },
                  true},
             Case{"No clicked", [](QMessageBox& box) { box.button(QMessageBox::No)->click(); },
                  false},
             Case{"Enter pressed", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
                  false},
         }) {
        SCOPED_TRACE(c.label);
        bool answer = !c.expected;
        EXPECT_TRUE(withQuestionBox(
            QStringLiteral("<b>Caption</b>"), QStringLiteral("<i>line</i>\nnext"),
            [&](QMessageBox& box) {
                EXPECT_EQ(box.icon(), QMessageBox::Question);
                EXPECT_EQ(box.windowTitle(), "<b>Caption</b>");
                EXPECT_EQ(box.text(), "<i>line</i>\nnext");
                EXPECT_EQ(box.textFormat(), Qt::PlainText);
                EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
                EXPECT_EQ(box.defaultButton(),
                          qobject_cast<QPushButton*>(box.button(QMessageBox::No)));
                EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
                EXPECT_TRUE(box.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                c.answer(box);
            },
            answer));
        EXPECT_EQ(answer, c.expected);
    }
}

// The box on a 1280x800 screen, whatever it is asked to show: the test runs again in a process of
// its own whose offscreen screen has that size.
TEST(UpdateQuestionBox, FitsA1280x800Screen) {
    constexpr auto marker = "SUMBROOK_TEST_SCREEN_1280X800";
    const QSize screenSize(1280, 800);
    if (!qEnvironmentVariableIsSet(marker)) {
        test::TempFolder folder;
        const std::string config = folder.File("screen.json");
        test::WriteFile(config, R"({"screens": [{"name": "Screen", "x": 0, "y": 0,
            "width": 1280, "height": 800, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        const test::CommandResult result =
            test::RunCommand({QCoreApplication::applicationFilePath().toStdString(), "-platform",
                              "offscreen:configfile=" + config,
                              "--gtest_filter=UpdateQuestionBox.FitsA1280x800Screen"},
                             {std::string(marker) + "=1"});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out;
        return;
    }

    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), screenSize);
    struct Case {
        const char* label;
        QString message;
    };
    const QString longWord(MaxQuestionLength, u'w');
    for (const Case& c : {
             Case{"481 lines", numberedLines(481)},
             Case{"481 lines as the question shows them", QuestionText(numberedLines(481), true)},
             Case{"one word of the longest length", longWord},
             Case{"20 long lines", QStringList(20, QString(49, u'w')).join(u'\n')},
         }) {
        SCOPED_TRACE(c.label);
        bool answer = true;
        EXPECT_TRUE(withQuestionBox(
            QStringLiteral("Sumbrook"), c.message,
            [&](QMessageBox& box) {
                const QRect area = box.screen()->availableGeometry();
                EXPECT_TRUE(QRect(QPoint(0, 0), screenSize).contains(area));
                EXPECT_TRUE(area.contains(box.frameGeometry()))
                    << "box " << box.frameGeometry().width() << "x" << box.frameGeometry().height()
                    << " at " << box.frameGeometry().x() << "," << box.frameGeometry().y();
                box.button(QMessageBox::No)->click();
            },
            answer));
        EXPECT_FALSE(answer);
    }
}

} // namespace
} // namespace sumbrook

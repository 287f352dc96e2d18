// The update checker against a small HTTP server on 127.0.0.1: what it asks, what it opens, what
// it ignores, and when it tries again; and against servers that misbehave on purpose.
#include "platform/UpdateChecker.h"

#include "HostileServer.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace sumbrook {
namespace {

// Answers every request with one prepared response, or, when silent, reads the request and
// never says a word.
class InfoServer : public QObject {
public:
    InfoServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool Listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return m_server.serverPort(); }
    QUrl Url(const QString& path = QStringLiteral("/sumbrook/sumbrook.inf")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path));
    }
    void Answer(QByteArray response) { m_response = std::move(response); }
    void BeSilent() { m_silent = true; }

    int requests = 0;
    QList<QByteArray> requestLines;

private:
    void serve(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            ++requests;
            requestLines << received->left(received->indexOf("\r\n"));
            received->clear();
            if (m_silent)
                return;
            socket->write(m_response);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QByteArray m_response;
    bool m_silent = false;
};

QByteArray response(int status, const QByteArray& body, bool announceLength = true) {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) +
                      " Status\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (announceLength)
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

const QByteArray downloadUrl = "https://www.quillet.example/sumbrook/setup_sumbrook.exe";

QByteArray infoFile(const QByteArray& date, const QByteArray& more = {}) {
    return "sumbrook-update 1\r\n"
           "date=" +
           date +
           "\r\n"
           "version=0.9.6\r\n"
           "caption=Sumbrook\r\n"
           "message=A newer version is available.\r\n"
           "message=Would you like to upgrade?\r\n" +
           more;
}

QByteArray laterInfo(const QByteArray& more = "url=" + downloadUrl + "\r\n") {
    return infoFile("2011-12-02", more);
}

// A valid later info file padded with a comment to exactly size bytes.
QByteArray infoFileOfSize(qsizetype size) {
    QByteArray file = laterInfo() + "#";
    file += QByteArray(size - file.size() - 2, 'p') + "\r\n";
    return file;
}

struct Question {
    QString caption;
    QString message;
};

class UpdateCheckerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Listen()); }

    std::unique_ptr<TUpdateChecker> makeChecker(const QUrl& url,
                                                std::chrono::milliseconds delay = 1ms) {
        auto checker = std::make_unique<TUpdateChecker>(url, delay);
        checker->SetVersionDate(QStringLiteral("12/01/2011"));
        checker->SetVersionInfo(QStringLiteral("0.9.5"));
        checker->SetAsker([this](const QString& caption, const QString& message) {
            asked.push_back({caption, message});
            return answer;
        });
        checker->SetOpener([this](const QUrl& url) { opened.push_back(url); });
        return checker;
    }

    // Makes the checker active and waits for its next fetch to end.
    static bool runUntilFetchEnds(TUpdateChecker& checker) {
        QSignalSpy ended(&checker, &TUpdateChecker::FetchEnded);
        checker.SetActive(true);
        return QTest::qWaitFor([&] { return !ended.isEmpty(); });
    }

    // Serves the file, runs one check to its end, and tells whether it was the last.
    void check(const QByteArray& served) {
        server.Answer(served);
        checker = makeChecker(server.Url());
        ASSERT_TRUE(runUntilFetchEnds(*checker));
        EXPECT_TRUE(checker->Finished());
        EXPECT_FALSE(checker->TryPending());
        EXPECT_EQ(checker->FetchCount(), 1);
        // Qt itself may send a request again within one fetch when the answer is garbled.
        EXPECT_GE(server.requests, 1);
    }

    InfoServer server;
    std::unique_ptr<TUpdateChecker> checker;
    std::vector<Question> asked;
    std::vector<QUrl> opened;
    bool answer = true;
};

TEST_F(UpdateCheckerTest, LaterDateAsksAndYesOpensTheDownloadAddress) {
    check(response(200, laterInfo()));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Sumbrook");
    EXPECT_EQ(asked[0].message, "A newer version is available.\nWould you like to upgrade?");
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(downloadUrl)});
    EXPECT_EQ(server.requests, 1);
    EXPECT_EQ(server.requestLines.value(0), "GET /sumbrook/sumbrook.inf HTTP/1.1");
}

TEST_F(UpdateCheckerTest, NoDoesNothing) {
    answer = false;
    check(response(200, laterInfo()));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckerTest, DownloadAndRunOnlyOpensTheBrowserToo) {
    check(response(200, laterInfo("method=run\r\nurl=" + downloadUrl + "\r\n")));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(downloadUrl)});
    EXPECT_EQ(server.requests, 1); // nothing was downloaded
}

TEST_F(UpdateCheckerTest, OpensHttpAndHttpsAddresses) {
    for (const QByteArray& url :
         {QByteArray("http://127.0.0.1:1/setup.exe"), QByteArray("https://Example.org/a%20b?x=1"),
          QByteArray("HTTPS://example.org/")}) {
        SCOPED_TRACE(url.toStdString());
        opened.clear();
        server.requests = 0;
        check(response(200, laterInfo("url=" + url + "\n")));
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(url))});
    }
}

TEST_F(UpdateCheckerTest, InfoFileOfTheLargestSizeIsRead) {
    const QByteArray file = infoFileOfSize(TUpdateChecker::MaxInfoFileSize);
    ASSERT_EQ(file.size(), 64 * 1024);
    check(response(200, file, false));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(UpdateCheckerTest, CaptionAndMessageAreCutAndCleaned) {
    // Every 100th character is a control character, TAB, CR, DEL and C1 controls among them.
    const QList<QByteArray> controls = {"\x01", "\x07",     "\t", "\x1b",
                                        "\x7f", "\xc2\x85", "\r", QByteArray(1, '\0')};
    QByteArray longLine;
    QString cleanLine;
    for (int i = 0; i < 5000; ++i) {
        if (i % 100 == 50) {
            longLine += controls[(i / 100) % controls.size()];
            continue;
        }
        const char c = static_cast<char>('a' + i % 26);
        longLine += c;
        cleanLine += QLatin1Char(c);
    }
    const QByteArray caption = "Sum\x02"
                               "brook\t" +
                               QByteArray(2000, 'c');
    check(response(200, "sumbrook-update 1\n"
                        "date=2012-01-01\n"
                        "caption=" +
                            caption +
                            "\n"
                            "message=Line one\n"
                            "message=" +
                            longLine +
                            "\n"
                            "url=" +
                            downloadUrl + "\n"));

    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Sumbrook" + QString(992, u'c'));
    const QString expected = "Line one\n" + cleanLine.left(1000 - 9);
    EXPECT_EQ(asked[0].message.size(), 1000);
    EXPECT_EQ(asked[0].message, expected);
}

struct Ignored {
    const char* label;
    QByteArray served;
};

void PrintTo(const Ignored& ignored, std::ostream* out) {
    *out << ignored.label;
}

class UpdateCheckerIgnores : public UpdateCheckerTest,
                             public testing::WithParamInterface<Ignored> {};

// The host was reached, so there is no further try; nothing is shown or opened.
TEST_P(UpdateCheckerIgnores, ShowsNothing) {
    check(GetParam().served);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(opened.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UpdateCheckerIgnores,
    testing::Values(
        Ignored{"SameDate", response(200, infoFile("2011-12-01", "url=" + downloadUrl + "\n"))},
        Ignored{"EarlierDate", response(200, infoFile("2011-11-30", "url=" + downloadUrl + "\n"))},
        Ignored{"NotFound", response(404, laterInfo())},
        Ignored{"ServerError", response(500, laterInfo())},
        Ignored{"Malformed", response(200, laterInfo() + "colour=red\n")},
        Ignored{"HtmlPage", response(200, "<html><body>Moved</body></html>")},
        Ignored{"Empty", response(200, "")},
        Ignored{"FileScheme", response(200, laterInfo("url=file:///etc/passwd\n"))},
        Ignored{"OtherScheme", response(200, laterInfo("url=javascript:alert(1)\n"))},
        Ignored{"OversizedAnnounced",
                response(200, infoFileOfSize(TUpdateChecker::MaxInfoFileSize + 1))},
        Ignored{"OversizedUnannounced",
                response(200, infoFileOfSize(TUpdateChecker::MaxInfoFileSize + 1), false)},
        Ignored{"HugeUnannounced", response(200, infoFileOfSize(4 * 1024 * 1024), false)},
        Ignored{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n"}),
    [](const testing::TestParamInfo<Ignored>& info) { return info.param.label; });

TEST_F(UpdateCheckerTest, SilentHostShowsNothingAndIsNotAskedAgain) {
    server.BeSilent();
    checker = makeChecker(server.Url());
    checker->SetFetchLimit(200ms);
    ASSERT_TRUE(runUntilFetchEnds(*checker));
    EXPECT_TRUE(checker->Finished());
    EXPECT_FALSE(checker->TryPending());
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpdateCheckerTest, WindowStaysResponsiveWhileTheHostIsSilent) {
    server.BeSilent();
    checker = makeChecker(server.Url());
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    checker->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 1; }));

    // While the fetch waits for its answer, the event loop goes on.
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool handled = false;
    QTimer::singleShot(0, &window, [&] { handled = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }));
    EXPECT_TRUE(checker->Fetching());
    EXPECT_TRUE(ended.isEmpty());

    checker->SetActive(false);
    EXPECT_FALSE(checker->Fetching());
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpdateCheckerTest, RefusedConnectionShowsNothingAndIsTriedAgain) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // nobody listens there now

    checker = makeChecker(
        QUrl(QStringLiteral("http://127.0.0.1:%1/sumbrook/sumbrook.inf").arg(port)), 100ms);
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    checker->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }));
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_FALSE(checker->Finished());
    EXPECT_TRUE(checker->TryPending());
    EXPECT_TRUE(asked.empty());

    // The host comes online: the next try reaches it and is the last.
    InfoServer late;
    ASSERT_TRUE(late.Listen(port));
    late.Answer(response(200, laterInfo()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->Finished(); }));
    EXPECT_GE(checker->FetchCount(), 2);
    EXPECT_EQ(late.requests, 1);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(checker->TryPending());
}

TEST_F(UpdateCheckerTest, DelayIsFiveSecondsUnlessGivenAndTheFirstTryWaitsForIt) {
    EXPECT_EQ(TUpdateChecker::DefaultDelay, 5s);
    EXPECT_EQ(TUpdateChecker::DefaultFetchLimit, 10s);
    TUpdateChecker standard(server.Url());
    EXPECT_EQ(standard.Delay(), 5s);
    EXPECT_FALSE(standard.Active());
    standard.SetActive(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(standard.TryPending());
    EXPECT_EQ(standard.FetchCount(), 0);
    EXPECT_EQ(server.requests, 0);

    TUpdateChecker quick(server.Url(), 20ms);
    EXPECT_EQ(quick.Delay(), 20ms);
}

TEST_F(UpdateCheckerTest, InactiveCheckerNeverFetches) {
    checker = makeChecker(server.Url());
    QCoreApplication::processEvents();
    EXPECT_FALSE(checker->TryPending());
    EXPECT_EQ(checker->FetchCount(), 0);
}

TEST(UpdateCheckerSettings, KeepsWhatIsStoredWithIt) {
    TUpdateChecker upg1(InfoFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)));
    EXPECT_EQ(upg1.URL().toString(),
              QStringLiteral("https://" SUMBROOK_MAKER_HOST "/sumbrook/sumbrook.inf"));
    EXPECT_EQ(DownloadFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)).toString(),
              QStringLiteral("https://" SUMBROOK_MAKER_HOST "/sumbrook/setup_sumbrook.exe"));
    EXPECT_EQ(upg1.VersionControl(), TUpdateChecker::byDate);
    upg1.setProperty("VersionDate", QStringLiteral("12/01/2011"));
    upg1.setProperty("VersionInfo", QStringLiteral("0.9.5"));
    EXPECT_EQ(upg1.VersionDate(), "12/01/2011");
    EXPECT_EQ(upg1.VersionInfo(), "0.9.5");
    upg1.SetCaption(QStringLiteral("Sumbrook"));
    upg1.SetMethod(TUpdateMethod::OpenInBrowser);
    EXPECT_EQ(upg1.Caption(), "Sumbrook");
    EXPECT_EQ(upg1.Method(), TUpdateMethod::OpenInBrowser);
}

TEST(UpdateCheckerSettings, ComparesByDateOrByNumber) {
    TUpdateChecker upg1(QUrl(QStringLiteral("https://host.example/x")));
    upg1.SetVersionDate(QStringLiteral("12/01/2011"));
    upg1.SetVersionInfo(QStringLiteral("0.9.5"));
    struct Case {
        QDate date;
        QString version;
        bool byDate, byNumber;
    };
    for (const Case& c :
         {Case{QDate(2011, 12, 2), "0.9.5", true, false},
          Case{QDate(2011, 12, 1), "0.9.6", false, true},
          Case{QDate(2011, 1, 12), "0.10", false, true},
          Case{QDate(2012, 1, 1), "0.9.5.0", true, false},
          Case{QDate(2012, 1, 1), "0.9.4.9", true, false},
          Case{QDate(2012, 1, 1), "00.009.0006", true, true},
          Case{QDate(2012, 1, 1), "1", true, true}, Case{QDate(2012, 1, 1), "", true, false}}) {
        SCOPED_TRACE(c.version.toStdString());
        TUpdateInfo info;
        info.date = c.date;
        info.version = c.version;
        upg1.SetVersionControl(TUpdateChecker::byDate);
        EXPECT_EQ(upg1.IsNewer(info), c.byDate);
        upg1.SetVersionControl(TUpdateChecker::byNumber);
        EXPECT_EQ(upg1.IsNewer(info), c.byNumber);
    }
    // A version date that cannot be read announces nothing.
    upg1.SetVersionControl(TUpdateChecker::byDate);
    upg1.SetVersionDate(QStringLiteral("2011-12-01"));
    TUpdateInfo later;
    later.date = QDate(2030, 1, 1);
    EXPECT_FALSE(upg1.IsNewer(later));
}

TEST(UpdateInfoFormat, ReadsEveryField) {
    const auto info = ParseUpdateInfo("sumbrook-update 1\n"
                                      "# the maker's notes\n"
                                      "\n"
                                      "date=2012-06-30\r\n"
                                      "version=0.9.6\n"
                                      "caption=Sumbrook = update\n"
                                      "message= first \n"
                                      "message=\n"
                                      "message=third\xc3\xa9\n"
                                      "method=browser\n"
                                      "url=https://host.example/setup.exe");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->date, QDate(2012, 6, 30));
    EXPECT_EQ(info->version, "0.9.6");
    EXPECT_EQ(info->caption, "Sumbrook = update");
    EXPECT_EQ(info->message, QString::fromUtf8(" first \n\nthird\xc3\xa9"));
    EXPECT_EQ(info->download, QUrl(QStringLiteral("https://host.example/setup.exe")));
    EXPECT_EQ(info->method, TUpdateMethod::OpenInBrowser);
}

TEST(UpdateInfoFormat, RefusesAnythingElse) {
    const QByteArray body = "date=2012-06-30\ncaption=C\nmessage=M\nurl=https://h.example/s\n";
    const QByteArray magic = "sumbrook-update 1\n";
    ASSERT_TRUE(ParseUpdateInfo(magic + body));
    struct Case {
        const char* label;
        QByteArray file;
    };
    for (const Case& c : {
             Case{"no first line", body},
             Case{"other format", "sumbrook-update 2\n" + body},
             Case{"first line with space", "sumbrook-update 1 \n" + body},
             Case{"byte-order mark", "\xef\xbb\xbf" + magic + body},
             Case{"invalid UTF-8", magic + body + "# \xff\xfe\n"},
             Case{"overlong UTF-8", magic + body + "# \xc0\xaf\n"},
             Case{"unknown key", magic + body + "colour=red\n"},
             Case{"key in capitals", magic + body + "Method=browser\n"},
             Case{"line without equals", magic + body + "just text\n"},
             Case{"empty key", magic + body + "=x\n"},
             Case{"second date", magic + body + "date=2012-07-01\n"},
             Case{"second url", magic + body + "url=https://h.example/t\n"},
             Case{"no date", magic + "caption=C\nmessage=M\nurl=https://h.example/s\n"},
             Case{"no caption", magic + "date=2012-06-30\nmessage=M\nurl=https://h.example/s\n"},
             Case{"no message", magic + "date=2012-06-30\ncaption=C\nurl=https://h.example/s\n"},
             Case{"no url", magic + "date=2012-06-30\ncaption=C\nmessage=M\n"},
             Case{"date not ISO", magic + "date=06/30/2012\ncaption=C\nmessage=M\n"
                                          "url=https://h.example/s\n"},
             Case{"date impossible", magic + "date=2012-02-30\ncaption=C\nmessage=M\n"
                                             "url=https://h.example/s\n"},
             Case{"date with spaces", magic + "date= 2012-06-30\ncaption=C\nmessage=M\n"
                                              "url=https://h.example/s\n"},
             Case{"version not a number", magic + body + "version=1.x\n"},
             Case{"version empty part", magic + body + "version=1..2\n"},
             Case{"method unknown", magic + body + "method=install\n"},
             Case{"file address", magic + "date=2012-06-30\ncaption=C\nmessage=M\n"
                                          "url=file:///etc/passwd\n"},
             Case{"ftp address", magic + "date=2012-06-30\ncaption=C\nmessage=M\n"
                                         "url=ftp://h.example/s\n"},
             Case{"address without host", magic + "date=2012-06-30\ncaption=C\nmessage=M\n"
                                                  "url=https:///s\n"},
             Case{"address with spaces", magic + "date=2012-06-30\ncaption=C\nmessage=M\n"
                                                 "url=https://h.example/a b\n"},
             Case{"too long",
                  magic + body + "#" + QByteArray(TUpdateChecker::MaxInfoFileSize, 'x') + "\n"},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(ParseUpdateInfo(c.file));
    }
}

TEST(UpdateQuestionText, RemovesControlsAndCutsByCharacters) {
    struct Case {
        const char* label;
        QString text;
        bool keepLineBreaks;
        QString expected;
    };
    const QString smile = QString::fromUcs4(U"\U0001F600");
    for (const Case& c : {
             Case{"plain", "Sumbrook", false, "Sumbrook"},
             Case{"controls",
                  QString::fromUtf8("a\x01"
                                    "b\tc\x7f"
                                    "d\xc2\x9f"
                                    "e"),
                  false, "abcde"},
             Case{"line break in caption", "one\ntwo", false, "onetwo"},
             Case{"line break in message", "one\ntwo\r\n", true, "one\ntwo\n"},
             Case{"bidi and other marks kept", QString::fromUtf8("a\u200eb"), false,
                  QString::fromUtf8("a\u200eb")},
             Case{"cut", QString(1500, u'x'), false, QString(1000, u'x')},
             Case{"pair is one character", QString(999, u'x') + smile + "y", false,
                  QString(999, u'x') + smile},
         }) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(QuestionText(c.text, c.keepLineBreaks), c.expected);
    }
}

TEST(UpdateBrowserAddress, OnlyHttpAndHttps) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (const Case& c : {Case{"http://host.example/a", true}, Case{"https://host.example/", true},
                          Case{"HTTPS://HOST.example/", true}, Case{"file:///etc/passwd", false},
                          Case{"ftp://host.example/a", false}, Case{"javascript:alert(1)", false},
                          Case{"data:text/html,hi", false}, Case{"mailto:a@host.example", false},
                          Case{"https:///path", false}, Case{"", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(IsBrowserUrl(QUrl(QString::fromLatin1(c.url))), c.opens);
    }
}

// The real question box: its icon, texts, buttons and window settings.
TEST(UpdateQuestionBox, AsksYesOrNoOnTopAsPlainText) {
    for (const auto& [button, expected] :
         {std::pair{QMessageBox::Yes, true}, std::pair{QMessageBox::No, false}}) {
        bool inspected = false;
        QTimer poll;
        poll.callOnTimeout([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            EXPECT_EQ(box->windowTitle(), "<b>Caption</b>");
            EXPECT_EQ(box->text(), "<i>line</i>\nnext");
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
            EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            inspected = true;
            box->button(button)->click();
        });
        poll.start(10);
        EXPECT_EQ(AskUpdateQuestion(QStringLiteral("<b>Caption</b>"),
                                    QStringLiteral("<i>line</i>\nnext")),
                  expected);
        EXPECT_TRUE(inspected);
    }
}

// Hostile servers. Each answer runs in a child process, so what this process holds while it
// is fed is the checker's own doing: its peak resident size may grow by far less than the
// answers' size.
constexpr long long MemoryBoundKiB = 16 * 1024;
// Long enough that a fetch meant to end by a size or redirect limit cannot end by the clock.
constexpr auto NoTimeLimit = std::chrono::milliseconds(std::chrono::hours(1));
constexpr auto ShortTimeLimit = 1000ms;

// The peak resident size of this process from Start() on, above its size then.
class PeakMemory {
public:
    // Restarts the kernel's record of the peak from the present size.
    void Start() {
        test::WriteFile("/proc/self/clear_refs", "5");
        m_start = statusKiB("VmRSS:");
    }
    long long GrownKiB() const { return statusKiB("VmHWM:") - m_start; }

private:
    static long long statusKiB(const std::string& field) {
        const std::string status = test::ReadFile("/proc/self/status");
        const std::size_t at = status.find("\n" + field);
        return at == std::string::npos ? -1 : std::stoll(status.substr(at + field.size() + 1));
    }

    long long m_start = 0;
};

struct HostileRun {
    bool ended = false;         // the fetch ended by itself
    bool reachedHost = false;   // as FetchEnded said
    int ticksWhileFetching = 0; // of a 1-ms timer: the event loop ran meanwhile
};

class UpdateCheckerHostile : public UpdateCheckerTest {
protected:
    // One check against the url with the time limit given, until the fetch ends by itself.
    HostileRun run(const QUrl& url, std::chrono::milliseconds fetchLimit) {
        checker = makeChecker(url);
        checker->SetFetchLimit(fetchLimit);
        HostileRun result;
        QTimer ticker;
        ticker.callOnTimeout([&] { result.ticksWhileFetching += checker->Fetching() ? 1 : 0; });
        ticker.start(1);
        QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
        m_peak.Start();
        checker->SetActive(true);
        result.ended =
            QTest::qWaitFor([&] { return !ended.isEmpty(); }, test::HostileServer::GuardMs);
        result.reachedHost = result.ended && ended.first().first().toBool();
        return result;
    }

    // The fetch reached the host and ended, showing and opening nothing; it let go of the
    // server's connection, and until then this process grew by a bounded amount.
    void expectEndedQuietly(const HostileRun& result, test::HostileServer& hostile) {
        ASSERT_TRUE(result.ended) << "the fetch did not end by itself";
        EXPECT_TRUE(result.reachedHost);
        EXPECT_TRUE(checker->Finished());
        EXPECT_FALSE(checker->Fetching());
        EXPECT_FALSE(checker->TryPending());
        EXPECT_EQ(checker->FetchCount(), 1);
        EXPECT_TRUE(asked.empty());
        EXPECT_TRUE(opened.empty());
        ASSERT_TRUE(hostile.WaitForClosed(1)) << "the connection was left open";
        const long long grown = m_peak.GrownKiB();
        EXPECT_LT(grown, MemoryBoundKiB);
        RecordProperty("peakGrowthKiB", std::to_string(grown));
        RecordProperty("serverSentBytes", std::to_string(hostile.SentBeforeClose().front()));
    }

private:
    PeakMemory m_peak;
};

const std::string laterFile = laterInfo().toStdString();

std::string ok(const std::string& headers) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + headers + "\r\n";
}

// About 1 MiB of header lines.
std::string headersOf1MiB() {
    std::string lines;
    for (int i = 0; i < 1024; ++i)
        lines += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
    return lines;
}

struct Hostile {
    const char* label;
    test::HostileAnswer answer;
    std::chrono::milliseconds fetchLimit;
    bool endsByTheClock; // nothing but the time limit can end it
};

void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.label;
}

class UpdateCheckerAgainst : public UpdateCheckerHostile,
                             public testing::WithParamInterface<Hostile> {};

TEST_P(UpdateCheckerAgainst, EndsByItselfInBoundedMemoryAndShowsNothing) {
    const Hostile& hostile = GetParam();
    test::HostileServer server(hostile.answer);
    const HostileRun result = run(server.Url(), hostile.fetchLimit);
    expectEndedQuietly(result, server);
    if (hostile.endsByTheClock) {
        EXPECT_GT(result.ticksWhileFetching, 0);
    }
}

constexpr long long MiB100 = 100LL * 1024 * 1024;
const std::string filler(64 * 1024, 'p');

INSTANTIATE_TEST_SUITE_P(
    Servers, UpdateCheckerAgainst,
    testing::Values(
        // A later info file whose comment never ends.
        Hostile{"EndlessBody",
                {ok("") + laterFile + "#", filler, test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"EndlessChunkedBody",
                {ok("Transfer-Encoding: chunked\r\n"), "10000\r\n" + filler + "\r\n",
                 test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"Body100MiB",
                {ok("Content-Length: 104857600\r\n"), filler, MiB100, false},
                NoTimeLimit,
                false},
        // Only the announced length can tell that this answer is too long.
        Hostile{
            "Announced100MiBThenSilent",
            test::HostileAnswer::HeadThenSilence(ok("Content-Length: 104857600\r\n") + laterFile),
            NoTimeLimit, false},
        Hostile{"HeadersOf1MiBThenSilent",
                test::HostileAnswer::HeadThenSilence("HTTP/1.1 200 OK\r\n" + headersOf1MiB()),
                ShortTimeLimit, true},
        Hostile{"AcceptsAndNeverAnswers", test::HostileAnswer::HeadThenSilence(), ShortTimeLimit,
                true}),
    [](const testing::TestParamInfo<Hostile>& info) { return info.param.label; });

// A redirect is followed on the web only; the redirect's own body is never the info file.
TEST_F(UpdateCheckerHostile, RedirectsAwayFromTheWebAreNotFollowed) {
    test::TempFolder folder;
    test::WriteFile(folder.File("sumbrook.inf"), laterFile);
    server.Answer(response(200, laterInfo()));
    struct Case {
        std::string target;
        bool followed;
    };
    for (const Case& c : {
             Case{"file://" + folder.File("sumbrook.inf"), false},
             Case{"ftp://127.0.0.1/sumbrook/sumbrook.inf", false},
             Case{"data:text/plain;base64," + laterInfo().toBase64().toStdString(), false},
             Case{server.Url().toString().toStdString(), true},
         }) {
        SCOPED_TRACE(c.target);
        asked.clear();
        opened.clear();
        test::HostileServer redirecting(test::HostileAnswer::ThenClose(
            "HTTP/1.1 302 Found\r\nLocation: " + c.target + "\r\nContent-Length: " +
            std::to_string(laterFile.size()) + "\r\nConnection: close\r\n\r\n" + laterFile));
        const HostileRun result = run(redirecting.Url(), NoTimeLimit);
        if (c.followed) {
            ASSERT_TRUE(result.ended);
            EXPECT_EQ(asked.size(), 1u);
            continue;
        }
        expectEndedQuietly(result, redirecting);
        EXPECT_EQ(redirecting.Requests(), 1);
    }
}

TEST_F(UpdateCheckerHostile, RedirectLoopEndsAfterFiveRedirects) {
    test::HostileServer looping(
        test::HostileAnswer::ThenClose("HTTP/1.1 302 Found\r\nLocation: /sumbrook/sumbrook.inf\r\n"
                                       "Content-Length: 0\r\nConnection: close\r\n\r\n"));
    const HostileRun result = run(looping.Url(), NoTimeLimit);
    expectEndedQuietly(result, looping);
    EXPECT_EQ(looping.Requests(), 6);
}

// Destroying the checker or making it inactive in the middle of a fetch lets go of the
// connection, and nothing is shown afterwards, even when a later info file has come in all but
// its last byte.
TEST_F(UpdateCheckerHostile, EndingMidFetchClosesTheConnectionAndShowsNothingLater) {
    struct State {
        const char* label;
        test::HostileAnswer answer;
        qsizetype buffered; // the checker holds this much when it is ended
    };
    const std::string allButLastByte =
        ok("Content-Length: " + std::to_string(laterFile.size() + 1) + "\r\n") + laterFile;
    for (const State& state :
         {State{"silent after the request", test::HostileAnswer::HeadThenSilence(), 0},
          State{"body short of its last byte", test::HostileAnswer::HeadThenSilence(allButLastByte),
                static_cast<qsizetype>(laterFile.size())}}) {
        for (const bool destroy : {true, false}) {
            SCOPED_TRACE(std::string(state.label) + (destroy ? ", destroyed" : ", made inactive"));
            test::HostileServer hostile(state.answer);
            checker = makeChecker(hostile.Url());
            QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
            checker->SetActive(true);
            ASSERT_TRUE(hostile.WaitForRequests(1));
            ASSERT_TRUE(QTest::qWaitFor([&] { return checker->BufferedBytes() == state.buffered; },
                                        test::HostileServer::GuardMs));
            ASSERT_TRUE(checker->Fetching());

            if (destroy) {
                checker.reset();
            } else {
                checker->SetActive(false);
                EXPECT_FALSE(checker->Fetching());
                EXPECT_FALSE(checker->TryPending());
            }
            ASSERT_TRUE(hostile.WaitForClosed(1));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            EXPECT_TRUE(asked.empty());
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(ended.isEmpty());
        }
    }
}

} // namespace
} // namespace sumbrook

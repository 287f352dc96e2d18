// The update checker against a small HTTP server on 127.0.0.1: what it asks, what it opens, what
// it ignores, and when it tries again; and against servers that misbehave on purpose, in the
// clear and over TLS. Also the fetch's response reader alone, and the question as it is shown.
#include "platform/UpdateChecker.h"

#include "HostileServer.h"
#include "TestCertificates.h"
#include "platform/InfoFetch.h"
#include "support/TestSupport.h"
#include "widgets/UpdateQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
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
        // Several connections may wait by the time the signal arrives, so all pending ones are
        // served.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // Port 0 lets the system choose a free port; Port() reads back the one chosen.
    bool Listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return m_server.serverPort(); }
    QUrl Url(const QString& path = QStringLiteral("/sumbrook/sumbrook.inf")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path));
    }
    // Kept for every later request, so one server can answer a whole test the same way.
    void Answer(QByteArray response) { m_response = std::move(response); }
    void BeSilent() { m_silent = true; }

    // Counted when a request's head is complete; tests reset it between checks.
    int requests = 0;
    // The first line of each request, such as the method, path and version.
    QList<QByteArray> requestLines;

private:
    void serve(QTcpSocket* socket) {
        // One buffer per connection, shared with the lambda and living as long as it does, so a
        // head that arrives in several reads is joined before it counts.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            // A request counts only once the blank line ending its head has come; a body is never
            // waited for.
            if (!received->contains("\r\n\r\n"))
                return;
            ++requests;
            requestLines << received->left(received->indexOf("\r\n"));
            // Cleared so a further request on the same connection starts a fresh head.
            received->clear();
            if (m_silent)
                return;
            socket->write(m_response);
            // Closing right after the answer lets a body without Content-Length end at the
            // connection's end.
            socket->disconnectFromHost();
        });
        // Each socket deletes itself once the peer disconnects; the server keeps no list of its
        // own.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QByteArray m_response;
    bool m_silent = false;
};

// The reason phrase is always "Status" whatever the code; with announceLength false the only
// framing is Connection: close, so the body runs to the end of the connection.
QByteArray response(int status, const QByteArray& body, bool announceLength = true) {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) +
                      " Status\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (announceLength)
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

const QByteArray downloadUrl = "https://www.quillet.example/sumbrook/setup_sumbrook.exe";

// A format 1 info file with the given date, a version, a caption and two message lines; with no
// url line of its own, whatever is passed in more follows the message lines.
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

// One day past the checker's version date 12/01/2011 that makeChecker sets, so it is newer by
// date; the url line is the default and can be replaced through more.
QByteArray laterInfo(const QByteArray& more = "url=" + downloadUrl + "\r\n") {
    return infoFile("2011-12-02", more);
}

// A valid later info file padded with a comment to exactly size bytes.
QByteArray infoFileOfSize(qsizetype size) {
    // The "#" starts a comment line that is then filled to the size; for 65536 the padding is
    // 65536 minus the file so far minus 2 for the CRLF. The size must exceed laterInfo() plus
    // three bytes.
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
    // Every test gets its own server on a fresh port.
    void SetUp() override { ASSERT_TRUE(server.Listen()); }

    // A checker for tests: the version date and number, an asker that records each question and
    // returns the fixture's answer, and an opener that records addresses instead of starting a
    // browser. The 1 ms delay starts the first try at once.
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
        // The spy is made before activation, so a fetch that ends at once is still seen.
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
    // The two message lines are joined by a newline with no trailing newline.
    EXPECT_EQ(asked[0].message, "A newer version is available.\nWould you like to upgrade?");
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(downloadUrl)});
    EXPECT_EQ(server.requests, 1);
    // A plain GET of the info file's path over HTTP/1.1.
    EXPECT_EQ(server.requestLines.value(0), "GET /sumbrook/sumbrook.inf HTTP/1.1");
}

TEST_F(UpdateCheckerTest, NoDoesNothing) {
    answer = false;
    check(response(200, laterInfo()));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckerTest, DownloadAndRunOnlyOpensTheBrowserToo) {
    // A run method still only hands the address to the opener.
    check(response(200, laterInfo("method=run\r\nurl=" + downloadUrl + "\r\n")));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(downloadUrl)});
    EXPECT_EQ(server.requests, 1); // nothing was downloaded
}

TEST_F(UpdateCheckerTest, OpensHttpAndHttpsAddresses) {
    for (const QByteArray& url :
         {QByteArray("http://127.0.0.1:1/setup.exe"), QByteArray("https://Example.org/a%20b?x=1"),
          QByteArray("HTTPS://example.org/")}) {
        SCOPED_TRACE(url.toStdString());
        // Both records are reset before each address, since one test checks three in a row.
        opened.clear();
        server.requests = 0;
        // The url line ends with a bare LF, which the reader accepts as well.
        check(response(200, laterInfo("url=" + url + "\n")));
        // The opener gets the address as a QUrl made from the same text, with its case and escapes
        // as QUrl keeps them.
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(url))});
    }
}

TEST_F(UpdateCheckerTest, InfoFileOfTheLargestSizeIsRead) {
    // The largest size the checker accepts, built to exactly that many bytes and sent without a
    // length, so only the byte count can decide.
    const QByteArray file = infoFileOfSize(TUpdateChecker::MaxInfoFileSize);
    ASSERT_EQ(file.size(), 64 * 1024);
    check(response(200, file, false));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(UpdateCheckerTest, CaptionAndMessageAreShownWithEscapesAndCut) {
    // Every 100th character is a control character, TAB, CR, DEL and C1 controls among them.
    struct Control {
        QByteArray served;
        QString shown;
    };
    const QList<Control> controls = {{"\x01", "\\x01"}, {"\x07", "\\x07"},
                                     {"\t", "\\x09"},   {"\x1b", "\\x1B"},
                                     {"\x7f", "\\x7F"}, {"\xc2\x85", "\\u0085"},
                                     {"\r", "\\x0D"},   {QByteArray(1, '\0'), "\\x00"}};
    QByteArray longLine;
    QString shownLine;
    // 5000 characters where every i with i % 100 == 50 is a control, 50 of them, going round the
    // eight in the table; the rest are letters a to z in turn.
    for (int i = 0; i < 5000; ++i) {
        if (i % 100 == 50) {
            longLine += controls[(i / 100) % controls.size()].served;
            shownLine += controls[(i / 100) % controls.size()].shown;
            continue;
        }
        const char c = static_cast<char>('a' + i % 26);
        longLine += c;
        shownLine += QLatin1Char(c);
    }
    // Shown as "Sum\x02brook\x09": 3 + 4 + 5 + 4 = 16 characters, so the escapes count as the four
    // characters they show and only 1000 - 16 of the 2000 c's fit.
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
    EXPECT_EQ(asked[0].caption, "Sum\\x02brook\\x09" + QString(1000 - 16, u'c'));
    EXPECT_EQ(asked[0].message.size(), 1000);
    // The message keeps its line break and is cut to 1000 characters, escapes counted in full.
    EXPECT_EQ(asked[0].message, ("Line one\n" + shownLine).left(1000));
}

struct Ignored {
    const char* label;
    QByteArray served;
};

void PrintTo(const Ignored& ignored, std::ostream* out) {
    *out << ignored.label;
}

// The same fixture, given one served answer per instance.
class UpdateCheckerIgnores : public UpdateCheckerTest,
                             public testing::WithParamInterface<Ignored> {};

// The host was reached, so there is no further try; nothing is shown or opened.
TEST_P(UpdateCheckerIgnores, ShowsNothing) {
    // Every instance runs check(), so each answer also reaches the host once and ends the checking
    // for good.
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
    // The fetch's own time limit, short here, is what ends a fetch to a silent host.
    checker->SetFetchLimit(200ms);
    ASSERT_TRUE(runUntilFetchEnds(*checker));
    EXPECT_TRUE(checker->Finished());
    EXPECT_FALSE(checker->TryPending());
    // The host was reached, so no second request is ever made.
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpdateCheckerTest, WindowStaysResponsiveWhileTheHostIsSilent) {
    server.BeSilent();
    checker = makeChecker(server.Url());
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    checker->SetActive(true);
    // Waiting for the request to arrive means the fetch is under way before the window is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 1; }));

    // While the fetch waits for its answer, the event loop goes on.
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bool handled = false;
    // A zero timer runs only when the event loop does, so its running shows the loop went on while
    // the fetch waited.
    QTimer::singleShot(0, &window, [&] { handled = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled; }));
    EXPECT_TRUE(checker->Fetching());
    EXPECT_TRUE(ended.isEmpty());

    // Making it inactive ends the fetch at once, with nothing asked.
    checker->SetActive(false);
    EXPECT_FALSE(checker->Fetching());
    EXPECT_TRUE(asked.empty());
}

TEST_F(UpdateCheckerTest, RefusedConnectionShowsNothingAndIsTriedAgain) {
    QTcpServer probe;
    // The system gives a free port, and closing the probe leaves nothing listening there, so the
    // checker's connect is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // nobody listens there now

    checker = makeChecker(
        QUrl(QStringLiteral("http://127.0.0.1:%1/sumbrook/sumbrook.inf").arg(port)), 100ms);
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    checker->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }));
    // FetchEnded's first argument says whether the host was reached; not reaching it keeps a try
    // pending.
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_FALSE(checker->Finished());
    EXPECT_TRUE(checker->TryPending());
    EXPECT_TRUE(asked.empty());

    // The host comes online: the next try reaches it and is the last.
    InfoServer late;
    // Listening on the very port the checker keeps trying, so a later try reaches it.
    ASSERT_TRUE(late.Listen(port));
    late.Answer(response(200, laterInfo()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->Finished(); }));
    // Several tries may have failed before the server came up, so only a lower bound holds.
    EXPECT_GE(checker->FetchCount(), 2);
    EXPECT_EQ(late.requests, 1);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(checker->TryPending());
}

// The defaults are five seconds before the first try and ten seconds for a fetch.
TEST_F(UpdateCheckerTest, DelayIsFiveSecondsUnlessGivenAndTheFirstTryWaitsForIt) {
    EXPECT_EQ(TUpdateChecker::DefaultDelay, 5s);
    EXPECT_EQ(TUpdateChecker::DefaultFetchLimit, 10s);
    TUpdateChecker standard(server.Url());
    EXPECT_EQ(standard.Delay(), 5s);
    EXPECT_FALSE(standard.Active());
    standard.SetActive(true);
    // One pass of the event loop is far short of five seconds, so a try is pending but no fetch
    // has started and the server saw nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(standard.TryPending());
    EXPECT_EQ(standard.FetchCount(), 0);
    EXPECT_EQ(server.requests, 0);

    TUpdateChecker quick(server.Url(), 20ms);
    EXPECT_EQ(quick.Delay(), 20ms);
}

TEST_F(UpdateCheckerTest, InactiveCheckerNeverFetches) {
    // Never made active, so no try is pending even after the event loop runs.
    checker = makeChecker(server.Url());
    QCoreApplication::processEvents();
    EXPECT_FALSE(checker->TryPending());
    EXPECT_EQ(checker->FetchCount(), 0);
}

TEST(UpdateCheckerSettings, KeepsWhatIsStoredWithIt) {
    // The info file's address is https on the given host under /sumbrook/sumbrook.inf; the macro
    // is given by the build.
    TUpdateChecker upg1(InfoFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)));
    EXPECT_EQ(upg1.URL().toString(),
              QStringLiteral("https://" SUMBROOK_MAKER_HOST "/sumbrook/sumbrook.inf"));
    EXPECT_EQ(DownloadFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)).toString(),
              QStringLiteral("https://" SUMBROOK_MAKER_HOST "/sumbrook/setup_sumbrook.exe"));
    // A new checker compares by date unless told otherwise.
    EXPECT_EQ(upg1.VersionControl(), TUpdateChecker::byDate);
    // Set through Qt's property system by name, yet read back through the getters, so these
    // settings are Qt properties of the checker.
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
    // The version date 12/01/2011 reads as the first of December 2011, as the cases below show.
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
    // A date not in the month/day/year form the checker reads makes nothing newer, even a date far
    // ahead.
    upg1.SetVersionDate(QStringLiteral("2011-12-01"));
    TUpdateInfo later;
    later.date = QDate(2030, 1, 1);
    EXPECT_FALSE(upg1.IsNewer(later));
}

TEST(UpdateInfoFormat, ReadsEveryField) {
    // Blank and "#" lines are skipped, CRLF and LF both end lines, and the last line needs no line
    // end.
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
    // The value is everything after the first '=', spaces included.
    EXPECT_EQ(info->caption, "Sumbrook = update");
    // Message lines are joined by newlines, their spaces and an empty line kept, and UTF-8 is
    // decoded.
    EXPECT_EQ(info->message, QString::fromUtf8(" first \n\nthird\xc3\xa9"));
    EXPECT_EQ(info->download, QUrl(QStringLiteral("https://host.example/setup.exe")));
    EXPECT_EQ(info->method, TUpdateMethod::OpenInBrowser);
}

TEST(UpdateInfoFormat, RefusesAnythingElse) {
    // Valid once the first line is put before it; each case below breaks one rule of that file.
    const QByteArray body = "date=2012-06-30\ncaption=C\nmessage=M\nurl=https://h.example/s\n";
    const QByteArray magic = "sumbrook-update 1\n";
    ASSERT_TRUE(ParseUpdateInfo(magic + body));
    struct Case {
        const char* label;
        QByteArray file;
    };
    for (const Case& c : {
             // Absent: each case is refused as a whole, never read in part.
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

// A response read as the fetch reads it, in pieces of the size given, the body read whatever
// the status; then the end of the connection when endsAfter. nullopt while it is still reading.
std::optional<TFetchEnd> readResponse(const QByteArray& bytes, qsizetype pieceSize, bool endsAfter,
                                      QByteArray* body = nullptr) {
    using TState = THttpResponseReader::TState;
    // One reader takes the whole response, the way the fetch feeds it as bytes arrive.
    THttpResponseReader reader;
    for (qsizetype at = 0;;) {
        // The reader stops after the head until ReadBody is called, so the body is read after
        // every head, whatever its status.
        if (reader.State() == TState::HeadRead)
            reader.ReadBody();
        if (at == bytes.size() || reader.State() == TState::Done ||
            reader.State() == TState::Failed)
            break;
        // Take returns how many bytes it used, which can be fewer than offered, so the position
        // moves by that count and nothing is skipped.
        at += reader.Take(bytes.constData() + at, std::min(pieceSize, bytes.size() - at));
    }
    if (endsAfter)
        reader.TakeEnd();
    if (body)
        *body = reader.Body();
    // Done gives Complete, Failed gives the reader's reason, and a reader still waiting for bytes
    // gives nullopt.
    switch (reader.State()) {
    case TState::Done:
        return TFetchEnd::Complete;
    case TState::Failed:
        return reader.Failure();
    default:
        return std::nullopt;
    }
}

// A head of exactly the size given, padded with a header.
QByteArray headOfSize(qsizetype size, const QByteArray& headers = "Content-Length: 0\r\n") {
    // The start, then padding, then the line end and the blank line's 4 bytes, making exactly size
    // bytes; size must exceed the start's length plus 4.
    const QByteArray start = "HTTP/1.1 200 OK\r\n" + headers + "X-Padding: ";
    return start + QByteArray(size - start.size() - 4, 'p') + "\r\n\r\n";
}

TEST(InfoFetchReader, ReadsBodiesAsFramedAndRefusesWhatBreaksTheRulesOrLimits) {
    struct Case {
        const char* label;
        QByteArray bytes;
        bool endsAfter; // the connection ends after the bytes
        std::optional<TFetchEnd> end;
        QByteArray body;
    };
    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray maxBody(MaxBodyBytes, 'b');
    const QByteArray half(MaxBodyBytes / 2, 'h');
    const auto C = TFetchEnd::Complete;
    for (const Case& c : {
             // Each case gives the bytes, whether the connection then ends, and the end and body
             // expected.
             Case{"by length", head + "Content-Length: 5\r\n\r\nhello", false, C, "hello"},
             Case{"by length, bytes after it ignored", head + "Content-Length: 2\r\n\r\nhello",
                  false, C, "he"},
             Case{"empty by length", head + "Content-Length: 0\r\n\r\n", false, C, ""},
             Case{"the same length twice",
                  head + "Content-Length: 2\r\ncontent-length: 2\r\n\r\nhi", false, C, "hi"},
             Case{"HTTP/1.0, LF line ends, no reason", "HTTP/1.0 200\nContent-Length: 2\n\nhi",
                  false, C, "hi"},
             Case{"up to the end", head + "\r\nhello", true, C, "hello"},
             Case{"up to the end, still reading", head + "\r\nhello", false, std::nullopt, ""},
             Case{"chunks with extensions and trailers",
                  chunked + "5;name=value;other\r\nhello\r\nA \r\n, world!..\r\n0\r\n"
                            "X-Trailer: t\r\n\r\n",
                  false, C, "hello, world!.."},
             Case{"chunks with LF line ends and a coding in capitals",
                  head + "Transfer-Encoding: CHUNKED\n\n3\nabc\n00\n\n", false, C, "abc"},
             Case{"head of the largest size", headOfSize(MaxHeadBytes), false, C, ""},
             Case{"head one byte too long", headOfSize(MaxHeadBytes + 1), false,
                  TFetchEnd::HeadTooLong, ""},
             Case{"body of the largest size by length",
                  head + "Content-Length: 65536\r\n\r\n" + maxBody, false, C, maxBody},
             Case{"body of the largest size up to the end", head + "\r\n" + maxBody, true, C,
                  maxBody},
             Case{"body of the largest size in chunks",
                  chunked + "8000\r\n" + half + "\r\n8000\r\n" + half + "\r\n0\r\n\r\n", false, C,
                  half + half},
             Case{"announced one byte too long", head + "Content-Length: 65537\r\n\r\n", false,
                  TFetchEnd::BodyTooLong, ""},
             Case{"announced far too long",
                  head + "Content-Length: 99999999999999999999999999\r\n\r\n", false,
                  TFetchEnd::BodyTooLong, ""},
             Case{"one byte too long up to the end", head + "\r\n" + maxBody + "b", false,
                  TFetchEnd::BodyTooLong, ""},
             Case{"chunk one byte too long", chunked + "10001\r\n", false, TFetchEnd::BodyTooLong,
                  ""},
             Case{"chunks one byte too long together",
                  chunked + "8000\r\n" + half + "\r\n8000\r\n" + half + "\r\n1\r\n", false,
                  TFetchEnd::BodyTooLong, ""},
             Case{"chunk extension past the head's limit",
                  chunked + "1;" + QByteArray(MaxHeadBytes, 'x'), false, TFetchEnd::HeadTooLong,
                  ""},
             Case{"chunk size of zeros past the head's limit",
                  chunked + QByteArray(MaxHeadBytes, '0'), false, TFetchEnd::HeadTooLong, ""},
             Case{"trailers past the head's limit",
                  chunked + "0\r\n" + QByteArray(MaxHeadBytes, 't'), false, TFetchEnd::HeadTooLong,
                  ""},
             Case{"another protocol", "SSH-2.0-OpenSSH_9.2\r\n", false, TFetchEnd::NotHttp, ""},
             Case{"an HTTP/2 frame", QByteArray("\0\0\0\x04\0\0\0\0\0", 9), false,
                  TFetchEnd::NotHttp, ""},
             Case{"HTTP/2 in text", "HTTP/2 200\r\n\r\n", false, TFetchEnd::NotHttp, ""},
             Case{"version in lower case", "http/1.1 200 OK\r\n\r\n", false, TFetchEnd::NotHttp,
                  ""},
             Case{"HTTP/1.2", "HTTP/1.2 200 OK\r\n\r\n", false, TFetchEnd::Malformed, ""},
             Case{"status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, TFetchEnd::Malformed,
                  ""},
             Case{"status run into the reason", "HTTP/1.1 200OK\r\n\r\n", false,
                  TFetchEnd::Malformed, ""},
             Case{"header without colon", head + "Content-Length 2\r\n\r\nhi", false,
                  TFetchEnd::Malformed, ""},
             Case{"header name with a space", head + "Content Length: 2\r\n\r\nhi", false,
                  TFetchEnd::Malformed, ""},
             Case{"folded header", head + "X-A: 1\r\n  more\r\n\r\n", false, TFetchEnd::Malformed,
                  ""},
             Case{"bare CR in a header", head + "X-A: 1\r2\r\n\r\n", false, TFetchEnd::Malformed,
                  ""},
             Case{"length not a number", head + "Content-Length: 12a\r\n\r\n", false,
                  TFetchEnd::Malformed, ""},
             Case{"negative length", head + "Content-Length: -1\r\n\r\n", false,
                  TFetchEnd::Malformed, ""},
             Case{"two lengths", head + "Content-Length: 2\r\nContent-Length: 3\r\n\r\nhi", false,
                  TFetchEnd::Malformed, ""},
             Case{"length and chunks",
                  head + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", false,
                  TFetchEnd::Malformed, ""},
             Case{"another coding", head + "Transfer-Encoding: gzip, chunked\r\n\r\n", false,
                  TFetchEnd::Malformed, ""},
             Case{"chunk size not hex", chunked + "zz\r\n", false, TFetchEnd::Malformed, ""},
             Case{"chunk without its line end", chunked + "3\r\nabcX", false, TFetchEnd::Malformed,
                  ""},
             Case{"nothing, then the end", "", true, TFetchEnd::Cut, ""},
             Case{"head cut", head + "Content-Le", true, TFetchEnd::Cut, ""},
             Case{"body cut short of its length", head + "Content-Length: 10\r\n\r\nhello", true,
                  TFetchEnd::Cut, ""},
             Case{"chunks cut", chunked + "5\r\nhel", true, TFetchEnd::Cut, ""},
         }) {
        // The same bytes at 1, 7 and 1 MiB a piece, so the result cannot hang on where reads split
        // them.
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(7), qsizetype(1) << 20}) {
            SCOPED_TRACE(std::string(c.label) + ", in pieces of " + std::to_string(pieceSize));
            QByteArray body;
            const std::optional<TFetchEnd> end =
                readResponse(c.bytes, pieceSize, c.endsAfter, &body);
            EXPECT_EQ(end, c.end);
            // A body is only compared when the read completed; failed reads keep whatever they
            // held.
            if (end == TFetchEnd::Complete) {
                EXPECT_EQ(body, c.body);
            }
        }
    }
}

TEST(InfoFetchReader, StopsAfterTheHeadWithStatusAndLocation) {
    THttpResponseReader reader;
    const QByteArray bytes = "HTTP/1.1 302 Found\r\nLocation: /elsewhere?a=1\r\n\r\nbody";
    // Take uses the head alone and leaves the 4 bytes of body untaken, so a redirect's status and
    // location can be read before any body.
    EXPECT_EQ(reader.Take(bytes.constData(), bytes.size()), bytes.size() - 4);
    EXPECT_EQ(reader.State(), THttpResponseReader::TState::HeadRead);
    EXPECT_EQ(reader.Status(), 302);
    EXPECT_EQ(reader.Location(), "/elsewhere?a=1");
    // Two Location headers are refused, since a redirect must have a single target.
    EXPECT_EQ(readResponse("HTTP/1.1 302 Found\r\nLocation: /a\r\nLocation: /b\r\n\r\n", 1, false),
              TFetchEnd::Malformed);
}

QString numberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(u'\n');
}

TEST(UpdateQuestionText, ShowsControlsAndInvisibleMarksAsEscapesAndCuts) {
    struct Case {
        const char* label;
        QString text;
        bool keepLineBreaks;
        QString expected;
    };
    // One character outside the basic plane, stored as a surrogate pair.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    for (const Case& c : {
             Case{"plain", "Sumbrook", false, "Sumbrook"},
             Case{"controls",
                  QString::fromUtf8("a\x01"
                                    "b\tc\x7f"
                                    "d\xc2\x9f"
                                    "e"),
                  false, "a\\x01b\\x09c\\x7Fd\\u009Fe"},
             Case{"line break in caption", "one\ntwo", false, "one\\x0Atwo"},
             Case{"line breaks kept in message", "one\ntwo\r\n", true, "one\ntwo\\x0D\n"},
             Case{"right-to-left override", QString::fromUtf16(u"invoice_\u202Efdp.exe"), false,
                  "invoice_\\u202Efdp.exe"},
             Case{"embeddings and isolates", QString::fromUtf16(u"a\u202Ab\u202Dc\u2066d\u2069e"),
                  true, "a\\u202Ab\\u202Dc\\u2066d\\u2069e"},
             Case{"zero-width and invisible marks",
                  QString::fromUtf16(u"a\u200Bb\u200Cc\u200Dd\u200Ee\u200Ff\u2060g\u2064h\u061Ci"
                                     u"\uFEFFj"),
                  false,
                  "a\\u200Bb\\u200Cc\\u200Dd\\u200Ee\\u200Ff\\u2060g\\u2064h\\u061Ci\\uFEFFj"},
             Case{"separators", QString::fromUtf16(u"a\u2028b\u2029c"), true, "a\\u2028b\\u2029c"},
             Case{"other letters kept", QString::fromUtf16(u"caf\u00e9 \u4e2d\u6587 \u05d0"), true,
                  QString::fromUtf16(u"caf\u00e9 \u4e2d\u6587 \u05d0")},
             Case{"cut", QString(1500, u'x'), false, QString(1000, u'x')},
             Case{"an escape counts as the characters shown",
                  QString(994, u'x') + QChar(0x200B) + "yyy", false,
                  QString(994, u'x') + "\\u200B"},
             Case{"pair is one character", QString(999, u'x') + smile + "y", false,
                  QString(999, u'x') + smile},
             Case{"message cut to 20 lines", numberedLines(481), true, numberedLines(20)},
             Case{"message of 20 lines kept", numberedLines(20), true, numberedLines(20)},
             Case{"caption is one line, never cut by lines", "a" + QString(30, u'\n'), false,
                  "a" + QString("\\x0A").repeated(30)},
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

// Runs the real question with the texts given and hands the box to inspect once it is shown;
// inspect answers it. False when no box came up.
bool withQuestionBox(const QString& caption, const QString& message,
                     const std::function<void(QMessageBox&)>& inspect, bool& answer) {
    // AskUpdateQuestion blocks in the box's own event loop, so a 10 ms timer running inside that
    // loop finds the box once it is the active modal widget and hands it over once.
    bool shown = false;
    QTimer poll;
    poll.callOnTimeout([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shown = true;
        // inspect must answer the box, or AskUpdateQuestion would not return.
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
        // Starts opposite to the expected answer, so a match proves the question set it.
        bool answer = !c.expected;
        EXPECT_TRUE(withQuestionBox(
            QStringLiteral("<b>Caption</b>"), QStringLiteral("<i>line</i>\nnext"),
            [&](QMessageBox& box) {
                EXPECT_EQ(box.icon(), QMessageBox::Question);
                // HTML in the caption and message shows as written, since the box uses plain text.
                EXPECT_EQ(box.windowTitle(), "<b>Caption</b>");
                EXPECT_EQ(box.text(), "<i>line</i>\nnext");
                EXPECT_EQ(box.textFormat(), Qt::PlainText);
                EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
                // No is the default, so Enter declines.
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
    // Without the marker, the test starts this same test binary again with the marker set, on an
    // offscreen screen of 1280x800 from a config file, and checks that the child ran and passed
    // this one test.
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
        // The parent's own screen is not the one to test, so it stops here.
        return;
    }

    // The child first checks that its screen has the size asked for.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), screenSize);
    struct Case {
        const char* label;
        QString message;
    };
    // One word of the longest length the question takes, which has no spaces to break at.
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
                // The usable area lies within the screen, and the box's frame, title bar included,
                // lies within that area.
                EXPECT_TRUE(QRect(QPoint(0, 0), screenSize).contains(area));
                EXPECT_TRUE(area.contains(box.frameGeometry()))
                    << "box " << box.frameGeometry().width() << "x" << box.frameGeometry().height()
                    << " at " << box.frameGeometry().x() << "," << box.frameGeometry().y();
                // Declining ends the question's loop so the next case can run.
                box.button(QMessageBox::No)->click();
            },
            answer));
        EXPECT_FALSE(answer);
    }
}

// Hostile servers. Each answer runs in a child process, so what this process holds while it
// is fed is the checker's own doing: its peak resident size may grow by far less than the
// answers' size.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in its quarantine, so there the peak counts what was ever
// allocated; the bound still tells a bounded fetch from one that takes in whatever comes.
constexpr long long MemoryBoundKiB = 64 * 1024;
#else
// Outside AddressSanitizer the peak is kept as the system measures it, so a few MiB already tell a
// bounded fetch from one that keeps what arrives.
constexpr long long MemoryBoundKiB = 4 * 1024;
#endif
// Long enough that a fetch meant to end by a size or redirect limit cannot end by the clock.
constexpr auto NoTimeLimit = std::chrono::milliseconds(std::chrono::hours(1));
// Enough for a fetch to a server that never answers to end by its time limit.
constexpr auto ShortTimeLimit = 1000ms;

// The peak resident size of this process from Start() on, above its size then.
class PeakMemory {
public:
    // Restarts the kernel's record of the peak from the present size.
    void Start() {
        // Writing 5 to clear_refs makes Linux reset the VmHWM peak to the present resident size.
        test::WriteFile("/proc/self/clear_refs", "5");
        m_start = statusKiB("VmRSS:");
    }
    // VmHWM is the peak resident size since the reset, less the size at Start; both read in KiB.
    long long GrownKiB() const { return statusKiB("VmHWM:") - m_start; }

private:
    static long long statusKiB(const std::string& field) {
        // The field is sought after a newline, so only a line that starts with it matches.
        const std::string status = test::ReadFile("/proc/self/status");
        const std::size_t at = status.find("\n" + field);
        // The number starts past the newline and the field's name; stoll skips the spaces before
        // it. A missing field gives -1.
        return at == std::string::npos ? -1 : std::stoll(status.substr(at + field.size() + 1));
    }

    long long m_start = 0;
};

struct HostileRun {
    // False when the guard time ran out before FetchEnded came.
    bool ended = false;         // the fetch ended by itself
    bool reachedHost = false;   // as FetchEnded said
    int ticksWhileFetching = 0; // of a 1-ms timer: the event loop ran meanwhile
};

// The test's certificate authority, and a certificate it signed for this machine's addresses:
// made once per process.
test::TestAuthority& testAuthority() {
    // Made once and kept for the whole process, so every test signs and trusts with the same
    // authority.
    static test::TestAuthority authority("Sumbrook test authority");
    return authority;
}

const test::ServerIdentity& localIdentity() {
    static const test::ServerIdentity identity =
        testAuthority().Issue("IP:127.0.0.1,DNS:localhost");
    return identity;
}

// A head with a 200 status and the extra headers given, ending in the blank line; ok("") alone
// ends a head after two lines.
std::string ok(const std::string& headers) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + headers + "\r\n";
}

// The later info file as bytes, for servers that take std::string.
const std::string laterFile = laterInfo().toStdString();

// The body framed by an exact Content-Length.
std::string withLength(const std::string& body) {
    return ok("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

class UpdateCheckerHostile : public UpdateCheckerTest {
protected:
    // The program side trusts the test's authority alone while the test runs, as it would the
    // system's.
    void SetUp() override {
        UpdateCheckerTest::SetUp();
        // Kept so TearDown can restore it, since the default configuration is shared by the whole
        // process.
        m_defaultTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = m_defaultTls;
        // The authorities are replaced, not added to, so only the test's own authority is trusted.
        trusting.setCaCertificates(QSslCertificate::fromData(testAuthority().CertificatePem()));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_defaultTls); }

    // One check against the url with the time limit given, until the fetch ends by itself.
    HostileRun run(const QUrl& url, std::chrono::milliseconds fetchLimit) {
        // The checker is kept in the fixture so expectEndedQuietly can inspect it after run
        // returns.
        checker = makeChecker(url);
        checker->SetFetchLimit(fetchLimit);
        HostileRun result;
        QTimer ticker;
        // Counts the ticks that come while the fetch is going, so a fetch that blocked the loop
        // would leave the count at zero.
        ticker.callOnTimeout([&] { result.ticksWhileFetching += checker->Fetching() ? 1 : 0; });
        ticker.start(1);
        QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
        // The peak is reset just before activation, so the growth counts only this fetch.
        m_peak.Start();
        checker->SetActive(true);
        result.ended =
            QTest::qWaitFor([&] { return !ended.isEmpty(); }, test::HostileServer::GuardMs);
        // Only a fetch that ended by itself says whether the host was reached; the signal's first
        // argument carries that.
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
        // The server must see the one connection closed; a fetch that ended but kept the socket
        // open would fail here.
        ASSERT_TRUE(hostile.WaitForClosed(1)) << "the connection was left open";
        const long long grown = m_peak.GrownKiB();
        EXPECT_LT(grown, MemoryBoundKiB);
        // Recorded in the test's XML report, so growth and bytes sent can be followed across runs.
        RecordProperty("peakGrowthKiB", std::to_string(grown));
        RecordProperty("serverSentBytes", std::to_string(hostile.SentBeforeClose().front()));
    }

private:
    PeakMemory m_peak;
    QSslConfiguration m_defaultTls;
};

// About 1 MiB of header lines.
std::string headersOf1MiB() {
    // 1024 lines of over 1000 bytes each, about 1 MiB, far beyond any head the reader accepts.
    std::string lines;
    for (int i = 0; i < 1024; ++i)
        lines += "X-Padding-" + std::to_string(i) + ": " + std::string(1000, 'h') + "\r\n";
    return lines;
}

struct Hostile {
    // Names the instance in test output.
    const char* label;
    test::HostileAnswer answer;
    // NoTimeLimit where a size, count or redirect limit must end the fetch; ShortTimeLimit where
    // only the clock can.
    std::chrono::milliseconds fetchLimit;
    bool endsByTheClock; // nothing but the time limit can end it
};

void PrintTo(const Hostile& hostile, std::ostream* out) {
    *out << hostile.label;
}

class UpdateCheckerAgainst : public UpdateCheckerHostile,
                             public testing::WithParamInterface<Hostile> {};

TEST_P(UpdateCheckerAgainst, EndsByItselfInBoundedMemoryAndShowsNothing) {
    // Each instance starts its own plain server that answers as described, then one fetch is run
    // against it.
    const Hostile& hostile = GetParam();
    test::HostileServer server(hostile.answer);
    const HostileRun result = run(server.Url(), hostile.fetchLimit);
    expectEndedQuietly(result, server);
    if (hostile.endsByTheClock) {
        // A fetch that only the clock can end must still have let the event loop run while it
        // waited.
        EXPECT_GT(result.ticksWhileFetching, 0);
    }
}

// 104857600 bytes, the length the 100 MiB answers announce.
constexpr long long MiB100 = 100LL * 1024 * 1024;
// One 64 KiB piece, sent again and again by the endless and long answers.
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
        // The head's own limit ends it, long before the clock would.
        Hostile{"HeadersOf1MiBThenSilent",
                test::HostileAnswer::HeadThenSilence("HTTP/1.1 200 OK\r\n" + headersOf1MiB()),
                NoTimeLimit, false},
        Hostile{"AcceptsAndNeverAnswers", test::HostileAnswer::HeadThenSilence(), ShortTimeLimit,
                true}),
    [](const testing::TestParamInfo<Hostile>& info) { return info.param.label; });

constexpr unsigned char Http2Data = 0, Http2Headers = 1, Http2Settings = 4, Http2Continuation = 9;
constexpr unsigned char Http2EndHeaders = 4;

// An HTTP/2 frame on stream 1 (stream 0 for SETTINGS): the 9-byte frame header, then the payload.
std::string http2Frame(unsigned char type, unsigned char flags, const std::string& payload) {
    // The payload must stay below 2^24 bytes, since its length is written in three bytes.
    const std::size_t length = payload.size();
    // Three bytes of length, most significant first, then the type and the flags.
    std::string frame = {static_cast<char>(length >> 16), static_cast<char>((length >> 8) & 0xFF),
                         static_cast<char>(length & 0xFF), static_cast<char>(type),
                         static_cast<char>(flags)};
    // A four-byte stream number: 0 for SETTINGS, 1 for every other frame.
    frame += std::string("\0\0\0", 3) + (type == Http2Settings ? '\0' : '\1');
    return frame + payload;
}

// ":status: 200" as HPACK writes it from its static table.
const std::string http2Status200 = "\x88";

// A head announcing a chunked body, ready for chunk lines to follow.
std::string chunkedOk() {
    return ok("Transfer-Encoding: chunked\r\n");
}

// The same over TLS, from a server whose certificate the program trusts: the handshake is done
// and the request read before the answer, so only the reading of the answer can end them. The
// HTTP/2 answers come although the program offered HTTP/1.1 alone, as a server may send anything.
class UpdateCheckerAgainstTls : public UpdateCheckerAgainst {};

TEST_P(UpdateCheckerAgainstTls, EndsByItselfInBoundedMemoryAndShowsNothing) {
    const Hostile& hostile = GetParam();
    // The same server, now speaking TLS with the certificate issued for this machine.
    test::HostileServer server(hostile.answer, &localIdentity());
    const HostileRun result = run(server.Url(), hostile.fetchLimit);
    expectEndedQuietly(result, server);
    // Exactly one request was read, so the handshake completed and only reading the answer could
    // end the fetch.
    EXPECT_EQ(server.Requests(), 1);
    // The client's offer during the handshake named HTTP/1.1 alone.
    EXPECT_EQ(server.OfferedProtocols(), std::vector<long long>{test::HostileServer::OffersHttp11});
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UpdateCheckerAgainstTls,
    testing::Values(
        // A header block that never ends, frame after frame.
        Hostile{"Http2ContinuationFlood",
                {http2Frame(Http2Settings, 0, "") + http2Frame(Http2Headers, 0, http2Status200),
                 http2Frame(Http2Continuation, 0, std::string(16 * 1024, 'c')),
                 test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"Http2DataFlood",
                {http2Frame(Http2Settings, 0, "") +
                     http2Frame(Http2Headers, Http2EndHeaders, http2Status200),
                 http2Frame(Http2Data, 0, std::string(16 * 1024, 'd')),
                 test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"EndlessHeaderLine",
                {"HTTP/1.1 200 OK\r\nX-Endless: ", std::string(64 * 1024, 'h'),
                 test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"EndlessHeaderLinesOf1KiB",
                {"HTTP/1.1 200 OK\r\n", "X-Padding: " + std::string(1011, 'h') + "\r\n",
                 test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        // Zeros keep the size at nothing, so only the count of framing bytes can stop them.
        Hostile{"EndlessChunkSizeOfZeros",
                {chunkedOk(), std::string(64 * 1024, '0'), test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"EndlessChunkSizeOfDigits",
                {chunkedOk(), "123456789", test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{
            "EndlessChunkExtension",
            {chunkedOk() + "1;name=", std::string(64 * 1024, 'x'), test::HostileAnswer::Endless},
            NoTimeLimit,
            false},
        Hostile{"EndlessTrailers",
                {chunkedOk() + "5\r\nhello\r\n0\r\n",
                 "X-Trailer: " + std::string(100, 't') + "\r\n", test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"EndlessOneByteChunks",
                {chunkedOk(), "1\r\nx\r\n", test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"BodyPast64KiBUpToTheEnd",
                {ok("") + laterFile + "#", filler, test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"ChunkedBodyPast64KiB",
                {chunkedOk() + "400\r\n" + laterFile + "#", std::string(1024, 'p') + "\r\n400\r\n",
                 test::HostileAnswer::Endless},
                NoTimeLimit,
                false},
        Hostile{"AnnouncedPast64KiBThenSilent",
                test::HostileAnswer::HeadThenSilence(ok("Content-Length: 65537\r\n") + laterFile),
                NoTimeLimit, false}),
    [](const testing::TestParamInfo<Hostile>& info) { return info.param.label; });

// From a server the program trusts, the file is read over TLS however its body is framed, and
// the program offers HTTP/1.1 alone.
TEST_F(UpdateCheckerHostile, ReadsTheFileOverTls) {
    std::ostringstream size;
    // The chunk's size line must be the file's length in hex.
    size << std::hex << laterFile.size();
    struct Case {
        const char* label;
        std::string answer;
    };
    for (const Case& c : {
             // The same later file three ways: by exact length, in a single chunk and the last
             // chunk, and by closing the connection.
             Case{"by length", withLength(laterFile)},
             Case{"in chunks", chunkedOk() + size.str() + "\r\n" + laterFile + "\r\n0\r\n\r\n"},
             Case{"up to the end", ok("") + laterFile},
         }) {
        SCOPED_TRACE(c.label);
        // Cleared on each pass, so each case must ask exactly once on its own.
        asked.clear();
        // Each case gets a new TLS server that sends the answer once and then closes.
        test::HostileServer secure(test::HostileAnswer::ThenClose(c.answer), &localIdentity());
        const HostileRun result = run(secure.Url(), NoTimeLimit);
        ASSERT_TRUE(result.ended);
        EXPECT_TRUE(result.reachedHost);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(secure.Requests(), 1);
        EXPECT_EQ(secure.OfferedProtocols(),
                  std::vector<long long>{test::HostileServer::OffersHttp11});
    }
}

// A server whose certificate the program cannot trust for the address is never asked: the
// handshake fails, and the host counts as reached.
TEST_F(UpdateCheckerHostile, UntrustedOrMisnamedCertificatesAreRefused) {
    // An authority the program was never told to trust.
    const test::TestAuthority stranger("Stranger authority");
    struct Case {
        const char* label;
        test::ServerIdentity identity;
    };
    const Case cases[] = {
        {"signed by an authority not trusted", stranger.Issue("IP:127.0.0.1,DNS:localhost")},
        {"for another name", testAuthority().Issue("DNS:other.example")},
        {"for another address", testAuthority().Issue("IP:127.0.0.2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The server would send a valid later file if anything were asked.
        test::HostileServer secure(test::HostileAnswer::ThenClose(withLength(laterFile)),
                                   &c.identity);
        const HostileRun result = run(secure.Url(), NoTimeLimit);
        expectEndedQuietly(result, secure);
        // No request came: the handshake failed before any HTTP was sent.
        EXPECT_EQ(secure.Requests(), 0);
    }
}

// Redirects from https stay on https: the file behind a redirect down to http is never fetched.
TEST_F(UpdateCheckerHostile, RedirectsFromHttpsNeverGoDownToHttp) {
    // A plain-HTTP server that would give a later file, used below as a redirect target the
    // checker must refuse.
    server.Answer(response(200, laterInfo()));
    // A TLS server with a later file, the target the checker may follow.
    test::HostileServer secureTarget(test::HostileAnswer::ThenClose(withLength(laterFile)),
                                     &localIdentity());
    struct Case {
        QUrl target;
        bool followed;
    };
    for (const Case& c : {Case{server.Url(), false}, Case{secureTarget.Url(), true}}) {
        SCOPED_TRACE(c.target.toString().toStdString());
        asked.clear();
        // Reset so a request to the plain server in this pass is seen.
        server.requests = 0;
        test::HostileServer redirecting(
            test::HostileAnswer::ThenClose(
                "HTTP/1.1 302 Found\r\nLocation: " + c.target.toString().toStdString() +
                "\r\nContent-Length: 0\r\n\r\n"),
            &localIdentity());
        const HostileRun result = run(redirecting.Url(), NoTimeLimit);
        if (c.followed) {
            ASSERT_TRUE(result.ended);
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_EQ(secureTarget.Requests(), 1);
            continue;
        }
        expectEndedQuietly(result, redirecting);
        // The plain server saw no request, so the checker never followed the redirect down to
        // HTTP.
        EXPECT_EQ(server.requests, 0);
    }
}

// A redirect is followed on the web only; the redirect's own body is never the info file.
TEST_F(UpdateCheckerHostile, RedirectsAwayFromTheWebAreNotFollowed) {
    test::TempFolder folder;
    // A real later file on disk, so following the file: redirect would produce a question.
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
        // Plain HTTP whose 302 body is itself a whole later file with an exact length; a question
        // from it would show the body was taken as the info file.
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
        // The redirecting server was asked once and nothing further was fetched.
        EXPECT_EQ(redirecting.Requests(), 1);
    }
}

TEST_F(UpdateCheckerHostile, RedirectLoopEndsAfterFiveRedirects) {
    test::HostileServer looping(
        test::HostileAnswer::ThenClose("HTTP/1.1 302 Found\r\nLocation: /sumbrook/sumbrook.inf\r\n"
                                       "Content-Length: 0\r\nConnection: close\r\n\r\n"));
    const HostileRun result = run(looping.Url(), NoTimeLimit);
    expectEndedQuietly(result, looping);
    // The first request and five redirects make six; the sixth redirect is not followed.
    EXPECT_EQ(looping.Requests(), 6);
}

// Destroying the checker or making it inactive in the middle of a fetch lets go of the
// connection, and nothing is shown afterwards, even when a later info file has come in all but
// its last byte.
TEST_F(UpdateCheckerHostile, EndingMidFetchClosesTheConnectionAndShowsNothingLater) {
    struct State {
        const char* label;
        test::HostileAnswer answer;
        // The state is reached when BufferedBytes equals this: 0 while silent, the whole file
        // while its announced last byte is missing.
        qsizetype buffered; // the checker holds this much when it is ended
    };
    // Announces the file's length plus one and sends the file, so the body waits for one byte that
    // never comes.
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
            // Waits until exactly the expected bytes are held, so the checker is ended at a known
            // point of its fetch.
            ASSERT_TRUE(QTest::qWaitFor([&] { return checker->BufferedBytes() == state.buffered; },
                                        test::HostileServer::GuardMs));
            ASSERT_TRUE(checker->Fetching());

            if (destroy) {
                // Destroying the checker mid fetch must close its connection too.
                checker.reset();
            } else {
                checker->SetActive(false);
                EXPECT_FALSE(checker->Fetching());
                EXPECT_FALSE(checker->TryPending());
            }
            ASSERT_TRUE(hostile.WaitForClosed(1));
            // Runs deferred deletions and any posted events, so anything still queued for the
            // ended fetch gets its chance to fire.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            EXPECT_TRUE(asked.empty());
            EXPECT_TRUE(opened.empty());
            // FetchEnded never comes after the fetch was ended this way, whether the checker was
            // destroyed or made inactive.
            EXPECT_TRUE(ended.isEmpty());
        }
    }
}

} // namespace
} // namespace sumbrook

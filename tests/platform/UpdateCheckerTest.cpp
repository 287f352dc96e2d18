// The update checker against a small HTTP server on 127.0.0.1: what it asks, what it opens, what
// it ignores, and when it tries again; the info file's format and the question's texts.
#include "platform/UpdateChecker.h"

#include "UpdateCheckerFixture.h"
#include "platform/InfoFetch.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace sumbrook {
namespace {

using namespace test;

// Tests of the update checker, run against the fixture's local info server. Fixture tests hand
// `check()` the bytes the server answers with, then inspect the recorded questions (`asked()`),
// the addresses opened (`opened`) and the server's request counters. A parameterised suite feeds
// answers that must lead to nothing shown or opened. Timing tests point the checker at a port
// nobody listens on, so each try ends at once and its retries can be counted and timed. The last
// groups call the settings, `IsNewer`, `ParseUpdateInfo`, `QuestionText` and `IsBrowserUrl`
// directly, without a server.
TEST_F(UpdateCheckerTest, LaterDateAsksAndYesOpensTheDownloadAddress) {
    check(response(200, laterInfo()));
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].caption, "Sumbrook");
    EXPECT_EQ(asked()[0].message, "A newer version is available.\nWould you like to upgrade?");
    // With the fixture's prompt answering yes, exactly one address is opened, and it is the
    // download URL from the info file.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(downloadUrl)});
    EXPECT_EQ(server.requests, 1);
    // The single request fetches the info file's path over HTTP/1.1; no other request follows the
    // yes.
    EXPECT_EQ(server.requestLines.value(0), "GET /sumbrook/sumbrook.inf HTTP/1.1");
}

TEST_F(UpdateCheckerTest, NoDoesNothing) {
    // Making the prompt answer no still leaves one question asked, but nothing may be opened
    // afterwards.
    prompts.unpromptedYes = false;
    check(response(200, laterInfo()));
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheckerTest, DownloadAndRunOnlyOpensTheBrowserToo) {
    // The info file asks for `method=run`, yet the checker only hands the URL to the browser; the
    // request count staying at one shows the setup file itself was never fetched.
    check(response(200, laterInfo("method=run\r\nurl=" + downloadUrl + "\r\n")));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(downloadUrl)});
    EXPECT_EQ(server.requests, 1); // nothing was downloaded
}

TEST_F(UpdateCheckerTest, OpensHttpAndHttpsAddresses) {
    // A mixed-case scheme and a percent-encoded path with a query must reach the browser
    // unchanged, as the `QUrl` built from the same text.
    for (const QByteArray& url :
         {QByteArray("http://127.0.0.1:1/setup.exe"), QByteArray("https://Example.org/a%20b?x=1"),
          QByteArray("HTTPS://example.org/")}) {
        SCOPED_TRACE(url.toStdString());
        // Counters are reset on each pass so every address is judged on its own check.
        opened.clear();
        server.requests = 0;
        check(response(200, laterInfo("url=" + url + "\n")));
        EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(url))});
    }
}

TEST_F(UpdateCheckerTest, InfoFileOfTheLargestSizeIsRead) {
    // `MaxInfoFileSize` is 64 KiB; a file of exactly that size sits on the limit and must still be
    // read and asked about.
    const QByteArray file = infoFileOfSize(TUpdateChecker::MaxInfoFileSize);
    ASSERT_EQ(file.size(), 64 * 1024);
    // The `false` argument serves the body without announcing its length, so the limit can only be
    // enforced by counting the bytes as they arrive.
    check(response(200, file, false));
    EXPECT_EQ(asked().size(), 1u);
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
    // At every i with i % 100 == 50 a control is placed, picked by (i / 100) % 8. For example i =
    // 50 gives `\x01`, i = 150 gives `\x07`, and i = 850 wraps back to `\x01`. Every other
    // position holds the letter 'a' + i % 26.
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
    // The literal is split after `\x02` because a hex escape would otherwise swallow the following
    // 'b' as a further hex digit.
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

    ASSERT_EQ(asked().size(), 1u);
    // The shown caption starts with "Sum" (3), `\x02` (4), "brook" (5) and `\x09` (4), which makes
    // 16 characters. So 1000 - 16 'c's fill it exactly to the 1000-character cut.
    EXPECT_EQ(asked()[0].caption, "Sum\\x02brook\\x09" + QString(1000 - 16, u'c'));
    EXPECT_EQ(asked()[0].message.size(), 1000);
    // The two message lines are joined with a line break, the controls appear as escapes, and the
    // result is cut to 1000 characters.
    EXPECT_EQ(asked()[0].message, ("Line one\n" + shownLine).left(1000));
}

// `label` names the instantiated test; `served` is the raw reply, which need not be valid HTTP.
struct Ignored {
    const char* label;
    QByteArray served;
};

// Lets googletest print a failing parameter by its label rather than by its bytes.
void PrintTo(const Ignored& ignored, std::ostream* out) {
    *out << ignored.label;
}

class UpdateCheckerIgnores : public UpdateCheckerTest,
                             public testing::WithParamInterface<Ignored> {};

// The host was reached, so there is no further try; nothing is shown or opened.
TEST_P(UpdateCheckerIgnores, ShowsNothing) {
    check(GetParam().served);
    EXPECT_TRUE(asked().empty());
    EXPECT_TRUE(opened.empty());
}

// SameDate only makes sense if the checker's version date is 2011-12-01, so a date equal to it is
// not newer. The Oversized cases send one byte over the limit, with and without an announced
// length. NotHttp sends a non-HTTP greeting with no response wrapper at all.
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
    // The silent server accepts and counts the request but never answers; the 200 ms fetch limit
    // bounds the wait.
    server.BeSilent();
    checker = makeChecker(server.Url());
    checker->SetFetchLimit(200ms);
    ASSERT_TRUE(runUntilFetchEnds(*checker));
    EXPECT_TRUE(checker->Finished());
    // The silent host counts as reached, so no retry is scheduled and exactly one request was
    // made.
    EXPECT_FALSE(checker->TryPending());
    EXPECT_EQ(server.requests, 1);
    EXPECT_TRUE(asked().empty());
}

TEST_F(UpdateCheckerTest, WindowStaysResponsiveWhileTheHostIsSilent) {
    server.BeSilent();
    checker = makeChecker(server.Url());
    // The spy records every `FetchEnded` emission, so it stays empty while the fetch is still
    // waiting.
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    checker->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests == 1; }));

    // While the fetch waits for its answer, the event loop goes on, as a window's would.
    int ticks = 0;
    QTimer tick;
    tick.callOnTimeout([&] { ++ticks; });
    // A 1 ms timer reaching 20 ticks shows the event loop kept running during the fetch rather
    // than blocking on the socket.
    tick.start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }));
    EXPECT_TRUE(checker->Fetching());
    EXPECT_TRUE(ended.isEmpty());

    // Deactivating ends the pending fetch at once, with no answer processed and no question asked.
    checker->SetActive(false);
    EXPECT_FALSE(checker->Fetching());
    EXPECT_TRUE(asked().empty());
}

TEST_F(UpdateCheckerTest, RefusedConnectionShowsNothingAndIsTriedAgain) {
    QTcpServer probe;
    // Listening on port 0 picks a free port; closing the server leaves that port with no listener,
    // so connections to it are refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // nobody listens there now

    checker = makeChecker(
        QUrl(QStringLiteral("http://127.0.0.1:%1/sumbrook/sumbrook.inf").arg(port)), 100ms);
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    checker->SetActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty(); }));
    // The first argument of `FetchEnded` is false for a try that did not reach the host.
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_FALSE(checker->Finished());
    EXPECT_TRUE(checker->TryPending());
    EXPECT_TRUE(asked().empty());

    // The host comes online: the next try reaches it and is the last.
    InfoServer late;
    // The new server listens on the same port, so one of the following retries reaches it.
    ASSERT_TRUE(late.Listen(port));
    late.Answer(response(200, laterInfo()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return checker->Finished(); }));
    // At least two fetches occurred, but possibly more, because further retries may fail before
    // the late server starts listening.
    EXPECT_GE(checker->FetchCount(), 2);
    EXPECT_EQ(late.requests, 1);
    EXPECT_EQ(asked().size(), 1u);
    EXPECT_FALSE(checker->TryPending());
}

// Offline, the tries come ever more rarely: the first retry waits the delay, each next one twice
// as long as the one before, until the longest wait, which every later one keeps.
TEST_F(UpdateCheckerTest, TriesThatDoNotReachTheHostComeTwiceAsLateEachTimeUpToTheLongest) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close(); // nobody listens there: every connection is refused

    // A 10 ms first delay with an 80 ms cap gives the doubling series 10, 20, 40 and 80, after
    // which the delay stays at 80.
    checker = makeChecker(
        QUrl(QStringLiteral("http://127.0.0.1:%1/sumbrook/sumbrook.inf").arg(port)), 10ms);
    checker->SetLongestRetryDelay(80ms);
    QSignalSpy ended(checker.get(), &TUpdateChecker::FetchEnded);
    QElapsedTimer sinceLastEnd;
    checker->SetActive(true);
    const std::chrono::milliseconds waits[] = {10ms, 20ms, 40ms, 80ms, 80ms, 80ms};
    std::chrono::milliseconds waited{0};
    for (std::size_t i = 0; i < std::size(waits); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() > static_cast<qsizetype>(i); }));
        // The retry came no sooner than its wait (a coarse timer may fire 5 % early).
        if (i > 0) {
            // `waited` holds the previous try's pending delay. With a 40 ms wait, for example, the
            // retry must come at least 36 ms after the previous end.
            EXPECT_GE(sinceLastEnd.elapsed(), waited.count() * 9 / 10);
        }
        sinceLastEnd.start();
        EXPECT_FALSE(ended.at(static_cast<qsizetype>(i)).first().toBool());
        EXPECT_EQ(checker->FetchCount(), static_cast<int>(i + 1));
        // After the i-th failed try, the delay before the next one is the i-th entry of the
        // series.
        EXPECT_EQ(checker->PendingDelay(), waits[i]);
        waited = waits[i];
    }
    // Once capped, the next delay stays at the longest delay.
    EXPECT_EQ(checker->NextRetryDelay(), 80ms);
    EXPECT_TRUE(asked().empty());
}

TEST_F(UpdateCheckerTest, DelayIsFiveSecondsUnlessGivenAndTheFirstTryWaitsForIt) {
    EXPECT_EQ(TUpdateChecker::DefaultDelay, 5s);
    EXPECT_EQ(TUpdateChecker::DefaultFetchLimit, 10s);
    TUpdateChecker standard(server.Url());
    EXPECT_EQ(standard.Delay(), 5s);
    EXPECT_FALSE(standard.Active());
    standard.SetActive(true);
    // Processing events runs any work that is already due; the first try is only pending behind
    // its five-second delay, so nothing has been fetched yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(standard.TryPending());
    EXPECT_EQ(standard.FetchCount(), 0);
    EXPECT_EQ(server.requests, 0);

    // A second constructor argument replaces the default delay.
    TUpdateChecker quick(server.Url(), 20ms);
    EXPECT_EQ(quick.Delay(), 20ms);

    // Retries wait five seconds first and an hour at most.
    EXPECT_EQ(TUpdateChecker::DefaultLongestRetryDelay, 1h);
    EXPECT_EQ(standard.LongestRetryDelay(), 1h);
    // The first retry delay equals the five-second default delay; later retries double from there.
    EXPECT_EQ(standard.NextRetryDelay(), 5s);
}

TEST_F(UpdateCheckerTest, InactiveCheckerNeverFetches) {
    // Without `SetActive(true)`, no try is even scheduled, let alone fetched.
    checker = makeChecker(server.Url());
    QCoreApplication::processEvents();
    EXPECT_FALSE(checker->TryPending());
    EXPECT_EQ(checker->FetchCount(), 0);
}

TEST(UpdateCheckerSettings, KeepsWhatIsStoredWithIt) {
    // `SUMBROOK_MAKER_HOST` is a string-literal macro, so it is spliced directly into the expected
    // URLs.
    TUpdateChecker upg1(InfoFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)));
    EXPECT_EQ(upg1.URL().toString(),
              QStringLiteral("https://" SUMBROOK_MAKER_HOST "/sumbrook/sumbrook.inf"));
    EXPECT_EQ(DownloadFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)).toString(),
              QStringLiteral("https://" SUMBROOK_MAKER_HOST "/sumbrook/setup_sumbrook.exe"));
    EXPECT_EQ(upg1.VersionControl(), TUpdateChecker::byDate);
    // These values are set by name through Qt's property system, and the typed getters must return
    // them unchanged.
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
    // The version date "12/01/2011" is read as month/day/year: 2011-12-02 is newer but 2011-01-12
    // is not. Numbers compare part by part as integers, so 0.10 beats 0.9.5, a trailing .0 adds
    // nothing, leading zeros are ignored (00.009.0006 counts as 0.9.6), and an empty version is
    // never newer.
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
    // An ISO-form date does not match the stored format, so even a 2030 date is not reported as
    // newer.
    upg1.SetVersionDate(QStringLiteral("2011-12-01"));
    TUpdateInfo later;
    later.date = QDate(2030, 1, 1);
    EXPECT_FALSE(upg1.IsNewer(later));
}

TEST(UpdateInfoFormat, ReadsEveryField) {
    // Comment lines and blank lines are skipped and CRLF endings are accepted. A value keeps
    // everything after the first '=', spaces included. Repeated message lines, including an empty
    // one, are joined with line breaks, and the text is decoded as UTF-8. The last line may lack a
    // newline.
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
    // The shared body is valid on its own, so each case below adds or removes exactly one thing
    // and that single flaw is what gets refused.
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
    const QString smile = QString::fromUcs4(U"\U0001F600");
    for (const Case& c : {
             // A line break is kept only when `keepLineBreaks` is set, and even then a CR is
             // escaped. Bidirectional controls, zero-width marks and line or paragraph separators
             // are escaped in both modes, while ordinary letters of any script stay as they are.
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

} // namespace
} // namespace sumbrook

// The update checker against servers that misbehave on purpose, in the clear and over TLS: each
// fetch ends by itself, in bounded memory, and shows nothing it should not.
#include "HostileServer.h"
#include "TestCertificates.h"
#include "UpdateCheckerFixture.h"
#include "platform/InfoFetch.h"
#include "platform/UpdateChecker.h"
#include "support/TestSupport.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace sumbrook {
namespace {

using namespace test;

// Hostile servers. Each answer runs in a child process, so what this process holds while it
// is fed is the checker's own doing: its peak resident size may grow by far less than the
// answers' size.
#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks in its quarantine, so there the peak counts what was ever
// allocated; the bound still tells a bounded fetch from one that takes in whatever comes.
constexpr long long MemoryBoundKiB = 64 * 1024;
#else
constexpr long long MemoryBoundKiB = 4 * 1024;
#endif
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

// The test's certificate authority, and a certificate it signed for this machine's addresses:
// made once per process.
test::TestAuthority& testAuthority() {
    static test::TestAuthority authority("Sumbrook test authority");
    return authority;
}

const test::ServerIdentity& localIdentity() {
    static const test::ServerIdentity identity =
        testAuthority().Issue("IP:127.0.0.1,DNS:localhost");
    return identity;
}

std::string ok(const std::string& headers) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" + headers + "\r\n";
}

const std::string laterFile = laterInfo().toStdString();

std::string withLength(const std::string& body) {
    return ok("Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
}

class UpdateCheckerHostile : public UpdateCheckerTest {
protected:
    // The program side trusts the test's authority alone while the test runs, as it would the
    // system's.
    void SetUp() override {
        UpdateCheckerTest::SetUp();
        m_defaultTls = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = m_defaultTls;
        trusting.setCaCertificates(QSslCertificate::fromData(testAuthority().CertificatePem()));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }

    void TearDown() override { QSslConfiguration::setDefaultConfiguration(m_defaultTls); }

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
        EXPECT_TRUE(asked().empty());
        EXPECT_TRUE(opened.empty());
        ASSERT_TRUE(hostile.WaitForClosed(1)) << "the connection was left open";
        const long long grown = m_peak.GrownKiB();
        EXPECT_LT(grown, MemoryBoundKiB);
        RecordProperty("peakGrowthKiB", std::to_string(grown));
        RecordProperty("serverSentBytes", std::to_string(hostile.SentBeforeClose().front()));
    }

private:
    PeakMemory m_peak;
    QSslConfiguration m_defaultTls;
};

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
    const std::size_t length = payload.size();
    std::string frame = {static_cast<char>(length >> 16), static_cast<char>((length >> 8) & 0xFF),
                         static_cast<char>(length & 0xFF), static_cast<char>(type),
                         static_cast<char>(flags)};
    frame += std::string("\0\0\0", 3) + (type == Http2Settings ? '\0' : '\1');
    return frame + payload;
}

// ":status: 200" as HPACK writes it from its static table.
const std::string http2Status200 = "\x88";

std::string chunkedOk() {
    return ok("Transfer-Encoding: chunked\r\n");
}

// The same over TLS, from a server whose certificate the program trusts: the handshake is done
// and the request read before the answer, so only the reading of the answer can end them. The
// HTTP/2 answers come although the program offered HTTP/1.1 alone, as a server may send anything.
class UpdateCheckerAgainstTls : public UpdateCheckerAgainst {};

TEST_P(UpdateCheckerAgainstTls, EndsByItselfInBoundedMemoryAndShowsNothing) {
    const Hostile& hostile = GetParam();
    test::HostileServer server(hostile.answer, &localIdentity());
    const HostileRun result = run(server.Url(), hostile.fetchLimit);
    expectEndedQuietly(result, server);
    EXPECT_EQ(server.Requests(), 1);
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
    size << std::hex << laterFile.size();
    struct Case {
        const char* label;
        std::string answer;
    };
    for (const Case& c : {
             Case{"by length", withLength(laterFile)},
             Case{"in chunks", chunkedOk() + size.str() + "\r\n" + laterFile + "\r\n0\r\n\r\n"},
             Case{"up to the end", ok("") + laterFile},
         }) {
        SCOPED_TRACE(c.label);
        prompts.unprompted.clear();
        test::HostileServer secure(test::HostileAnswer::ThenClose(c.answer), &localIdentity());
        const HostileRun result = run(secure.Url(), NoTimeLimit);
        ASSERT_TRUE(result.ended);
        EXPECT_TRUE(result.reachedHost);
        EXPECT_EQ(asked().size(), 1u);
        EXPECT_EQ(secure.Requests(), 1);
        EXPECT_EQ(secure.OfferedProtocols(),
                  std::vector<long long>{test::HostileServer::OffersHttp11});
    }
}

// A server whose certificate the program cannot trust for the address is never asked: the
// handshake fails, and the host counts as reached.
TEST_F(UpdateCheckerHostile, UntrustedOrMisnamedCertificatesAreRefused) {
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
        test::HostileServer secure(test::HostileAnswer::ThenClose(withLength(laterFile)),
                                   &c.identity);
        const HostileRun result = run(secure.Url(), NoTimeLimit);
        expectEndedQuietly(result, secure);
        EXPECT_EQ(secure.Requests(), 0);
    }
}

// Redirects from https stay on https: the file behind a redirect down to http is never fetched.
TEST_F(UpdateCheckerHostile, RedirectsFromHttpsNeverGoDownToHttp) {
    server.Answer(response(200, laterInfo()));
    test::HostileServer secureTarget(test::HostileAnswer::ThenClose(withLength(laterFile)),
                                     &localIdentity());
    struct Case {
        QUrl target;
        bool followed;
    };
    for (const Case& c : {Case{server.Url(), false}, Case{secureTarget.Url(), true}}) {
        SCOPED_TRACE(c.target.toString().toStdString());
        prompts.unprompted.clear();
        server.requests = 0;
        test::HostileServer redirecting(
            test::HostileAnswer::ThenClose(
                "HTTP/1.1 302 Found\r\nLocation: " + c.target.toString().toStdString() +
                "\r\nContent-Length: 0\r\n\r\n"),
            &localIdentity());
        const HostileRun result = run(redirecting.Url(), NoTimeLimit);
        if (c.followed) {
            ASSERT_TRUE(result.ended);
            EXPECT_EQ(asked().size(), 1u);
            EXPECT_EQ(secureTarget.Requests(), 1);
            continue;
        }
        expectEndedQuietly(result, redirecting);
        EXPECT_EQ(server.requests, 0);
    }
}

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
        prompts.unprompted.clear();
        opened.clear();
        test::HostileServer redirecting(test::HostileAnswer::ThenClose(
            "HTTP/1.1 302 Found\r\nLocation: " + c.target + "\r\nContent-Length: " +
            std::to_string(laterFile.size()) + "\r\nConnection: close\r\n\r\n" + laterFile));
        const HostileRun result = run(redirecting.Url(), NoTimeLimit);
        if (c.followed) {
            ASSERT_TRUE(result.ended);
            EXPECT_EQ(asked().size(), 1u);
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
            EXPECT_TRUE(asked().empty());
            EXPECT_TRUE(opened.empty());
            EXPECT_TRUE(ended.isEmpty());
        }
    }
}

} // namespace
} // namespace sumbrook

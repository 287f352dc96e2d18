// The single-instance guard, tested with real processes: copies of sumbrook-guard-probe started
// side by side in a private runtime folder, each telling on its standard output what happens to
// it, and the block file's bytes read back.
#include "app/CheckPrevious.h"

#include "platform/ErrorReport.h"
#include "platform/FileHandle.h"
#include "platform/InOutError.h"
#include "tests/support/TestSupport.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sumbrook {

void PrintTo(const InstanceRecord& record, std::ostream* out) {
    *out << "{WindowHandle " << record.WindowHandle << ", InstanceCount " << record.InstanceCount
         << "}";
}

namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// How long a step that comes at once may take before the test gives up on it; only a failing
// test ever waits that long.
constexpr int stepLimitMs = 30000;

// The wait for an answer given to the copies whose wait is timed, in place of the program's
// ComeForwardWait, which they would otherwise sit through.
constexpr std::chrono::milliseconds shortWait{200};
const QString shortWaitOption = QStringLiteral("--wait=%1").arg(shortWait.count());

// Changes to the environment a probe inherits: each name set to its value, or removed where
// there is none.
using Environment = std::vector<std::pair<QString, std::optional<std::string>>>;

// One running copy of the probe, in the environment changed as given.
class Probe {
public:
    Probe(const Environment& changes, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : changes) {
            if (value)
                environment.insert(name, QString::fromStdString(*value));
            else
                environment.remove(name);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(SUMBROOK_GUARD_PROBE), arguments);
        if (!m_process.waitForStarted(stepLimitMs))
            throw std::runtime_error("the probe did not start");
        m_pid = static_cast<std::int32_t>(m_process.processId());
    }

    // A probe still running is told its input has ended, which ends it.
    ~Probe() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(stepLimitMs)) {
            m_process.kill();
            m_process.waitForFinished(stepLimitMs);
        }
    }

    // The next line the probe printed; "(none)" when it ended without one.
    std::string NextLine() {
        const QDeadlineTimer deadline(stepLimitMs);
        for (;;) {
            m_output += m_process.readAllStandardOutput();
            const qsizetype end = m_output.indexOf('\n');
            if (end >= 0) {
                const std::string line = m_output.left(end).toStdString();
                m_output.remove(0, end + 1);
                return line;
            }
            if (m_process.state() == QProcess::NotRunning) {
                m_output += m_process.readAllStandardOutput();
                if (!m_output.contains('\n'))
                    return "(none)";
            } else if (deadline.hasExpired()) {
                return "(none)";
            } else {
                m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            }
        }
    }

    void Tell(const std::string& line) {
        m_process.write(QByteArray::fromStdString(line + "\n"));
        m_process.waitForBytesWritten(stepLimitMs);
    }

    // The exit code once the probe has ended; -1 when it did not end normally.
    int Finish() {
        if (!m_process.waitForFinished(stepLimitMs) ||
            m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

    void Kill() {
        m_process.kill(); // SIGKILL: no shutdown step runs
        m_process.waitForFinished(stepLimitMs);
    }

    // SIGKILL sent without waiting for the probe to end, so that it dies while others go on.
    void SendKill() { ::kill(m_pid, SIGKILL); }

    // Kept from the start: QProcess forgets it once the probe has ended.
    std::int32_t Pid() const { return m_pid; }

private:
    QProcess m_process;
    QByteArray m_output;
    std::int32_t m_pid = 0;
};

// Holds a block file shared, as a running copy does, after writing the record given.
TFileHandle holdBlock(const std::string& path, const std::string& bytes) {
    WriteFile(path, bytes);
    TFileHandle file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!file.IsOpen() || ::flock(file.Fd(), LOCK_SH) != 0)
        throw std::runtime_error("cannot hold " + path);
    return file;
}

// "/" + name, built so that GCC 12 sees no false overlap in it.
std::string rooted(const std::string& name) {
    return std::string(1, '/').append(name);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// An environment variable of this process set for as long as it lives, for a guard made here.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value)
        : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        ::setenv(m_name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

class GuardTest : public testing::Test {
protected:
    std::unique_ptr<Probe> Start(QStringList arguments = {}) {
        if (arguments.isEmpty())
            arguments << QString::fromStdString(blockName);
        return std::make_unique<Probe>(
            Environment{{"XDG_RUNTIME_DIR", runtime.Path()}, cacheHome()}, arguments);
    }

    // Every probe gets a cache folder of the test's own, in case it falls back on it.
    std::pair<QString, std::optional<std::string>> cacheHome() const {
        return {"XDG_CACHE_HOME", cache.Path()};
    }
    std::string cacheRunFolder() const { return cache.File("sumbrook/run"); }

    // A plain start after a hand-over gives way and hands nothing over: the running copy comes
    // forward, acts on nothing more, and ends when told to.
    void expectAPlainStartHandsNothingOver(Probe& first) {
        const auto plain = Start();
        EXPECT_EQ(plain->NextLine(), "gave way");
        EXPECT_EQ(first.NextLine(), "asked to come forward");
        first.Tell("exit");
        EXPECT_EQ(first.Finish(), 0);
        EXPECT_EQ(first.NextLine(), "(none)");
    }

    InstanceRecord Record(const std::string& name) const {
        const std::string bytes = ReadFile(runtime.File(name));
        if (bytes.size() != InstanceRecordSize)
            throw std::runtime_error("the block holds " + std::to_string(bytes.size()) + " bytes");
        return DecodeInstanceRecord(bytes);
    }
    InstanceRecord Record() const { return Record(blockName); }

    TempFolder runtime;
    TempFolder cache;
    std::string blockName = "sumbrook-probe-block";
};

TEST_F(GuardTest, FirstCopyRegistersAndListensForUserOnly) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    EXPECT_EQ(Record(), (InstanceRecord{first->Pid(), 1}));
    EXPECT_TRUE(exists(runtime.File(blockName + ".lock")));

    struct stat status {};
    const std::string socket = ComeForwardSocketPath(runtime.Path(), blockName, first->Pid());
    ASSERT_EQ(::stat(socket.c_str(), &status), 0) << socket;
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(GuardTest, EveryFurtherCopyGivesWayAndBringsTheFirstForward) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    for (int copy = 2; copy <= 3; ++copy) {
        SCOPED_TRACE("copy " + std::to_string(copy));
        const auto later = Start();
        EXPECT_EQ(later->NextLine(), "gave way");
        EXPECT_EQ(later->Finish(), 0);
        EXPECT_EQ(first->NextLine(), "asked to come forward");
        // The copy that gave way left the count at 1, so the next one gives way too.
        EXPECT_EQ(Record(), (InstanceRecord{first->Pid(), 1}));
    }
}

TEST_F(GuardTest, CopyOfAnotherNameRunsNormally) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    const auto other = Start({"sumbrook-other-block"});
    EXPECT_EQ(other->NextLine(), "registered");
    EXPECT_EQ(Record("sumbrook-other-block"), (InstanceRecord{other->Pid(), 1}));
    EXPECT_EQ(Record(), (InstanceRecord{first->Pid(), 1}));
}

TEST_F(GuardTest, NewCopyRegistersAfterTheFirstEnds) {
    struct Case {
        const char* label;
        std::function<void(Probe&)> end;
        std::int32_t countLeft; // what the first copy leaves in the block
    };
    const std::vector<Case> cases = {
        {"normal exit",
         [](Probe& probe) {
             probe.Tell("exit");
             EXPECT_EQ(probe.Finish(), 0);
         },
         0},
        {"killed", [](Probe& probe) { probe.Kill(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        blockName = std::string("sumbrook-block-") + c.label;
        const auto first = Start();
        ASSERT_EQ(first->NextLine(), "registered");
        c.end(*first);
        // WindowHandle is never cleared.
        EXPECT_EQ(Record(), (InstanceRecord{first->Pid(), c.countLeft}));

        const auto next = Start();
        EXPECT_EQ(next->NextLine(), "registered");
        EXPECT_EQ(Record(), (InstanceRecord{next->Pid(), 1}));
    }
}

TEST_F(GuardTest, OfTwoCopiesStartedAtOnceExactlyOneRegisters) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        blockName = "sumbrook-race-" + std::to_string(round);
        std::unique_ptr<Probe> copies[2] = {Start(), Start()};
        const std::string lines[2] = {copies[0]->NextLine(), copies[1]->NextLine()};
        const int winner = lines[0] == "registered" ? 0 : 1;
        EXPECT_EQ(lines[winner], "registered");
        EXPECT_EQ(lines[1 - winner], "gave way");
        EXPECT_EQ(copies[1 - winner]->Finish(), 0);
        EXPECT_EQ(copies[winner]->NextLine(), "asked to come forward");
        EXPECT_EQ(Record(), (InstanceRecord{copies[winner]->Pid(), 1}));
    }
}

TEST_F(GuardTest, OfTwentyCopiesStartedAtOnceFromOnePathExactlyOneRegisters) {
    constexpr int count = 20;
    std::vector<std::unique_ptr<Probe>> copies;
    for (int i = 0; i < count; ++i)
        copies.push_back(Start({"--on-go"})); // the block named by the executable's path
    for (const auto& copy : copies)
        ASSERT_EQ(copy->NextLine(), "ready");
    for (const auto& copy : copies)
        copy->Tell("go");

    std::vector<Probe*> registered;
    int gaveWay = 0;
    for (const auto& copy : copies) {
        const std::string line = copy->NextLine();
        if (line == "registered") {
            registered.push_back(copy.get());
        } else if (line == "gave way") {
            ++gaveWay;
            EXPECT_EQ(copy->Finish(), 0);
        } else {
            ADD_FAILURE() << "a copy printed \"" << line << "\"";
        }
    }
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(gaveWay, count - 1);
    // Every copy that gave way asked the one that runs to come forward.
    for (int i = 0; i < gaveWay; ++i)
        EXPECT_EQ(registered[0]->NextLine(), "asked to come forward");

    char probePath[PATH_MAX];
    ASSERT_NE(::realpath(SUMBROOK_GUARD_PROBE, probePath), nullptr);
    EXPECT_EQ(Record(BlockNameFromPath(probePath)), (InstanceRecord{registered[0]->Pid(), 1}));
}

// A copy started while the running copy is killed is either answered by it or runs; it never
// gives way to a copy that is gone.
TEST_F(GuardTest, AStartWhileTheRunningCopyIsKilledIsAnsweredOrRuns) {
    enum class Kill { WhileItHoldsTheRequest, JustBeforeTheCheck, JustAfterTheStart };
    struct Interleaving {
        const char* label;
        Kill kill;
        int rounds; // a race gives a different interleaving each time
    };
    const Interleaving interleavings[] = {
        {"killed while it holds the request", Kill::WhileItHoldsTheRequest, 3},
        {"killed just before the new copy checks", Kill::JustBeforeTheCheck, 8},
        {"killed just after the new copy is let go", Kill::JustAfterTheStart, 8},
    };
    for (const Interleaving& interleaving : interleavings) {
        for (int round = 0; round < interleaving.rounds; ++round) {
            SCOPED_TRACE(std::string(interleaving.label) + ", round " + std::to_string(round));
            blockName = "sumbrook-killed-" + std::to_string(static_cast<int>(interleaving.kill)) +
                        "-" + std::to_string(round);
            const bool holds = interleaving.kill == Kill::WhileItHoldsTheRequest;
            const auto running = Start(
                holds ? QStringList{"--busy", QString::fromStdString(blockName)} : QStringList{});
            ASSERT_EQ(running->NextLine(), "registered");

            std::unique_ptr<Probe> later;
            if (holds) {
                later = Start();
                ASSERT_EQ(running->NextLine(), "asked to come forward");
                running->SendKill();
            } else {
                later = Start({"--on-go", QString::fromStdString(blockName)});
                ASSERT_EQ(later->NextLine(), "ready");
                if (interleaving.kill == Kill::JustBeforeTheCheck)
                    running->SendKill();
                later->Tell("go");
                if (interleaving.kill == Kill::JustAfterTheStart)
                    running->SendKill();
            }

            const std::string outcome = later->NextLine();
            // What the killed copy printed before it died.
            const std::string runningSaw = holds ? "asked to come forward" : running->NextLine();
            if (outcome == "gave way") {
                EXPECT_FALSE(holds) << "it gave way to a copy that never answered";
                EXPECT_EQ(runningSaw, "asked to come forward") << "it gave way unanswered";
                EXPECT_EQ(later->Finish(), 0);
            } else {
                EXPECT_EQ(outcome, "registered");
                EXPECT_EQ(Record(), (InstanceRecord{later->Pid(), 1}));
            }
        }
    }
}

TEST_F(GuardTest, ShutdownTakesARegisteredCopyOffTheCount) {
    const QStringList twoCopies = {"--maximum=2", QString::fromStdString(blockName)};
    const auto first = Start(twoCopies);
    ASSERT_EQ(first->NextLine(), "registered");
    EXPECT_EQ(Record(), (InstanceRecord{first->Pid(), 1}));
    const auto second = Start(twoCopies);
    ASSERT_EQ(second->NextLine(), "registered");
    EXPECT_EQ(Record(), (InstanceRecord{second->Pid(), 2}));

    // A third gives way to the copy that registered last.
    const auto third = Start(twoCopies);
    EXPECT_EQ(third->NextLine(), "gave way");
    EXPECT_EQ(third->Finish(), 0);
    EXPECT_EQ(second->NextLine(), "asked to come forward");
    EXPECT_EQ(Record(), (InstanceRecord{second->Pid(), 2}));

    second->Tell("exit");
    EXPECT_EQ(second->Finish(), 0);
    EXPECT_EQ(Record(), (InstanceRecord{second->Pid(), 1}));
    first->Tell("exit");
    EXPECT_EQ(first->Finish(), 0);
    EXPECT_EQ(Record(), (InstanceRecord{second->Pid(), 0}));
    EXPECT_EQ(first->NextLine(), "(none)"); // it was never asked to come forward
}

TEST_F(GuardTest, RecordOfARunningCopyDecidesTheOutcome) {
    const std::string unreadable =
        "error: Another copy is running, but its instance record cannot be read: ";
    struct Case {
        const char* label;
        std::string held;                  // the block's bytes while something holds it
        std::vector<std::string> lines;    // what the probe prints
        std::optional<std::int32_t> count; // the count it registers with, if it does
    };
    const std::vector<Case> cases = {
        {"count below the maximum", EncodeInstanceRecord({1, 0}), {"registered"}, 1},
        {"negative count", EncodeInstanceRecord({1, -3}), {"registered"}, -2},
        {"short record", "abc", {unreadable + "Read beyond end of file.", "gave way"}, {}},
        {"no process id",
         EncodeInstanceRecord({0, 1}),
         {unreadable + "no process id.", "gave way"},
         {}},
        {"negative process id",
         EncodeInstanceRecord({-7, 1}),
         {unreadable + "no process id.", "gave way"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        blockName = std::string("sumbrook-held-") + c.label;
        const TFileHandle holder = holdBlock(runtime.File(blockName), c.held);
        const auto probe = Start();
        for (const std::string& line : c.lines)
            EXPECT_EQ(probe->NextLine(), line);
        if (c.count) {
            EXPECT_EQ(Record(), (InstanceRecord{probe->Pid(), *c.count}));
        } else {
            EXPECT_EQ(probe->Finish(), 0);
            EXPECT_EQ(ReadFile(runtime.File(blockName)), c.held);
        }
    }
}

TEST_F(GuardTest, CopyThatGivesWayWaitsForTheAnswerThenRunsWhenNoCopyHoldsTheBlock) {
    // This test stands in for a running copy that is ending: it holds the block and takes the
    // request, but lets go of the block instead of answering.
    const std::int32_t ownPid = ::getpid();
    TFileHandle holder = holdBlock(runtime.File(blockName), EncodeInstanceRecord({ownPid, 1}));
    QLocalServer server;
    ASSERT_TRUE(server.listen(
        QString::fromStdString(ComeForwardSocketPath(runtime.Path(), blockName, ownPid))));

    QElapsedTimer elapsed;
    elapsed.start();
    const auto later = Start({shortWaitOption, QString::fromStdString(blockName)});
    ASSERT_TRUE(server.waitForNewConnection(stepLimitMs));
    QLocalSocket* asking = server.nextPendingConnection();
    ASSERT_NE(asking, nullptr);
    const auto requestSize = static_cast<qint64>(ComeForwardRequest.size());
    while (asking->bytesAvailable() < requestSize && asking->waitForReadyRead(stepLimitMs)) {
    }
    EXPECT_EQ(asking->readAll().toStdString(), ComeForwardRequest);
    holder.Close();

    EXPECT_EQ(later->NextLine(), "registered");
    EXPECT_GE(elapsed.elapsed(), shortWait.count());
    EXPECT_EQ(Record(), (InstanceRecord{later->Pid(), 1}));
}

TEST_F(GuardTest, CopyThatNeverAnswersKeepsRunningAndTheLaterCopyGivesWay) {
    const auto busy = Start({"--busy", QString::fromStdString(blockName)});
    ASSERT_EQ(busy->NextLine(), "registered");

    QElapsedTimer elapsed;
    elapsed.start();
    const auto later = Start({shortWaitOption, QString::fromStdString(blockName)});
    EXPECT_EQ(later->NextLine(), "gave way");
    EXPECT_EQ(later->Finish(), 0);
    // It waited out the answer, and not much longer.
    EXPECT_GE(elapsed.elapsed(), shortWait.count());
    EXPECT_LT(elapsed.elapsed(), shortWait.count() + 15000);

    // The busy copy took the request and, once free, answers a copy that is gone.
    EXPECT_EQ(busy->NextLine(), "asked to come forward");
    EXPECT_EQ(Record(), (InstanceRecord{busy->Pid(), 1}));
    busy->Tell("exit");
    EXPECT_EQ(busy->Finish(), 0);
    EXPECT_EQ(Record(), (InstanceRecord{busy->Pid(), 0}));
}

// The wait is the guard's own. Made in this process, where nothing else takes time, a guard
// given a short wait gives way to a copy that never answers well inside the default wait.
TEST_F(GuardTest, ACopyThatGivesWayWaitsAsLongAsItsGuardWasTold) {
    const auto busy = Start({"--busy", QString::fromStdString(blockName)});
    ASSERT_EQ(busy->NextLine(), "registered");

    const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.Path());
    TInstanceGuard later(blockName, shortWait);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_TRUE(later.CheckPreviousInstance({}, 1));
    EXPECT_GE(elapsed.elapsed(), shortWait.count());
    EXPECT_LT(elapsed.elapsed(), ComeForwardWait.count() / 2);
    EXPECT_FALSE(later.IsRegistered());

    EXPECT_EQ(busy->NextLine(), "asked to come forward");
    busy->Tell("exit");
    EXPECT_EQ(busy->Finish(), 0);
    EXPECT_EQ(Record(), (InstanceRecord{busy->Pid(), 0}));
}

TEST_F(GuardTest, RunningCopyIgnoresARequestItDoesNotKnow) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    const QString socketPath =
        QString::fromStdString(ComeForwardSocketPath(runtime.Path(), blockName, first->Pid()));

    QLocalSocket stranger;
    stranger.connectToServer(socketPath);
    ASSERT_TRUE(stranger.waitForConnected(stepLimitMs));
    stranger.write("sumbrook: go away\n");
    stranger.flush();
    EXPECT_TRUE(stranger.waitForDisconnected(stepLimitMs));
    EXPECT_TRUE(stranger.readAll().isEmpty());

    // The request in two pieces is still the request.
    const std::string request(ComeForwardRequest);
    QLocalSocket asking;
    asking.connectToServer(socketPath);
    ASSERT_TRUE(asking.waitForConnected(stepLimitMs));
    asking.write(request.substr(0, 5).c_str());
    asking.flush();
    asking.write(request.substr(5).c_str());
    const auto answerSize = static_cast<qint64>(ComeForwardAnswer.size());
    while (asking.bytesAvailable() < answerSize && asking.waitForReadyRead(stepLimitMs)) {
    }
    EXPECT_EQ(asking.readAll().toStdString(), ComeForwardAnswer);

    // Only the request it knows brought it forward.
    EXPECT_EQ(first->NextLine(), "asked to come forward");
}

TEST_F(GuardTest, ShutdownThatCannotReachTheBlockIsReported) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    const std::string moved = runtime.Path() + ".moved";
    ASSERT_EQ(::rename(runtime.Path().c_str(), moved.c_str()), 0);
    first->Tell("exit");
    EXPECT_EQ(first->NextLine(), "error: File not found.");
    EXPECT_EQ(first->Finish(), 0);
    ASSERT_EQ(::rename(moved.c_str(), runtime.Path().c_str()), 0);
}

// A runtime folder that others could change is passed over: the guard works from the user's
// cache folder instead, and leaves the refused folder alone.
TEST_F(GuardTest, RuntimeFolderThatIsNotPrivateIsPassedOverForTheCacheFolder) {
    struct Case {
        const char* label;
        std::function<void(const std::string& folder)> prepare;
        bool needsRoot;
    };
    const auto withMode = [](mode_t mode) {
        return [mode](const std::string& folder) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        };
    };
    const std::vector<Case> cases = {
        {"others may write", withMode(01777), false},
        {"its group may write", withMode(0770), false},
        {"a symbolic link",
         [this](const std::string& folder) {
             ASSERT_EQ(::symlink(runtime.Path().c_str(), folder.c_str()), 0);
         },
         false},
        {"a file", [](const std::string& folder) { WriteFile(folder, ""); }, false},
        {"missing", [](const std::string&) {}, false},
        {"another user owns it",
         [](const std::string& folder) {
             ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a folder to another user
        const std::string folder = runtime.File(c.label);
        c.prepare(folder);
        blockName = "sumbrook-passed-over-" + std::to_string(i);
        const Environment environment = {{"XDG_RUNTIME_DIR", folder}, cacheHome()};
        Probe first(environment, {QString::fromStdString(blockName)});
        EXPECT_EQ(first.NextLine(), "registered");
        EXPECT_TRUE(exists(cacheRunFolder() + "/" + blockName));
        EXPECT_FALSE(exists(folder + "/" + blockName));
        EXPECT_FALSE(exists(runtime.File(blockName))); // where the link leads
        Probe second(environment, {QString::fromStdString(blockName)});
        EXPECT_EQ(second.NextLine(), "gave way");
        EXPECT_EQ(first.NextLine(), "asked to come forward");
    }
}

TEST_F(GuardTest, WithoutAUsableRuntimeFolderTheCacheFolderIsUsedAndMadePrivate) {
    struct Case {
        const char* label;
        std::optional<std::string> runtimeSetting;
        std::optional<std::string> cacheSetting; // "@" stands for the test's cache folder
        std::string folder;                      // "@" as above, "~" for the home folder
    };
    const std::vector<Case> cases = {
        {"runtime unset, cache absolute and missing", std::nullopt, "@/made/deeper",
         "@/made/deeper/sumbrook/run"},
        {"runtime relative, cache with a trailing slash", "relative/folder", "@/slash//",
         "@/slash/sumbrook/run"},
        {"runtime empty, cache unset", "", std::nullopt, "~/.cache/sumbrook/run"},
        {"runtime unset, cache relative", std::nullopt, "relative/cache", "~/.cache/sumbrook/run"},
    };
    const std::string oldName = "/tmp/sumbrook-" + std::to_string(::geteuid());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        const TempFolder home;
        const auto expand = [&](const std::string& text) {
            if (text.empty() || (text[0] != '@' && text[0] != '~'))
                return text;
            return (text[0] == '@' ? cache.Path() : home.Path()) + text.substr(1);
        };
        const std::optional<std::string> cacheSetting =
            c.cacheSetting ? std::optional(expand(*c.cacheSetting)) : std::nullopt;
        const std::string folder = expand(c.folder);
        blockName = "sumbrook-cache-" + std::to_string(i);

        Probe probe({{"XDG_RUNTIME_DIR", c.runtimeSetting},
                     {"XDG_CACHE_HOME", cacheSetting},
                     {"HOME", home.Path()}},
                    {QString::fromStdString(blockName)});
        EXPECT_EQ(probe.NextLine(), "registered");
        EXPECT_TRUE(exists(folder + "/" + blockName));
        // Nothing of the guard's is in /tmp (another test may plant the old name meanwhile).
        EXPECT_FALSE(exists(oldName + "/" + blockName));
        for (const std::string& made : {folder, folder.substr(0, folder.rfind('/'))}) {
            SCOPED_TRACE(made);
            struct stat status {};
            ASSERT_EQ(::lstat(made.c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            EXPECT_EQ(status.st_uid, ::geteuid());
            EXPECT_EQ(status.st_mode & 07777, 0700u);
        }
        probe.Tell("exit");
        EXPECT_EQ(probe.Finish(), 0);
    }
}

// Another user's folder, file or link at the name in /tmp that the guard once used stops
// nothing: the guard keeps its folder in the user's cache folder and works from there.
TEST_F(GuardTest, SquatAtTheOldNameInTmpStopsNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting as another user needs root";
    const std::string squatted = "/tmp/sumbrook-" + std::to_string(::geteuid());
    if (exists(squatted))
        GTEST_SKIP() << squatted << " is there already";
    struct Plant {
        const char* label;
        std::function<bool()> make; // run as the unprivileged user
    };
    const std::vector<Plant> plants = {
        {"a folder", [&] { return ::mkdir(squatted.c_str(), 0700) == 0; }},
        {"a folder all may write",
         [&] {
             return ::mkdir(squatted.c_str(), 0700) == 0 && ::chmod(squatted.c_str(), 0777) == 0;
         }},
        {"a file",
         [&] {
             return TFileHandle(::open(squatted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600))
                 .IsOpen();
         }},
        {"a symbolic link", [&] { return ::symlink("/tmp", squatted.c_str()) == 0; }},
    };
    for (std::size_t i = 0; i < plants.size(); ++i) {
        SCOPED_TRACE(plants[i].label);
        ASSERT_EQ(test::RunUnprivileged([&] { return plants[i].make() ? 0 : 1; }), 0);
        const std::unique_ptr<const char, void (*)(const char*)> removePlant(
            squatted.c_str(), [](const char* path) { ::remove(path); });
        struct stat planted {};
        ASSERT_EQ(::lstat(squatted.c_str(), &planted), 0);

        blockName = "sumbrook-squatted-" + std::to_string(i);
        const Environment environment = {{"XDG_RUNTIME_DIR", std::nullopt}, cacheHome()};
        Probe first(environment, {QString::fromStdString(blockName)});
        EXPECT_EQ(first.NextLine(), "registered");
        EXPECT_TRUE(exists(cacheRunFolder() + "/" + blockName));
        Probe second(environment, {QString::fromStdString(blockName)});
        EXPECT_EQ(second.NextLine(), "gave way");
        EXPECT_EQ(second.Finish(), 0);
        EXPECT_EQ(first.NextLine(), "asked to come forward");

        // The plant is as it was: nothing was made in it or through it.
        struct stat after {};
        ASSERT_EQ(::lstat(squatted.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_mode, planted.st_mode);
        EXPECT_EQ(after.st_size, planted.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, planted.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, planted.st_mtim.tv_nsec);
        EXPECT_FALSE(exists("/tmp/" + blockName)); // through the link
    }
}

// With no folder of its own the guard cannot work: each copy says so once, naming the path and
// why, and runs all the same.
TEST_F(GuardTest, WithoutAFolderOfItsOwnEachCopyRunsUnguardedAndSaysSoOnce) {
    struct Case {
        const char* label;
        std::function<void(const std::string& cacheRoot)> prepare;
        bool withHomeAndCache;
        std::string problem; // "@" stands for the cache root
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"no runtime, cache or home folder", [](const std::string&) {}, false,
         "no runtime or cache folder", false},
        {"its folder in the cache is another user's",
         [](const std::string& root) {
             ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((root + "/sumbrook").c_str(), 0700), 0);
             ASSERT_EQ(::chown((root + "/sumbrook").c_str(), 65534, 65534), 0);
         },
         true, "@/sumbrook is not private to this user", true},
        {"its run folder may be written by others",
         [](const std::string& root) {
             ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((root + "/sumbrook").c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((root + "/sumbrook/run").c_str(), 0700), 0);
             ASSERT_EQ(::chmod((root + "/sumbrook/run").c_str(), 0777), 0);
         },
         true, "@/sumbrook/run is not private to this user", false},
        {"its run folder is a symbolic link",
         [](const std::string& root) {
             ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
             ASSERT_EQ(::mkdir((root + "/sumbrook").c_str(), 0700), 0);
             ASSERT_EQ(::symlink("/tmp", (root + "/sumbrook/run").c_str()), 0);
         },
         true, "@/sumbrook/run is not private to this user", false},
        {"a file in the place of the cache folder",
         [](const std::string& root) { WriteFile(root, "x"); }, true,
         "@/sumbrook cannot be made: part of its path is no folder", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can give a folder to another user
        const std::string root = cache.File("case-" + std::to_string(i));
        c.prepare(root);
        std::string problem = c.problem;
        if (problem[0] == '@')
            problem = root + problem.substr(1);
        const Environment environment = {
            {"XDG_RUNTIME_DIR", std::nullopt},
            {"XDG_CACHE_HOME", c.withHomeAndCache ? std::optional(root) : std::nullopt},
            {"HOME", c.withHomeAndCache ? std::optional(cache.Path()) : std::nullopt}};

        Probe first(environment, {QString::fromStdString(blockName)});
        EXPECT_EQ(first.NextLine(), "error: Another copy cannot be found: " + problem + ".");
        EXPECT_EQ(first.NextLine(), "unguarded");
        Probe second(environment, {QString::fromStdString(blockName)});
        EXPECT_EQ(second.NextLine(), "error: Another copy cannot be found: " + problem + ".");
        EXPECT_EQ(second.NextLine(), "unguarded");
        for (Probe* probe : {&first, &second}) {
            probe->Tell("exit");
            EXPECT_EQ(probe->Finish(), 0);
            EXPECT_EQ(probe->NextLine(), "(none)"); // nothing more said, not even at the end
        }
        EXPECT_FALSE(exists(root + "/sumbrook/run/" + blockName));
        if (std::string(c.label) == "its folder in the cache is another user's") {
            EXPECT_FALSE(exists(root + "/sumbrook/run")); // nothing made in another's folder
        }
        EXPECT_FALSE(exists("/tmp/" + blockName));
    }
}

TEST_F(GuardTest, ProbeWithoutANameUsesItsExecutablePath) {
    char probePath[PATH_MAX];
    ASSERT_NE(::realpath(SUMBROOK_GUARD_PROBE, probePath), nullptr);
    const std::string name = BlockNameFromPath(probePath);
    const auto probe = Start({"--maximum=1"});
    ASSERT_EQ(probe->NextLine(), "registered");
    EXPECT_EQ(Record(name), (InstanceRecord{probe->Pid(), 1}));
}

TEST_F(GuardTest, BlockNameFromALongPathFitsAFileName) {
    blockName = BlockNameFromPath(rooted(std::string(400, 'x')));
    ASSERT_EQ(blockName.size(), MaxBlockNameLength);
    const auto probe = Start();
    ASSERT_EQ(probe->NextLine(), "registered");
    EXPECT_EQ(Record(), (InstanceRecord{probe->Pid(), 1}));
    EXPECT_TRUE(exists(runtime.File(blockName + ".lock")));
}

TEST(BlockName, RemovesEverySlashAndKeepsAllElse) {
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/sumbrook", "usrbinsumbrook"},
        {"/home/a b/x:y\\z/sumbrook", "homea bx:y\\zsumbrook"},
        {"//opt//sumbrook/", "optsumbrook"},
        {rooted(std::string(MaxBlockNameLength, 'a')), std::string(MaxBlockNameLength, 'a')},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(BlockNameFromPath(path), name) << path;
}

TEST(BlockName, LongNameKeepsItsStartAndEndsWithTheDigestOfTheWholeName) {
    const TempFolder folder;
    for (const std::size_t length : {MaxBlockNameLength + 1, std::size_t{4000}}) {
        SCOPED_TRACE(length);
        std::string slashFree;
        for (std::size_t i = 0; i < length; ++i)
            slashFree.push_back(static_cast<char>('a' + i % 26));
        std::string path;
        for (std::size_t i = 0; i < slashFree.size(); i += 50)
            path += rooted(slashFree.substr(i, 50));

        WriteFile(folder.File("name"), slashFree);
        const std::string digest = test::Md5sumOf(folder.File("name"));
        const std::string name = BlockNameFromPath(path);
        EXPECT_EQ(name.size(), MaxBlockNameLength);
        EXPECT_EQ(name, slashFree.substr(0, MaxBlockNameLength - 32) + digest);
    }
    // Names that differ only past the cut stay apart.
    EXPECT_NE(BlockNameFromPath(rooted(std::string(300, 'a') + "1")),
              BlockNameFromPath(rooted(std::string(300, 'a') + "2")));
}

TEST(InstanceGuard, RefusesANameThatIsNoPlainFileName) {
    const std::string names[] = {
        "", ".", "..", "a/b", std::string("a\0b", 3), std::string(MaxBlockNameLength + 1, 'n')};
    for (const std::string& name : names) {
        try {
            TInstanceGuard guard(name);
            ADD_FAILURE() << "accepted " << name;
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.ErrorCode(), ioerror::InvalidFilename) << name;
        }
    }
}

TEST(InstanceGuard, WaitsTwoSecondsForAnAnswerUnlessGivenAnotherWait) {
    EXPECT_EQ(TInstanceGuard("sumbrook-default-wait").AnswerWait(), std::chrono::seconds(2));
}

TEST(InstanceRecord, IsTwoLittleEndianValues) {
    const std::string bytes("\x01\x02\x03\x04\xfe\xff\xff\xff", 8);
    EXPECT_EQ(EncodeInstanceRecord({0x04030201, -2}), bytes);
    EXPECT_EQ(DecodeInstanceRecord(bytes), (InstanceRecord{0x04030201, -2}));
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
namespace {

TEST_F(GuardTest, ABlockThatCannotBeOpenedIsReportedAndTheCopyEndsWithCode0) {
    ASSERT_EQ(::mkdir(runtime.File(blockName).c_str(), 0700), 0);
    const auto probe = Start();
    EXPECT_EQ(probe->NextLine(), "error: The instance record " + runtime.File(blockName) +
                                     " cannot be opened: File access denied.");
    EXPECT_EQ(probe->NextLine(), "gave way");
    EXPECT_EQ(probe->Finish(), 0);
}

TEST_F(GuardTest, ACopyOfTheProgramAtAnotherPathRunsBesideTheFirst) {
    TempFolder elsewhere;
    const std::string copy = elsewhere.File("sumbrook-guard-probe");
    test::WriteFile(copy, ReadFile(SUMBROOK_GUARD_PROBE));
    ASSERT_EQ(::chmod(copy.c_str(), 0755), 0);
    const auto first = Start({"--maximum=1"});
    ASSERT_EQ(first->NextLine(), "registered");
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
    second.setProcessEnvironment(environment);
    second.start(QString::fromStdString(copy), {"--maximum=1"});
    ASSERT_TRUE(second.waitForReadyRead(stepLimitMs));
    EXPECT_EQ(second.readLine().trimmed().toStdString(), "registered");
    second.closeWriteChannel();
    EXPECT_TRUE(second.waitForFinished(stepLimitMs));
    EXPECT_EQ(second.exitCode(), 0);
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
namespace {

TEST_F(GuardTest, ALaterCopyHandsItsPathsToTheRunningCopy) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    const auto later = Start({"--open=/lists/week 1.md5", "--open=/photos/caf\u00e9",
                              QString::fromStdString(blockName)});
    EXPECT_EQ(later->NextLine(), "gave way");
    EXPECT_EQ(later->Finish(), 0);
    EXPECT_EQ(first->NextLine(), "asked to come forward");
    EXPECT_EQ(first->NextLine(), "open: /lists/week 1.md5");
    EXPECT_EQ(first->NextLine(), "open: /photos/caf\u00e9");

    // A plain start after it hands nothing over.
    expectAPlainStartHandsNothingOver(*first);
}

// Requests of the right start but wrong in any other way are dropped as a stranger's are, each
// at the first byte that shows it, and the running copy answers the next good one.
TEST_F(GuardTest, RunningCopyIgnoresAHandOverThatBreaksTheForm) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    const QString socketPath =
        QString::fromStdString(ComeForwardSocketPath(runtime.Path(), blockName, first->Pid()));
    using namespace std::string_literals;
    const std::string strangers[] = {
        "sumbrook: come forward with 6\nnot/a\0"s,                          // a relative path
        "sumbrook: come forward with 6\n/a\0/bc"s,                          // no NUL after the last
        "sumbrook: come forward with 0\n"s,                                 // nothing announced
        "sumbrook: come forward with 9999999\n"s,                           // more than the most
        "sumbrook: come forward with 2x\n/\0"s,                             // no number
        "sumbrook: come forward " + std::string(MaxRequestLineLength, 'x'), // no line end
    };
    for (const std::string& stranger : strangers) {
        SCOPED_TRACE(stranger);
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        ASSERT_TRUE(socket.waitForConnected(stepLimitMs));
        socket.write(stranger.data(), static_cast<qint64>(stranger.size()));
        socket.flush();
        EXPECT_TRUE(socket.waitForDisconnected(stepLimitMs));
        EXPECT_TRUE(socket.readAll().isEmpty());
    }

    const auto later = Start({"--open=/a.md5", QString::fromStdString(blockName)});
    EXPECT_EQ(later->NextLine(), "gave way");
    EXPECT_EQ(first->NextLine(), "asked to come forward");
    EXPECT_EQ(first->NextLine(), "open: /a.md5");
}

// Paths too many to hand over still bring the running copy forward, and the copy that gives way
// says why they did not go with it.
TEST_F(GuardTest, PathsTooManyToHandOverAreReportedAndTheCopyStillComesForward) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");

    const ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.Path());
    std::vector<std::string> reports;
    SetErrorReporter([&](const std::string& text) { reports.push_back(text); });
    TInstanceGuard later(blockName);
    const std::vector<std::string> paths(MaxHandOverBytes / 1000, rooted(std::string(999, 'p')));
    EXPECT_TRUE(later.CheckPreviousInstance({}, 1, paths));
    SetErrorReporter(nullptr);
    EXPECT_EQ(reports, std::vector<std::string>{"The paths take more than 1024 KiB and cannot be "
                                                "handed over to the running copy."});
    EXPECT_EQ(first->NextLine(), "asked to come forward");
    first->Tell("exit");
    EXPECT_EQ(first->NextLine(), "(none)");
}

TEST(ComeForwardRequest, CarriesEveryPathByteForByte) {
    using namespace std::string_literals;
    const std::vector<std::string> paths = {"/a.md5", "/with space/and\nline break",
                                            "/not utf-8 \xff\xfe", "/"};
    const std::string request = EncodeComeForwardRequest(paths);
    EXPECT_EQ(request, "sumbrook: come forward with 50\n/a.md5\0/with space/and\nline "
                       "break\0/not utf-8 \xff\xfe\0/\0"s);
    // Every piece short of the whole is incomplete; the whole is the request.
    for (std::size_t cut = 0; cut < request.size(); ++cut)
        ASSERT_EQ(ReadComeForwardRequest(std::string_view(request).substr(0, cut)).state,
                  TRequestRead::Incomplete)
            << cut;
    const TRequestRead read = ReadComeForwardRequest(request);
    EXPECT_EQ(read.state, TRequestRead::Complete);
    EXPECT_EQ(read.paths, paths);

    EXPECT_EQ(EncodeComeForwardRequest({}), ComeForwardRequest);
    const TRequestRead plain = ReadComeForwardRequest(ComeForwardRequest);
    EXPECT_EQ(plain.state, TRequestRead::Complete);
    EXPECT_TRUE(plain.paths.empty());
}

TEST(ComeForwardRequest, RefusesPathsItCannotCarry) {
    const std::vector<std::string> refused[] = {
        {"relative.md5"},
        {"/a", ""},
        {std::string("/a\0b", 4)},
        std::vector<std::string>(MaxHandOverBytes / 100, rooted(std::string(99, 'p'))),
    };
    for (const std::vector<std::string>& paths : refused)
        EXPECT_THROW(EncodeComeForwardRequest(paths), EHandOverRefused) << paths.front();
    // Exactly the most still goes.
    const std::vector<std::string> most(MaxHandOverBytes / 1024, rooted(std::string(1022, 'p')));
    EXPECT_EQ(ReadComeForwardRequest(EncodeComeForwardRequest(most)).paths, most);
}

TEST(ComeForwardRequest, AnythingElseIsUnknownAtTheFirstByteThatShowsIt) {
    using namespace std::string_literals;
    const std::string unknown[] = {
        "x",
        "sumbrook: come back\n",
        "sumbrook: come forward\r\n",
        "sumbrook: come forward with -1\n",
        "sumbrook: come forward with 05\n/a\0\0\0"s,
        "sumbrook: come forward with 1048577\n",
        "sumbrook: come forward with 3\n/a/"s,
        "sumbrook: come forward with 4\n/a\0\0"s,
        "sumbrook: come forward with 2\na\0"s,
        "sumbrook: come forward with 1x",
        std::string(MaxRequestLineLength, ' '),
    };
    for (const std::string& bytes : unknown)
        EXPECT_EQ(ReadComeForwardRequest(bytes).state, TRequestRead::Unknown) << bytes;
    // What follows a whole request is no part of it.
    const TRequestRead followed = ReadComeForwardRequest("sumbrook: come forward with 3\n/a\0/b"s);
    EXPECT_EQ(followed.state, TRequestRead::Complete);
    EXPECT_EQ(followed.paths, std::vector<std::string>{"/a"});
}

} // namespace
} // namespace sumbrook

namespace sumbrook {
namespace {

// A connection to a running copy's socket, as a stranger or a stalled copy makes one.
class Connection {
public:
    explicit Connection(const std::string& socketPath) {
        m_socket.connectToServer(QString::fromStdString(socketPath));
        if (!m_socket.waitForConnected(stepLimitMs))
            throw std::runtime_error("cannot connect to " + socketPath);
    }
    void Send(std::string_view bytes) {
        m_socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
        while (m_socket.bytesToWrite() > 0)
            if (!m_socket.waitForBytesWritten(stepLimitMs))
                throw std::runtime_error("cannot send");
    }
    // Whether the running copy closed the connection, reading nothing from it.
    bool ClosedUnanswered() {
        return m_socket.waitForDisconnected(stepLimitMs) && m_socket.readAll().isEmpty();
    }
    std::string Answer() {
        const auto wanted = static_cast<qint64>(ComeForwardAnswer.size());
        while (m_socket.bytesAvailable() < wanted && m_socket.waitForReadyRead(stepLimitMs)) {
        }
        return m_socket.readAll().toStdString();
    }

private:
    QLocalSocket m_socket;
};

// The start of a request that never goes on.
const std::string_view stalledRequest = ComeForwardRequest.substr(0, 10);

TEST_F(GuardTest, AConnectionThatStopsPartWayIsDroppedOnceItsRequestWaitIsOver) {
    const auto first = Start({"--request-wait=300", QString::fromStdString(blockName)});
    ASSERT_EQ(first->NextLine(), "registered");
    Connection stalled(ComeForwardSocketPath(runtime.Path(), blockName, first->Pid()));
    stalled.Send(stalledRequest);
    EXPECT_TRUE(stalled.ClosedUnanswered());

    // It held the running copy up in nothing: the next start is answered.
    const auto later = Start();
    EXPECT_EQ(later->NextLine(), "gave way");
    EXPECT_EQ(first->NextLine(), "asked to come forward");
}

TEST(InstanceGuard, WaitsFiveSecondsForARequestToArriveWholeUnlessGivenAnotherWait) {
    EXPECT_EQ(TInstanceGuard("sumbrook-default-request-wait").RequestWait(),
              std::chrono::seconds(5));
    EXPECT_EQ(TInstanceGuard("sumbrook-short-request-wait", ComeForwardWait,
                             std::chrono::milliseconds(300))
                  .RequestWait(),
              std::chrono::milliseconds(300));
}

TEST_F(GuardTest, SixteenConnectionsAreHeldAtMostAndOneMoreIsClosedAtOnce) {
    // A wait far longer than the test, so that only the bound can close a connection.
    const auto first = Start({"--request-wait=600000", QString::fromStdString(blockName)});
    ASSERT_EQ(first->NextLine(), "registered");
    const std::string socketPath = ComeForwardSocketPath(runtime.Path(), blockName, first->Pid());
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < MaxHeldConnections; ++i) {
        held.push_back(std::make_unique<Connection>(socketPath));
        held.back()->Send(stalledRequest);
    }
    Connection oneMore(socketPath);
    oneMore.Send(stalledRequest);
    EXPECT_TRUE(oneMore.ClosedUnanswered());

    // Every one held is still there: the rest of its request brings the copy forward.
    for (const auto& connection : held) {
        connection->Send(ComeForwardRequest.substr(stalledRequest.size()));
        EXPECT_EQ(connection->Answer(), ComeForwardAnswer);
        EXPECT_EQ(first->NextLine(), "asked to come forward");
    }
    // Their places are free again.
    const auto later = Start();
    EXPECT_EQ(later->NextLine(), "gave way");
    EXPECT_EQ(first->NextLine(), "asked to come forward");
}

// A running copy that takes nothing for longer than the later start waits (stopped here) gets
// part of a large hand-over at most: the later start says the paths did not go and ends with 1,
// and the running copy, free again, does not act on the part it got.
TEST_F(GuardTest, AHandOverTheRunningCopyCannotTakeInFullIsReportedAndEndsTheStartWith1) {
    const auto first = Start();
    ASSERT_EQ(first->NextLine(), "registered");
    QStringList arguments = {shortWaitOption};
    // Far more than a socket holds unread, and less than a hand-over may carry.
    for (int i = 0; i < 900; ++i)
        arguments << QStringLiteral("--open=") +
                         QString::fromStdString(rooted(std::to_string(i) + std::string(995, 'p')));
    arguments << QString::fromStdString(blockName);

    ASSERT_EQ(::kill(first->Pid(), SIGSTOP), 0);
    const auto later = Start(arguments);
    const std::string outcome = later->NextLine();
    const int exitCode = later->Finish();
    ASSERT_EQ(::kill(first->Pid(), SIGCONT), 0);
    EXPECT_EQ(outcome, "error: The paths could not be handed over to the running copy: it did "
                       "not take them within 200 ms.");
    EXPECT_EQ(exitCode, 1);

    // The next start is the first request the running copy acts on, and it hands nothing over.
    expectAPlainStartHandsNothingOver(*first);
}

// A home folder so deep that the socket's path is longer than a socket's address may be: the
// copies still find each other, through the folder held open.
TEST_F(GuardTest, ALongHomeWithoutARuntimeFolderStillGuards) {
    std::string home = cache.Path();
    while (home.size() < 140)
        home += "/a-rather-long-folder-name";
    const Environment environment = {
        {"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_CACHE_HOME", std::nullopt}, {"HOME", home}};
    const std::string folder = home + "/.cache/sumbrook/run";

    Probe first(environment, {QString::fromStdString(blockName)});
    ASSERT_EQ(first.NextLine(), "registered");
    const std::string socket = ComeForwardSocketPath(folder, blockName, first.Pid());
    ASSERT_GT(socket.size(), MaxSocketPathLength);
    struct stat status {};
    ASSERT_EQ(::stat(socket.c_str(), &status), 0) << socket;
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u);

    Probe later(environment, {"--open=/lists/a.md5", QString::fromStdString(blockName)});
    EXPECT_EQ(later.NextLine(), "gave way");
    EXPECT_EQ(later.Finish(), 0);
    EXPECT_EQ(first.NextLine(), "asked to come forward");
    EXPECT_EQ(first.NextLine(), "open: /lists/a.md5");

    // Its socket goes with it.
    first.Tell("exit");
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_FALSE(exists(socket));
}

TEST(SocketPath, AShortPathIsKeptAndALongOneReachedThroughItsFolder) {
    const TempFolder folder;
    const TFileHandle open(::open(folder.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(open.IsOpen());
    const std::string fits = "/" + std::string(MaxSocketPathLength - 1, 's');
    EXPECT_EQ(ReachableSocketPath(fits, open), fits);
    const std::string deep = folder.Path() + "/" + std::string(MaxSocketPathLength, 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    const TFileHandle deepOpen(::open(deep.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(deepOpen.IsOpen());
    const std::string reached = ReachableSocketPath(deep + "/name.socket", deepOpen);
    EXPECT_EQ(reached, "/proc/self/fd/" + std::to_string(deepOpen.Fd()) + "/name.socket");
    EXPECT_LE(reached.size(), MaxSocketPathLength);
    // It names the same place.
    WriteFile(deep + "/name.socket", "x");
    EXPECT_EQ(ReadFile(reached), "x");
}

// A socket that cannot listen leaves the copy unguarded, saying so once, never unstarted; and
// as it took no place, the next copy registers.
TEST_F(GuardTest, ACopyWhoseSocketCannotListenRunsUnguardedAndSaysSoOnce) {
    const auto first = Start({"--on-go", QString::fromStdString(blockName)});
    ASSERT_EQ(first->NextLine(), "ready");
    // Something that is no socket, and cannot be taken away, in the socket's place.
    const std::string socket = ComeForwardSocketPath(runtime.Path(), blockName, first->Pid());
    ASSERT_EQ(::mkdir(socket.c_str(), 0700), 0);
    WriteFile(socket + "/kept", "x");
    first->Tell("go");
    const std::string said = first->NextLine();
    const std::string expected =
        "error: Another copy cannot be found: Cannot listen on " + socket + ": ";
    EXPECT_EQ(said.substr(0, expected.size()), expected) << said;
    EXPECT_EQ(said.back(), '.');
    EXPECT_EQ(first->NextLine(), "unguarded");

    const auto next = Start();
    EXPECT_EQ(next->NextLine(), "registered");
    EXPECT_EQ(Record(), (InstanceRecord{next->Pid(), 1}));
    first->Tell("exit");
    EXPECT_EQ(first->Finish(), 0);
    EXPECT_EQ(first->NextLine(), "(none)");
}

} // namespace
} // namespace sumbrook

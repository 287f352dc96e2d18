#include "CheckPrevious.h"

#include "platform/ErrorReport.h"
#include "platform/InOutError.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sumbrook {

namespace {

// Between two looks at a block whose copy did not answer.
constexpr std::chrono::milliseconds RecheckPause{5};
// The most a request's socket holds before the guard has read it.
constexpr qint64 RequestReadPiece = 64 * 1024;

// The plain request's line, without its line end.
constexpr std::string_view plainRequestLine =
    ComeForwardRequest.substr(0, ComeForwardRequest.size() - 1);

bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether an unfinished first line may still become one of the two the guard knows.
bool mayBecomeRequestLine(std::string_view line) {
    if (plainRequestLine.starts_with(line) || ComeForwardWithPrefix.starts_with(line))
        return true;
    return line.starts_with(ComeForwardWithPrefix) &&
           allDigits(line.substr(ComeForwardWithPrefix.size()));
}

// The size a hand-over's first line announces; 0 when it announces none within bounds.
std::size_t announcedSize(std::string_view line) {
    const std::string_view digits = line.substr(ComeForwardWithPrefix.size());
    if (digits.empty() || digits.size() > 7 || digits.front() == '0' || !allDigits(digits))
        return 0;
    std::size_t size = 0;
    for (const char c : digits)
        size = size * 10 + static_cast<std::size_t>(c - '0');
    return size <= MaxHandOverBytes ? size : 0;
}

std::string md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

void putLittleEndian(std::string& bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFFu));
}

std::int32_t getLittleEndian(std::string_view bytes) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return static_cast<std::int32_t>(bits);
}

int lockFile(int fd, int operation) {
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

TFileHandle openPrivateFile(const std::string& path) {
    TFileHandle file(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!file.IsOpen())
        throw EInOutError::FromErrno(errno);
    return file;
}

// Held while a copy checks or changes the block, so that no two copies do it at once.
TFileHandle takeCheckLock(const std::string& blockPath) {
    TFileHandle lock = openPrivateFile(blockPath + ".lock");
    if (lockFile(lock.Fd(), LOCK_EX) != 0)
        throw EInOutError::FromErrno(errno);
    return lock;
}

InstanceRecord readRecord(int fd) {
    char bytes[InstanceRecordSize];
    ssize_t got;
    do
        got = ::pread(fd, bytes, sizeof bytes, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        throw EInOutError::FromErrno(errno);
    if (static_cast<std::size_t>(got) < sizeof bytes)
        throw EInOutError(ioerror::ReadBeyondEnd);
    return DecodeInstanceRecord(std::string_view(bytes, sizeof bytes));
}

void writeRecord(int fd, const InstanceRecord& record) {
    const std::string bytes = EncodeInstanceRecord(record);
    ssize_t written;
    do
        written = ::pwrite(fd, bytes.data(), bytes.size(), 0);
    while (written < 0 && errno == EINTR);
    if (written < 0)
        throw EInOutError::FromErrno(errno);
    if (static_cast<std::size_t>(written) < bytes.size())
        throw EInOutError(ioerror::DiskFull);
}

// The count kept in 32 bits as the record holds it: it wraps rather than overflows.
std::int32_t addToCount(std::int32_t count, std::int32_t step) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(count) +
                                     static_cast<std::uint32_t>(step));
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The user's cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache (HOME
// absolute); empty when neither gives one.
std::string cacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
        return withoutTrailingSlashes(cache);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        const std::string folder = withoutTrailingSlashes(home);
        return (folder == "/" ? "" : folder) + "/.cache";
    }
    return {};
}

// Makes the folder and any missing parent, user-only. Returns the errno of the first folder
// that could not be made, 0 when none failed.
int makeFolders(const std::string& path) {
    int failure = 0;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST && failure == 0)
            failure = errno;
        if (slash == std::string::npos)
            return failure;
    }
}

// Why folder cannot hold the blocks, naming it; empty when it can. madeError is why making it
// failed, when it did.
std::string privateFolderProblem(const std::string& folder, int madeError = 0) {
    const TFileHandle handle(
        ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!handle.IsOpen() || ::fstat(handle.Fd(), &status) != 0) {
        const int error = errno;
        // A symbolic link (refused by O_NOFOLLOW with ELOOP, or ENOTDIR under O_DIRECTORY):
        // whoever may change it chooses where it leads.
        if (::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
            return folder + " is not private to this user";
        if (madeError == ENOTDIR)
            return folder + " cannot be made: part of its path is no folder";
        if (madeError != 0)
            return folder + " cannot be made: " + EInOutError::FromErrno(madeError).what();
        if (error == ENOTDIR)
            return folder + " is not a folder";
        return folder + " cannot be opened: " + EInOutError::FromErrno(error).what();
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + " is not private to this user";
    return {};
}

QString socketName(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

int remainingMs(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// The runtime folder held open, for a socket path too long to be given as it is.
TFileHandle openSocketFolder(const std::string& folder) {
    TFileHandle handle(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.IsOpen())
        throw EInOutError::FromErrno(errno);
    return handle;
}

// A wait as a person reads it: "2 s", "200 ms".
std::string waitText(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0)
        return std::to_string(wait.count() / 1000) + " s";
    return std::to_string(wait.count()) + " ms";
}

} // namespace

// What one check of the block found.
struct TInstanceGuard::TCheck {
    enum { Registered, Running, Unreadable, Unopenable, Unguarded } outcome;
    std::int32_t runningPid = 0; // Running: the copy to ask
    std::string error;           // Unreadable, Unopenable, Unguarded: why
};

// A socket listening for requests, or why there is none.
struct TInstanceGuard::TListening {
    std::unique_ptr<QLocalServer> server;
    TFileHandle folder; // open while a long path reaches the socket through it
    std::string problem;
};

std::string EncodeInstanceRecord(const InstanceRecord& record) {
    std::string bytes;
    putLittleEndian(bytes, record.WindowHandle);
    putLittleEndian(bytes, record.InstanceCount);
    return bytes;
}

InstanceRecord DecodeInstanceRecord(std::string_view bytes) {
    return {getLittleEndian(bytes.substr(0, 4)), getLittleEndian(bytes.substr(4, 4))};
}

std::string EncodeComeForwardRequest(const std::vector<std::string>& paths) {
    if (paths.empty())
        return std::string(ComeForwardRequest);
    std::string payload;
    for (const std::string& path : paths) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos)
            throw EHandOverRefused("Only absolute paths can be handed over to the running copy: " +
                                   path);
        if (payload.size() + path.size() + 1 > MaxHandOverBytes)
            throw EHandOverRefused("The paths take more than " +
                                   std::to_string(MaxHandOverBytes / 1024) +
                                   " KiB and cannot be handed over to the running copy");
        payload.append(path).push_back('\0');
    }
    return std::string(ComeForwardWithPrefix) + std::to_string(payload.size()) + "\n" + payload;
}

TRequestRead ReadComeForwardRequest(std::string_view received) {
    const std::size_t lineEnd = received.substr(0, MaxRequestLineLength).find('\n');
    if (lineEnd == std::string_view::npos) {
        if (received.size() < MaxRequestLineLength && mayBecomeRequestLine(received))
            return {};
        return {TRequestRead::Unknown, {}};
    }
    const std::string_view line = received.substr(0, lineEnd);
    if (line == plainRequestLine)
        return {TRequestRead::Complete, {}};
    if (!line.starts_with(ComeForwardWithPrefix))
        return {TRequestRead::Unknown, {}};
    const std::size_t size = announcedSize(line);
    if (size == 0)
        return {TRequestRead::Unknown, {}};
    const std::string_view payload = received.substr(lineEnd + 1);
    if (payload.size() < size)
        return {};
    TRequestRead request{TRequestRead::Complete, {}};
    std::string_view rest = payload.substr(0, size);
    if (rest.back() != '\0')
        return {TRequestRead::Unknown, {}};
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view path = rest.substr(0, end);
        if (path.empty() || path.front() != '/')
            return {TRequestRead::Unknown, {}};
        request.paths.emplace_back(path);
        rest.remove_prefix(end + 1);
    }
    return request;
}

std::string BlockNameFromPath(const std::string& path) {
    std::string name;
    std::copy_if(path.begin(), path.end(), std::back_inserter(name),
                 [](char c) { return c != '/'; });
    if (name.size() <= MaxBlockNameLength)
        return name;
    const std::string digest = md5Hex(name);
    return name.substr(0, MaxBlockNameLength - digest.size()) + digest;
}

std::string BlockNameForExecutable() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw EInOutError::FromErrno(errno);
        if (static_cast<std::size_t>(length) < buffer.size())
            return BlockNameFromPath(std::string(buffer.data(), static_cast<std::size_t>(length)));
        buffer.resize(buffer.size() * 2); // the path may have been cut: try again with room
    }
}

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && privateFolderProblem(runtime).empty())
        return runtime;

    const std::string cache = cacheFolder();
    if (cache.empty())
        throw ENoRuntimeFolder("no runtime or cache folder");
    const std::string own = cache + "/sumbrook";
    const std::string folder = own + "/run";
    // The folder that holds "run" is checked before anything is made in it: whoever could
    // change it could move "run" away and put a folder of their own in its place.
    for (const std::string& step : {own, folder}) {
        const int madeError = makeFolders(step);
        if (const std::string problem = privateFolderProblem(step, madeError); !problem.empty())
            throw ENoRuntimeFolder(problem);
    }
    return folder;
}

std::string ComeForwardSocketPath(const std::string& folder, const std::string& blockName,
                                  std::int32_t pid) {
    return folder + "/sumbrook-" + md5Hex(blockName).substr(0, 16) + "-" + std::to_string(pid) +
           ".socket";
}

std::string ReachableSocketPath(const std::string& path, const TFileHandle& folder) {
    if (path.size() <= MaxSocketPathLength)
        return path;
    return "/proc/self/fd/" + std::to_string(folder.Fd()) + path.substr(path.rfind('/'));
}

TInstanceGuard::TInstanceGuard(std::string blockName, std::chrono::milliseconds answerWait,
                               std::chrono::milliseconds requestWait)
    : m_blockName(std::move(blockName))
    , m_answerWait(answerWait)
    , m_requestWait(requestWait) {
    if (m_blockName.empty() || m_blockName == "." || m_blockName == ".." ||
        m_blockName.size() > MaxBlockNameLength ||
        m_blockName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw EInOutError(ioerror::InvalidFilename);
}

TInstanceGuard::~TInstanceGuard() {
    m_server.reset(); // no more requests while the registration goes
    if (ReleaseOnExit && m_block.IsOpen())
        Guarded([this] { releaseRegistration(); });
    m_block = TFileHandle(); // drops the shared lock
}

void TInstanceGuard::SetBringForward(TBringForward bringForward) {
    m_bringForward = std::move(bringForward);
}

bool TInstanceGuard::CheckPreviousInstance(TBringForward bringForward, int maximumInstances,
                                           const std::vector<std::string>& handOver) {
    m_bringForward = std::move(bringForward);
    // Paths that cannot be handed over still bring the running copy forward; then the copy
    // that gives way says why they did not go with it.
    std::string request;
    std::string refused;
    try {
        request = EncodeComeForwardRequest(handOver);
    } catch (const EHandOverRefused& problem) {
        request = std::string(ComeForwardRequest);
        refused = problem.what();
    }
    try {
        m_folder = RuntimeFolder();
    } catch (const ENoRuntimeFolder& problem) {
        // Without a folder of its own the guard cannot work; the program runs all the same.
        ReleaseOnExit = false;
        ReportError(std::string("Another copy cannot be found: ") + problem.what());
        return false;
    }

    TCheck check = checkAndRegister(maximumInstances);
    // No answer: the running copy may be ending. A copy that has just been killed can still
    // hold the block a moment after its socket has gone, so look again until the wait is over,
    // and once more after it.
    const QDeadlineTimer deadline(m_answerWait);
    TAsked asked = TAsked::Unreached;
    while (check.outcome == TCheck::Running &&
           (asked = askToComeForward(check.runningPid, request, deadline)) != TAsked::Answered) {
        const bool waitIsOver = deadline.hasExpired();
        if (!waitIsOver)
            std::this_thread::sleep_for(RecheckPause); // no busy loop on a copy without a socket
        check = checkAndRegister(maximumInstances);
        if (waitIsOver)
            break;
    }
    if (check.outcome == TCheck::Registered)
        return false;

    ReleaseOnExit = false;
    if (check.outcome == TCheck::Unguarded) {
        // Without its socket no later copy could find this one; it runs all the same.
        ReportError("Another copy cannot be found: " + check.error);
        return false;
    }
    // A running copy that holds the whole request unanswered takes it once it is free; one
    // that never took it whole never will, and the paths must not vanish without a word.
    if (check.outcome == TCheck::Running && !handOver.empty() && refused.empty() &&
        asked != TAsked::Answered && asked != TAsked::Unanswered)
        throw EHandOverLost("The paths could not be handed over to the running copy: it did "
                            "not take them within " +
                            waitText(m_answerWait));
    if (check.outcome == TCheck::Running && !refused.empty())
        ReportError(refused);
    if (check.outcome == TCheck::Unreadable)
        ReportError("Another copy is running, but its instance record cannot be read: " +
                    check.error);
    // Something other than a block holds its place: this copy ends, but never silently.
    if (check.outcome == TCheck::Unopenable)
        ReportError("The instance record " + m_folder + "/" + m_blockName +
                    " cannot be opened: " + check.error);
    return true;
}

TInstanceGuard::TCheck TInstanceGuard::checkAndRegister(int maximumInstances) {
    const std::string blockPath = m_folder + "/" + m_blockName;
    const TFileHandle checkLock = takeCheckLock(blockPath);
    TFileHandle block;
    try {
        block = openPrivateFile(blockPath);
    } catch (const EInOutError& error) {
        struct stat status {};
        if (::lstat(blockPath.c_str(), &status) != 0)
            throw; // nothing there: the block cannot be made
        return {TCheck::Unopenable, 0, error.what()};
    }
    const std::int32_t pid = ::getpid();

    // Every live registered copy holds the block shared: taking it alone means none runs.
    if (lockFile(block.Fd(), LOCK_EX | LOCK_NB) == 0) {
        TListening listening = listenForRequests();
        if (!listening.server)
            return {TCheck::Unguarded, 0, listening.problem};
        writeRecord(block.Fd(), {pid, 1});
        if (lockFile(block.Fd(), LOCK_SH | LOCK_NB) != 0)
            throw EInOutError::FromErrno(errno);
        m_socketFolder = std::move(listening.folder);
        m_server = std::move(listening.server);
        m_block = std::move(block);
        return {TCheck::Registered, 0, {}};
    }
    if (errno != EWOULDBLOCK)
        throw EInOutError::FromErrno(errno);

    InstanceRecord record;
    try {
        record = readRecord(block.Fd());
    } catch (const std::exception& error) {
        return {TCheck::Unreadable, 0, error.what()};
    }
    if (record.InstanceCount < maximumInstances) {
        if (lockFile(block.Fd(), LOCK_SH | LOCK_NB) != 0)
            throw EInOutError::FromErrno(errno);
        TListening listening = listenForRequests();
        if (!listening.server)
            return {TCheck::Unguarded, 0, listening.problem};
        writeRecord(block.Fd(), {pid, addToCount(record.InstanceCount, 1)});
        m_socketFolder = std::move(listening.folder);
        m_server = std::move(listening.server);
        m_block = std::move(block);
        return {TCheck::Registered, 0, {}};
    }
    if (record.WindowHandle <= 0)
        return {TCheck::Unreadable, 0, "no process id"};
    return {TCheck::Running, record.WindowHandle, {}};
}

TInstanceGuard::TListening TInstanceGuard::listenForRequests() {
    const std::string path = ComeForwardSocketPath(m_folder, m_blockName, ::getpid());
    TListening listening;
    if (path.size() > MaxSocketPathLength) {
        try {
            listening.folder = openSocketFolder(m_folder);
        } catch (const EInOutError& error) {
            listening.problem = "Cannot listen on " + path + ": " + error.what();
            return listening;
        }
    }
    const QString name = socketName(ReachableSocketPath(path, listening.folder));
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a crashed copy that had this process id is stale.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        listening.problem = "Cannot listen on " + path + ": " + server->errorString().toStdString();
        return listening;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                     [this] { acceptRequests(); });
    listening.server = std::move(server);
    return listening;
}

void TInstanceGuard::acceptRequests() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_heldConnections >= MaxHeldConnections) {
            socket->abort(); // as many as may wait already wait
            socket->deleteLater();
            continue;
        }
        ++m_heldConnections;
        QObject::connect(socket, &QObject::destroyed, m_server.get(),
                         [this] { --m_heldConnections; });
        // Taken in pieces, so a sender that never stops cannot make the socket hold more.
        socket->setReadBufferSize(RequestReadPiece);
        // A request that does not arrive whole in time is dropped, so a sender that stops part
        // of the way holds no place for long.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        limit->start(m_requestWait);
        auto received = std::make_shared<std::string>();
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket, received] {
            const std::shared_ptr<std::string> keep = received; // the slot may go meanwhile
            answerRequest(*socket, *keep);
        });
        answerRequest(*socket, *received);
    }
}

void TInstanceGuard::answerRequest(QLocalSocket& socket, std::string& received) {
    const QByteArray bytes = socket.readAll();
    received.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    TRequestRead request = ReadComeForwardRequest(received);
    if (request.state == TRequestRead::Unknown) {
        socket.abort(); // not the request: ignored
        socket.deleteLater();
        return;
    }
    if (request.state == TRequestRead::Incomplete)
        return; // the rest is still on its way
    received = std::string();
    QObject::disconnect(&socket, &QLocalSocket::readyRead, nullptr, nullptr);
    for (QTimer* limit : socket.findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        limit->stop(); // the request is whole: the answer is not cut short
    if (m_bringForward)
        Guarded([&] { m_bringForward(request.paths); });
    socket.write(ComeForwardAnswer.data(), static_cast<qint64>(ComeForwardAnswer.size()));
    socket.disconnectFromServer(); // after the answer is written
}

TInstanceGuard::TAsked TInstanceGuard::askToComeForward(std::int32_t pid,
                                                        const std::string& request,
                                                        const QDeadlineTimer& deadline) const {
    const std::string path = ComeForwardSocketPath(m_folder, m_blockName, pid);
    TFileHandle folder; // declared before the socket, so it stays open while the socket does
    if (path.size() > MaxSocketPathLength) {
        try {
            folder = openSocketFolder(m_folder);
        } catch (const EInOutError&) {
            return TAsked::Unreached;
        }
    }
    QLocalSocket socket;
    socket.connectToServer(socketName(ReachableSocketPath(path, folder)));
    if (!socket.waitForConnected(remainingMs(deadline)))
        return TAsked::Unreached;
    socket.write(request.data(), static_cast<qint64>(request.size()));
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(remainingMs(deadline)))
            return socket.state() == QLocalSocket::ConnectedState ? TAsked::PartlySent
                                                                  : TAsked::Unreached;
    const auto wanted = static_cast<qsizetype>(ComeForwardAnswer.size());
    QByteArray answer;
    while (answer.size() < wanted) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(remainingMs(deadline)))
            // Still connected, the copy holds the request; closed, it let it go untaken.
            return socket.state() == QLocalSocket::ConnectedState ? TAsked::Unanswered
                                                                  : TAsked::Unreached;
        answer += socket.read(wanted - answer.size());
    }
    return answer.toStdString() == ComeForwardAnswer ? TAsked::Answered : TAsked::Unreached;
}

void TInstanceGuard::releaseRegistration() {
    const TFileHandle checkLock = takeCheckLock(m_folder + "/" + m_blockName);
    InstanceRecord record = readRecord(m_block.Fd());
    record.InstanceCount = addToCount(record.InstanceCount, -1);
    writeRecord(m_block.Fd(), record); // WindowHandle stays as it is
}

} // namespace sumbrook

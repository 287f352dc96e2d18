// A web server on 127.0.0.1 that misbehaves on purpose: a forked child process reads each request
// and answers with raw bytes as scripted (a body without end, headers that never finish, an
// answer that never comes). The bytes cost the test process nothing, so its own memory can be
// measured while it is fed, and the child reports what it saw through a pipe.
#pragma once

#include <QTest>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace sumbrook::test {

// What the server sends on every connection once it has read the request.
struct HostileAnswer {
    static constexpr long long Endless = -1;

    std::string head;            // sent first
    std::string repeated;        // then sent again and again...
    long long repeatedBytes = 0; // ...this many bytes in all, or Endless
    bool hold = true; // then keep the connection open, sending nothing, until the client leaves

    // The head, then silence while the connection stays open.
    static HostileAnswer HeadThenSilence(std::string head = {}) {
        HostileAnswer answer;
        answer.head = std::move(head);
        return answer;
    }
    // The whole answer, then the end of the connection.
    static HostileAnswer ThenClose(std::string whole) {
        HostileAnswer answer = HeadThenSilence(std::move(whole));
        answer.hold = false;
        return answer;
    }
};

class HostileServer {
public:
    explicit HostileServer(HostileAnswer answer)
        : m_answer(std::move(answer)) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        int reports[2];
        if (listener < 0 ||
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(reports, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("hostile server: ") + std::strerror(errno));
        m_port = ntohs(address.sin_port);

        const pid_t parent = ::getpid();
        m_child = ::fork();
        if (m_child < 0)
            throw std::runtime_error(std::string("hostile server: fork: ") + std::strerror(errno));
        if (m_child == 0) {
            // The test process has threads: from here on only system calls, no allocation.
            ::close(reports[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            serve(listener, reports[1]);
        }
        ::close(listener);
        ::close(reports[1]);
        m_reports = reports[0];
        ::fcntl(m_reports, F_SETFL, O_NONBLOCK);
    }

    ~HostileServer() {
        ::kill(m_child, SIGKILL);
        ::waitpid(m_child, nullptr, 0);
        ::close(m_reports);
    }

    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    QUrl Url(const QString& path = QStringLiteral("/sumbrook/sumbrook.inf")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    // Requests read so far, and connections the client has closed (the child learns it when a
    // send fails or a read finds the end).
    int Requests() {
        collect();
        return m_requests;
    }
    int Closed() {
        collect();
        return static_cast<int>(m_sentBeforeClose.size());
    }
    // What the server had sent on each closed connection when the client left.
    const std::vector<long long>& SentBeforeClose() {
        collect();
        return m_sentBeforeClose;
    }

    // Runs the event loop until the child has reported so many requests or closed connections;
    // false when that does not happen within a generous guard.
    bool WaitForRequests(int count) {
        return QTest::qWaitFor([&] { return Requests() >= count; }, GuardMs);
    }
    bool WaitForClosed(int count) {
        return QTest::qWaitFor([&] { return Closed() >= count; }, GuardMs);
    }

    static constexpr int GuardMs = 60000;

private:
    // A report: 'r' for a request read, 'c' for a closed connection, then the bytes sent on it.
    struct Report {
        char kind;
        long long sent;
    };

    void collect() {
        Report report;
        while (::read(m_reports, &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
            if (report.kind == 'r')
                ++m_requests;
            else
                m_sentBeforeClose.push_back(report.sent);
        }
    }

    [[noreturn]] void serve(int listener, int reports) const {
        for (;;) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            long long sent = 0;
            if (readRequest(connection)) {
                const Report request{'r', 0};
                (void)!::write(reports, &request, sizeof request);
                answer(connection, sent);
            }
            const Report closed{'c', sent};
            (void)!::write(reports, &closed, sizeof closed);
            ::close(connection);
        }
    }

    // Reads up to the blank line that ends the request's headers.
    static bool readRequest(int connection) {
        static constexpr char end[] = "\r\n\r\n";
        std::size_t matched = 0;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(connection, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            for (ssize_t i = 0; i < got; ++i) {
                matched = buffer[i] == end[matched] ? matched + 1 : (buffer[i] == '\r' ? 1 : 0);
                if (matched == 4)
                    return true;
            }
        }
    }

    void answer(int connection, long long& sent) const {
        if (!sendAll(connection, m_answer.head.data(), m_answer.head.size(), sent))
            return;
        const auto& piece = m_answer.repeated;
        for (long long left = m_answer.repeatedBytes;
             !piece.empty() && (left == HostileAnswer::Endless || left > 0);) {
            const std::size_t size = left == HostileAnswer::Endless
                                         ? piece.size()
                                         : static_cast<std::size_t>(std::min<long long>(
                                               left, static_cast<long long>(piece.size())));
            if (!sendAll(connection, piece.data(), size, sent))
                return;
            if (left != HostileAnswer::Endless)
                left -= static_cast<long long>(size);
        }
        if (!m_answer.hold)
            ::shutdown(connection, SHUT_WR);
        // Whatever comes now is read and dropped until the client closes the connection.
        char buffer[4096];
        while (::read(connection, buffer, sizeof buffer) > 0) {
        }
    }

    static bool sendAll(int connection, const char* data, std::size_t size, long long& sent) {
        while (size > 0) {
            const ssize_t put = ::send(connection, data, size, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            data += put;
            size -= static_cast<std::size_t>(put);
            sent += put;
        }
        return true;
    }

    HostileAnswer m_answer;
    quint16 m_port = 0;
    pid_t m_child = -1;
    int m_reports = -1;
    int m_requests = 0;
    std::vector<long long> m_sentBeforeClose;
};

} // namespace sumbrook::test

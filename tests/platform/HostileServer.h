// A web server on 127.0.0.1 that misbehaves on purpose: a forked child process reads each request
// and answers with raw bytes as scripted (a body without end, headers that never finish, an
// answer that never comes), in the clear or over TLS with a certificate the test made. The bytes
// cost the test process nothing, so its own memory can be measured while it is fed, and the
// child reports what it saw through a pipe.
#pragma once

#include "TestCertificates.h"

#include <QTest>
#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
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
    // The protocols a client offered by ALPN, as OfferedProtocols reports them.
    static constexpr long long OffersHttp11 = 1;
    static constexpr long long OffersHttp2 = 2;

    // Over TLS when an identity is given: the handshake is done before the request is read, and
    // whatever protocols the client offers, none is picked (a hostile server then speaks as it
    // likes).
    explicit HostileServer(HostileAnswer answer, const ServerIdentity* tls = nullptr)
        : m_answer(std::move(answer)) {
        if (tls)
            makeContext(*tls);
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
            // The test process has threads: from here on only system calls, no allocation, but
            // for OpenSSL's own over TLS. glibc's allocator is safe after a fork, and the test
            // does TLS on the thread that forks, so no OpenSSL lock is held by another.
            ::close(reports[0]);
            ::signal(SIGPIPE, SIG_IGN);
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
        SSL_CTX_free(m_context);
    }

    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    QUrl Url(const QString& path = QStringLiteral("/sumbrook/sumbrook.inf")) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                        .arg(m_context ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(m_port)
                        .arg(path));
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
    // Over TLS: on each connection whose handshake was done, the protocols the client offered
    // (OffersHttp11 and OffersHttp2 or'ed; 0 when it offered none).
    const std::vector<long long>& OfferedProtocols() {
        collect();
        return m_offered;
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
    // A report: 'r' for a request read, 'c' for a closed connection, then the bytes sent on it;
    // 'a' for a TLS handshake done, then the protocols offered.
    struct Report {
        char kind;
        long long sent;
    };

    void collect() {
        Report report;
        while (::read(m_reports, &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
            if (report.kind == 'r')
                ++m_requests;
            else if (report.kind == 'a')
                m_offered.push_back(report.sent);
            else
                m_sentBeforeClose.push_back(report.sent);
        }
    }

    // One connection, in the clear or over TLS.
    struct Link {
        int socket;
        SSL* tls;

        ssize_t Read(char* buffer, std::size_t size) const {
            if (!tls)
                return ::read(socket, buffer, size);
            const int got = SSL_read(tls, buffer, static_cast<int>(size));
            return got > 0 ? got : -1;
        }
        ssize_t Write(const char* data, std::size_t size) const {
            if (!tls)
                return ::send(socket, data, size, MSG_NOSIGNAL);
            const int put =
                SSL_write(tls, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
            if (put <= 0)
                errno = EPIPE;
            return put > 0 ? put : -1;
        }
        // The end of what the server sends: over TLS its close_notify first.
        void EndSending() const {
            if (tls)
                SSL_shutdown(tls);
            ::shutdown(socket, SHUT_WR);
        }
    };

    [[noreturn]] void serve(int listener, int reports) {
        for (;;) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            long long sent = 0;
            Link link{connection, nullptr};
            bool ready = true;
            if (m_context) {
                m_offers = 0;
                link.tls = SSL_new(m_context);
                ready =
                    link.tls && SSL_set_fd(link.tls, connection) == 1 && SSL_accept(link.tls) == 1;
                if (ready) {
                    const Report offered{'a', m_offers};
                    (void)!::write(reports, &offered, sizeof offered);
                }
            }
            if (ready && readRequest(link)) {
                const Report request{'r', 0};
                (void)!::write(reports, &request, sizeof request);
                answer(link, sent);
            }
            const Report closed{'c', sent};
            (void)!::write(reports, &closed, sizeof closed);
            SSL_free(link.tls);
            ::close(connection);
        }
    }

    // Reads up to the blank line that ends the request's headers.
    static bool readRequest(const Link& link) {
        static constexpr char end[] = "\r\n\r\n";
        std::size_t matched = 0;
        char buffer[4096];
        for (;;) {
            const ssize_t got = link.Read(buffer, sizeof buffer);
            if (got <= 0)
                return false;
            for (ssize_t i = 0; i < got; ++i) {
                matched = buffer[i] == end[matched] ? matched + 1 : (buffer[i] == '\r' ? 1 : 0);
                if (matched == 4)
                    return true;
            }
        }
    }

    void answer(const Link& link, long long& sent) const {
        if (!sendAll(link, m_answer.head.data(), m_answer.head.size(), sent))
            return;
        const auto& piece = m_answer.repeated;
        for (long long left = m_answer.repeatedBytes;
             !piece.empty() && (left == HostileAnswer::Endless || left > 0);) {
            const std::size_t size = left == HostileAnswer::Endless
                                         ? piece.size()
                                         : static_cast<std::size_t>(std::min<long long>(
                                               left, static_cast<long long>(piece.size())));
            if (!sendAll(link, piece.data(), size, sent))
                return;
            if (left != HostileAnswer::Endless)
                left -= static_cast<long long>(size);
        }
        if (!m_answer.hold)
            link.EndSending();
        // Whatever comes now is read and dropped until the client closes the connection.
        char buffer[4096];
        while (link.Read(buffer, sizeof buffer) > 0) {
        }
    }

    static bool sendAll(const Link& link, const char* data, std::size_t size, long long& sent) {
        while (size > 0) {
            const ssize_t put = link.Write(data, size);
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

    // Made before the fork, so the child only uses it.
    void makeContext(const ServerIdentity& identity) {
        m_context = SSL_CTX_new(TLS_server_method());
        if (!m_context || SSL_CTX_use_certificate(m_context, identity.certificate.get()) != 1 ||
            SSL_CTX_use_PrivateKey(m_context, identity.key.get()) != 1)
            throw std::runtime_error("hostile server: cannot set up TLS");
        SSL_CTX_set_alpn_select_cb(m_context, noteOffers, &m_offers);
    }

    // Notes what the client offers and picks nothing.
    static int noteOffers(SSL*, const unsigned char**, unsigned char*, const unsigned char* in,
                          unsigned int size, void* offers) {
        long long& noted = *static_cast<long long*>(offers);
        for (unsigned int i = 0; i < size; i += 1 + in[i]) {
            const std::string_view name(reinterpret_cast<const char*>(in + i + 1),
                                        std::min<unsigned int>(in[i], size - i - 1));
            noted |= name == "http/1.1" ? OffersHttp11 : name == "h2" ? OffersHttp2 : 0;
        }
        return SSL_TLSEXT_ERR_NOACK;
    }

    HostileAnswer m_answer;
    SSL_CTX* m_context = nullptr;
    long long m_offers = 0; // in the child: what the client of the handshake under way offered
    quint16 m_port = 0;
    pid_t m_child = -1;
    int m_reports = -1;
    int m_requests = 0;
    std::vector<long long> m_sentBeforeClose;
    std::vector<long long> m_offered;
};

} // namespace sumbrook::test

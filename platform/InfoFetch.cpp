#include "InfoFetch.h"

#include <QList>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>
#include <string_view>
#include <utility>

namespace sumbrook {

namespace {

// What the socket may hold before it is read, and the pieces it is read in: the socket stops
// taking bytes from the connection while its buffer is full, so memory stays bounded however
// fast the server sends.
constexpr qint64 ReadBufferBytes = 16 * 1024;
constexpr qint64 ReadPieceBytes = 4 * 1024;

constexpr char StatusPrefix[] = "HTTP/1.";
constexpr qsizetype StatusPrefixLength = sizeof StatusPrefix - 1;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A header name: one or more token characters.
bool isToken(const QByteArray& name) {
    static constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
    return !name.isEmpty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               punctuation.find(c) != std::string_view::npos;
    });
}

// A Content-Length: digits only. Values past any limit are all the same here.
std::optional<qint64> contentLength(const QByteArray& value) {
    if (value.isEmpty() || !std::all_of(value.begin(), value.end(), isDigit))
        return std::nullopt;
    qint64 length = 0;
    for (const char c : value) {
        length = length * 10 + (c - '0');
        if (length > MaxBodyBytes)
            return MaxBodyBytes + 1;
    }
    return length;
}

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isSecure(const QUrl& url) {
    return url.scheme().toLower() == u"https";
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// THttpResponseReader

void THttpResponseReader::fail(TFetchEnd failure) {
    m_state = TState::Failed;
    m_failure = failure;
}

// Counts one byte that is not body data; false, and reading failed, once there are too many.
bool THttpResponseReader::countFraming() {
    if (++m_framingBytes <= MaxHeadBytes)
        return true;
    fail(TFetchEnd::HeadTooLong);
    return false;
}

qsizetype THttpResponseReader::Take(const char* data, qsizetype size) {
    qsizetype used = 0;
    while (used < size) {
        if (m_state == TState::Head) {
            takeHeadByte(data[used++]);
            continue;
        }
        if (m_state != TState::Body)
            break;
        const qsizetype left = size - used;
        switch (m_framing) {
        case TFraming::Length: {
            const qsizetype piece = std::min<qint64>(left, m_length - m_body.size());
            m_body.append(data + used, piece);
            used += piece;
            if (m_body.size() == m_length)
                m_state = TState::Done;
            break;
        }
        case TFraming::UntilEnd: {
            // One byte past the limit is enough to know the body is too long.
            const qsizetype piece = std::min<qsizetype>(left, MaxBodyBytes + 1 - m_body.size());
            m_body.append(data + used, piece);
            used += piece;
            if (m_body.size() > MaxBodyBytes)
                fail(TFetchEnd::BodyTooLong);
            break;
        }
        case TFraming::Chunked:
            used += takeChunked(data + used, left);
            break;
        }
    }
    return used;
}

void THttpResponseReader::takeHeadByte(char c) {
    if (!countFraming())
        return;
    // Anything but HTTP/1 (an HTTP/2 frame, another protocol) fails at its first odd byte.
    if (m_head.size() < StatusPrefixLength && c != StatusPrefix[m_head.size()]) {
        fail(TFetchEnd::NotHttp);
        return;
    }
    m_head += c;
    if (c == '\n' && (m_head.endsWith("\n\n") || m_head.endsWith("\n\r\n")))
        parseHead();
}

// The head as a whole, up to its blank line: lines end in LF, a CR before it dropped.
void THttpResponseReader::parseHead() {
    QList<QByteArray> lines = m_head.split('\n');
    m_head = QByteArray();
    lines.removeLast(); // after the last LF
    lines.removeLast(); // the blank line
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0')) {
            fail(TFetchEnd::Malformed);
            return;
        }
    }

    // "HTTP/1.0" or "HTTP/1.1", a space, three digits, then nothing or a space and a reason.
    const QByteArray& status = lines.front();
    if (status.size() < 12 || (status[7] != '0' && status[7] != '1') || status[8] != ' ' ||
        !isDigit(status[9]) || !isDigit(status[10]) || !isDigit(status[11]) ||
        (status.size() > 12 && status[12] != ' ')) {
        fail(TFetchEnd::Malformed);
        return;
    }
    m_status = status.mid(9, 3).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!parseHeader(lines[i])) {
            fail(TFetchEnd::Malformed);
            return;
        }
    // Both would leave the body's end to whichever reading one takes: refused.
    if (m_chunked && m_announced) {
        fail(TFetchEnd::Malformed);
        return;
    }
    m_state = TState::HeadRead;
}

bool THttpResponseReader::parseHeader(const QByteArray& line) {
    // A name of token characters, then a colon. A line that starts with white space (the old
    // way of going on with the line before) has no such name, and is refused.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(line.left(colon)))
        return false;
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const std::optional<qint64> length = contentLength(value);
        if (!length || (m_announced && *m_announced != *length))
            return false;
        m_announced = length;
    } else if (name == "transfer-encoding") {
        // Only chunked: the request asked for the file as it is, so no other coding is read.
        if (m_chunked || value.toLower() != "chunked")
            return false;
        m_chunked = true;
    } else if (name == "location") {
        if (!m_location.isEmpty() || value.isEmpty())
            return false;
        m_location = value;
    }
    return true;
}

void THttpResponseReader::ReadBody() {
    if (m_state != TState::HeadRead)
        return;
    m_state = TState::Body;
    if (m_chunked) {
        m_framing = TFraming::Chunked;
        return;
    }
    if (!m_announced) {
        m_framing = TFraming::UntilEnd;
        return;
    }
    // Too long is known from the head alone, before any of the body comes.
    if (*m_announced > MaxBodyBytes) {
        fail(TFetchEnd::BodyTooLong);
        return;
    }
    m_framing = TFraming::Length;
    m_length = *m_announced;
    m_body.reserve(m_length);
    if (m_length == 0)
        m_state = TState::Done;
}

// Chunks: a size line (hex digits, then perhaps white space and an extension after ";"), the
// data, a line end; a size of 0 ends them, and trailer lines follow up to a blank line. Each
// byte outside the data counts against the head's limit, so no line can grow without end, and a
// chunk that would take the body past its limit fails as soon as its size is read.
qsizetype THttpResponseReader::takeChunked(const char* data, qsizetype size) {
    qsizetype used = 0;
    const auto startSize = [this] {
        m_chunkPart = TChunkPart::SizeDigits;
        m_length = 0;
        m_sizeDigits = false;
    };
    const auto sizeLineEnded = [this] {
        m_chunkPart = m_length == 0 ? TChunkPart::TrailerStart : TChunkPart::Data;
    };
    while (used < size && m_state == TState::Body) {
        if (m_chunkPart == TChunkPart::Data) {
            const qsizetype piece = std::min<qint64>(size - used, m_length);
            m_body.append(data + used, piece);
            used += piece;
            m_length -= piece;
            if (m_length == 0)
                m_chunkPart = TChunkPart::DataCr;
            continue;
        }
        const char c = data[used++];
        if (!countFraming())
            break;
        switch (m_chunkPart) {
        case TChunkPart::SizeDigits:
            if (const int digit = hexValue(c); digit >= 0) {
                m_sizeDigits = true;
                m_length = m_length * 16 + digit;
                if (m_length > MaxBodyBytes - m_body.size())
                    fail(TFetchEnd::BodyTooLong);
                break;
            }
            if (!m_sizeDigits) {
                fail(TFetchEnd::Malformed);
                break;
            }
            m_chunkPart = TChunkPart::SizeRest;
            [[fallthrough]];
        case TChunkPart::SizeRest:
            if (c == ' ' || c == '\t')
                break;
            if (c == ';')
                m_chunkPart = TChunkPart::Extension;
            else if (c == '\r')
                m_chunkPart = TChunkPart::SizeLineEnd;
            else if (c == '\n')
                sizeLineEnded();
            else
                fail(TFetchEnd::Malformed);
            break;
        case TChunkPart::Extension:
            if (c == '\r')
                m_chunkPart = TChunkPart::SizeLineEnd;
            else if (c == '\n')
                sizeLineEnded();
            break;
        case TChunkPart::SizeLineEnd:
            if (c == '\n')
                sizeLineEnded();
            else
                fail(TFetchEnd::Malformed);
            break;
        case TChunkPart::DataCr:
            if (c == '\r')
                m_chunkPart = TChunkPart::DataLf;
            else if (c == '\n')
                startSize();
            else
                fail(TFetchEnd::Malformed);
            break;
        case TChunkPart::DataLf:
            if (c == '\n')
                startSize();
            else
                fail(TFetchEnd::Malformed);
            break;
        case TChunkPart::TrailerStart:
            if (c == '\r')
                m_chunkPart = TChunkPart::TrailerEnd;
            else if (c == '\n')
                m_state = TState::Done;
            else
                m_chunkPart = TChunkPart::Trailer;
            break;
        case TChunkPart::Trailer:
            if (c == '\n')
                m_chunkPart = TChunkPart::TrailerStart;
            break;
        case TChunkPart::TrailerEnd:
            if (c == '\n')
                m_state = TState::Done;
            else
                fail(TFetchEnd::Malformed);
            break;
        case TChunkPart::Data:
            break; // taken above
        }
    }
    return used;
}

void THttpResponseReader::TakeEnd() {
    if (m_state == TState::Body && m_framing == TFraming::UntilEnd)
        m_state = TState::Done;
    else if (m_state == TState::Head || m_state == TState::Body)
        fail(TFetchEnd::Cut);
}

// TInfoFetch

TInfoFetch::TInfoFetch(QUrl url, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_limit(limit) {
    m_deadline.setSingleShot(true);
    m_deadline.callOnTimeout(this, [this] { end(TFetchEnd::TimedOut); });
}

TInfoFetch::~TInfoFetch() {
    closeSocket();
}

void TInfoFetch::Start() {
    if (m_end || m_socket)
        return;
    m_deadline.start(m_limit);
    connectTo(m_url);
}

void TInfoFetch::connectTo(const QUrl& url) {
    if (!isWebAddress(url)) {
        end(TFetchEnd::BadAddress);
        return;
    }
    m_url = url;
    m_reader = THttpResponseReader();
    const bool secure = isSecure(url);
    if (secure) {
        auto* socket = new QSslSocket(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        // Offered by name, so a server that would pick HTTP/2 is told there is nothing else.
        configuration.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
        socket->setSslConfiguration(configuration);
        m_socket = socket;
    } else {
        m_socket = new QTcpSocket(this);
    }
    m_socket->setReadBufferSize(ReadBufferBytes);
    connect(m_socket, &QTcpSocket::connected, this, [this] { m_reachedHost = true; });
    if (auto* socket = qobject_cast<QSslSocket*>(m_socket))
        connect(socket, &QSslSocket::encrypted, this, &TInfoFetch::sendRequest);
    else
        connect(m_socket, &QTcpSocket::connected, this, &TInfoFetch::sendRequest);
    connect(m_socket, &QTcpSocket::readyRead, this, &TInfoFetch::takeBytes);
    connect(m_socket, &QTcpSocket::disconnected, this, &TInfoFetch::connectionEnded);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TInfoFetch::socketFailed);

    const quint16 port = static_cast<quint16>(url.port(secure ? 443 : 80));
    // The name the certificate must carry is the host's, as Qt checks by default.
    if (auto* socket = qobject_cast<QSslSocket*>(m_socket))
        socket->connectToHostEncrypted(url.host(), port);
    else
        m_socket->connectToHost(url.host(), port);
}

void TInfoFetch::sendRequest() {
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());
    QByteArray target =
        m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/'))
        target.prepend('/');
    // One request per connection, and the file as it is: no compressed body to undo.
    m_socket->write("GET " + target + " HTTP/1.1\r\nHost: " + host +
                    "\r\nUser-Agent: Sumbrook\r\nAccept-Encoding: identity\r\n"
                    "Connection: close\r\n\r\n");
}

void TInfoFetch::takeBytes() {
    QTcpSocket* const socket = m_socket;
    char piece[ReadPieceBytes];
    while (socket && m_socket == socket && !m_end) {
        const qint64 got = socket->read(piece, sizeof piece);
        if (got <= 0)
            return;
        take(piece, got);
    }
}

void TInfoFetch::take(const char* data, qsizetype size) {
    for (;;) {
        const qsizetype used = m_reader.Take(data, size);
        data += used;
        size -= used;
        if (m_reader.State() == THttpResponseReader::TState::HeadRead && !afterHead())
            return;
        if (m_reader.State() == THttpResponseReader::TState::Done) {
            end(TFetchEnd::Complete);
            return;
        }
        if (m_reader.State() == THttpResponseReader::TState::Failed) {
            end(m_reader.Failure());
            return;
        }
        if (size == 0)
            return;
    }
}

// Goes on reading this connection only for a 200 answer.
bool TInfoFetch::afterHead() {
    const int status = m_reader.Status();
    if (status == 200) {
        m_reader.ReadBody();
        return true;
    }
    if (isRedirect(status) && !m_reader.Location().isEmpty())
        follow();
    else
        end(TFetchEnd::NotOk);
    return false;
}

void TInfoFetch::follow() {
    QUrl target = m_url.resolved(QUrl(QString::fromUtf8(m_reader.Location())));
    if (!isWebAddress(target) || (isSecure(m_url) && !isSecure(target))) {
        end(TFetchEnd::RedirectRefused);
        return;
    }
    if (m_redirects == MaxRedirects) {
        end(TFetchEnd::TooManyRedirects);
        return;
    }
    ++m_redirects;
    // Nothing of the old answer is kept, and no user name or password is sent on.
    target.setUserInfo({});
    target.setFragment({});
    closeSocket();
    connectTo(target);
}

void TInfoFetch::connectionEnded() {
    if (m_end)
        return;
    takeBytes(); // what came before the end
    if (m_end)
        return;
    m_reader.TakeEnd();
    take(nullptr, 0);
    if (!m_end)
        end(TFetchEnd::Cut);
}

void TInfoFetch::socketFailed(QAbstractSocket::SocketError error) {
    if (m_end)
        return;
    if (!m_reachedHost) {
        end(TFetchEnd::NotReached);
        return;
    }
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        connectionEnded();
        break;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        end(TFetchEnd::SecureFailed);
        break;
    default:
        end(TFetchEnd::Cut);
        break;
    }
}

// Lets go of the connection at once; the socket is deleted later, as this may run in one of
// its own signals.
void TInfoFetch::closeSocket() {
    if (QTcpSocket* socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void TInfoFetch::end(TFetchEnd end) {
    if (m_end)
        return;
    m_end = end;
    m_deadline.stop();
    closeSocket();
    emit Ended();
}

} // namespace sumbrook

// A small HTTP/1.1 GET of one file with a hard limit on every byte it takes in: the update
// check's fetch. Qt's own network access offers HTTP/2 and takes in a response's head without
// bound before anything can look at it, so a hostile server could fill memory; here the status
// line, headers, chunk framing and body are each counted as they arrive, and the fetch ends the
// moment a limit is passed or its time runs out.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <optional>

class QTcpSocket;

namespace sumbrook {

// How a fetch, or the reading of one response, ended.
enum class TFetchEnd {
    Complete,         // a 200 answer with its whole body
    BadAddress,       // the address is not http or https with a host
    NotReached,       // no connection was made (no name, refused, no network)
    TimedOut,         // the time limit passed first
    SecureFailed,     // the TLS handshake failed: an untrusted certificate, another name
    NotHttp,          // the answer does not start as HTTP/1.0 or HTTP/1.1
    Malformed,        // the head or the chunk framing breaks the rules
    HeadTooLong,      // more than MaxHeadBytes that are not body data
    BodyTooLong,      // more than MaxBodyBytes of body
    Cut,              // the connection ended before the answer did
    NotOk,            // a status other than 200, and not a redirect that is followed
    RedirectRefused,  // to an address that is not on the web, or from https down to http
    TooManyRedirects, // more than MaxRedirects
};

// Everything of one response that is not body data — status line, headers, chunk-size lines
// with their extensions, the line ends after chunks and the trailers — counts against this.
inline constexpr qsizetype MaxHeadBytes = 16 * 1024;
inline constexpr qsizetype MaxBodyBytes = 64 * 1024;
inline constexpr int MaxRedirects = 5;

// Reads one HTTP/1.x response from its bytes in pieces of any size, holding at most
// MaxHeadBytes of head and MaxBodyBytes of body. Reading stops after the head so the caller can
// look at the status before any body is read.
class THttpResponseReader {
public:
    enum class TState { Head, HeadRead, Body, Done, Failed };

    // Takes bytes from the front of data and returns how many it used: all of them, unless the
    // head ends, the response ends or reading fails on the way.
    qsizetype Take(const char* data, qsizetype size);
    // Once the head is read: reads the body as the head frames it (a length, chunks, or up to
    // the end of the connection).
    void ReadBody();
    // The connection has ended: a body read up to the end is whole, anything else is cut.
    void TakeEnd();

    TState State() const { return m_state; }
    // Why reading failed, when it has.
    TFetchEnd Failure() const { return m_failure; }
    int Status() const { return m_status; }
    // The Location header's value, empty when there is none.
    const QByteArray& Location() const { return m_location; }
    const QByteArray& Body() const { return m_body; }

private:
    enum class TFraming { Length, Chunked, UntilEnd };
    enum class TChunkPart {
        SizeDigits,
        SizeRest,
        Extension,
        SizeLineEnd,
        Data,
        DataCr,
        DataLf,
        TrailerStart,
        Trailer,
        TrailerEnd
    };

    void fail(TFetchEnd failure);
    bool countFraming();
    void takeHeadByte(char c);
    void parseHead();
    bool parseHeader(const QByteArray& line);
    qsizetype takeChunked(const char* data, qsizetype size);

    TState m_state = TState::Head;
    TFetchEnd m_failure = TFetchEnd::Complete;
    qsizetype m_framingBytes = 0;
    QByteArray m_head;
    int m_status = 0;
    QByteArray m_location;
    TFraming m_framing = TFraming::UntilEnd;
    std::optional<qint64> m_announced; // the Content-Length
    bool m_chunked = false;
    qint64 m_length = 0;       // of the whole body, or what is left of the chunk being read
    bool m_sizeDigits = false; // the chunk-size line has a digit so far
    TChunkPart m_chunkPart = TChunkPart::SizeDigits;
    QByteArray m_body;
};

// One fetch of a file: connects, sends the request, reads the answer and follows redirects
// (at most MaxRedirects, only to http and https addresses with a host, never from https down
// to http) until it has the file, fails, or the time limit passes. https uses the default TLS
// configuration (the system's trusted certificates), checks the host name and offers only
// HTTP/1.1; http is for tests on this machine. Ended is emitted once, after the connection is
// closed.
class TInfoFetch : public QObject {
    Q_OBJECT

public:
    TInfoFetch(QUrl url, std::chrono::milliseconds limit, QObject* parent = nullptr);
    ~TInfoFetch() override;

    void Start();

    // Whether a connection to a host was made, on this fetch's first address or a later one.
    bool ReachedHost() const { return m_reachedHost; }
    // Bytes of body taken in so far from the answer being read.
    qsizetype BufferedBytes() const { return m_reader.Body().size(); }
    std::optional<TFetchEnd> End() const { return m_end; }
    // The file, once the fetch has ended Complete.
    const QByteArray& Body() const { return m_reader.Body(); }

signals:
    void Ended();

private:
    void connectTo(const QUrl& url);
    void sendRequest();
    void takeBytes();
    void take(const char* data, qsizetype size);
    bool afterHead();
    void follow();
    void connectionEnded();
    void socketFailed(QAbstractSocket::SocketError error);
    void closeSocket();
    void end(TFetchEnd end);

    QUrl m_url;
    std::chrono::milliseconds m_limit;
    QTimer m_deadline;
    QTcpSocket* m_socket = nullptr; // a child, or a QSslSocket for https
    THttpResponseReader m_reader;
    int m_redirects = 0;
    bool m_reachedHost = false;
    std::optional<TFetchEnd> m_end;
};

} // namespace sumbrook

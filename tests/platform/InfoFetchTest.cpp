// The fetch's response reader alone, fed a response in pieces: bodies as framed, and what breaks
// the rules or the limits refused.
#include "platform/InfoFetch.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace std::chrono_literals;

namespace sumbrook {
namespace {

// A response read as the fetch reads it, in pieces of the size given, the body read whatever
// the status; then the end of the connection when endsAfter. nullopt while it is still reading.
std::optional<TFetchEnd> readResponse(const QByteArray& bytes, qsizetype pieceSize, bool endsAfter,
                                      QByteArray* body = nullptr) {
    using TState = THttpResponseReader::TState;
    // A fresh reader for each call, so no state carries over from one case or piece size to the
    // next.
    THttpResponseReader reader;
    for (qsizetype at = 0;;) {
        // The reader stops at HeadRead and waits until ReadBody is called. The test below shows
        // this: Take leaves the body bytes unconsumed. The check comes before the end test, so a
        // head that ends on the very last byte still gets ReadBody. That is how "Content-Length:
        // 0" with nothing after it can still come out as Complete.
        if (reader.State() == TState::HeadRead)
            reader.ReadBody();
        // Bytes past Done are never offered, so "by length, bytes after it ignored" only holds if
        // Done comes after two bytes. Failed stops the loop the same way.
        if (at == bytes.size() || reader.State() == TState::Done ||
            reader.State() == TState::Failed)
            break;
        // Take returns how many bytes it consumed, which can be fewer than offered, for example
        // when it stops after the head. So the position moves by that count and not by the piece
        // size. With pieces of 7 and 20 bytes all taken, the pieces are 7, 7 and 6.
        at += reader.Take(bytes.constData() + at, std::min(pieceSize, bytes.size() - at));
    }
    // TakeEnd tells the reader the connection closed. This is what turns a body read up to the end
    // into Complete, and a half-read head or body into Cut.
    if (endsAfter)
        reader.TakeEnd();
    // The body is copied whatever the outcome, but the test compares it only on Complete.
    if (body)
        *body = reader.Body();
    // Done gives Complete and Failed gives the reader's own reason. Any other state means the
    // reader is still waiting for bytes, and gives nullopt.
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
    // With the default headers the start is 17 + 19 + 11 = 47 bytes. For a size of 100 that leaves
    // 100 - 47 - 4 = 49 padding bytes, and the 4 is the closing "\r\n\r\n".
    const QByteArray start = "HTTP/1.1 200 OK\r\n" + headers + "X-Padding: ";
    return start + QByteArray(size - start.size() - 4, 'p') + "\r\n\r\n";
}

// Every case runs at three piece sizes, so an outcome that depended on where a piece boundary
// falls would fail at one of them.
TEST(InfoFetchReader, ReadsBodiesAsFramedAndRefusesWhatBreaksTheRulesOrLimits) {
    struct Case {
        const char* label;
        QByteArray bytes;
        // When false, the reader sees no end, so a body read up to the end stays unfinished.
        bool endsAfter; // the connection ends after the bytes
        // nullopt means the reader is expected to be still reading, neither done nor failed.
        std::optional<TFetchEnd> end;
        QByteArray body;
    };
    const QByteArray head = "HTTP/1.1 200 OK\r\n";
    const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
    // The cases spell this limit out as Content-Length 65536 and as two chunks of 0x8000. One byte
    // over shows up as 65537, or 0x10001 in hex.
    const QByteArray maxBody(MaxBodyBytes, 'b');
    // Half the limit, so two chunks of this size together reach it exactly.
    const QByteArray half(MaxBodyBytes / 2, 'h');
    const auto C = TFetchEnd::Complete;
    for (const Case& c : {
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
        // Pieces of 1 split every line end and field. Pieces of 7 fall across them unevenly.
        // Pieces of 1 << 20 hand over in one Take any response no longer than that.
        for (const qsizetype pieceSize : {qsizetype(1), qsizetype(7), qsizetype(1) << 20}) {
            SCOPED_TRACE(std::string(c.label) + ", in pieces of " + std::to_string(pieceSize));
            QByteArray body;
            const std::optional<TFetchEnd> end =
                readResponse(c.bytes, pieceSize, c.endsAfter, &body);
            EXPECT_EQ(end, c.end);
            // A failed or unfinished read may hold part of a body, so its body is not checked.
            if (end == TFetchEnd::Complete) {
                EXPECT_EQ(body, c.body);
            }
        }
    }
}

// Take alone, without ReadBody, stops once the head is read, and the status and Location are
// available at that point.
TEST(InfoFetchReader, StopsAfterTheHeadWithStatusAndLocation) {
    THttpResponseReader reader;
    const QByteArray bytes = "HTTP/1.1 302 Found\r\nLocation: /elsewhere?a=1\r\n\r\nbody";
    // The four bytes "body" are left unconsumed; everything up to and including the blank line is
    // taken.
    EXPECT_EQ(reader.Take(bytes.constData(), bytes.size()), bytes.size() - 4);
    EXPECT_EQ(reader.State(), THttpResponseReader::TState::HeadRead);
    EXPECT_EQ(reader.Status(), 302);
    EXPECT_EQ(reader.Location(), "/elsewhere?a=1");
    // Two Location headers are refused as Malformed even when read one byte at a time, just as two
    // differing Content-Lengths are.
    EXPECT_EQ(readResponse("HTTP/1.1 302 Found\r\nLocation: /a\r\nLocation: /b\r\n\r\n", 1, false),
              TFetchEnd::Malformed);
}

} // namespace
} // namespace sumbrook

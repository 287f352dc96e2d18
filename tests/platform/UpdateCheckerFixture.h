// The update checker's test bench: a small HTTP server on 127.0.0.1 that answers every request
// alike, the info files it serves, and a fixture whose checker asks scripted prompts.
#pragma once

#include "platform/ScriptedPrompts.h"
#include "platform/UpdateChecker.h"

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace sumbrook::test {

using namespace std::chrono_literals;

// Answers every request with one prepared response, or, when silent, reads the request and
// never says a word.
class InfoServer : public QObject {
public:
    InfoServer() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool Listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return m_server.serverPort(); }
    QUrl Url(const QString& path = QStringLiteral("/sumbrook/sumbrook.inf")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(Port()).arg(path));
    }
    void Answer(QByteArray response) { m_response = std::move(response); }
    void BeSilent() { m_silent = true; }

    int requests = 0;
    QList<QByteArray> requestLines;

private:
    void serve(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
            *received += socket->readAll();
            if (!received->contains("\r\n\r\n"))
                return;
            ++requests;
            requestLines << received->left(received->indexOf("\r\n"));
            received->clear();
            if (m_silent)
                return;
            socket->write(m_response);
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer m_server;
    QByteArray m_response;
    bool m_silent = false;
};

inline QByteArray response(int status, const QByteArray& body, bool announceLength = true) {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) +
                      " Status\r\nContent-Type: text/plain\r\nConnection: close\r\n";
    if (announceLength)
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

inline const QByteArray downloadUrl = "https://www.quillet.example/sumbrook/setup_sumbrook.exe";

inline QByteArray infoFile(const QByteArray& date, const QByteArray& more = {}) {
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

inline QByteArray laterInfo(const QByteArray& more = "url=" + downloadUrl + "\r\n") {
    return infoFile("2011-12-02", more);
}

// A valid later info file padded with a comment to exactly size bytes.
inline QByteArray infoFileOfSize(qsizetype size) {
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
    void SetUp() override {
        prompts.unpromptedYes = true;
        ASSERT_TRUE(server.Listen());
    }

    std::unique_ptr<TUpdateChecker> makeChecker(const QUrl& url,
                                                std::chrono::milliseconds delay = 1ms) {
        auto checker = std::make_unique<TUpdateChecker>(url, delay);
        checker->SetVersionDate(QStringLiteral("12/01/2011"));
        checker->SetVersionInfo(QStringLiteral("0.9.5"));
        checker->SetPrompts(&prompts);
        checker->SetOpener([this](const QUrl& url) { opened.push_back(url); });
        return checker;
    }

    // Makes the checker active and waits for its next fetch to end.
    static bool runUntilFetchEnds(TUpdateChecker& checker) {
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
    // The questions asked so far, as the checker's texts.
    std::vector<Question> asked() const {
        std::vector<Question> questions;
        for (const auto& [caption, message] : prompts.unprompted)
            questions.push_back({QString::fromStdString(caption), QString::fromStdString(message)});
        return questions;
    }

    TScriptedPrompts prompts; // answers Yes unless a test says No
    std::vector<QUrl> opened;
};

} // namespace sumbrook::test

#include "UpdateChecker.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace sumbrook {

namespace {

constexpr auto InfoFileMagic = u"sumbrook-update 1";
constexpr int MaxRedirects = 5;

void openInBrowser(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

bool isVersionNumber(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]+)*")));
    return pattern.match(text).hasMatch();
}

// Compares two version numbers part by part, numerically, however long the parts are.
int compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        QString x = i < left.size() ? left[i] : QStringLiteral("0");
        QString y = i < right.size() ? right[i] : QStringLiteral("0");
        while (x.size() > 1 && x.front() == u'0')
            x.remove(0, 1);
        while (y.size() > 1 && y.front() == u'0')
            y.remove(0, 1);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

QDate isoDate(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    if (!pattern.match(text).hasMatch())
        return {};
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Failures that mean the fetch never got to the host (no network, no name, no connection):
// worth another try later. Any other end means the host was reached.
bool failedBeforeHost(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        return false;
    }
}

} // namespace

QUrl InfoFileUrl(const QString& host) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    url.setPath(QStringLiteral("/sumbrook/sumbrook.inf"));
    return url;
}

QUrl DownloadFileUrl(const QString& host) {
    QUrl url = InfoFileUrl(host);
    url.setPath(QStringLiteral("/sumbrook/setup_sumbrook.exe"));
    return url;
}

std::optional<TUpdateInfo> ParseUpdateInfo(const QByteArray& bytes) {
    if (bytes.size() > TUpdateChecker::MaxInfoFileSize)
        return std::nullopt;
    // A byte-order mark is kept as a character, so it fails the first line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;

    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (lines.front() != InfoFileMagic)
        return std::nullopt;

    TUpdateInfo info;
    QStringList message;
    QStringList seen;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            return std::nullopt;
        const QString key = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (key == u"message") {
            message << value;
            continue;
        }
        if (seen.contains(key))
            return std::nullopt;
        seen << key;
        if (key == u"date") {
            info.date = isoDate(value);
            if (!info.date.isValid())
                return std::nullopt;
        } else if (key == u"caption") {
            info.caption = value;
        } else if (key == u"url") {
            info.download = QUrl(value, QUrl::StrictMode);
            if (!IsBrowserUrl(info.download))
                return std::nullopt;
        } else if (key == u"version") {
            if (!isVersionNumber(value))
                return std::nullopt;
            info.version = value;
        } else if (key == u"method") {
            if (value == u"browser")
                info.method = TUpdateMethod::OpenInBrowser;
            else if (value == u"run")
                info.method = TUpdateMethod::DownloadAndRun;
            else
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    for (const auto* required : {u"date", u"caption", u"url"})
        if (!seen.contains(QString::fromUtf16(required)))
            return std::nullopt;
    if (message.isEmpty())
        return std::nullopt;
    info.message = message.join(u'\n');
    return info;
}

QString QuestionText(const QString& text, bool keepLineBreaks) {
    QString shown;
    shown.reserve(text.size());
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size() && characters < MaxQuestionLength; ++i) {
        const QChar c = text[i];
        if (c.category() == QChar::Other_Control && !(keepLineBreaks && c == u'\n'))
            continue;
        shown += c;
        // A surrogate pair is one character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            shown += text[++i];
        ++characters;
    }
    return shown;
}

bool IsBrowserUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool AskUpdateQuestion(const QString& caption, const QString& message) {
    QMessageBox box(QMessageBox::Question, caption, message, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    // Asked while the user may be busy elsewhere: on top, and the program waits for it.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
}

TUpdateChecker::TUpdateChecker(QUrl infoFileUrl, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , m_url(std::move(infoFileUrl))
    , m_delay(delay)
    , m_asker(AskUpdateQuestion)
    , m_opener(openInBrowser) {
    m_retry.setSingleShot(true);
    m_retry.callOnTimeout(this, &TUpdateChecker::startFetch);
    m_deadline.setSingleShot(true);
    m_deadline.callOnTimeout(this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

TUpdateChecker::~TUpdateChecker() {
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void TUpdateChecker::SetActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        if (!m_finished)
            m_retry.start(m_delay);
        return;
    }
    m_retry.stop();
    m_deadline.stop();
    if (QNetworkReply* reply = std::exchange(m_reply, nullptr)) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

bool TUpdateChecker::IsNewer(const TUpdateInfo& info) const {
    if (m_versionControl == byNumber)
        return isVersionNumber(info.version) && isVersionNumber(m_versionInfo) &&
               compareVersions(info.version, m_versionInfo) > 0;
    const QDate ours = QDate::fromString(m_versionDate, QStringLiteral("MM/dd/yyyy"));
    return ours.isValid() && info.date > ours;
}

void TUpdateChecker::startFetch() {
    if (!m_active || m_finished || m_reply)
        return;
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setMaximumRedirectsAllowed(MaxRedirects); // never from https down to http
    m_body.clear();
    m_requestSent = false;
    m_overLimit = false;
    ++m_fetchCount;

    m_reply = m_network->get(request);
    // Without a bound Qt takes in a chunked body whole before it hands any of it on, so an
    // answer without end would fill memory until the time limit.
    m_reply->setReadBufferSize(MaxInfoFileSize + 1);
    connect(m_reply, &QNetworkReply::requestSent, this, [this] { m_requestSent = true; });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxInfoFileSize) {
            m_overLimit = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &TUpdateChecker::takeBytes);
    connect(m_reply, &QNetworkReply::finished, this, &TUpdateChecker::endFetch);
    m_deadline.start(m_fetchLimit);
}

// Keeps at most one byte more than an info file may hold: enough to know it is too long.
void TUpdateChecker::takeBytes() {
    if (!m_reply || m_overLimit || !m_reply->isOpen()) // an aborted reply holds nothing
        return;
    m_body += m_reply->read(MaxInfoFileSize + 1 - m_body.size());
    if (m_body.size() > MaxInfoFileSize) {
        m_overLimit = true;
        m_reply->abort(); // ends the fetch at once
    }
}

void TUpdateChecker::endFetch() {
    if (!m_reply)
        return;
    takeBytes();
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    if (!reply)
        return; // takeBytes found it too long and its abort has ended the fetch
    m_deadline.stop();
    reply->disconnect(this);
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!m_requestSent && !status.isValid() && failedBeforeHost(reply->error())) {
        if (m_active)
            m_retry.start(m_delay);
        emit FetchEnded(false);
        return;
    }

    m_finished = true;
    std::optional<TUpdateInfo> info;
    if (!m_overLimit && reply->error() == QNetworkReply::NoError && status.toInt() == 200)
        info = ParseUpdateInfo(m_body);
    m_body.clear();
    emit FetchEnded(true);
    if (info && IsNewer(*info))
        offer(*info);
}

void TUpdateChecker::offer(const TUpdateInfo& info) {
    if (!m_asker(QuestionText(info.caption, false), QuestionText(info.message, true)))
        return;
    // Either method sends the user to the download address; nothing is fetched and started
    // by the program itself.
    switch (info.method) {
    case TUpdateMethod::OpenInBrowser:
    case TUpdateMethod::DownloadAndRun:
        if (IsBrowserUrl(info.download))
            m_opener(info.download);
        break;
    }
}

} // namespace sumbrook

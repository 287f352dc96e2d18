#include "UpdateChecker.h"

#include "DisplayText.h"
#include "InfoFetch.h"

#include <QDesktopServices>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace sumbrook {

namespace {

constexpr auto InfoFileMagic = u"sumbrook-update 1";
static_assert(TUpdateChecker::MaxInfoFileSize == MaxBodyBytes);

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

// Characters that draw nothing yet change how a line reads: zero-width spaces and joiners, the
// direction marks, embeddings, overrides and isolates, word joiners and invisible operators, the
// Arabic letter mark and the byte-order mark. DisplayText shows some of them already; the
// question shows them all, so a caption cannot pass off one name as another.
bool isInvisibleMark(char32_t c) {
    return c == 0x061C || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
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
    const QByteArray utf8 = text.toUtf8();
    const std::string_view bytes(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const QString display = keepLineBreaks ? DisplayMessage(bytes) : DisplayName(bytes);
    QString shown;
    shown.reserve(std::min<qsizetype>(display.size(), MaxQuestionLength * 2));
    qsizetype characters = 0;
    int lines = 1;
    const auto put = [&](char32_t c) {
        if (characters == MaxQuestionLength)
            return;
        if (QChar::requiresSurrogates(c)) {
            shown += QChar(QChar::highSurrogate(c));
            shown += QChar(QChar::lowSurrogate(c));
        } else {
            shown += QChar(static_cast<char16_t>(c));
        }
        ++characters;
    };
    for (qsizetype i = 0; i < display.size() && characters < MaxQuestionLength; ++i) {
        char32_t c = display[i].unicode();
        if (display[i].isHighSurrogate() && i + 1 < display.size() &&
            display[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(display[i], display[i + 1]);
            ++i;
        }
        if (c == U'\n' && ++lines > MaxQuestionLines)
            break;
        if (!isInvisibleMark(c)) {
            put(c);
            continue;
        }
        const QString escape =
            QStringLiteral("\\u") +
            QString::number(static_cast<unsigned>(c), 16).toUpper().rightJustified(4, u'0');
        for (const QChar e : escape)
            put(e.unicode());
    }
    return shown;
}

bool IsBrowserUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

TUpdateChecker::TUpdateChecker(QUrl infoFileUrl, std::chrono::milliseconds delay, QObject* parent)
    : QObject(parent)
    , m_url(std::move(infoFileUrl))
    , m_delay(delay)
    , m_nextRetryDelay(delay)
    , m_opener(openInBrowser) {
    m_retry.setSingleShot(true);
    m_retry.callOnTimeout(this, &TUpdateChecker::startFetch);
}

// The running fetch, if any, closes its connection as it goes.
TUpdateChecker::~TUpdateChecker() = default;

std::chrono::milliseconds TUpdateChecker::PendingDelay() const {
    return m_retry.isActive() ? m_retry.intervalAsDuration() : std::chrono::milliseconds(0);
}

qsizetype TUpdateChecker::BufferedBytes() const {
    return m_fetch ? m_fetch->BufferedBytes() : 0;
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
    m_fetch.reset();
}

bool TUpdateChecker::IsNewer(const TUpdateInfo& info) const {
    if (m_versionControl == byNumber)
        return isVersionNumber(info.version) && isVersionNumber(m_versionInfo) &&
               compareVersions(info.version, m_versionInfo) > 0;
    const QDate ours = QDate::fromString(m_versionDate, QStringLiteral("MM/dd/yyyy"));
    return ours.isValid() && info.date > ours;
}

void TUpdateChecker::startFetch() {
    if (!m_active || m_finished || m_fetch)
        return;
    ++m_fetchCount;
    m_fetch = std::make_unique<TInfoFetch>(m_url, m_fetchLimit);
    // Queued, so the fetch is done with its own signals when it is deleted and the question
    // is not asked from inside the network code. A fetch stopped meanwhile is not this one.
    connect(
        m_fetch.get(), &TInfoFetch::Ended, this,
        [this, fetch = m_fetchCount] {
            if (m_fetch && fetch == m_fetchCount)
                endFetch();
        },
        Qt::QueuedConnection);
    m_fetch->Start();
}

void TUpdateChecker::endFetch() {
    const std::unique_ptr<TInfoFetch> fetch = std::move(m_fetch);
    // A fetch that never got to a host is tried again, unless its address can never work.
    const TFetchEnd end = fetch->End().value_or(TFetchEnd::Cut);
    if (!fetch->ReachedHost() && end != TFetchEnd::BadAddress) {
        // Offline for long, the program asks ever more rarely: twice the wait each time.
        const std::chrono::milliseconds wait = std::min(m_nextRetryDelay, m_longestRetryDelay);
        m_nextRetryDelay = std::min(wait * 2, m_longestRetryDelay);
        if (m_active)
            m_retry.start(wait);
        emit FetchEnded(false);
        return;
    }

    m_finished = true;
    std::optional<TUpdateInfo> info;
    if (end == TFetchEnd::Complete)
        info = ParseUpdateInfo(fetch->Body());
    emit FetchEnded(true);
    if (info && IsNewer(*info))
        offer(*info);
}

void TUpdateChecker::offer(const TUpdateInfo& info) {
    // Without a window to ask in, the answer is No.
    if (!m_prompts || !m_prompts->AskUnprompted(QuestionText(info.caption, false).toStdString(),
                                                QuestionText(info.message, true).toStdString()))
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

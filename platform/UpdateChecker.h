// The update checker: some seconds after start it fetches the maker's info file in the
// background, and when the file announces a later version it asks whether to open the download
// address in the browser. Nothing is ever downloaded or run. A fetch that does not reach the
// host is tried again later, each time after twice the wait before, up to a longest wait.
#pragma once

#include "Prompts.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sumbrook {

class TInfoFetch;

// The maker's addresses on a host: the info file and the download.
QUrl InfoFileUrl(const QString& host);
QUrl DownloadFileUrl(const QString& host);

// What to do on Yes. Both open the download address in the browser: a new version is never
// fetched and started by the program itself.
enum class TUpdateMethod { OpenInBrowser, DownloadAndRun };

// An info file as announced (see ParseUpdateInfo for the format).
struct TUpdateInfo {
    QDate date;
    QString version; // may be empty
    QString caption;
    QString message; // lines joined by "\n"
    QUrl download;   // http or https
    TUpdateMethod method = TUpdateMethod::OpenInBrowser;
};

// The info file read strictly: valid UTF-8, the first line "sumbrook-update 1", then
// "key=value" lines (blank lines and lines starting with "#" skipped), LF or CR LF line ends.
// Keys: date (YYYY-MM-DD), caption and url once each; message once or more (one line each);
// version (digits and dots) and method ("browser" or "run") at most once. Anything else, or
// more than MaxInfoFileSize bytes, makes the whole file malformed: nullopt.
std::optional<TUpdateInfo> ParseUpdateInfo(const QByteArray& bytes);

// The text as the question shows it, as every text from outside is shown (DisplayName, or
// DisplayMessage when keepLineBreaks): controls, separators and bidi controls as visible
// escapes; and here the zero-width and other invisible marks too (U+061C, U+200B-U+200F,
// U+2060-U+2069, U+FEFF) as "\uNNNN". Then cut to MaxQuestionLines lines and
// MaxQuestionLength characters.
inline constexpr int MaxQuestionLength = 1000;
inline constexpr int MaxQuestionLines = 20;
QString QuestionText(const QString& text, bool keepLineBreaks);

// Only http and https addresses with a host go to the browser.
bool IsBrowserUrl(const QUrl& url);

class TUpdateChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TVersionControl VersionControl READ VersionControl WRITE SetVersionControl)
    Q_PROPERTY(QString VersionDate READ VersionDate WRITE SetVersionDate)
    Q_PROPERTY(QString VersionInfo READ VersionInfo WRITE SetVersionInfo)
    Q_PROPERTY(QUrl URL READ URL)

public:
    enum TVersionControl { byDate, byNumber };
    Q_ENUM(TVersionControl)

    static constexpr std::chrono::milliseconds DefaultDelay{5000};
    static constexpr std::chrono::milliseconds DefaultLongestRetryDelay{3600000}; // an hour
    static constexpr std::chrono::milliseconds DefaultFetchLimit{10000};
    static constexpr qint64 MaxInfoFileSize = 64 * 1024; // the most a fetch takes as body

    using TOpener = std::function<void(const QUrl& url)>;

    // Fetches infoFileUrl from delay after it is made active. A fetch that does not reach the
    // host is tried again delay after it, the next one twice as long after that, and so on up
    // to the longest retry delay, until a fetch reaches the host. The desktop's browser opens
    // the download unless another opener is given.
    explicit TUpdateChecker(QUrl infoFileUrl, std::chrono::milliseconds delay = DefaultDelay,
                            QObject* parent = nullptr);
    ~TUpdateChecker() override;

    bool Active() const { return m_active; }
    // Starts trying (after the delay) or stops every try and fetch.
    void SetActive(bool active);
    TVersionControl VersionControl() const { return m_versionControl; }
    void SetVersionControl(TVersionControl control) { m_versionControl = control; }
    // Month/day/year, as "12/01/2011".
    QString VersionDate() const { return m_versionDate; }
    void SetVersionDate(const QString& date) { m_versionDate = date; }
    QString VersionInfo() const { return m_versionInfo; }
    void SetVersionInfo(const QString& version) { m_versionInfo = version; }
    QUrl URL() const { return m_url; }
    std::chrono::milliseconds Delay() const { return m_delay; }
    std::chrono::milliseconds LongestRetryDelay() const { return m_longestRetryDelay; }
    // The retries wait at most this long; a wait already running keeps its length.
    void SetLongestRetryDelay(std::chrono::milliseconds longest) { m_longestRetryDelay = longest; }
    // How long the try that waits now waits in all (zero when none waits), and how long the
    // one after it will wait should it not reach the host either.
    std::chrono::milliseconds PendingDelay() const;
    std::chrono::milliseconds NextRetryDelay() const { return m_nextRetryDelay; }

    // The info-file values kept with the checker; it never reads them while it runs.
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    QString Message() const { return m_message; }
    void SetMessage(const QString& message) { m_message = message; }
    QUrl DownloadURL() const { return m_downloadUrl; }
    void SetDownloadURL(const QUrl& url) { m_downloadUrl = url; }
    TUpdateMethod Method() const { return m_method; }
    void SetMethod(TUpdateMethod method) { m_method = method; }

    // Where the question is asked; the prompts outlive every question. Without any the checker
    // asks nobody and takes No.
    void SetPrompts(TPrompts* prompts) { m_prompts = prompts; }
    void SetOpener(TOpener opener) { m_opener = std::move(opener); }
    // The longest one fetch may take.
    void SetFetchLimit(std::chrono::milliseconds limit) { m_fetchLimit = limit; }

    // Fetches started so far, and whether one reached the host (then no more follow).
    int FetchCount() const { return m_fetchCount; }
    bool Finished() const { return m_finished; }
    bool Fetching() const { return m_fetch != nullptr; }
    // Another try is waiting for its delay.
    bool TryPending() const { return m_retry.isActive(); }
    // Bytes of the info file taken in so far by the running fetch.
    qsizetype BufferedBytes() const;

    // Is the announced version later than ours?
    bool IsNewer(const TUpdateInfo& info) const;

signals:
    // A fetch ended; reachedHost says whether it was the last.
    void FetchEnded(bool reachedHost);

private:
    void startFetch();
    void endFetch();
    void offer(const TUpdateInfo& info);

    QUrl m_url;
    std::chrono::milliseconds m_delay;
    std::chrono::milliseconds m_longestRetryDelay = DefaultLongestRetryDelay;
    std::chrono::milliseconds m_nextRetryDelay; // what the next retry waits
    std::chrono::milliseconds m_fetchLimit = DefaultFetchLimit;
    bool m_active = false;
    TVersionControl m_versionControl = byDate;
    QString m_versionDate;
    QString m_versionInfo;
    QString m_caption;
    QString m_message;
    QUrl m_downloadUrl;
    TUpdateMethod m_method = TUpdateMethod::OpenInBrowser;
    TPrompts* m_prompts = nullptr;
    TOpener m_opener;

    QTimer m_retry;
    std::unique_ptr<TInfoFetch> m_fetch; // the running fetch
    int m_fetchCount = 0;
    bool m_finished = false;
};

} // namespace sumbrook

#include "ListFormat.h"

#include "platform/TextFileReader.h"

#include <QString>
#include <algorithm>

namespace sumbrook {

// A line the reader cut holds more than the limit's worth of path.
static_assert(TTextFileReader::DefaultLineLimit >= PathColumn - 1 + PathLimit);

namespace {

// The pieces of the region's time pattern that the header's time is built from.
struct TTimePattern {
    QString hours = QStringLiteral("HH");
    QString separator = QStringLiteral(":");
    QString amPm;           // empty where the region uses 24-hour time
    bool amPmFirst = false; // the designator stands before the hours
};

// Takes the hours token, the text between hours and minutes, and the AM/PM token and its place
// from a QLocale time format ("h:mm AP", "AP h:mm", "HH.mm", "HH 'h' mm").
TTimePattern timePattern(const QString& format) {
    TTimePattern pattern;
    bool hoursSeen = false;
    qsizetype afterHours = -1;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // A quoted literal, '' standing for one quote.
            qsizetype j = i + 1;
            while (j < format.size() && format[j] != u'\'')
                ++j;
            i = j + 1;
            continue;
        }
        qsizetype j = i + 1;
        while (j < format.size() && format[j] == c)
            ++j;
        if ((c == u'h' || c == u'H') && !hoursSeen) {
            hoursSeen = true;
            pattern.hours = QString(c).repeated(std::min<qsizetype>(j - i, 2));
            afterHours = j;
        } else if (c == u'm' && afterHours >= 0) {
            if (i > afterHours)
                pattern.separator = format.mid(afterHours, i - afterHours);
            afterHours = -1;
        } else if ((c == u'a' || c == u'A') && pattern.amPm.isEmpty()) {
            // "AP", "ap" or a single "A" / "a".
            if (j < format.size() && (format[j] == u'p' || format[j] == u'P'))
                ++j;
            pattern.amPm = format.mid(i, j - i);
            pattern.amPmFirst = !hoursSeen;
        }
        i = j;
    }
    return pattern;
}

// The time as hours, minutes and seconds in the region's form.
QString regionalTime(const QTime& time, const QLocale& locale) {
    const TTimePattern pattern = timePattern(locale.timeFormat(QLocale::ShortFormat));
    QString format = pattern.hours + pattern.separator + QStringLiteral("mm") + pattern.separator +
                     QStringLiteral("ss");
    if (!pattern.amPm.isEmpty())
        format = pattern.amPmFirst ? pattern.amPm + u' ' + format : format + u' ' + pattern.amPm;
    return locale.toString(time, format);
}

char upperCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

QDateTime SystemClock() {
    return QDateTime::currentDateTime();
}

std::string HeaderLine2() {
    return std::string("# ") + SUMBROOK_MAKER_HOST;
}

std::string HeaderLine3(const TClock& clock, const QLocale& locale) {
    const QDate date = clock().date();
    const QTime time = clock().time();
    const std::string regional = "# Generated " +
                                 locale.toString(date, QLocale::ShortFormat).toStdString() + " " +
                                 regionalTime(time, locale).toStdString();
    if (regional.size() < PathColumn)
        return regional;
    return QString::asprintf("# Generated %04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(),
                             date.day(), time.hour(), time.minute(), time.second())
        .toStdString();
}

std::array<std::string, 4> HeaderLines(const TClock& clock, const QLocale& locale) {
    return {std::string(HeaderLine1), HeaderLine2(), HeaderLine3(clock, locale), std::string()};
}

std::string EntryLine(std::string_view digestText, std::string_view path) {
    std::string line;
    line.reserve(digestText.size() + 2 + path.size());
    line.append(digestText).append(" *").append(path);
    return line;
}

std::string ListedDigest(std::string_view line) {
    return std::string(line.substr(0, DigestColumns));
}

std::string ListedPath(std::string_view line) {
    if (line.size() < PathColumn)
        return {};
    return std::string(line.substr(PathColumn - 1));
}

bool DigestsMatch(std::string_view listed, std::string_view computed) {
    return std::ranges::equal(listed, computed,
                              [](char a, char b) { return upperCase(a) == upperCase(b); });
}

bool IsComment(std::string_view line) {
    return line.starts_with('#');
}

bool CanNameFile(std::string_view listedPath) {
    return listedPath.size() < PathLimit && listedPath.find('\0') == std::string_view::npos;
}

std::string DisplayPath(std::string_view listedPath) {
    if (listedPath.size() <= PathLimit)
        return std::string(listedPath);
    return std::string(listedPath.substr(0, PathLimit)) + "\xE2\x80\xA6";
}

bool CanBeListed(std::string_view name) {
    return name.find_first_of(std::string_view("\r\n\x1A", 3)) == std::string_view::npos;
}

} // namespace sumbrook

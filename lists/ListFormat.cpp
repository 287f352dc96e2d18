/*
 * Builds and reads the lines of a checksum list. The header is a fixed line, a maker line and the
 * generation time in the region's short form, or a numeric form when that is too long. Entry lines
 * are written as-is, or escaped GNU-style when the path holds CR or LF. TListParser keeps state
 * across the lines of one list: it passes over PGP clear-sign armour, switches to hashdeep columns
 * after their header, and otherwise reads the digest-first and tagged forms, keeping from the
 * first entry whether the list uses the one-space form.
 */
#include "ListFormat.h"

#include "platform/DisplayText.h"
#include "platform/TextFileReader.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <vector>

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
    // The defaults stand when the format has no hours token, or no minutes after them: "HH" and
    // ":".
    TTimePattern pattern;
    bool hoursSeen = false;
    qsizetype afterHours = -1;
    // A run of one letter is one token: "h:mm AP" scans as h, ":", mm, " ", AP, so the separator
    // is ":", amPm is "AP" and it goes after.
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // A quoted literal, '' standing for one quote.
            qsizetype j = i + 1;
            while (j < format.size() && format[j] != u'\'')
                ++j;
            // Only the token scan skips the literal; its quotes stay in the text that mid takes
            // later, so "HH 'h' mm" gives the separator " 'h' ", which toString turns back into "
            // h ". An unclosed quote ends the scan.
            i = j + 1;
            continue;
        }
        qsizetype j = i + 1;
        while (j < format.size() && format[j] == c)
            ++j;
        if ((c == u'h' || c == u'H') && !hoursSeen) {
            hoursSeen = true;
            // Capped at two letters, keeping the letter's case.
            pattern.hours = QString(c).repeated(std::min<qsizetype>(j - i, 2));
            afterHours = j;
        } else if (c == u'm' && afterHours >= 0) {
            // Only the first minutes token after the hours sets the separator; minutes right after
            // the hours (i equal to afterHours) leave ":".
            if (i > afterHours)
                pattern.separator = format.mid(afterHours, i - afterHours);
            afterHours = -1;
        } else if ((c == u'a' || c == u'A') && pattern.amPm.isEmpty()) {
            // "AP", "ap" or a single "A" / "a".
            if (j < format.size() && (format[j] == u'p' || format[j] == u'P'))
                ++j;
            pattern.amPm = format.mid(i, j - i);
            // True when the designator comes before any hours token, as in "AP h:mm".
            pattern.amPmFirst = !hoursSeen;
        }
        i = j;
    }
    return pattern;
}

// The time as hours, minutes and seconds in the region's form.
QString regionalTime(const QTime& time, const QLocale& locale) {
    const TTimePattern pattern = timePattern(locale.timeFormat(QLocale::ShortFormat));
    // Seconds reuse the minutes' separator: "h:mm AP" becomes "h:mm:ss AP" and "AP h:mm" becomes
    // "AP h:mm:ss".
    QString format = pattern.hours + pattern.separator + QStringLiteral("mm") + pattern.separator +
                     QStringLiteral("ss");
    if (!pattern.amPm.isEmpty())
        format = pattern.amPmFirst ? pattern.amPm + u' ' + format : format + u' ' + pattern.amPm;
    return locale.toString(time, format);
}

char upperCase(char c) {
    // Folds ASCII letters only; any other byte compares as it is.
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
    // The regional form is kept only while shorter than PathColumn; otherwise a numeric
    // year-month-day hours:minutes:seconds form is used.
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
    // A path without CR or LF is written as it stands, backslashes included, so such a line needs
    // no undoing when it is read.
    if (path.find_first_of("\r\n") == std::string_view::npos) {
        line.reserve(digestText.size() + 2 + path.size());
        line.append(digestText).append(" *").append(path);
        return line;
    }
    // Otherwise the line starts with a backslash, and backslash, LF and CR each become a
    // two-character escape that unescaped reverses; the reserve covers every path byte doubled.
    line.reserve(digestText.size() + 3 + path.size() * 2);
    line.append("\\").append(digestText).append(" *");
    for (const char c : path) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        default:
            line += c;
        }
    }
    return line;
}

bool DigestsMatch(std::string_view listed, std::string_view computed) {
    // Sizes must match, since ranges::equal compares lengths, and case is ignored, so a listed
    // uppercase digest matches a computed lowercase one.
    return std::ranges::equal(listed, computed,
                              [](char a, char b) { return upperCase(a) == upperCase(b); });
}

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::size_t hexRun(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && isHex(text[length]))
        ++length;
    return length;
}

bool allHex(std::string_view text) {
    return !text.empty() && hexRun(text) == text.size();
}

std::string_view withoutLeadingBlanks(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

std::string_view withoutTrailingBlanks(std::string_view line) {
    const std::size_t last = line.find_last_not_of(" \t");
    return last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return upperCase(x) == upperCase(y); });
}

// A digest shorter than CRC-32's is taken for a word, not for another algorithm's digest.
constexpr std::size_t ShortestDigest = 8;

// What a line in one of the forms holds, before a GNU escape is undone.
struct TForm {
    enum class TResult { NoForm, Entry, OtherDigest } result = TResult::NoForm;
    std::string_view digest;
    std::string_view name;
    bool oneSpace = false; // DIGEST NAME: one space and no mark between them
};

// DIGEST *NAME, DIGEST  NAME, DIGEST NAME and DIGEST<TAB>NAME. In a list of one-space lines
// the name begins right after the space, whatever its first byte.
TForm digestFirst(std::string_view text, bool oneSpaceList) {
    const std::size_t digits = hexRun(text);
    // Not this form when there is no leading hex, the hex runs to the end, or it is followed by
    // something other than a space or TAB.
    if (digits == 0 || digits >= text.size() || (text[digits] != ' ' && text[digits] != '\t'))
        return {};
    const bool spaced = text[digits] == ' ';
    // After a space, a second space (text mode) or an asterisk (binary mode) comes before the
    // name; after a TAB only the asterisk.
    std::size_t nameStart = digits + 1;
    // In a one-space list the single space is the only separator, so a name starting with "*" or a
    // space keeps that byte: "HEX  a" names "a" in an undecided list and " a" in a one-space one.
    if (nameStart < text.size() && !(spaced && oneSpaceList) &&
        (text[nameStart] == '*' || (spaced && text[nameStart] == ' ')))
        ++nameStart;
    const std::string_view name = text.substr(nameStart);
    if (name.empty())
        return {};
    // Hex of the wrong length: eight or more digits are another algorithm's digest, and fewer
    // leave the line with no form, so tagged gets a try.
    if (digits != DigestColumns)
        return digits >= ShortestDigest ? TForm{TForm::TResult::OtherDigest, {}, {}} : TForm{};
    // One-space only when a space was followed directly by the name, which in a one-space list
    // holds for every spaced line.
    return {TForm::TResult::Entry, text.substr(0, digits), name, spaced && nameStart == digits + 1};
}

// TAG (NAME) = DIGEST and TAG(NAME)= DIGEST.
TForm tagged(std::string_view text) {
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || open == 0)
        return {};
    // rhash pads the tag with spaces to a column of its own.
    const std::string_view tag = text.substr(0, text.find_last_not_of(' ', open - 1) + 1);
    const bool spaced = tag.size() < open;
    if (tag.empty() || !std::ranges::all_of(tag, [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '_' || c == '/';
        }))
        return {};
    const std::string_view separator = spaced ? ") = " : ")= ";
    // rfind takes the last separator, so a name that holds ") = " stays whole.
    const std::size_t close = text.rfind(separator);
    if (close == std::string_view::npos || close <= open)
        return {};
    const std::string_view name = text.substr(open + 1, close - open - 1);
    const std::string_view digest = text.substr(close + separator.size());
    if (name.empty() || !allHex(digest))
        return {};
    // Any tag other than MD5, or an MD5 digest of the wrong length, is reported as another
    // algorithm's digest.
    if (!equalsIgnoringCase(tag, "MD5") || digest.size() != DigestColumns)
        return {TForm::TResult::OtherDigest, {}, {}};
    return {TForm::TResult::Entry, digest, name};
}

// Undoes GNU's escapes; nothing for an escape it does not write.
std::optional<std::string> unescaped(std::string_view name) {
    // Only \\, \n and \r are accepted; a lone trailing backslash or any other escape rejects the
    // name, and formLine then reports the line as unrecognised.
    std::string plain;
    plain.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            plain += name[i];
            continue;
        }
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            plain += '\\';
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return plain;
}

} // namespace

std::string ShownName(std::string_view name) {
    // Leaves backslashes alone, so a name holding backslash-n and one holding a LF are shown
    // alike.
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n";
        else
            shown += c;
    }
    return shown;
}

namespace {

TListLine unrecognised(bool notMd5 = false) {
    TListLine line;
    line.kind = TListLine::TKind::Unrecognised;
    line.notMd5 = notMd5;
    return line;
}

TListLine entryLine(std::string_view digest, std::string name, std::string_view shown) {
    TListLine line;
    line.kind = TListLine::TKind::Entry;
    line.entry.digest = std::string(digest);
    line.entry.name = std::move(name);
    line.entry.shown = std::string(shown);
    return line;
}

// A line in one of the forms that stand on their own: the first two, either escaped or not.
// oneSpace tells whether an entry is in the one-space form, and is read as that form.
TListLine formLine(std::string_view text, bool& oneSpace) {
    const bool escaped = text.starts_with('\\');
    // The escape mark is taken off before matching, so either form may be escaped; an escaped
    // entry is shown as its name stands, still escaped.
    if (escaped)
        text.remove_prefix(1);
    TForm form = digestFirst(text, oneSpace);
    // Set from this line even when it turns out tagged, where it is false, so a tagged first entry
    // decides the list as Marked.
    oneSpace = form.oneSpace;
    if (form.result == TForm::TResult::NoForm)
        form = tagged(text);
    switch (form.result) {
    case TForm::TResult::NoForm:
        return unrecognised();
    case TForm::TResult::OtherDigest:
        return unrecognised(true);
    case TForm::TResult::Entry:
        break;
    }
    if (!escaped)
        return entryLine(form.digest, std::string(form.name), ShownName(form.name));
    std::optional<std::string> name = unescaped(form.name);
    if (!name)
        return unrecognised();
    return entryLine(form.digest, std::move(*name), form.name);
}

// Cuts columns - 1 fields at commas and keeps the rest as the last; fewer commas give an empty
// vector. With 4 columns, "1,a,b,x,y" gives "1", "a", "b" and "x,y".
std::vector<std::string_view> splitColumns(std::string_view text, std::size_t columns) {
    std::vector<std::string_view> fields;
    // The name comes last and may hold commas of its own.
    while (fields.size() + 1 < columns) {
        const std::size_t comma = text.find(',');
        if (comma == std::string_view::npos)
            return {};
        fields.push_back(text.substr(0, comma));
        text.remove_prefix(comma + 1);
    }
    fields.push_back(text);
    return fields;
}

constexpr std::string_view ArmourBegin = "-----BEGIN PGP SIGNED MESSAGE-----";
constexpr std::string_view SignatureBegin = "-----BEGIN PGP SIGNATURE-----";
constexpr std::string_view SignatureEnd = "-----END PGP SIGNATURE-----";
constexpr std::string_view HashdeepHeader = "%%%% HASHDEEP-1.0";
constexpr std::string_view HashdeepColumns = "%%%% ";

} // namespace

TListLine TListParser::hashdeepLine(std::string_view line) const {
    // No columns line yet: every data line is unrecognised.
    if (m_columns == 0)
        return unrecognised();
    const std::vector<std::string_view> fields = splitColumns(line, m_columns);
    if (fields.empty() || fields.back().empty())
        return unrecognised();
    // Columns known but none named md5: every entry counts as another digest.
    if (m_md5Column == std::string::npos)
        return unrecognised(true);
    const std::string_view digest = fields[m_md5Column];
    // Flagged as not MD5 only when the field is hex of the wrong length; text that is not hex is
    // plainly unrecognised.
    if (!allHex(digest) || digest.size() != DigestColumns)
        return unrecognised(allHex(digest));
    TListLine entry = entryLine(digest, std::string(fields.back()), ShownName(fields.back()));
    if (m_sizeColumn != std::string::npos) {
        const std::string_view size = fields[m_sizeColumn];
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(size.data(), size.data() + size.size(), value);
        // The size must be digits from end to end; from_chars also fails on a value past 64 bits.
        if (size.empty() || error != std::errc() || end != size.data() + size.size())
            return unrecognised();
        entry.entry.size = value;
    }
    return entry;
}

TListLine TListParser::Parse(std::string_view line) {
    const std::string_view trimmed = withoutTrailingBlanks(line);
    // The armour runs None, Header, Body, Signature and back to None; each armour line itself
    // yields an empty result, and lines are matched with trailing blanks removed.
    switch (m_armour) {
    case TArmour::None:
        if (trimmed == ArmourBegin) {
            m_armour = TArmour::Header;
            return {};
        }
        break;
    case TArmour::Header:
        // The "Hash:" lines run up to the first blank line.
        if (trimmed.empty())
            m_armour = TArmour::Body;
        return {};
    case TArmour::Body:
        if (trimmed == SignatureBegin) {
            m_armour = TArmour::Signature;
            return {};
        }
        // A signed text's lines that start with "-" are dash-escaped as "- -".
        if (line.starts_with("- "))
            line.remove_prefix(2);
        break;
    case TArmour::Signature:
        if (trimmed == SignatureEnd)
            m_armour = TArmour::None;
        return {};
    }

    const std::string_view text = withoutLeadingBlanks(line);
    // After leading blanks, "#" and ";" start a comment.
    if (text.empty() || text.starts_with('#') || text.starts_with(';'))
        return {};
    if (text.starts_with(HashdeepColumns)) {
        if (withoutTrailingBlanks(text) == HashdeepHeader) {
            m_hashdeep = true;
            return {};
        }
        // A "%%%% " line before the HASHDEEP header is unrecognised; after it only the first one
        // names columns, and later ones are passed over.
        if (!m_hashdeep)
            return unrecognised();
        // "%%%% size,md5,sha256,filename": the first such line names the columns.
        if (m_columns == 0) {
            std::size_t column = 0;
            std::string_view rest = withoutTrailingBlanks(text.substr(HashdeepColumns.size()));
            for (;;) {
                const std::size_t comma = rest.find(',');
                const std::string_view name = rest.substr(0, comma);
                // "size" must match exactly, md5 in any case; every comma-separated name counts,
                // so "size,md5,sha256,filename" sets size 0, md5 1 and four columns.
                if (name == "size")
                    m_sizeColumn = column;
                else if (equalsIgnoringCase(name, "md5"))
                    m_md5Column = column;
                ++column;
                if (comma == std::string_view::npos)
                    break;
                rest.remove_prefix(comma + 1);
            }
            m_columns = column;
        }
        return {};
    }
    if (m_hashdeep)
        return hashdeepLine(text);
    bool oneSpace = m_spacing == TSpacing::OneSpace;
    TListLine parsed = formLine(text, oneSpace);
    // The first entry decides the spacing for the rest of the list: a later line is read in the
    // one-space form only if the first one was.
    if (m_spacing == TSpacing::Undecided && parsed.kind == TListLine::TKind::Entry)
        m_spacing = oneSpace ? TSpacing::OneSpace : TSpacing::Marked;
    return parsed;
}

std::optional<TListEntry> ParseEntry(std::string_view line) {
    // A fresh parser with no armour, hashdeep or spacing state: the line is read as if it were the
    // first of an unsigned list.
    TListParser parser;
    TListLine parsed = parser.Parse(line);
    if (parsed.kind != TListLine::TKind::Entry)
        return std::nullopt;
    return std::move(parsed.entry);
}

TPathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // No slash gives the current folder "."; a slash only at the start gives "/"; "/a/b" gives
    // "/a" and "b"; a trailing slash gives an empty name.
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool CanNameFile(std::string_view listedPath) {
    // Strictly shorter than PathLimit, and free of NUL, which no path passed to the file system
    // can hold.
    return listedPath.size() < PathLimit && listedPath.find('\0') == std::string_view::npos;
}

std::string DisplayPath(std::string_view listedPath) {
    // Up to PathLimit bytes are kept whole; a longer path is cut to PathLimit bytes and a marker
    // is appended.
    if (listedPath.size() <= PathLimit)
        return std::string(listedPath);
    return std::string(listedPath.substr(0, PathLimit)) + "\xE2\x80\xA6";
}

std::string UnrecognisedLineText(std::size_t lineNumber, std::string_view line, bool notMd5) {
    std::string text = "line " + std::to_string(lineNumber) + ": ";
    if (notMd5)
        text += "not MD5: ";
    // The line is cut as DisplayPath cuts it, and passed through DisplayName before the marker.
    text += DisplayName(line.substr(0, PathLimit)).toStdString();
    if (line.size() > PathLimit)
        text += "\xE2\x80\xA6";
    return text;
}

} // namespace sumbrook

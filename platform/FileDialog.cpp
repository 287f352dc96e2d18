/*
 * Parses "text|mask" filter strings into choices. ParseFilter feeds both CompleteFileName, which
 * adds an extension to a typed name as the platform's dialogs do, and QtNameFilters, which builds
 * Qt's filter list. The file also converts dialog paths to file-system bytes and gives the caption
 * for messages.
 */
#include "FileDialog.h"

#include <QCoreApplication>
#include <QFile>

namespace sumbrook {

namespace {

// Always yields at least one piece, and a trailing separator yields an empty last one: "a||b"
// gives "a", "", "b". When no separator is left, end - start wraps, but substr clamps it to the
// rest.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        pieces.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

// "ext" for a pattern "*.ext" whose ext holds no wildcard; empty otherwise ("*.*", "*").
std::string plainExtension(const std::string& pattern) {
    // Needs at least one character after "*.". "*.md5" gives "md5", while "*.tar.gz" and "*.*"
    // give empty because a dot or a wildcard follows.
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0)
        return {};
    const std::string extension = pattern.substr(2);
    if (extension.find_first_of("*?[]./") != std::string::npos)
        return {};
    return extension;
}

// A dot counts only after the last slash and not as the first byte of the base name. So
// "dir.d/list" and ".hidden" have no extension, and "list.md5" has one.
bool hasExtension(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return dot != std::string::npos && dot > base;
}

} // namespace

std::vector<TFilterChoice> ParseFilter(std::string_view filter) {
    std::vector<TFilterChoice> choices;
    if (filter.empty())
        return choices;
    const std::vector<std::string> items = split(filter, '|');
    // Items pair up from even indices: "MD5|*.md5|All|*.*" gives (MD5, [*.md5]) and (All, [*.*]).
    // An odd count leaves the last text with no patterns.
    for (std::size_t i = 0; i < items.size(); i += 2) {
        TFilterChoice choice;
        choice.text = items[i];
        if (i + 1 < items.size())
            for (std::string& pattern : split(items[i + 1], ';'))
                if (!pattern.empty())
                    choice.patterns.push_back(std::move(pattern));
        choices.push_back(std::move(choice));
    }
    return choices;
}

std::string CompleteFileName(const std::string& name, const TFileDialog& dialog, int chosenFilter) {
    if (name.empty() || hasExtension(name))
        return name;
    const std::vector<TFilterChoice> choices = ParseFilter(dialog.Filter);
    std::string extension;
    // A negative or out-of-range index, or a choice with several patterns, falls back to
    // DefaultExt. For the name "list", [*.md5] gives "list.md5"; [*.*] with DefaultExt "md5" gives
    // "list.md5"; with no DefaultExt it stays "list".
    if (chosenFilter >= 0 && static_cast<std::size_t>(chosenFilter) < choices.size()) {
        const TFilterChoice& choice = choices[static_cast<std::size_t>(chosenFilter)];
        if (choice.patterns.size() == 1)
            extension = plainExtension(choice.patterns.front());
    }
    if (extension.empty())
        extension = dialog.DefaultExt;
    return extension.empty() ? name : name + "." + extension;
}

QStringList QtNameFilters(const std::string& filter) {
    QStringList filters;
    for (const TFilterChoice& choice : ParseFilter(filter)) {
        QStringList patterns;
        for (const std::string& pattern : choice.patterns)
            patterns << (pattern == "*.*" ? QStringLiteral("*") : QString::fromStdString(pattern));
        // A choice without patterns still lists "*", so every name matches under it.
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << QString::fromStdString(choice.text) + " (" + patterns.join(' ') + ")";
    }
    return filters;
}

std::string PathBytes(const QString& text) {
    // Qt's local file name encoding gives the same bytes the file system calls take.
    return QFile::encodeName(text).toStdString();
}

QString ApplicationTitle() {
    return QCoreApplication::applicationName();
}

} // namespace sumbrook

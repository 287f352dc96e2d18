#include "ReplacedFile.h"

#include "ListFormat.h"
#include "platform/ErrorReport.h"
#include "platform/InOutError.h"
#include "platform/TextFileReader.h"
#include "platform/TextFileWriter.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <sys/stat.h>

namespace sumbrook {

namespace {

// A line of nothing but spaces and TABs, which any text may hold.
bool isBlank(const std::string& line) {
    return line.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

TReplacedFile JudgeReplacedFile(const std::string& listPath) {
    // The file the list would replace is judged, never one behind a link the writer refuses: the
    // writer reports such a path itself, before anything is written.
    std::string path;
    try {
        path = WrittenFile(listPath);
    } catch (const EInOutError&) {
        return {};
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return {TReplacedKind::Unreadable, std::strerror(errno)};
    }
    if (!S_ISREG(status.st_mode))
        return {};
    if (status.st_size == 0)
        return {TReplacedKind::Empty, {}};
    try {
        TTextFileReader reader(path);
        if (reader.StartHoldsNul())
            return {TReplacedKind::NotAList, {}};
        TListParser parser;
        for (std::string line; reader.ReadLine(line);) {
            if (reader.LineIsMalformed())
                continue;
            const TListLine parsed = parser.Parse(line);
            if (parsed.kind == TListLine::TKind::Entry ||
                (parsed.kind == TListLine::TKind::Nothing && !isBlank(line)))
                return {TReplacedKind::List, {}};
        }
        return {TReplacedKind::NotAList, {}};
    } catch (const std::exception& error) {
        return {TReplacedKind::Unreadable, ErrorReportText(error.what())};
    }
}

} // namespace sumbrook

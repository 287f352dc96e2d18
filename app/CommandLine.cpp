/*
 * Turns the raw argument bytes into a TCommandLine. ParseCommandLine hands QCommandLineParser only
 * the arguments that look like options and a marked index token for every other one. After
 * parsing, it maps each positional token back to the original bytes and makes that path absolute
 * with AbsolutePath. The --jobs value is checked next. Help and version then return early, and the
 * rules on which options go together are checked last. UsageText and VersionText only build fixed
 * text.
 */
#include "CommandLine.h"

#include "app/Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace sumbrook {

namespace {

// Paths never reach the parser: each is replaced by this mark and its index, which reads as a
// positional argument, so the bytes of a path need not survive a trip through QString.
constexpr char16_t PathMark = u'\u0001';

// Index 3 gives the mark followed by "3", which the parser treats as an ordinary positional
// argument.
QString pathToken(std::size_t index) {
    return QString(QChar(PathMark)) + QString::number(index);
}

// Drops the mark and reads the decimal index after it, the reverse of pathToken.
std::size_t indexOfToken(const QString& token) {
    return static_cast<std::size_t>(token.mid(1).toULongLong());
}

} // namespace

// Splits the joined path on '/' and keeps every step that is neither empty nor ".". For example,
// path "a//./b/" with folder "/home" gives "/home/a//./b/", whose steps "", "home", "a", "", ".",
// "b", "" leave "/home/a/b".
std::string AbsolutePath(const std::string& path, const std::string& folder) {
    const std::string whole = !path.empty() && path.front() == '/' ? path : folder + "/" + path;
    std::string clean;
    std::size_t start = 0;
    // Using "<=" lets the step after the last '/' be read; that step ends at whole.size(), and
    // start then becomes size + 1, which stops the loop.
    while (start <= whole.size()) {
        std::size_t end = whole.find('/', start);
        if (end == std::string::npos)
            end = whole.size();
        const std::string_view step = std::string_view(whole).substr(start, end - start);
        if (!step.empty() && step != ".")
            clean.append("/").append(step);
        start = end + 1;
    }
    // A path made only of slashes and dots, such as "/./", leaves nothing, so the root is
    // returned.
    return clean.empty() ? "/" : clean;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                              const std::string& folder) {
    QCommandLineParser parser;
    // A single dash with several letters, as in "-cj", reads as the short options -c and -j, not
    // as one long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help({"h", "help"}, {});
    const QCommandLineOption version(QStringLiteral("version"), {});
    const QCommandLineOption check({"c", "check"}, {});
    const QCommandLineOption create(QStringLiteral("create"), {});
    const QCommandLineOption quiet(QStringLiteral("quiet"), {});
    const QCommandLineOption status(QStringLiteral("status"), {});
    const QCommandLineOption force(QStringLiteral("force"), {});
    const QCommandLineOption jobs({"j", "jobs"}, {}, QStringLiteral("N"));
    parser.addOptions({help, version, check, create, quiet, status, force, jobs});

    // The parser skips the first entry as the program's name, so the real arguments start after
    // it.
    QStringList tokens{QStringLiteral("sumbrook")};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only the first "--" ends the options; a later "--" is taken as a path by the next
        // branch.
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            tokens << QStringLiteral("--");
        } else if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            tokens << pathToken(i);
        } else {
            // An unknown option reaches the parser as text, so parse fails and its error text
            // becomes the ECommandLine message.
            tokens << QString::fromLocal8Bit(argument);
        }
    }
    if (!parser.parse(tokens))
        throw ECommandLine(parser.errorText().toStdString());

    TCommandLine command;
    for (const QString& token : parser.positionalArguments()) {
        // The index picks the argument's original bytes, so a path that is not valid local text is
        // kept unchanged.
        const std::string& path = arguments[indexOfToken(token)];
        if (path.empty())
            throw ECommandLine("An empty path names nothing.");
        if (path.front() != '/' && folder.empty())
            throw ECommandLine("The current folder cannot be found, so \"" + path +
                               "\" cannot be followed.");
        // paths and given grow together, so the same index names the same argument in both.
        command.paths.push_back(AbsolutePath(path, folder));
        command.given.push_back(path);
    }
    command.quiet = parser.isSet(quiet);
    command.status = parser.isSet(status);
    command.force = parser.isSet(force);
    if (parser.isSet(jobs)) {
        // A value given apart from its option came as a path's mark.
        QString value = parser.value(jobs);
        // With "-j 4" the "4" was replaced by a mark token, and the parser took that token as the
        // value. "--jobs=4" arrives as text and needs no lookup.
        if (value.startsWith(QChar(PathMark)))
            value = QString::fromLocal8Bit(arguments[indexOfToken(value)]);
        bool number = false;
        const uint threads = value.toUInt(&number);
        // "0", "1025" and "abc" are all refused; a bad value is refused even when --help is also
        // given, because this check runs first.
        if (!number || threads < 1 || threads > MostJobs)
            throw ECommandLine("--jobs needs a number of threads from 1 to " +
                               std::to_string(MostJobs) + ".");
        command.jobs = threads;
    }

    // Help and version return before the combination checks, so "--help --force" prints the help.
    if (parser.isSet(help)) {
        command.mode = TStartMode::Help;
        return command;
    }
    if (parser.isSet(version)) {
        command.mode = TStartMode::Version;
        return command;
    }
    if (parser.isSet(check) && parser.isSet(create))
        throw ECommandLine("--check and --create cannot be given together.");
    if ((command.quiet || command.status) && !parser.isSet(check))
        throw ECommandLine("--quiet and --status go with --check only.");
    if (command.force && !parser.isSet(create))
        throw ECommandLine("--force goes with --create only.");
    // jobs can only be above 0 when --jobs was given, since 0 is refused above.
    if (command.jobs > 0 && !parser.isSet(check) && !parser.isSet(create))
        throw ECommandLine("--jobs goes with --check or --create only.");
    // With neither --check nor --create the mode stays Window, and paths may be empty.
    if (parser.isSet(check)) {
        command.mode = TStartMode::Check;
        if (command.paths.empty())
            throw ECommandLine("--check needs the checksum lists to verify.");
    } else if (parser.isSet(create)) {
        command.mode = TStartMode::Create;
        // The first path is the list to write, so at least one more path must name what it lists.
        if (command.paths.size() < 2)
            throw ECommandLine(
                "--create needs the list to write and the files or the folder to list.");
    }
    return command;
}

std::string UsageText() {
    return "Usage: sumbrook [LIST | FOLDER | FILE...]\n"
           "       sumbrook --check [--quiet | --status] [--jobs N] LIST...\n"
           "       sumbrook --create [--force] [--jobs N] OUT.md5 FOLDER | FILE...\n"
           "Make MD5 checksum lists and verify them.\n"
           "\n"
           "Without an option Sumbrook opens its window. Given a checksum list (a file named\n"
           "*.md5, *.md5sum or MD5SUMS) it verifies the list; given a folder it opens the\n"
           "create page there; given files of one folder it opens the create page there with\n"
           "those files selected. When a copy is running already, that copy is given the\n"
           "paths and this start ends.\n"
           "\n"
           "  -c, --check   verify each LIST as the window does and print a line per row:\n"
           "                \"PATH: OK\", \"PATH: FAILED\", \"PATH: FAILED open or read\",\n"
           "                \"LIST: FAILED unrecognised line N: TEXT\" and\n"
           "                \"LIST: FAILED not a checksum list\"; a summary of each list goes\n"
           "                to standard error\n"
           "      --quiet   with --check: print only the rows that failed, and the summary\n"
           "                of a list with failures\n"
           "      --status  with --check: print nothing; the exit status tells\n"
           "      --create  write the checksum list OUT.md5 of the FILEs (of one folder) or\n"
           "                of every file of FOLDER, and print the final message; OUT.md5\n"
           "                may not be one of the files, and an existing OUT.md5 must be a\n"
           "                checksum list or empty\n"
           "      --force   with --create: replace OUT.md5 even when it is no checksum list\n"
           "  -j, --jobs N  with --check or --create: digest on N threads; by default one\n"
           "                for each processor the program may use\n"
           "  -h, --help    print this help and exit\n"
           "      --version print the version and exit\n"
           "\n"
           "Exit status of --check: 0 when every entry is OK, 1 when an entry or a line\n"
           "failed or a list holds no checksums, 2 when a list could not be read. Of\n"
           "--create: 0 when every file is listed, 1 when some could not be read, 2 when\n"
           "the list could not be written. A command line that cannot be followed, or\n"
           "standard output that cannot be written, exits 2.\n";
}

std::string VersionText() {
    return std::string("sumbrook ") + ProgramVersion + "\n";
}

} // namespace sumbrook

#include "AwkwardTree.h"

#include "support/TestSupport.h"

#include <stdexcept>
#include <sys/stat.h>

namespace sumbrook::test {

const std::vector<TAwkwardFile>& AwkwardFiles() {
    static const std::vector<TAwkwardFile> files = {
        {" spaced ", "spaces"},
        {"#hash", "hash"},
        {"*star", "star"},
        {BackslashName, "backslash"},
        {LfName, "line feed"},
        {CrName, "carriage return"},
        {"ctrl\x1Az", "control z"},
        {"bad\xFF\xFE", "not UTF-8"},
        {std::string(251, 'L') + ".txt", "long"},
        {"data", "d"},
        {"data.bak", "backup"},
        {"empty", ""},
        {"sub/file.txt", "in a subfolder"},
    };
    return files;
}

void MakeAwkwardTree(const std::string& folder) {
    if (::mkdir((folder + "/sub").c_str(), 0755) != 0)
        throw std::runtime_error("cannot make " + folder + "/sub");
    for (const TAwkwardFile& file : AwkwardFiles())
        WriteFile(folder + "/" + file.name, file.contents);
}

std::string GnuEscaped(std::string_view name) {
    std::string escaped;
    for (const char c : name) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    return escaped;
}

std::string Md5sumOfContents(const std::string& path) {
    const CommandResult result = RunCommand({"sh", "-c", "md5sum < \"$1\"", "sh", path});
    if (result.exitCode != 0 || result.out.size() < 32)
        throw std::runtime_error("md5sum failed on " + path + ": " + result.err);
    return result.out.substr(0, 32);
}

} // namespace sumbrook::test

// Fuzzes the checksum list reader: the input is read as a list file line by line, and every line
// is taken apart into its columns as a verification does it.
#include "FuzzInput.h"
#include "lists/ListFormat.h"
#include "platform/TextFileReader.h"

#include <cstdlib>

using namespace sumbrook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzFile file(data, size);
    // A small limit as well as the real one, so cut lines are reached with short inputs too.
    for (const std::size_t limit : {std::size_t{40}, TTextFileReader::DefaultLineLimit}) {
        TTextFileReader reader(file.Path(), limit);
        std::string line;
        while (reader.ReadLine(line)) {
            if (line.size() > limit || line.find('\n') != std::string::npos ||
                line.find('\x1a') != std::string::npos)
                std::abort(); // the reader broke its own promise
            if (IsComment(line))
                continue;
            const std::string digest = ListedDigest(line);
            const std::string path = ListedPath(line);
            if (digest.size() > DigestColumns)
                std::abort();
            const bool nameable = !reader.LineWasCut() && CanNameFile(path);
            const std::string shown = DisplayPath(path);
            if (nameable && shown != path)
                std::abort(); // a path that can name a file is shown whole
            if (!DigestsMatch(digest, digest) && digest.size() == DigestColumns &&
                digest.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
                std::abort(); // a true digest text always matches itself
            DigestsMatch(digest, "D41D8CD98F00B204E9800998ECF8427E");
        }
        reader.Close();
    }
    return 0;
}

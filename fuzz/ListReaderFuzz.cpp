// Fuzzes the checksum list reader: the input is read as a list file line by line, and every line
// is taken apart as a verification does it.
#include "FuzzInput.h"
#include "lists/ListFormat.h"
#include "platform/TextFileReader.h"

#include <cstdlib>

using namespace sumbrook;

namespace {

bool isHexDigest(std::string_view digest) {
    return digest.size() == DigestColumns &&
           digest.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// What the parser promised of an entry.
void checkEntry(const TListEntry& entry) {
    if (!isHexDigest(entry.digest) || entry.name.empty() || entry.shown.empty())
        std::abort();
    if (!DigestsMatch(entry.digest, entry.digest))
        std::abort(); // a true digest text always matches itself
    // The line we would write for the name reads back as the same name.
    const std::optional<TListEntry> again = ParseEntry(EntryLine(entry.digest, entry.name));
    if (!again || again->name != entry.name)
        std::abort();
    const bool nameable = CanNameFile(entry.name);
    if (nameable && DisplayPath(entry.name) != entry.name)
        std::abort(); // a name that can name a file is shown whole
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzFile file(data, size);
    // A small limit as well as the real one, so cut lines are reached with short inputs too.
    for (const std::size_t limit : {std::size_t{40}, TTextFileReader::DefaultLineLimit}) {
        TTextFileReader reader(file.Path(), limit);
        TListParser parser;
        std::size_t lineNumber = 0;
        for (int pass = 0; pass < 2; ++pass) {
            std::size_t lines = 0;
            for (std::string line; reader.ReadLine(line);) {
                ++lines;
                if (line.size() > limit)
                    std::abort(); // the reader broke its own promise
                const TListLine parsed = parser.Parse(line);
                if (parsed.kind == TListLine::TKind::Entry)
                    checkEntry(parsed.entry);
                else if (parsed.kind == TListLine::TKind::Unrecognised &&
                         UnrecognisedLineText(lines, line, parsed.notMd5).find('\n') !=
                             std::string::npos)
                    std::abort(); // an unrecognised line's result stays one line
            }
            // A second pass from the start sees the same lines.
            if (pass == 1 && lines != lineNumber)
                std::abort();
            lineNumber = lines;
            reader.Rewind();
            parser = TListParser();
        }
        reader.Close();
    }
    return 0;
}

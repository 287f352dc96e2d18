/*
 * Shared helpers for the run tests. List text is split into lines, and an entry line is read
 * through ParseEntry. Create and Verify push the name the scripted dialog will give, then run the
 * page's button handler.
 */
#include "RunFixture.h"

#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "lists/CreationRun.h"
#include "lists/ListFormat.h"

#include <cctype>

namespace sumbrook::test {

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        // When no CR LF is left, end is npos and substr takes the rest, so "a\r\nb" gives "a" and
        // "b", and a trailing CR LF adds no empty line.
        start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

std::string NameIn(const std::string& line) {
    const std::optional<TListEntry> entry = ParseEntry(line);
    return entry ? entry->name : std::string();
}

std::string DigestIn(const std::string& line) {
    const std::optional<TListEntry> entry = ParseEntry(line);
    return entry ? entry->digest : std::string();
}

std::string UpperHex(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool RunTest::Create(const std::string& output) {
    page.prompts.fileNames.push_back(output);
    return page.Run(CreateBtnClick);
}

bool RunTest::Verify(const std::string& path) {
    page.prompts.fileNames.push_back(path);
    return page.Run(VerifyBtnClick);
}

} // namespace sumbrook::test

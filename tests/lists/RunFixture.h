// A headless page over a folder of real files, for the run tests.
#pragma once

#include "app/HeadlessPage.h"
#include "digest/FileDigest.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sumbrook::test {

// A list's text cut at its CR LF line ends; a last line without one is kept too.
std::vector<std::string> LinesOf(const std::string& text);
// The name and the digest an entry line holds on its own; empty for any other line.
std::string NameIn(const std::string& line);
std::string DigestIn(const std::string& line);
// The digest text as lists hold it: a to f in upper case.
std::string UpperHex(std::string text);

class RunTest : public testing::Test {
protected:
    // Writes the files (name → contents) into the folder and lists the folder on the page.
    void MakeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [name, contents] : files)
            WriteFile(folder.File(name), contents);
        page.ListFolder(folder.Path());
    }
    void SelectAll() { page.selected.assign(page.items.size(), true); }
    void Select(const std::vector<std::string>& names) {
        for (std::size_t i = 0; i < page.items.size(); ++i)
            for (const std::string& name : names)
                if (page.items[i] == name)
                    page.selected[i] = true;
    }
    // Runs the creation run writing the list at output; true when it ended without an error
    // report.
    bool Create(const std::string& output);
    // Runs the verification of the list at path.
    bool Verify(const std::string& path);

    TempFolder folder;
    THeadlessPage page;
};

} // namespace sumbrook::test

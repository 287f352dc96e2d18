#include "CreationRun.h"

#include "ListFormat.h"
#include "digest/FileDigest.h"
#include "platform/TextFileWriter.h"

#include <sys/stat.h>

namespace sumbrook {

namespace {

// The name the list being written has in folder; empty when it lies elsewhere.
std::string listNameIn(const std::string& folder, const std::string& output) {
    const TPathParts written = SplitPath(output);
    struct stat listed {};
    struct stat into {};
    if (::stat(folder.c_str(), &listed) != 0 || ::stat(written.folder.c_str(), &into) != 0 ||
        listed.st_dev != into.st_dev || listed.st_ino != into.st_ino)
        return {};
    return written.name;
}

// Writes the list of the selected files under the busy cursor; returns how many of them were
// left out. Declared in this order, the list is closed before the cursor returns on every way
// out.
int writeList(TPage& page, const std::string& output) {
    const TBusyScope busy(page);
    TTextFileWriter list(output, TWriteMode::Replace);
    for (const std::string& line : HeaderLines())
        list.WriteLine(line);

    std::string digest;
    int leftOut = 0;
    // A list whose last line ends in Ctrl-Z would have it read as the old end-of-file mark.
    bool endsInCtrlZ = false;
    const std::string listName = listNameIn(page.FolderPath(), output);
    const int count = page.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (!page.HasSelection() || !page.IsSelected(index))
            continue;
        const std::string name = page.ItemName(index);
        const std::string path = FilePathOf(page.FolderPath(), name);
        page.Bar1().SetPosition(0);
        // The list being written is no file to digest.
        const bool isList = !listName.empty() && name == listName;
        // A list holds true digests only: a file that cannot be read gets no entry.
        const bool digested = !isList && RunHash(path, digest, page.Prompts(), page.Owner());
        page.Bar1().StepIt();
        if (digested) {
            const std::string line = EntryLine(digest, path);
            // The digest goes out first, as the listing shows it, so the file on disk holds
            // every finished line and the digest of the one being written.
            const std::size_t digestEnd = (line.front() == '\\' ? 1 : 0) + digest.size();
            list.Write(std::string_view(line).substr(0, digestEnd));
            list.Flush();
            page.AppendListing(line);
            list.WriteLine(std::string_view(line).substr(digestEnd));
            endsInCtrlZ = line.back() == '\x1A';
        } else if (!isList) {
            ++leftOut;
        }
        page.RepaintListing();
        page.Bar2().StepIt();
    }
    if (endsInCtrlZ)
        list.WriteLine("#");
    list.Close();
    return leftOut;
}

} // namespace

std::string FilePathOf(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

void CreateBtnClick(TPage& page) {
    if (!page.HasSelection()) {
        page.Prompts().ShowMessage("Please select some files first.");
        return;
    }
    page.ClearListing();
    page.Bar2().SetPosition(0);
    page.Bar2().SetMax(page.ItemCount());
    page.Bar2().SetStep(1);

    page.SaveDialog1.Filter = ListFileFilter;
    if (!page.Prompts().RunSaveDialog(page.SaveDialog1))
        return;
    const std::string output = page.SaveDialog1.FileName;
    page.SetSaveLabel(output);

    const int leftOut = writeList(page, output);
    page.Bar1().SetPosition(0);
    page.Bar2().SetPosition(0);
    std::string report = std::to_string(page.ListingLineCount()) + " Checksums Created.";
    if (leftOut > 0)
        report += ' ' + std::to_string(leftOut) + " file(s) could not be read.";
    page.Prompts().ShowMessage(report);
}

} // namespace sumbrook

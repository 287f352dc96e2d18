#include "CreationRun.h"

#include "ListFormat.h"
#include "digest/FileDigest.h"
#include "platform/TextFileWriter.h"

namespace sumbrook {

namespace {

// Writes the list of the selected files under the busy cursor; returns how many of them were
// left out. Declared in this order, the list is closed before the cursor returns on every way
// out.
int writeList(TPage& page, const std::string& output) {
    const TBusyScope busy(page);
    TTextFileWriter list(output);
    for (const std::string& line : HeaderLines())
        list.WriteLine(line);

    std::string digest = output;
    int leftOut = 0;
    const int count = page.ItemCount();
    for (int index = 0; index < count; ++index) {
        if (!page.HasSelection() || !page.IsSelected(index))
            continue;
        const std::string name = page.ItemName(index);
        const std::string path = FilePathOf(page.FolderPath(), name);
        page.Bar1().SetPosition(0);
        // A list holds true digests only, on lines of their own: a file that cannot be read, or
        // whose name would split or end its line, gets no entry.
        const bool digested =
            CanBeListed(name) && RunHash(path, digest, page.Prompts(), page.Owner());
        page.Bar1().StepIt();
        if (digested) {
            list.Write(digest);
            list.Flush();
            page.AppendListing(EntryLine(digest, path));
            list.Write(" *");
            list.WriteLine(path);
        } else {
            ++leftOut;
        }
        page.RepaintListing();
        page.Bar2().StepIt();
    }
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

    page.SaveDialog1.Filter = "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*";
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

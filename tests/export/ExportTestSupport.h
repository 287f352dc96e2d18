// Shared pieces of the export tests: a page that records the cursor and error reports in one
// order of events, a child process with an environment of its own, open handles, and the
// workbook as python3-openpyxl reads it.
#pragma once

#include "app/HeadlessPage.h"
#include "app/ResultsExport.h"
#include "app/RunTexts.h"
#include "platform/Automation.h"
#include "support/TestSupport.h"

#include <QJsonObject>
#include <functional>
#include <string>
#include <vector>

namespace sumbrook::test {

// The headless page, whose prompts can be swapped and whose cursor changes and error reports go
// into one list of events ("busy on", "busy off", "report: <text>"), with anything else the test
// adds there.
class RecordingPage final : public THeadlessPage {
public:
    RecordingPage();

    // Runs the handler inside the standard error report; false when it ended in one.
    bool Run(const std::function<void(THeadlessPage&)>& handler);

    TPrompts& Prompts() override { return *prompts; }
    void SetBusy(bool busy) override;

    TScriptedPrompts& scripted; // the headless page's prompts
    TPrompts* prompts;          // what the page shows; the scripted prompts at first
    std::vector<std::string> events;
};

// Shows on the page the rows a verification gives for the result lines "STATUS: path", each
// status one of the results' own; an empty line, as a view holds before its first run, gives
// none.
void ShowResults(THeadlessPage& page, const std::vector<std::string>& lines);

// Runs work in a forked child that first sets the environment entries given ("NAME=value";
// "NAME" alone removes it) and returns the text work returns, or a note of how the child
// ended. GIO reads the desktop's folders once per process, so each desktop gets a child.
std::string InChild(const std::vector<std::string>& environment,
                    const std::function<std::string()>& work);

// The paths of this process's open files that lie in folder.
std::vector<std::string> OpenFilesIn(const std::string& folder);

// The workbook at path as python3-openpyxl reads it: "title", "active", "sheets", "maxRow",
// "cells" (coordinate → value, type, bold, font, fill, vertical), "columns" (letter → width)
// and "row1Fill", of its active sheet or of the sheet named. Fails the test when it cannot be
// read.
QJsonObject ReadWorkbook(const std::string& path);
QJsonObject ReadWorkbook(const std::string& path, const std::string& sheet);

} // namespace sumbrook::test

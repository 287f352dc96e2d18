// sumbrook-bench export: the result export without a window.
//   sumbrook-bench export LIST.md5 csv|xlsx OUT   verifies LIST.md5, then exports the results
//                                                 to OUT: csv answers the save dialog with OUT,
//                                                 xlsx has the spreadsheet server write the
//                                                 workbook it is handed to OUT
//   sumbrook-bench export --lines N csv|xlsx OUT  exports N made-up result lines, one in ten
//                                                 an error, the same way
// Each prints how long the export took and the tool's peak resident size.
#include "BenchSupport.h"
#include "app/HeadlessPage.h"
#include "app/ResultsExport.h"
#include "app/RunTexts.h"
#include "export/CsvExport.h"
#include "export/SpreadsheetServer.h"
#include "export/XlsxWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sumbrook {

namespace {

int exportUsage() {
    std::fprintf(stderr, "usage: sumbrook-bench export LIST.md5 csv|xlsx OUT\n"
                         "       sumbrook-bench export --lines N csv|xlsx OUT\n");
    return 2;
}

void printAll(const std::vector<std::string>& texts) {
    for (const std::string& text : texts)
        std::fprintf(stderr, "%s\n", text.c_str());
}

void makeResults(THeadlessPage& page, long count) {
    page.ClearVerification();
    char path[96];
    for (long i = 0; i < count; ++i) {
        std::snprintf(path, sizeof path, "/home/user/Pictures/2024/%03ld/IMG_%06ld.NEF", i / 1000,
                      i);
        page.ShowRow({i % 10 == 9 ? TRowKind::Changed : TRowKind::Ok, path, path, 0});
    }
}

} // namespace

int RunExportMode(int argc, char** argv) {
    THeadlessPage page;
    int next = 0;
    if (argc == 4 && std::string(argv[0]) == "--lines") {
        char* end = nullptr;
        const long count = std::strtol(argv[1], &end, 10);
        if (*end != '\0' || count < 1 || count > 1000000)
            return exportUsage();
        makeResults(page, count);
        next = 2;
    } else if (argc == 3) {
        page.prompts.fileNames.push_back(argv[0]);
        const bool verified = page.Run(VerifyBtnClick);
        printAll(page.prompts.errors);
        printAll(page.errorReports);
        if (!verified)
            return 1;
        next = 1;
    } else {
        return exportUsage();
    }

    const std::string kind = argv[next];
    const std::string output = argv[next + 1];
    if (kind == "csv") {
        page.prompts.answers.push_back(TAnswer::No);
        page.prompts.fileNames.push_back(output);
    } else if (kind == "xlsx") {
        page.prompts.answers.push_back(TAnswer::Yes);
        RegisterSpreadsheetServer(
            [output](const TWorkbook& workbook) { WriteXlsx(workbook, output); });
    } else {
        return exportUsage();
    }

    const std::size_t messagesBefore = page.prompts.messages.size();
    const auto start = std::chrono::steady_clock::now();
    const bool clean = page.Run(SaveBtnClick);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::size_t i = messagesBefore; i < page.prompts.messages.size(); ++i)
        std::fprintf(stderr, "%s\n", page.prompts.messages[i].c_str());
    printAll(page.errorReports);
    if (!clean)
        return 1;
    std::printf("export %s of %d result lines took %.3f s\n", kind.c_str(),
                static_cast<int>(page.results.rows.size()), seconds);
    std::printf("peak resident size %ld KiB\n", bench::PeakResidentKiB());
    return 0;
}

} // namespace sumbrook

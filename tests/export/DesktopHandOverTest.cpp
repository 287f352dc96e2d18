// The real server on a test desktop of its own: without an application for .xlsx the workbook
// is saved all the same and the user is told where; with a recording application the workbook is
// written into the cache folder under a fresh name and handed to it exactly once, and nothing of it
// stays open.
#include "export/DesktopHandOver.h"

#include "ExportTestSupport.h"
#include "export/ExcelExport.h"
#include "export/SpreadsheetServer.h"

#include <QJsonObject>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace sumbrook {
namespace {

using test::ReadFile;
using test::RecordingPage;
using test::TempFolder;
using test::WriteFile;

class DesktopHandOver : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"data", "data/applications", "empty", "config", "home"})
            ASSERT_EQ(::mkdir(folder.File(name).c_str(), 0755), 0);
    }

    // The desktop's folders, all inside the test's folder; no session bus to talk to.
    std::vector<std::string> Desktop(const std::string& cache) const {
        return {"XDG_DATA_HOME=" + folder.File("data"),
                "XDG_DATA_DIRS=" + folder.File("empty"),
                "XDG_CONFIG_HOME=" + folder.File("config"),
                "XDG_CONFIG_DIRS=" + folder.File("empty"),
                "XDG_CACHE_HOME=" + folder.File(cache),
                "HOME=" + folder.File("home"),
                "DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder.File("no-bus"),
                "DISPLAY",
                "WAYLAND_DISPLAY",
                "XDG_CURRENT_DESKTOP"};
    }

    // An application for .xlsx that writes down each file it is given and keeps a copy.
    void InstallRecorder() {
        const std::string script = folder.File("record.sh");
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder.File("launches.log") +
                              "'\ncp \"$1\" '" + folder.File("received.xlsx") + "'\n");
        WriteFile(folder.File("data/applications/recorder.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Recorder\nExec=/bin/sh " + script +
                      " %f\nMimeType=" + XlsxContentType + ";\n");
        WriteFile(folder.File("config/mimeapps.list"), std::string("[Default Applications]\n") +
                                                           XlsxContentType + "=recorder.desktop\n");
    }

    // Runs the export with the real server in a child on the test desktop; the child waits
    // for every process the hand-over started. Returns the reports, then the files of the cache
    // folder (XDG_CACHE_HOME, cache inside the test's folder) still open in the child.
    std::string ExportOnTheDesktop(const std::vector<std::string>& results,
                                   const std::string& cache = "cache") {
        return test::InChild(Desktop(cache), [&] {
            // Launched applications come back to this process when their launcher lets go.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            RegisterSpreadsheetServer();
            RecordingPage page;
            test::ShowResults(page, results);
            page.Run(PrintToExcel);
            while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
            }
            std::string outcome;
            for (const std::string& report : page.errorReports)
                outcome += "report: " + report + "\n";
            for (const std::string& open : test::OpenFilesIn(folder.File(cache)))
                outcome += "open: " + open + "\n";
            return outcome;
        });
    }

    std::vector<std::string> Launches() {
        const std::string path = folder.File("launches.log");
        std::vector<std::string> lines;
        if (::access(path.c_str(), F_OK) != 0)
            return lines;
        const std::string log = ReadFile(path);
        for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(log.substr(start, end - start));
        return lines;
    }

    TempFolder folder;
};

TEST_F(DesktopHandOver, WithoutAnApplicationForXlsxTheWorkbookIsSavedAndTheUserToldWhere) {
    struct Case {
        std::string cache; // XDG_CACHE_HOME inside the test's folder
        std::string shown; // how the report shows it
    };
    // A path is shown as plain text: a line break in it cannot split the report.
    for (const Case& c : {Case{"cache", "cache"}, Case{"line\nbreak", "line\\x0Abreak"}}) {
        SCOPED_TRACE(c.shown);
        const std::string saved = folder.File(c.cache + "/sumbrook/Checksums.xlsx");
        EXPECT_EQ(ExportOnTheDesktop({"File OK: /a", "ERROR - File Changed!: /b"}, c.cache),
                  "report: No spreadsheet application is installed for .xlsx workbooks. The "
                  "workbook was saved as \"" +
                      folder.File(c.shown + "/sumbrook/Checksums.xlsx") + "\"\n");
        const QJsonObject cells = test::ReadWorkbook(saved)["cells"].toObject();
        EXPECT_EQ(cells["A3"].toObject()["value"].toString(), "ERROR - File Changed!");
        EXPECT_EQ(cells["B2"].toObject()["value"].toString(), "/a");
        EXPECT_EQ(test::RunCommand({"ls", "-A", folder.File(c.cache + "/sumbrook")}).out,
                  "Checksums.xlsx\n");
    }
}

TEST_F(DesktopHandOver, TheWorkbookIsHandedToTheApplicationOnceAndNothingStaysOpen) {
    InstallRecorder();
    EXPECT_EQ(ExportOnTheDesktop({"File OK: /a", "ERROR - File Changed!: /b"}), "");
    const std::string expected = folder.File("cache/sumbrook/Checksums.xlsx");
    EXPECT_EQ(Launches(), std::vector<std::string>{expected});
    // What the application was given is the whole workbook.
    EXPECT_EQ(ReadFile(folder.File("received.xlsx")), ReadFile(expected));
    const QJsonObject cells = test::ReadWorkbook(expected)["cells"].toObject();
    EXPECT_EQ(cells["A3"].toObject()["value"].toString(), "ERROR - File Changed!");
    EXPECT_EQ(cells["B2"].toObject()["value"].toString(), "/a");
    // The cache folder holds the workbook alone, and only its owner may enter it.
    EXPECT_EQ(test::RunCommand({"ls", "-A", folder.File("cache/sumbrook")}).out,
              "Checksums.xlsx\n");
    struct stat status {};
    ASSERT_EQ(::stat(folder.File("cache/sumbrook").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(DesktopHandOver, EachWorkbookGetsAFreshNameAndNoFileIsReplaced) {
    InstallRecorder();
    ASSERT_EQ(::mkdir(folder.File("cache").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.File("cache/sumbrook").c_str(), 0700), 0);
    WriteFile(folder.File("cache/sumbrook/Checksums.xlsx"), "someone else's");
    EXPECT_EQ(ExportOnTheDesktop({"File OK: /first"}), "");
    EXPECT_EQ(ExportOnTheDesktop({"File OK: /second"}), "");
    EXPECT_EQ(ReadFile(folder.File("cache/sumbrook/Checksums.xlsx")), "someone else's");
    EXPECT_EQ(Launches(),
              (std::vector<std::string>{folder.File("cache/sumbrook/Checksums-2.xlsx"),
                                        folder.File("cache/sumbrook/Checksums-3.xlsx")}));
    const QJsonObject second =
        test::ReadWorkbook(folder.File("cache/sumbrook/Checksums-3.xlsx"))["cells"].toObject();
    EXPECT_EQ(second["B2"].toObject()["value"].toString(), "/second");
}

TEST_F(DesktopHandOver, TheCacheFolderFollowsXdgCacheHomeOnlyWhenItIsAnAbsolutePath) {
    struct Case {
        std::string cacheHome;
        std::string folder;
    };
    for (const Case& c :
         {Case{"XDG_CACHE_HOME=" + folder.File("cache"), folder.File("cache/sumbrook")},
          Case{"XDG_CACHE_HOME=relative/cache", folder.File("home/.cache/sumbrook")},
          Case{"XDG_CACHE_HOME", folder.File("home/.cache/sumbrook")}}) {
        EXPECT_EQ(test::InChild({c.cacheHome, "HOME=" + folder.File("home")},
                                [] { return WorkbookCacheFolder(); }),
                  c.folder)
            << c.cacheHome;
    }
}

// A folder goes to the desktop's application for folders, as a folder; a file, or a name that is
// no folder now, goes nowhere.
TEST_F(DesktopHandOver, OnlyAFolderIsHandedOnAndOnlyToTheApplicationForFolders) {
    ASSERT_EQ(::mkdir(folder.File("photos").c_str(), 0755), 0);
    WriteFile(folder.File("note.txt"), "a note, no folder\n");
    const auto url = [&](const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(folder.File(name)));
    };
    const auto open = [&](const QUrl& target) {
        return test::InChild(Desktop("cache"), [&] {
            ::prctl(PR_SET_CHILD_SUBREAPER, 1);
            OpenFolderOnDesktop(target);
            while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
            }
            return std::string("opened");
        });
    };
    // Without an application for folders nothing is started, and the user is told.
    EXPECT_EQ(open(url("photos")), "exception: Unable to open the folder " + folder.File("photos") +
                                       ": no application for folders is installed");

    // An application for folders and one for files, each writing down what it was given.
    const std::string script = folder.File("record.sh");
    WriteFile(script, "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '" +
                          folder.File("launches.log") + "'\n");
    for (const auto& [name, types] :
         {std::pair<std::string, std::string>{"folders", FolderContentType},
          {"files", "text/plain;application/octet-stream"}})
        WriteFile(folder.File("data/applications/" + name + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/bin/sh " + script +
                      " " + name + " %u\nMimeType=" + types + ";\n");
    WriteFile(folder.File("config/mimeapps.list"),
              std::string("[Default Applications]\n") + FolderContentType +
                  "=folders.desktop\ntext/plain=files.desktop\n"
                  "application/octet-stream=files.desktop\n");
    struct Case {
        std::string name;
        std::string outcome;
    };
    const Case cases[] = {
        {"photos", "opened"},
        {"note.txt",
         "exception: Unable to open the folder " + folder.File("note.txt") + ": it is no folder"},
        {"gone", "exception: Unable to open the folder " + folder.File("gone") +
                     ": No such file or directory"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(open(url(c.name)), c.outcome) << c.name;
    // The application for folders, and it alone, was given the folder.
    EXPECT_EQ(Launches(), std::vector<std::string>{"folders " + folder.File("photos")});
}

} // namespace
} // namespace sumbrook

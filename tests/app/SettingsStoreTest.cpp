// The settings store: where the settings live, what the start reads into the window and what
// the close writes back, with the configuration and documents folders in temporary folders.
#include "app/SettingsStore.h"

#include "app/Unit1.h"
#include "platform/ErrorReport.h"
#include "platform/InOutError.h"
#include "platform/Profile.h"
#include "platform/UpdateChecker.h"
#include "support/TestSupport.h"
#include "widgets/DirectoryListBoxEx.h"
#include "widgets/FileListBox.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {
namespace {

using test::RecordingPrompts;
using test::TempFolder;

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Sets or unsets environment variables for one test and puts them back afterwards.
class EnvironmentScope {
public:
    ~EnvironmentScope() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            restore(it->first, it->second);
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        restore(name, value);
    }

private:
    static void restore(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Records the standard error report for one test.
class ReportRecorder {
public:
    ReportRecorder() {
        SetErrorReporter([this](const std::string& text) { reports.push_back(text); });
    }
    ~ReportRecorder() { SetErrorReporter(nullptr); }
    std::vector<std::string> reports;
};

// The window's side as the settings see it: a file list that changes only into real folders.
class FakeWindow : public TSettingsWindow {
public:
    explicit FakeWindow(std::string folder)
        : folder(std::move(folder)) {}

    TPrompts& Prompts() override { return prompts; }
    std::string FolderPath() const override { return folder; }
    void ApplyCreateFolder(const std::string& path) override {
        applied.push_back(path);
        if (!isFolder(path))
            throw EInOutError(ioerror::FileNotFound);
        folder = path;
    }
    std::string ListPath() const override { return label4; }
    void SetListPath(const std::string& path) override { label4 = path; }
    TFileDialog& OpenDialog() override { return open1; }
    bool IncludeSubfolders() const override { return subfolders; }
    void SetIncludeSubfolders(bool ticked) override { subfolders = ticked; }
    bool RelativePaths() const override { return relative; }
    void SetRelativePaths(bool ticked) override { relative = ticked; }
    bool ReportNotInList() const override { return notInList; }
    void SetReportNotInList(bool ticked) override { notInList = ticked; }

    RecordingPrompts prompts;
    std::string folder;
    std::vector<std::string> applied;
    std::string label4;
    TFileDialog open1;
    // The three boxes, each ticked at first, so that a start that leaves one alone shows.
    bool subfolders = true;
    bool relative = true;
    bool notInList = true;
};

// The configuration, home, documents and start folders of one test, all under a folder of its own.
class SettingsFolders : public testing::Test {
protected:
    void SetUp() override {
        m_env.Set("XDG_CONFIG_HOME", configHome());
        m_env.Set("HOME", home());
        ASSERT_EQ(::mkdir(home().c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(documents().c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(startFolder().c_str(), 0700), 0);
    }

    std::string configHome() const { return m_root.File("config"); }
    std::string home() const { return m_root.File("home"); }
    // With no user-dirs.dirs in the configuration folder, the documents folder is ~/Documents.
    std::string documents() const { return home() + "/Documents"; }
    std::string startFolder() const { return m_root.File("start"); }
    std::string settingsFile() const { return configHome() + "/sumbrook/checker.ini"; }
    std::string folder(const std::string& name) const {
        const std::string path = m_root.File(name);
        ::mkdir(path.c_str(), 0700);
        return path;
    }

    EnvironmentScope m_env;
    TempFolder m_root;
    ReportRecorder m_recorder;
};

class SettingsStoreTest : public SettingsFolders {
protected:
    // One run of the program: start, then whatever the user does, then close.
    FakeWindow run(const std::function<void(FakeWindow&)>& use = {}) {
        FakeWindow window(startFolder());
        TSettingsStore store;
        store.FormCreate(window);
        if (use)
            use(window);
        store.FormClose(window);
        return window;
    }
};

TEST_F(SettingsStoreTest, FirstStartMakesTheFolderAndOpensOnDocuments) {
    FakeWindow window(startFolder());
    TSettingsStore store;
    store.FormCreate(window);

    EXPECT_EQ(store.AppDataPath, configHome());
    EXPECT_EQ(store.SettingsFile(), settingsFile());
    EXPECT_TRUE(isFolder(configHome() + "/sumbrook"));
    EXPECT_FALSE(exists(settingsFile())); // nothing is written at start
    EXPECT_EQ(window.applied, std::vector<std::string>{documents()});
    EXPECT_EQ(window.folder, documents());
    EXPECT_EQ(window.label4, documents());
    EXPECT_EQ(window.open1.FileName, documents() + "/");
    EXPECT_TRUE(m_recorder.reports.empty());
    EXPECT_TRUE(window.prompts.messages.empty());
}

TEST_F(SettingsStoreTest, FirstCloseWritesTheThreeKeysWithCrLf) {
    const std::string browsed = folder("browsed");
    run([&](FakeWindow& window) { window.folder = browsed; });
    EXPECT_EQ(test::ReadFile(settingsFile()), "[Directories]\r\n"
                                              "CREATE=" +
                                                  browsed +
                                                  "\r\n"
                                                  "READ=" +
                                                  documents() +
                                                  "/\r\n"
                                                  "Save=" +
                                                  documents() + "\r\n");
    EXPECT_TRUE(m_recorder.reports.empty());
}

TEST_F(SettingsStoreTest, NextStartOpensOnTheBrowsedFolder) {
    const std::string browsed = folder("browsed");
    run([&](FakeWindow& window) { window.folder = browsed; });
    const FakeWindow next = run();
    EXPECT_EQ(next.applied, std::vector<std::string>{browsed});
    EXPECT_EQ(next.folder, browsed);
}

TEST_F(SettingsStoreTest, ReadIsTheOpenDialogsFolderAndComesBackUnchanged) {
    const std::string lists = folder("lists");
    run([&](FakeWindow& window) { window.open1.FileName = lists + "/week.md5"; });
    ASSERT_EQ(TProfile(settingsFile()).ReadString("Directories", "READ", "?"), lists + "/");

    // A run in which no list is chosen writes the same folder back.
    const FakeWindow next = run();
    EXPECT_EQ(next.open1.FileName, lists + "/");
    EXPECT_EQ(TProfile(settingsFile()).ReadString("Directories", "READ", "?"), lists + "/");
}

TEST_F(SettingsStoreTest, StartFolderOfTheOpenDialogEndsInOneSlash) {
    struct Case {
        std::string stored, expected;
    };
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((configHome() + "/sumbrook").c_str(), 0700), 0);
    for (const Case& c : {Case{"/a/b", "/a/b/"}, Case{"/a/b/", "/a/b/"}, Case{"/a/b///", "/a/b/"},
                          Case{"/", "/"}, Case{"", "<as it was>"}}) {
        SCOPED_TRACE(c.stored);
        TProfile(settingsFile()).WriteString("Directories", "READ", c.stored);
        FakeWindow window(startFolder());
        window.open1.FileName = "<as it was>";
        TSettingsStore().FormCreate(window);
        EXPECT_EQ(window.open1.FileName, c.expected);
    }
}

// Only "1" ticks a box; a missing section, key or file leaves all three unticked.
TEST_F(SettingsStoreTest, TheOptionsAreTickedWhereTheirValueIs1) {
    struct Case {
        const char* label;
        std::optional<std::string> file;
        bool subfolders, relative, notInList;
    };
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((configHome() + "/sumbrook").c_str(), 0700), 0);
    for (const Case& c : {
             Case{"no file", std::nullopt, false, false, false},
             Case{"no options", "[Directories]\r\nREAD=/lists/\r\n", false, false, false},
             Case{"each as stored",
                  "[Options]\r\nIncludeSubfolders=1\r\nRelativePaths=0\r\nReportNotInList=1\r\n",
                  true, false, true},
             Case{"names in any case", "[options]\nincludesubfolders=1\nRELATIVEPATHS=1\n", true,
                  true, false},
             Case{"other values", "[Options]\r\nIncludeSubfolders=yes\r\nRelativePaths= 1\r\n",
                  false, false, false},
         }) {
        SCOPED_TRACE(c.label);
        ::unlink(settingsFile().c_str());
        if (c.file)
            test::WriteFile(settingsFile(), *c.file);
        FakeWindow window(startFolder());
        TSettingsStore().FormCreate(window);
        EXPECT_EQ(window.subfolders, c.subfolders);
        EXPECT_EQ(window.relative, c.relative);
        EXPECT_EQ(window.notInList, c.notInList);
    }
}

// A box is written once ticked, and then kept as 0 when unticked; boxes never ticked add
// nothing to the file (the first close writes the three paths alone).
TEST_F(SettingsStoreTest, TheOptionsAreWrittenOnceTickedAndComeBack) {
    const auto options = [&] {
        const std::string text = test::ReadFile(settingsFile());
        return text.substr(text.find("[Options]"));
    };
    run([](FakeWindow& window) {
        window.subfolders = true;
        window.relative = false;
        window.notInList = true;
    });
    EXPECT_EQ(options(), "[Options]\r\nIncludeSubfolders=1\r\nReportNotInList=1\r\n");

    run([](FakeWindow& window) {
        EXPECT_TRUE(window.subfolders);
        EXPECT_FALSE(window.relative);
        EXPECT_TRUE(window.notInList);
        window.subfolders = false;
    });
    EXPECT_EQ(options(), "[Options]\r\nIncludeSubfolders=0\r\nReportNotInList=1\r\n");
    EXPECT_TRUE(m_recorder.reports.empty());
}

TEST_F(SettingsStoreTest, VerifyPageShownWritesSaveEmptyAndItReadsBackEmpty) {
    run([](FakeWindow& window) { window.label4.clear(); });
    EXPECT_EQ(TProfile(settingsFile()).ReadString("Directories", "Save", "?"), "");
    const FakeWindow next = run();
    EXPECT_EQ(next.label4, "");
}

TEST_F(SettingsStoreTest, SaveIsShownInLabel4) {
    run([](FakeWindow& window) { window.label4 = "/lists/week.md5"; });
    FakeWindow window(startFolder());
    TSettingsStore().FormCreate(window);
    EXPECT_EQ(window.label4, "/lists/week.md5");
}

TEST_F(SettingsStoreTest, MissingCreateFolderIsReportedAndTheOtherKeysStillCount) {
    const std::string gone = folder("gone");
    run([&](FakeWindow& window) {
        window.folder = gone;
        window.open1.FileName = "/lists/week.md5";
        window.label4 = "/lists/week.md5";
    });
    ASSERT_EQ(::rmdir(gone.c_str()), 0);

    const FakeWindow next = run();
    EXPECT_EQ(m_recorder.reports, std::vector<std::string>{"File not found."});
    EXPECT_EQ(next.applied, std::vector<std::string>{gone});
    EXPECT_EQ(next.folder, startFolder());
    EXPECT_EQ(next.label4, "/lists/week.md5");
    EXPECT_EQ(next.open1.FileName, "/lists/");
    EXPECT_EQ(test::ReadFile(settingsFile()), "[Directories]\r\n"
                                              "CREATE=" +
                                                  startFolder() +
                                                  "\r\n"
                                                  "READ=/lists/\r\n"
                                                  "Save=/lists/week.md5\r\n");
}

TEST_F(SettingsStoreTest, ValueWithALineBreakLeavesItsKeyAsItWas) {
    const std::string browsed = folder("browsed");
    run([&](FakeWindow& window) {
        window.folder = browsed;
        window.label4 = "/lists/a.md5";
    });
    const std::string strange = folder("line\nbreak");
    run([&](FakeWindow& window) {
        window.folder = strange;
        window.label4 = "/lists/b\r.md5";
        window.open1.FileName = "/other/c.md5";
    });
    EXPECT_EQ(test::ReadFile(settingsFile()), "[Directories]\r\n"
                                              "CREATE=" +
                                                  browsed +
                                                  "\r\n"
                                                  "READ=/other/\r\n"
                                                  "Save=/lists/a.md5\r\n");
    EXPECT_TRUE(m_recorder.reports.empty());
}

TEST_F(SettingsStoreTest, FolderThatCannotBeMadeIsReportedAndSoIsTheWrite) {
    const std::string blocker = m_root.File("blocker");
    test::WriteFile(blocker, "a file, not a folder");
    m_env.Set("XDG_CONFIG_HOME", blocker);

    const FakeWindow window = run();
    EXPECT_EQ(
        m_recorder.reports,
        (std::vector<std::string>{"Unable to create the settings folder " + blocker + "/sumbrook.",
                                  "Unable to write to " + blocker + "/sumbrook/checker.ini."}));
    // Start-up goes on with the defaults.
    EXPECT_EQ(window.folder, documents());
    EXPECT_EQ(window.label4, documents());
}

TEST_F(SettingsStoreTest, FileNamedLikeTheFolderIsNoFolder) {
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    test::WriteFile(configHome() + "/sumbrook", "x");
    run();
    ASSERT_EQ(m_recorder.reports.size(), 2u);
    EXPECT_EQ(m_recorder.reports[0],
              "Unable to create the settings folder " + configHome() + "/sumbrook.");
    EXPECT_EQ(test::ReadFile(configHome() + "/sumbrook"), "x");
}

TEST_F(SettingsStoreTest, FailedWriteStopsTheRemainingKeys) {
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((configHome() + "/sumbrook").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(settingsFile().c_str(), 0700), 0); // a folder where the file should be
    run();
    EXPECT_EQ(m_recorder.reports,
              std::vector<std::string>{"Unable to write to " + settingsFile() + "."});
}

TEST_F(SettingsStoreTest, NoConfigurationFolderKeepsNothingAndSaysSoOnce) {
    m_env.Set("XDG_CONFIG_HOME", std::nullopt);
    m_env.Set("HOME", std::nullopt);
    ASSERT_FALSE(exists("/sumbrook"));

    FakeWindow window(startFolder());
    TSettingsStore store;
    store.FormCreate(window);
    store.FormClose(window);

    EXPECT_EQ(store.AppDataPath, "");
    EXPECT_EQ(window.prompts.messages,
              std::vector<std::string>{"Settings cannot be kept: no configuration folder"});
    EXPECT_TRUE(m_recorder.reports.empty());
    EXPECT_FALSE(exists("/sumbrook"));
    EXPECT_FALSE(exists(configHome()));
}

TEST_F(SettingsStoreTest, ConfigurationFolderIsResolvedFromTheEnvironment) {
    struct Case {
        const char* label;
        std::optional<std::string> config, home;
        std::string expected;
    };
    const std::string h = home();
    for (const Case& c : {
             Case{"absolute config", "/x/conf", h, "/x/conf"},
             Case{"trailing slash", "/x/conf//", h, "/x/conf"},
             Case{"relative config", "x/conf", h, h + "/.config"},
             Case{"empty config", "", h, h + "/.config"},
             Case{"no config", std::nullopt, h + "/", h + "/.config"},
             Case{"home is root", std::nullopt, "/", "/.config"},
             Case{"relative home", std::nullopt, "home", ""},
             Case{"nothing", std::nullopt, std::nullopt, ""},
         }) {
        SCOPED_TRACE(c.label);
        EnvironmentScope scope;
        scope.Set("XDG_CONFIG_HOME", c.config);
        scope.Set("HOME", c.home);
        EXPECT_EQ(GetSpecialFolderPath(AppDataFolderId), c.expected);
    }
}

TEST_F(SettingsStoreTest, DocumentsFolderOnlyWhenItIsOne) {
    EXPECT_EQ(GetSpecialFolderPath(DocumentsFolderId), documents());

    // The desktop's own setting moves it.
    const std::string elsewhere = folder("papers");
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    test::WriteFile(configHome() + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + elsewhere + "/\"\n");
    EXPECT_EQ(GetSpecialFolderPath(DocumentsFolderId), elsewhere);

    ASSERT_EQ(::rmdir(elsewhere.c_str()), 0);
    EXPECT_EQ(GetSpecialFolderPath(DocumentsFolderId), "");
    EXPECT_EQ(GetSpecialFolderPath(0x0005), "");
}

TEST_F(SettingsStoreTest, NoDocumentsFolderLeavesTheFileListWhereItIs) {
    ASSERT_EQ(::rmdir(documents().c_str()), 0);
    const FakeWindow window = run();
    EXPECT_TRUE(window.applied.empty());
    EXPECT_EQ(window.folder, startFolder());
    EXPECT_EQ(window.label4, "");
    EXPECT_EQ(window.open1.FileName, "");
    EXPECT_TRUE(m_recorder.reports.empty());
}

// Everything that tells whether a file was touched: its status and, unless it is huge, the
// digest of its bytes (or where a link leads). A text, so that a difference reads plainly.
std::string stateOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    std::string state =
        "ino " + std::to_string(status.st_ino) + " mode " + std::to_string(status.st_mode) +
        " owner " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) + " size " +
        std::to_string(status.st_size) + " blocks " + std::to_string(status.st_blocks) + " mtime " +
        std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) +
        " ctime " + std::to_string(status.st_ctim.tv_sec) + "." +
        std::to_string(status.st_ctim.tv_nsec);
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        state += " link to " + std::string(target, length > 0 ? std::size_t(length) : 0);
    } else if (S_ISREG(status.st_mode) && status.st_size <= 64 * 1024 * 1024) {
        const QByteArray bytes = QByteArray::fromStdString(test::ReadFile(path));
        state += " md5 " +
                 QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toStdString();
    }
    return state;
}

// The names in a folder, one a line, hidden ones too.
std::string namesIn(const std::string& folder) {
    return test::RunCommand({"ls", "-A", folder}).out;
}

// Runs work as the other, unprivileged user; true when it says it did what it should.
bool asOtherUser(const std::function<bool()>& work) {
    return test::RunUnprivileged([&] { return work() ? 0 : 1; }) == 0;
}

bool makeFolder(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), 0700) == 0 && ::chmod(path.c_str(), mode) == 0;
}

// What another user plants: settings that would run a command if anything ever ran them.
const std::string plantedSettings = "[Directories]\r\nSave=$(id > /tmp/owned)\r\n";

// Another local user who can write where the settings are kept, and what of ours they aim at:
// the shell start-up file in the home folder, and settings kept in a folder of ours elsewhere.
class SettingsOthersTest : public SettingsStoreTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        SettingsStoreTest::SetUp();
        test::WriteFile(victim(), "# shell start-up\nalias ll='ls -l'\n");
        ASSERT_EQ(::mkdir(m_root.File("kept").c_str(), 0700), 0);
        test::WriteFile(keptSettings(), "[Directories]\r\nSave=/kept/list.md5\r\n");
        test::OpenForReading(m_root.Path());
        // The configuration folder is one all may write, as /tmp is.
        ASSERT_TRUE(makeFolder(configHome(), 0777));
    }

    std::string victim() const { return home() + "/.bashrc"; }
    std::string keptSettings() const { return m_root.File("kept/checker.ini"); }
    std::string settingsFolder() const { return configHome() + "/sumbrook"; }
    std::string notKept(const std::string& path, const char* why) const {
        return "Settings cannot be kept: " + path + " is " + why;
    }

    // The states of our files that nothing may change.
    std::vector<std::string> ourFiles() const {
        return {stateOf(victim()), stateOf(keptSettings())};
    }
};

// A settings folder that someone else could change is not used at all: nothing is read from it,
// nothing is written into it or through it, and the start says so once.
TEST_F(SettingsOthersTest, FolderOthersCouldChangeIsNeitherReadNorWritten) {
    struct Case {
        const char* label;
        std::function<bool()> before; // what is there when the program starts
        std::function<bool()> during; // what changes while it runs
    };
    const std::string folder = settingsFolder();
    const std::string file = settingsFile();
    const std::string bashrc = victim();
    const auto plant = [=] { return ::mkdir(folder.c_str(), 0755) == 0; };
    const auto plantSettings = [=] {
        test::WriteFile(file, plantedSettings);
        return true;
    };
    const auto swapForTheVictim = [=] {
        return ::unlink(file.c_str()) == 0 && ::symlink(bashrc.c_str(), file.c_str()) == 0;
    };
    const std::vector<Case> cases = {
        {"another user's folder",
         [=] { return asOtherUser([=] { return plant() && plantSettings(); }); },
         [=] { return asOtherUser(swapForTheVictim); }},
        {"our own folder that all may write",
         [=] { return makeFolder(folder, 0777) && asOtherUser(plantSettings); },
         [=] { return asOtherUser(swapForTheVictim); }},
        {"our own folder that its group may write",
         [=] { return makeFolder(folder, 0770) && plantSettings(); }, swapForTheVictim},
        {"a link to a folder of ours elsewhere",
         [=, kept = m_root.File("kept")] {
             return asOtherUser([=] { return ::symlink(kept.c_str(), folder.c_str()) == 0; });
         },
         [] { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.before());
        const std::vector<std::string> ours = ourFiles();
        std::string planted;
        const std::vector<std::string> refused = {notKept(folder, "writable by others")};
        const FakeWindow window = run([&](FakeWindow& running) {
            EXPECT_EQ(running.prompts.messages, refused); // said at start
            EXPECT_EQ(running.label4, documents());       // nothing was read
            ASSERT_TRUE(c.during());
            planted = stateOf(file);
            running.label4 = "/lists/x.md5";
        });

        EXPECT_EQ(window.prompts.messages, refused); // and only then
        EXPECT_TRUE(m_recorder.reports.empty());
        EXPECT_EQ(ourFiles(), ours);
        EXPECT_EQ(stateOf(file), planted);           // nothing was written
        EXPECT_EQ(namesIn(folder), "checker.ini\n"); // no temporary file left either
        ASSERT_EQ(test::RunCommand({"rm", "-rf", folder}).exitCode, 0);
    }
}

// The folder passed at start, but what the file is changes during the run: at close the file
// is looked at afresh, and a link that now leads into a folder others could change is refused.
TEST_F(SettingsOthersTest, LinkSwappedInDuringTheRunIsJudgedAtClose) {
    const std::string everyones = m_root.File("public");
    ASSERT_TRUE(makeFolder(everyones, 01777));
    const std::string theirs = m_root.File("theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(asOtherUser([&] {
        test::WriteFile(everyones + "/settings.ini", plantedSettings);
        test::WriteFile(theirs + "/settings.ini", plantedSettings);
        return true;
    }));
    const std::string hops = m_root.File("hops");
    ASSERT_EQ(::mkdir(hops.c_str(), 0700), 0);
    ASSERT_EQ(::symlink((everyones + "/settings.ini").c_str(), (hops + "/hop.ini").c_str()), 0);

    struct Case {
        const char* label;
        std::string target;   // where checker.ini leads once swapped
        std::string refusing; // the folder the message names
    };
    const std::vector<Case> cases = {
        {"into a folder all may write", everyones + "/settings.ini", everyones},
        {"into another user's folder", theirs + "/settings.ini", theirs},
        {"through a private folder into one all may write", hops + "/hop.ini", everyones},
        {"to the same file by a relative path through one all may write",
         "../../public/settings.ini", everyones},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        run([](FakeWindow& window) { window.label4 = "/lists/first.md5"; }); // a file of ours
        ASSERT_EQ(TProfile(settingsFile()).ReadString("Directories", "Save", ""),
                  "/lists/first.md5");
        const std::vector<std::string> ours = ourFiles();
        const std::string publicBefore = stateOf(everyones + "/settings.ini");
        const std::string theirsBefore = stateOf(theirs + "/settings.ini");

        const FakeWindow window = run([&](FakeWindow& running) {
            running.label4 = "/lists/second.md5";
            ASSERT_EQ(::unlink(settingsFile().c_str()), 0);
            ASSERT_EQ(::symlink(c.target.c_str(), settingsFile().c_str()), 0);
        });

        EXPECT_EQ(window.label4, "/lists/second.md5");
        EXPECT_EQ(window.prompts.messages,
                  std::vector<std::string>{notKept(c.refusing, "writable by others")});
        EXPECT_TRUE(m_recorder.reports.empty());
        EXPECT_EQ(stateOf(everyones + "/settings.ini"), publicBefore);
        EXPECT_EQ(stateOf(theirs + "/settings.ini"), theirsBefore);
        EXPECT_EQ(ourFiles(), ours);
        for (const std::string& folder : {everyones, theirs})
            EXPECT_EQ(namesIn(folder), "settings.ini\n") << folder;
        EXPECT_EQ(namesIn(settingsFolder()), "checker.ini\n");
        ASSERT_EQ(::unlink(settingsFile().c_str()), 0);
    }
}

// The settings folder itself is moved away during the run and another user's put in its place:
// the settings stay in the folder that was checked, and nothing goes into the impostor.
TEST_F(SettingsOthersTest, FolderSwappedDuringTheRunChangesNothing) {
    run([](FakeWindow& window) { window.label4 = "/lists/first.md5"; });
    const std::string moved = configHome() + "/moved";
    const std::string folder = settingsFolder();
    const std::string file = settingsFile();
    const std::string bashrc = victim();
    const std::vector<std::string> ours = ourFiles();
    std::string impostor;

    const FakeWindow window = run([&](FakeWindow& running) {
        EXPECT_EQ(running.label4, "/lists/first.md5");
        running.label4 = "/lists/second.md5";
        ASSERT_TRUE(asOtherUser([&] {
            return ::rename(folder.c_str(), moved.c_str()) == 0 &&
                   ::mkdir(folder.c_str(), 0777) == 0 &&
                   ::symlink(bashrc.c_str(), file.c_str()) == 0;
        }));
        impostor = stateOf(file);
    });

    EXPECT_TRUE(window.prompts.messages.empty());
    EXPECT_TRUE(m_recorder.reports.empty());
    EXPECT_EQ(TProfile(moved + "/checker.ini").ReadString("Directories", "Save", ""),
              "/lists/second.md5");
    EXPECT_EQ(stateOf(file), impostor);
    EXPECT_EQ(namesIn(folder), "checker.ini\n");
    EXPECT_EQ(ourFiles(), ours);
}

// As root, a link to a file of the system's in a folder only root may change is the user's own
// choice: the file is written, and keeps its owner, group and mode.
TEST_F(SettingsStoreTest, LinkToAFileInAPrivateFolderKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to other owners";
    struct Case {
        const char* label;
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    const Case cases[] = {
        {"root's, of another group, as /etc/shadow is", 0, 42, 0640},
        {"another user's", 65534, 65534, 0604},
        {"root's own, with the set-group-id bit", 0, 0, 02600},
    };
    const std::string system = folder("etc");
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((configHome() + "/sumbrook").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string target = system + "/sumbrook.ini";
        test::WriteFile(target, "[Other]\r\nA=1\r\n");
        ASSERT_EQ(::chown(target.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
        ASSERT_EQ(::symlink(target.c_str(), settingsFile().c_str()), 0);

        run([](FakeWindow& window) { window.label4 = "/lists/week.md5"; });

        EXPECT_TRUE(m_recorder.reports.empty());
        EXPECT_EQ(TProfile(target).ReadString("Directories", "Save", ""), "/lists/week.md5");
        EXPECT_EQ(TProfile(target).ReadString("Other", "A", ""), "1");
        struct stat status {};
        ASSERT_EQ(::lstat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, c.owner);
        EXPECT_EQ(status.st_gid, c.group);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        ASSERT_EQ(::lstat(settingsFile().c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        ASSERT_EQ(::unlink(settingsFile().c_str()), 0);
    }
}

// A file far larger than settings ever are is refused at once, said once, and left exactly as
// it is: a huge sparse file stays sparse, and a huge file of line ends is never split.
TEST_F(SettingsStoreTest, HugeFileIsRefusedAndLeftAsItIs) {
    struct Case {
        const char* label;
        std::function<void(const std::string& path)> make;
    };
    const std::vector<Case> cases = {
        {"2 GiB, sparse",
         [](const std::string& path) {
             const TFileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
             ASSERT_TRUE(file.IsOpen());
             ASSERT_EQ(::ftruncate(file.Fd(), off_t{2} << 30), 0);
         }},
        {"40 MB of line ends",
         [](const std::string& path) { test::WriteFile(path, std::string(40'000'000, '\n')); }},
        {"one byte over the limit, a key first",
         [](const std::string& path) {
             std::string bytes = "[Directories]\r\nSave=/big.md5\r\n";
             bytes.resize(static_cast<std::size_t>(TProfile::MaxFileSize) + 1, ';');
             test::WriteFile(path, bytes);
         }},
    };
    ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((configHome() + "/sumbrook").c_str(), 0700), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.make(settingsFile());
        const std::string before = stateOf(settingsFile());

        const std::vector<std::string> refused = {"Settings cannot be kept: " + settingsFile() +
                                                  " is too large"};
        const FakeWindow window = run([&](FakeWindow& running) {
            EXPECT_EQ(running.prompts.messages, refused); // said at start
            EXPECT_EQ(running.label4, documents());       // the defaults: nothing was read
            running.label4 = "/lists/x.md5";
        });

        EXPECT_EQ(window.prompts.messages, refused); // and only then
        EXPECT_TRUE(m_recorder.reports.empty());
        EXPECT_EQ(stateOf(settingsFile()), before);
        EXPECT_EQ(namesIn(configHome() + "/sumbrook"), "checker.ini\n");
        ASSERT_EQ(::unlink(settingsFile().c_str()), 0);
    }
}

// The same start and close on the real main window, on Qt's offscreen platform.
class SettingsWindowTest : public SettingsFolders {
protected:
    void SetUp() override {
        SettingsFolders::SetUp();
        // The file list starts on the process's current folder.
        ASSERT_EQ(::chdir(startFolder().c_str()), 0);
    }
    void TearDown() override { ::chdir("/"); }
    void storeSettings(const std::string& text) {
        ASSERT_EQ(::mkdir(configHome().c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((configHome() + "/sumbrook").c_str(), 0700), 0);
        test::WriteFile(settingsFile(), text);
    }

    // A new start of the program; the update check is switched off, as it would reach out.
    TForm1& start() {
        auto prompts = std::make_unique<RecordingPrompts>();
        m_prompts = prompts.get();
        m_form = std::make_unique<TForm1>(std::move(prompts));
        m_form->upg1->SetActive(false);
        return *m_form;
    }
    void closeShown(TForm1& form) {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.close();
        EXPECT_FALSE(form.isVisible());
    }
    std::string stored(const char* key) {
        return TProfile(settingsFile()).ReadString("Directories", key, "<missing>");
    }

    std::unique_ptr<TForm1> m_form;
    RecordingPrompts* m_prompts = nullptr;
};

TEST_F(SettingsWindowTest, FirstStartOpensOnDocumentsUntilTheVerifyPageIsShown) {
    TForm1& form = start();
    EXPECT_TRUE(isFolder(configHome() + "/sumbrook"));
    EXPECT_EQ(form.FileListBox1->Directory(), documents());
    EXPECT_EQ(form.DirectoryListBoxEx1->Directory(), documents());
    EXPECT_EQ(form.Label4->text().toStdString(), documents());
    EXPECT_EQ(form.open1.FileName, documents() + "/");
    EXPECT_TRUE(m_recorder.reports.empty());
    EXPECT_TRUE(m_prompts->messages.empty());

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    EXPECT_EQ(form.Label4->text(), "");
}

TEST_F(SettingsWindowTest, ClosingAfterBrowsingStoresTheFolderAndTheNextStartOpensThere) {
    const std::string browsed = folder("browsed");
    {
        TForm1& form = start();
        form.DirectoryListBoxEx1->SetDirectory(browsed);
        closeShown(form);
    }
    EXPECT_EQ(test::ReadFile(settingsFile()), "[Directories]\r\n"
                                              "CREATE=" +
                                                  browsed +
                                                  "\r\n"
                                                  "READ=" +
                                                  documents() +
                                                  "/\r\n"
                                                  "Save=" +
                                                  documents() + "\r\n");
    ASSERT_EQ(::chdir(startFolder().c_str()), 0);
    TForm1& next = start();
    EXPECT_EQ(next.FileListBox1->Directory(), browsed);
    EXPECT_TRUE(m_recorder.reports.empty());
}

TEST_F(SettingsWindowTest, OpenDialogStartsOnReadAndAnUnusedOneWritesItBack) {
    const std::string lists = folder("lists");
    storeSettings("[Directories]\r\nREAD=" + lists + "/\r\nSave=\r\n");
    TForm1& form = start();
    form.VerifyBtnClick(); // cancelled: no list chosen
    ASSERT_EQ(m_prompts->dialogsShown.size(), 1u);
    EXPECT_EQ(m_prompts->dialogsShown[0].FileName, lists + "/");
    closeShown(form);
    EXPECT_EQ(stored("READ"), lists + "/");
}

TEST_F(SettingsWindowTest, ClosingAfterTheVerifyPageWasShownWritesSaveEmpty) {
    {
        TForm1& form = start();
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        form.close();
    }
    EXPECT_EQ(stored("Save"), "");
    TForm1& next = start();
    EXPECT_EQ(next.Label4->text(), "");
}

TEST_F(SettingsWindowTest, MissingCreateFolderIsReportedAndTheWindowStillOpens) {
    storeSettings("[Directories]\r\nCREATE=" + m_root.File("gone") +
                  "\r\nREAD=/lists/\r\nSave=/lists/week.md5\r\n");
    TForm1& form = start();
    EXPECT_EQ(m_recorder.reports.size(), 1u);
    EXPECT_EQ(form.FileListBox1->Directory(), startFolder());
    EXPECT_EQ(form.Label4->text(), "/lists/week.md5");
    EXPECT_EQ(form.open1.FileName, "/lists/");
    closeShown(form);
    EXPECT_EQ(test::ReadFile(settingsFile()), "[Directories]\r\n"
                                              "CREATE=" +
                                                  startFolder() +
                                                  "\r\n"
                                                  "READ=/lists/\r\n"
                                                  "Save=/lists/week.md5\r\n");
}

TEST_F(SettingsWindowTest, FolderThatCannotBeMadeIsReportedAndTheWindowClosesAllTheSame) {
    const std::string blocker = m_root.File("blocker");
    test::WriteFile(blocker, "a file, not a folder");
    m_env.Set("XDG_CONFIG_HOME", blocker);
    TForm1& form = start();
    EXPECT_EQ(m_recorder.reports, std::vector<std::string>{"Unable to create the settings folder " +
                                                           blocker + "/sumbrook."});
    closeShown(form);
    EXPECT_EQ(m_recorder.reports.back(),
              "Unable to write to " + blocker + "/sumbrook/checker.ini.");
}

TEST_F(SettingsWindowTest, BrowsedFolderWithALineBreakLeavesCreateAsItWas) {
    const std::string browsed = folder("browsed");
    storeSettings("[Directories]\r\nCREATE=" + browsed + "\r\n");
    TForm1& form = start();
    form.DirectoryListBoxEx1->SetDirectory(folder("line\nbreak"));
    closeShown(form);
    EXPECT_EQ(stored("CREATE"), browsed);
    EXPECT_TRUE(m_recorder.reports.empty());
}

TEST_F(SettingsWindowTest, WithoutAConfigurationFolderNothingIsKept) {
    m_env.Set("XDG_CONFIG_HOME", std::nullopt);
    m_env.Set("HOME", std::nullopt);
    TForm1& form = start();
    EXPECT_EQ(m_prompts->messages,
              std::vector<std::string>{"Settings cannot be kept: no configuration folder"});
    closeShown(form);
    EXPECT_FALSE(exists("/sumbrook"));
    EXPECT_TRUE(m_recorder.reports.empty());
}

TEST_F(SettingsWindowTest, FolderAllMayWriteIsSaidOnceAndNothingIsKept) {
    storeSettings("[Directories]\r\nSave=/planted.md5\r\n");
    const std::string folder = configHome() + "/sumbrook";
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string before = stateOf(settingsFile());
    TForm1& form = start();
    EXPECT_EQ(form.Label4->text().toStdString(), documents());
    closeShown(form);
    EXPECT_EQ(m_prompts->messages, std::vector<std::string>{"Settings cannot be kept: " + folder +
                                                            " is writable by others"});
    EXPECT_TRUE(m_recorder.reports.empty());
    EXPECT_EQ(stateOf(settingsFile()), before);
}

TEST_F(SettingsWindowTest, UpdateCheckerIsPartOfTheWindow) {
    TForm1& form = start();
    ASSERT_EQ(form.findChild<TUpdateChecker*>("upg1"), form.upg1);
    EXPECT_EQ(form.upg1->URL(), InfoFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)));
    EXPECT_EQ(form.upg1->Delay(), TUpdateChecker::DefaultDelay);
    EXPECT_EQ(form.upg1->VersionControl(), TUpdateChecker::byDate);
    EXPECT_EQ(form.upg1->VersionDate(), "12/01/2011");
    EXPECT_EQ(form.upg1->VersionInfo(), "0.9.5");
    EXPECT_EQ(form.upg1->Caption(), "Sumbrook");
    EXPECT_EQ(form.upg1->DownloadURL(), DownloadFileUrl(QStringLiteral(SUMBROOK_MAKER_HOST)));
}

TEST(FolderPartTest, RunsUpToTheLastSlash) {
    struct Case {
        std::string path, expected;
    };
    for (const Case& c : {Case{"/a/b/week.md5", "/a/b/"}, Case{"/a/b/", "/a/b/"},
                          Case{"/week.md5", "/"}, Case{"week.md5", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderPart(c.path), c.expected);
    }
}

} // namespace
} // namespace sumbrook

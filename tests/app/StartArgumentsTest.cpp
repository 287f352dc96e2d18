// What a set of paths asks the window to do, from the command line and from a drop on each
// page, read against real files.
#include "app/StartArguments.h"

#include "support/TestSupport.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sumbrook {
namespace {

using Kind = TStartRequest::TKind;

// A list name ends in .md5 or .md5sum in any case, or is MD5SUMS or md5sums as a whole name; a
// prefix, a suffix or a trailing space-free extra extension is refused, and so is the empty name.
TEST(StartArguments, ListNames) {
    for (const char* name : {"a.md5", "A.MD5", "x.tar.md5sum", "pics.Md5Sum", "MD5SUMS", "md5sums"})
        EXPECT_TRUE(IsListName(name)) << name;
    for (const char* name : {"md5", "a.md5.txt", "a.sha256", "XMD5SUMS", "MD5SUMS.txt", ""})
        EXPECT_FALSE(IsListName(name)) << name;
}

// Each test gets a folder holding a.txt, b.md5 and MD5SUMS, each holding its own name, and a
// subfolder sub holding c.txt.
class StartArgumentsTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.txt", "b.md5", "MD5SUMS"})
            test::WriteFile(folder.File(name), name);
        ASSERT_EQ(::mkdir(folder.File("sub").c_str(), 0700), 0);
        test::WriteFile(folder.File("sub/c.txt"), "c");
    }
    std::string path(const std::string& name) const { return folder.File(name); }
    test::TempFolder folder;
};

TEST_F(StartArgumentsTest, EachPlaceReadsThePathsByItsOwnRules) {
    // One classification: names relative to the fixture folder, the place they came from, and the
    // request expected.
    struct Case {
        std::vector<std::string> names;
        TStartPlace place;
        Kind kind;
        std::string where; // the list, or the folder
        // Only SelectFiles cases fill this; the others leave it empty and it is not checked.
        std::vector<std::string> selected = {};
    };
    const Case cases[] = {
        {{}, TStartPlace::Arguments, Kind::Nothing, ""},
        {{"b.md5"}, TStartPlace::Arguments, Kind::VerifyList, "b.md5"},
        {{"MD5SUMS"}, TStartPlace::Arguments, Kind::VerifyList, "MD5SUMS"},
        {{"a.txt"}, TStartPlace::Arguments, Kind::SelectFiles, "", {"a.txt"}},
        {{"sub"}, TStartPlace::Arguments, Kind::OpenFolder, "sub"},
        {{"b.md5", "a.txt", "b.md5"},
         TStartPlace::Arguments,
         Kind::SelectFiles,
         "",
         {"b.md5", "a.txt"}},
        // On the create page a list is a file like any other.
        {{"b.md5"}, TStartPlace::CreatePage, Kind::SelectFiles, "", {"b.md5"}},
        {{"sub"}, TStartPlace::CreatePage, Kind::OpenFolder, "sub"},
        // On the verify page one file is verified, whatever its name.
        {{"a.txt"}, TStartPlace::VerifyPage, Kind::VerifyList, "a.txt"},
        {{"b.md5", "MD5SUMS"}, TStartPlace::VerifyPage, Kind::Refused, ""},
        {{"sub"}, TStartPlace::VerifyPage, Kind::Refused, ""},
        {{"a.txt", "sub"}, TStartPlace::Arguments, Kind::Refused, ""},
        {{"a.txt", "sub/c.txt"}, TStartPlace::Arguments, Kind::Refused, ""},
        {{"gone"}, TStartPlace::CreatePage, Kind::Refused, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths;
        for (const std::string& name : c.names)
            paths.push_back(path(name));
        // The place is printed as its enum number, since the trace only needs to tell the cases
        // apart.
        SCOPED_TRACE(testing::PrintToString(c.names) + " from place " +
                     std::to_string(static_cast<int>(c.place)));
        const TStartRequest request = ClassifyStart(paths, c.place);
        // Only the fields that the expected kind uses are checked below; the problem text is
        // printed when the kind differs.
        ASSERT_EQ(request.kind, c.kind) << request.problem;
        if (c.kind == Kind::VerifyList) {
            EXPECT_EQ(request.list, path(c.where));
        }
        if (c.kind == Kind::OpenFolder) {
            EXPECT_EQ(request.folder, path(c.where));
        }
        if (c.kind == Kind::SelectFiles) {
            // For selected files the folder is the fixture folder itself and the names have no
            // path.
            EXPECT_EQ(request.folder, folder.Path());
            EXPECT_EQ(request.names, c.selected);
        }
    }
}

TEST_F(StartArgumentsTest, RefusalsSayWhichPathAndWhy) {
    // Each problem names the path that caused the refusal, as given, and says why.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{path("gone.md5")}, path("gone.md5") + " does not exist."},
        {{"/dev/null"}, "/dev/null is neither a file nor a folder."},
        {{path("a.txt"), path("sub/c.txt")},
         "The files must be in one folder: " + path("sub/c.txt") + " is not in " + folder.Path() +
             "."},
        {{path("a.txt"), path("sub")},
         "Give one folder, or files of one folder: " + path("sub") + " is a folder."},
    };
    for (const auto& [paths, problem] : cases)
        EXPECT_EQ(ClassifyStart(paths, TStartPlace::Arguments).problem, problem);
    // The verify page has its own wording: it takes exactly one checksum list.
    EXPECT_EQ(ClassifyStart({path("sub")}, TStartPlace::VerifyPage).problem,
              "Drop one checksum list here to verify it.");
    // A file of the root folder is in "/".
    EXPECT_EQ(ClassifyStart({"/"}, TStartPlace::Arguments).folder, "/");
}

// The first twenty names each take a line under the heading; any further ones are only counted, so
// 401 names give 20 lines and "... and 381 more.".
TEST(StartArguments, TheFilesNotOfferedAreNamedUpToTwentyAndTheRestCounted) {
    const std::string heading = "These files are not offered for a list (hidden files and anything "
                                "but regular files are not):";
    // Makes names .hidden-1 up to .hidden-count, in that order.
    const auto names = [](int count) {
        std::vector<std::string> made;
        for (int index = 1; index <= count; ++index)
            made.push_back(".hidden-" + std::to_string(index));
        return made;
    };
    // Each name of the given range on its own line, every line led by a newline, which puts the
    // first one right after the heading.
    const auto lines = [](int first, int last) {
        std::string text;
        for (int index = first; index <= last; ++index)
            text += "\n.hidden-" + std::to_string(index);
        return text;
    };
    struct Case {
        int count;
        std::string message;
    };
    const Case cases[] = {
        {1, heading + lines(1, 1)},
        {20, heading + lines(1, 20)},
        {21, heading + lines(1, 20) + "\n... and 1 more."},
        {401, heading + lines(1, 20) + "\n... and 381 more."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnofferedFilesMessage(names(c.count)), c.message) << c.count;
}

// Many files of one folder are told apart as a few are: whatever each one names decides, the
// odd one among them included.
TEST_F(StartArgumentsTest, ManyPathsOfOneFolderAreReadAsAFewAre) {
    std::vector<std::string> files;
    for (int i = 0; i < 100; ++i) {
        files.push_back(path("f" + std::to_string(i)));
        test::WriteFile(files.back(), "f");
    }
    test::WriteFile(path(".hidden"), "h");
    // to-file is a relative link to a.txt and is accepted as a file; to-nothing points at a
    // missing name and is refused as not existing, so a link is judged by what it names.
    ASSERT_EQ(::symlink("a.txt", path("to-file").c_str()), 0);
    ASSERT_EQ(::symlink("gone", path("to-nothing").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        std::string odd; // one more path among the files, put in their middle
        Kind kind;
        std::string problem;
    };
    const Case cases[] = {
        {path("a.txt"), Kind::SelectFiles, ""},
        {path(".hidden"), Kind::SelectFiles, ""}, // the window says it is not offered
        {path("to-file"), Kind::SelectFiles, ""},
        {path("to-nothing"), Kind::Refused, path("to-nothing") + " does not exist."},
        {path("gone"), Kind::Refused, path("gone") + " does not exist."},
        {path("fifo"), Kind::Refused, path("fifo") + " is neither a file nor a folder."},
        {path("sub"), Kind::Refused,
         "Give one folder, or files of one folder: " + path("sub") + " is a folder."},
        {path("sub/c.txt"), Kind::Refused,
         "The files must be in one folder: " + path("sub/c.txt") + " is not in " + folder.Path() +
             "."},
        {path("sub") + "/../a.txt", Kind::Refused,
         "The files must be in one folder: " + path("sub") + "/../a.txt is not in " +
             folder.Path() + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.odd);
        std::vector<std::string> paths = files;
        // Put at index 50 of the 100 files, so a refusal must come from the odd path even when
        // files are on both sides of it.
        paths.insert(paths.begin() + 50, c.odd);
        const TStartRequest request = ClassifyStart(paths, TStartPlace::Arguments);
        ASSERT_EQ(request.kind, c.kind) << request.problem;
        EXPECT_EQ(request.problem, c.problem);
        if (c.kind == Kind::SelectFiles) {
            EXPECT_EQ(request.folder, folder.Path());
            ASSERT_EQ(request.names.size(), 101u);
            // The odd path less the folder and its slash, for example "to-file" for the link, and
            // still in the middle of the names.
            EXPECT_EQ(request.names[50], c.odd.substr(folder.Path().size() + 1));
            EXPECT_EQ(request.names.back(), "f99");
        }
    }
}

TEST(DroppedPaths, LocalFilesOnlyAsBytes) {
    QMimeData local;
    // The trailing slash of the folder URL is dropped, and the non-ASCII letter comes back as its
    // UTF-8 bytes.
    local.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/caf\u00e9 1.md5")),
                   QUrl::fromLocalFile(QStringLiteral("/tmp/folder/"))});
    EXPECT_EQ(DroppedPaths(local),
              (std::vector<std::string>{"/tmp/caf\xc3\xa9 1.md5", "/tmp/folder"}));
    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a")),
                   QUrl(QStringLiteral("https://www.quillet.example/b.md5"))});
    // A single URL that is not a local file makes the whole drop yield nothing, even though the
    // other one is local.
    EXPECT_TRUE(DroppedPaths(mixed).empty());
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a"));
    // Plain text without URLs yields nothing, though it looks like a path.
    EXPECT_TRUE(DroppedPaths(text).empty());
}

} // namespace
} // namespace sumbrook

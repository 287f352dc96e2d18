// sumbrook-bench speed window: the window's creation run on the display the tool runs on (xcb
// under Xvfb, where drawing costs what it costs on a desktop) against the headless run of the
// same files, for 2,000 files of 2 KiB and for one file of 1 GiB. Prints headless-time /
// window-time for each: 1 means the window costs nothing.
#include "BenchSupport.h"
#include "app/Unit1.h"
#include "lists/CreationRun.h"
#include "lists/HeadlessPage.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/DirectoryListBoxEx.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sumbrook {

namespace {

void writeRandomFile(const std::string& path, std::uint64_t size, std::mt19937& random) {
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    std::vector<unsigned char> block(std::min<std::uint64_t>(size, 1 << 20));
    for (std::uint64_t left = size; left > 0;) {
        std::generate(block.begin(), block.end(),
                      [&] { return static_cast<unsigned char>(random()); });
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (::write(fd, block.data(), count) != static_cast<ssize_t>(count)) {
            std::perror(path.c_str());
            std::exit(2);
        }
        left -= count;
    }
    ::close(fd);
}

// Best of rounds alternating runs of the window and the headless page over folder.
void compareOn(const std::string& label, const std::string& folder, const std::string& list) {
    THeadlessPage page;
    page.ListFolder(folder);
    page.selected.assign(page.items.size(), true);
    const auto headless = [&] {
        page.prompts.fileNames.push_back(list);
        page.Run(CreateBtnClick);
    };

    auto owned = std::make_unique<TScriptedPrompts>();
    TScriptedPrompts& script = *owned;
    TForm1 form(std::move(owned));
    form.show();
    form.DirectoryListBoxEx1->SetDirectory(folder);
    form.AllBtnClick();
    // Drawn once before the clock starts, as a user's window is.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const auto window = [&] {
        script.fileNames.push_back(list);
        form.CreateBtnClick();
        while (form.RunGoing())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };

    headless(); // brings the files into the page cache
    double windowBest = 1e300, headlessBest = 1e300;
    for (int round = 0; round < 3; ++round) {
        windowBest = std::min(windowBest, bench::Seconds(window));
        headlessBest = std::min(headlessBest, bench::Seconds(headless));
    }
    std::fprintf(stderr, "creation run of %s: headless %.3f s, window %.3f s (%s)\n", label.c_str(),
                 headlessBest, windowBest, QGuiApplication::platformName().toUtf8().constData());
    bench::PrintRatio("create-" + label + "-window-vs-headless", headlessBest / windowBest);
    form.close();
}

} // namespace

int RunWindowSpeedMode() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "speed window needs an X display: xvfb-run -a sumbrook-bench speed "
                             "window\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The window keeps its settings; here they go into a folder of the run's own.
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", (work.path() + "/config").toLocal8Bit());
    int argc = 1;
    char name[] = "sumbrook-bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    std::mt19937 random(2000);
    const std::string base = work.path().toStdString();
    const std::string small = base + "/small";
    ::mkdir(small.c_str(), 0755);
    for (int i = 0; i < 2000; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "/file%04d.bin", i);
        writeRandomFile(small + file, 2048, random);
    }
    compareOn("2000x2KiB", small, base + "/small.md5");

    const std::string big = base + "/big";
    ::mkdir(big.c_str(), 0755);
    writeRandomFile(big + "/one.bin", std::uint64_t{1} << 30, random);
    compareOn("1GiB", big, base + "/big.md5");
    return 0;
}

} // namespace sumbrook

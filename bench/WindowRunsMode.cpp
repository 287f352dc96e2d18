// sumbrook-bench speed window: the window's creation run on the display the tool runs on (xcb
// under Xvfb, where drawing costs what it costs on a desktop) against the headless run of the
// same files, for 2,000 files of 2 KiB and for one file of 1 GiB, both in this one process. Prints
// the min and median of headless-time / window-time over alternating pairs: 1 means the window
// costs nothing. This is the one comparison of the window with the headless page; the whole
// runs against md5sum are sumbrook-bench's other speed parts.
#include "BenchSupport.h"
#include "app/HeadlessPage.h"
#include "app/RunTexts.h"
#include "app/Unit1.h"
#include "lists/CreationRun.h"
#include "platform/ScriptedPrompts.h"
#include "widgets/DirectoryListBoxEx.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace sumbrook {

namespace {

// Alternating pairs of runs of the window and of the headless page over folder.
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
    std::fprintf(stderr, "creation run of %s on the %s platform\n", label.c_str(),
                 QGuiApplication::platformName().toUtf8().constData());
    bench::ComparePairs(
        "create-" + label + "-window-vs-headless", [&] { return bench::Seconds(window); },
        [&] { return bench::Seconds(headless); }, 4, "window", "headless");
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

    try {
        const std::string base = work.path().toStdString();
        const std::string small = base + "/small";
        ::mkdir(small.c_str(), 0755);
        for (int i = 0; i < 2000; ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "/file%04d.bin", i);
            bench::WriteRandomFile(small + file, 2048, static_cast<std::uint64_t>(i));
        }
        compareOn("2000x2KiB", small, base + "/small.md5");

        const std::string big = base + "/big";
        ::mkdir(big.c_str(), 0755);
        bench::WriteRandomFile(big + "/one.bin", std::uint64_t{1} << 30, 2000);
        compareOn("1GiB", big, base + "/big.md5");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sumbrook-bench speed window: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace sumbrook

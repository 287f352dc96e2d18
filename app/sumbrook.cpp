// Sumbrook's entry. The command line decides: the help or the version is printed; --check and
// --create run for a script with a core application alone (no display, no window, no guard);
// otherwise one running copy per executable path shows the main window, and a copy started
// while another runs hands its paths over to that one and ends.
#include "CheckPrevious.h"
#include "CloseSignals.h"
#include "CommandLine.h"
#include "ScriptRuns.h"
#include "Unit1.h"
#include "app/Version.h"
#include "export/SpreadsheetServer.h"
#include "platform/DescriptorLimit.h"
#include "platform/ErrorReport.h"
#include "platform/FolderReader.h"
#include "platform/RemovedOnSignal.h"
#include "platform/UpdateChecker.h"
#include "widgets/QtPrompts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>

#ifndef SUMBROOK_UPDATE_CHECK
#error "SUMBROOK_UPDATE_CHECK must be 1 or 0: the build switch of the update check"
#endif

namespace sumbrook {
namespace {

// Whether this build looks for a newer version at all.
constexpr bool UpdateCheckBuilt = SUMBROOK_UPDATE_CHECK != 0;

void comeForward(TForm1& form) {
    // Only a minimised window is restored; a maximised one stays maximised.
    form.setWindowState(form.windowState() & ~Qt::WindowMinimized);
    form.show();
    form.raise();
    form.activateWindow();
}

// A close asked for by a signal: the dialogs open now are cancelled, and once their loops have
// returned the window closes as its close button closes it.
void closeOnSignal(TForm1& form) {
    for (int open = 0; open < 16; ++open) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
    QTimer::singleShot(0, &form, [&form] { form.close(); });
}

// One copy's window. A copy that gives way, or cannot start, returns its exit status; a copy
// whose window ran ends the process itself.
int runWindow(int argc, char** argv, const std::vector<std::string>& paths) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sumbrook"));
    QApplication::setApplicationVersion(QLatin1String(ProgramVersion));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sumbrook/sumbrook.png")));
    SetErrorReporter(ShowErrorReportBox);

    // The guard's destructor is the shutdown step: it runs on every way out of this function.
    std::optional<TInstanceGuard> guard;
    bool giveWay = false;
    if (!Guarded([&] {
            guard.emplace();
            giveWay = guard->CheckPreviousInstance({}, 1, paths);
        }))
        return 1;
    if (giveWay)
        return 0;

    // "Excel.Application" for the spreadsheet export.
    RegisterSpreadsheetServer();
    {
        TForm1 Form1;
        // Built without the update check, the checker never starts: it is stopped before the
        // event loop could run its first try.
        if constexpr (!UpdateCheckBuilt)
            Form1.upg1->SetActive(false);
        guard->SetBringForward([&Form1](const std::vector<std::string>& handedOver) {
            comeForward(Form1);
            // Taken once the later copy has its answer: a message about them must not keep it.
            if (!handedOver.empty())
                QTimer::singleShot(0, &Form1,
                                   [&Form1, handedOver] { Form1.OpenPaths(handedOver); });
        });
        // Without them a signal ends the program as it always did: reported, not fatal.
        std::optional<TCloseSignals> closeSignals;
        Guarded([&] { closeSignals.emplace([&Form1](int) { closeOnSignal(Form1); }); });
        Form1.show();
        if (!paths.empty())
            Form1.OpenPaths(paths);
        application.exec();
    } // the window's close has written the settings; its files are closed
    guard.reset();

    // Qt's own shutdown (the application object's, on the way out of here) waits for any name
    // lookup the update check left running, and a name server that never answers would hold the
    // closed program for many seconds. Everything of ours is written and released by now, so the
    // process ends here.
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace
} // namespace sumbrook

int main(int argc, char** argv) {
    using namespace sumbrook;
    // The digests keep as many files open at once as the limit lets them, in the window and
    // for a script alike.
    RaiseDescriptorLimit();
    TCommandLine command;
    try {
        // A current folder that is gone, or outside this process's root, resolves nothing.
        std::string folder = CurrentFolder();
        if (folder.empty() || folder.front() != '/')
            folder.clear();
        command = ParseCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc),
                                   folder);
    } catch (const ECommandLine& problem) {
        std::fprintf(stderr, "sumbrook: %s\nTry 'sumbrook --help' for more.\n", problem.what());
        return 2;
    }

    switch (command.mode) {
    case TStartMode::Help:
        std::fputs(UsageText().c_str(), stdout);
        return CloseOutput(stdout, stderr, 0);
    case TStartMode::Version:
        std::fputs(VersionText().c_str(), stdout);
        return CloseOutput(stdout, stderr, 0);
    case TStartMode::Check: {
        const QCoreApplication application(argc, argv);
        const TCheckOutput output = command.status  ? TCheckOutput::Nothing
                                    : command.quiet ? TCheckOutput::Failures
                                                    : TCheckOutput::Rows;
        std::vector<TListToCheck> lists;
        for (std::size_t i = 0; i < command.paths.size(); ++i)
            lists.push_back({command.paths[i], command.given[i]});
        return CloseOutput(stdout, stderr, RunCheck(lists, output, stdout, stderr, command.jobs));
    }
    case TStartMode::Create: {
        const QCoreApplication application(argc, argv);
        // Ended by a signal, the run leaves no hidden file of its list behind; the old list
        // stays as it was. Without the handlers a signal ends the run as it always did.
        try {
            RemoveHeldFilesOnSignals();
        } catch (const std::system_error&) {
        }
        return CloseOutput(stdout, stderr,
                           RunCreate(command.paths.front(),
                                     {command.paths.begin() + 1, command.paths.end()},
                                     command.force, stdout, stderr, command.jobs));
    }
    case TStartMode::Window:
        break;
    }

    return runWindow(argc, argv, command.paths);
}

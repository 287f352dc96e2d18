// Sumbrook's entry: one running copy per executable path, the main window, the event loop.
#include "CheckPrevious.h"
#include "Unit1.h"
#include "app/Version.h"
#include "export/SpreadsheetServer.h"
#include "platform/ErrorReport.h"
#include "widgets/QtPrompts.h"

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <optional>

int main(int argc, char** argv) {
    using namespace sumbrook;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sumbrook"));
    QApplication::setApplicationVersion(QLatin1String(ProgramVersion));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/sumbrook/sumbrook.png")));
    SetErrorReporter(ShowErrorReportBox);

    // The guard's destructor is the shutdown step: it runs on every way out of main.
    std::optional<TInstanceGuard> guard;
    bool giveWay = false;
    if (!Guarded([&] {
            guard.emplace();
            giveWay = guard->CheckPreviousInstance({}, 1);
        }))
        return 1;
    if (giveWay)
        return 0;

    // "Excel.Application" for the spreadsheet export.
    RegisterSpreadsheetServer();
    {
        TForm1 Form1;
        guard->SetBringForward([&Form1] {
            // Only a minimised window is restored; a maximised one stays maximised.
            Form1.setWindowState(Form1.windowState() & ~Qt::WindowMinimized);
            Form1.show();
            Form1.raise();
            Form1.activateWindow();
        });
        Form1.show();
        application.exec();
    } // the window's close has written the settings; its files are closed
    guard.reset();

    // Qt's own shutdown waits for any name lookup the update check left running, and a name
    // server that never answers would hold the closed program for many seconds. Everything of
    // ours is written and released by now, so the process ends here.
    std::fflush(nullptr);
    std::_Exit(0);
}

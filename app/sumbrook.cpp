// Sumbrook's entry: one running copy per executable path, the main window, the event loop.
#include "CheckPrevious.h"
#include "Unit1.h"
#include "export/SpreadsheetServer.h"
#include "platform/ErrorReport.h"
#include "platform/QtPrompts.h"

#include <QApplication>
#include <QIcon>
#include <optional>

int main(int argc, char** argv) {
    using namespace sumbrook;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sumbrook"));
    QApplication::setApplicationVersion(QStringLiteral(SUMBROOK_VERSION));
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
    return 0;
}

// Sumbrook's entry: the application, the main window, the event loop.
#include "Unit1.h"
#include "platform/ErrorReport.h"
#include "platform/QtPrompts.h"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace sumbrook;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sumbrook"));
    QApplication::setApplicationVersion(QStringLiteral("0.9.5"));
    SetErrorReporter(ShowErrorReportBox);

    TForm1 Form1;
    Form1.show();
    application.exec();
    return 0;
}

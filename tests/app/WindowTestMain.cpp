// The window tests' entry: a widget application on Qt's offscreen platform.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Offscreen, with the options a test gives it (a screen of a chosen size) kept.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QStringLiteral("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window keeps its settings under the configuration folder and opens on the documents
    // folder: both point into a folder of the run's own, never at the user's.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sumbrook"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

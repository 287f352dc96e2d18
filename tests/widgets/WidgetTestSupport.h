// Pieces the widget tests share: folders filled with entries of every kind, the current folder
// kept across a test, and work run as an unprivileged user.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sumbrook::test {

// Puts the process back into the folder it was in when made.
class CurrentFolderKeeper {
public:
    CurrentFolderKeeper();
    ~CurrentFolderKeeper();
    CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
    CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

private:
    std::string m_folder;
};

void MakeFolder(const std::string& path, unsigned mode = 0755);
void MakeFifo(const std::string& path);
void MakeSocket(const std::string& path);
void MakeSymlink(const std::string& target, const std::string& path);
void ChangeMode(const std::string& path, unsigned mode);

// The process's current folder.
std::string CurrentFolderPath();

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace sumbrook::test

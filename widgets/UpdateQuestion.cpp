#include "UpdateQuestion.h"

#include <QMessageBox>
#include <QScreen>
#include <algorithm>

namespace sumbrook {

namespace {

// The question box. Qt sizes a message box to its text, however tall that makes it: this one is
// held to the free area of its screen, frame included.
class TQuestionBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        fitToScreen();
    }
    // Qt sizes the box again when its font or style changes.
    void changeEvent(QEvent* event) override {
        QMessageBox::changeEvent(event);
        if (isVisible())
            fitToScreen();
    }

private:
    void fitToScreen() {
        const QScreen* const shownOn = screen();
        if (!shownOn)
            return;
        const QRect area = shownOn->availableGeometry();
        const QSize frame = frameGeometry().size() - size();
        const QSize fitted = size().boundedTo(area.size() - frame);
        if (fitted != size())
            setFixedSize(fitted);
        QRect outer = frameGeometry();
        outer.moveRight(std::min(outer.right(), area.right()));
        outer.moveBottom(std::min(outer.bottom(), area.bottom()));
        outer.moveLeft(std::max(outer.left(), area.left()));
        outer.moveTop(std::max(outer.top(), area.top()));
        if (outer.topLeft() != frameGeometry().topLeft())
            move(outer.topLeft());
    }
};

} // namespace

bool AskUpdateQuestion(const QString& caption, const QString& message) {
    TQuestionBox box(QMessageBox::Question, caption, message, QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    // The question comes unasked, perhaps while the user is typing: a stray Enter says No.
    box.setDefaultButton(QMessageBox::No);
    // Asked while the user may be busy elsewhere: on top, and the program waits for it.
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec() == QMessageBox::Yes;
}

} // namespace sumbrook

#include "QtPrompts.h"

#include "UpdateQuestion.h"
#include "platform/DisplayText.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace sumbrook {

namespace {

void showBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text) {
    QMessageBox box(icon, ApplicationTitle(), DisplayMessage(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString buttonText(TAnswer answer) {
    switch (answer) {
    case TAnswer::Yes:
        return QStringLiteral("&Yes");
    case TAnswer::No:
        return QStringLiteral("&No");
    case TAnswer::Abort:
        return QStringLiteral("&Abort");
    case TAnswer::Cancel:
        return QStringLiteral("&Cancel");
    case TAnswer::None:
        break;
    }
    return {};
}

// What Escape and closing the question answer: Abort when it is among the buttons, else Cancel,
// else No, as a message box of standard buttons chooses; None when there is none of them (the
// message box then decides alone).
TAnswer dismissalAnswer(const std::vector<TAnswer>& buttons) {
    for (const TAnswer answer : {TAnswer::Abort, TAnswer::Cancel, TAnswer::No})
        if (std::find(buttons.begin(), buttons.end(), answer) != buttons.end())
            return answer;
    return TAnswer::None;
}

} // namespace

void TQtPrompts::ShowMessage(const std::string& text) {
    showBox(m_parent, QMessageBox::NoIcon, text);
}

void TQtPrompts::ShowError(const std::string& text) {
    showBox(m_parent, QMessageBox::Critical, text);
}

TAnswer TQtPrompts::Confirm(const std::string& question, const std::vector<TAnswer>& buttons) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), DisplayMessage(question),
                    QMessageBox::NoButton, m_parent);
    box.setTextFormat(Qt::PlainText);
    // One role for all keeps the buttons in the order given: the button box would sort them by
    // role, in an order of the platform's. Escape and the window's close are therefore given
    // their button by hand.
    std::vector<std::pair<QAbstractButton*, TAnswer>> made;
    for (const TAnswer answer : buttons) {
        QPushButton* button = box.addButton(buttonText(answer), QMessageBox::ActionRole);
        if (answer == TAnswer::Yes)
            box.setDefaultButton(button);
        made.emplace_back(button, answer);
    }
    const TAnswer dismissal = dismissalAnswer(buttons);
    const auto escape = std::find_if(
        made.begin(), made.end(), [&](const auto& button) { return button.second == dismissal; });
    if (dismissal != TAnswer::None && escape != made.end())
        box.setEscapeButton(escape->first);
    box.exec();
    for (const auto& [button, answer] : made)
        if (box.clickedButton() == button)
            return answer;
    return TAnswer::None;
}

bool TQtPrompts::AskUnprompted(const std::string& caption, const std::string& question) {
    return AskUpdateQuestion(QString::fromStdString(caption), QString::fromStdString(question));
}

bool TQtPrompts::ConfirmReplace(const std::string& caption, const std::string& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), DisplayMessage(question),
                    QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool TQtPrompts::RunOpenDialog(TFileDialog& dialog) {
    return runDialog(dialog, false);
}

bool TQtPrompts::RunSaveDialog(TFileDialog& dialog) {
    return runDialog(dialog, true);
}

bool TQtPrompts::runDialog(TFileDialog& dialog, bool save) {
    const QStringList filters = QtNameFilters(dialog.Filter);
    QFileDialog box(m_parent, QString::fromStdString(dialog.Title));
    box.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box.setFileMode(QFileDialog::AnyFile);
    box.setOption(QFileDialog::HideNameFilterDetails);
    box.setOption(QFileDialog::DontConfirmOverwrite, !dialog.OverwritePrompt);
    if (!filters.isEmpty())
        box.setNameFilters(filters);
    if (!dialog.InitialDir.empty())
        box.setDirectory(QFile::decodeName(QByteArray::fromStdString(dialog.InitialDir)));
    if (!dialog.FileName.empty())
        box.selectFile(QFile::decodeName(QByteArray::fromStdString(dialog.FileName)));

    // A name typed without an extension is completed as the chosen filter says; letting the
    // dialog do it keeps its overwrite prompt on the completed name.
    const auto suffixFor = [&](const QString& chosen) {
        // The dialog may name the choice with or without the patterns it hides.
        int index = -1;
        for (int i = 0; i < filters.size() && index < 0; ++i)
            if (filters[i] == chosen || filters[i].startsWith(chosen + " ("))
                index = i;
        const std::string completed = CompleteFileName("x", dialog, index);
        return completed == "x" ? QString() : QString::fromStdString(completed.substr(2));
    };
    box.setDefaultSuffix(suffixFor(box.selectedNameFilter()));
    QObject::connect(&box, &QFileDialog::filterSelected,
                     [&](const QString& chosen) { box.setDefaultSuffix(suffixFor(chosen)); });

    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty())
        return false;
    dialog.FileName = PathBytes(box.selectedFiles().constFirst());
    return true;
}

void ShowErrorReportBox(const std::string& text) {
    showBox(QApplication::activeWindow(), QMessageBox::Critical, text);
}

} // namespace sumbrook

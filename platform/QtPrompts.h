// The prompts as real Qt message boxes and file dialogs. Texts that come from outside (paths,
// file names) are shown as plain text.
#pragma once

#include "Prompts.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace sumbrook {

// The caption of plain messages and error reports: the application's title.
QString ApplicationTitle();

// A path the dialog gives, as the file system's bytes.
std::string PathBytes(const QString& text);

// Qt's name filters for a filter string: the shown text, then its patterns in parentheses
// ("*.*" as "*", so names without a dot match too), which the dialog hides.
QStringList QtNameFilters(const std::string& filter);

class TQtPrompts final : public TPrompts {
public:
    explicit TQtPrompts(QWidget* parent)
        : m_parent(parent) {}

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    TAnswer Confirm(const std::string& question, const std::vector<TAnswer>& buttons) override;
    bool RunOpenDialog(TFileDialog& dialog) override;
    bool RunSaveDialog(TFileDialog& dialog) override;

private:
    bool runDialog(TFileDialog& dialog, bool save);

    QWidget* m_parent;
};

// The standard error report as a message box captioned with the application title.
void ShowErrorReportBox(const std::string& text);

} // namespace sumbrook

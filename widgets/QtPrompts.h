// The prompts as real Qt message boxes and file dialogs: the window's side of the one prompts
// interface. Texts that come from outside (paths, file names) are shown as plain text.
#pragma once

#include "platform/FileDialog.h"
#include "platform/Prompts.h"

class QWidget;

namespace sumbrook {

class TQtPrompts final : public TPrompts {
public:
    explicit TQtPrompts(QWidget* parent)
        : m_parent(parent) {}

    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    TAnswer Confirm(const std::string& question, const std::vector<TAnswer>& buttons) override;
    bool AskUnprompted(const std::string& caption, const std::string& question) override;
    bool ConfirmReplace(const std::string& caption, const std::string& question) override;
    bool RunOpenDialog(TFileDialog& dialog) override;
    bool RunSaveDialog(TFileDialog& dialog) override;

private:
    bool runDialog(TFileDialog& dialog, bool save);

    QWidget* m_parent;
};

// The standard error report as a message box captioned with the application title.
void ShowErrorReportBox(const std::string& text);

} // namespace sumbrook

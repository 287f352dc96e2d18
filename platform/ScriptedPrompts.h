// Prompts that show nothing: they record what would have been shown and answer from a script,
// for the headless page and the tests.
#pragma once

#include "Prompts.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sumbrook {

// Each question takes the next scripted answer (None when the script is empty), each dialog the
// next scripted file name (cancelled when the script is empty). An overwrite prompt takes the
// next scripted reply and is answered yes when there is none; an unprompted question is
// answered as unpromptedYes says.
class TScriptedPrompts : public TPrompts {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowError(const std::string& text) override;
    TAnswer Confirm(const std::string& question, const std::vector<TAnswer>& buttons) override;
    bool AskUnprompted(const std::string& caption, const std::string& question) override;
    bool ConfirmReplace(const std::string& caption, const std::string& question) override;
    bool RunOpenDialog(TFileDialog& dialog) override { return answerDialog(dialog); }
    bool RunSaveDialog(TFileDialog& dialog) override { return answerDialog(dialog); }

    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> questions;
    std::vector<std::vector<TAnswer>> questionButtons;
    std::vector<std::pair<std::string, std::string>> unprompted;       // caption and question
    std::vector<std::pair<std::string, std::string>> replaceQuestions; // caption and question
    std::vector<TFileDialog> dialogsShown; // each dialog's settings as it was shown

    // Runs after each error is recorded, so a test can act at that moment of a run.
    std::function<void(const std::string& text)> onError;

    std::deque<TAnswer> answers;
    bool unpromptedYes = false;
    std::deque<bool> replaceReplies;
    std::deque<std::string> fileNames;

private:
    bool answerDialog(TFileDialog& dialog);
};

} // namespace sumbrook

/*
 * Answers each prompt from the public scripts, taking them front to back, and records every call's
 * texts and dialog settings so a test can check what was asked and in which order.
 */
#include "ScriptedPrompts.h"

namespace sumbrook {

void TScriptedPrompts::ShowError(const std::string& text) {
    errors.push_back(text);
    if (onError)
        onError(text);
}

TAnswer TScriptedPrompts::Confirm(const std::string& question,
                                  const std::vector<TAnswer>& buttons) {
    questions.push_back(question);
    // Kept parallel to questions: index i of both describes the same call.
    questionButtons.push_back(buttons);
    if (answers.empty())
        return TAnswer::None;
    const TAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

bool TScriptedPrompts::AskUnprompted(const std::string& caption, const std::string& question) {
    unprompted.emplace_back(caption, question);
    return unpromptedYes;
}

bool TScriptedPrompts::ConfirmReplace(const std::string& caption, const std::string& question) {
    replaceQuestions.emplace_back(caption, question);
    // An empty reply script lets every overwrite go ahead.
    if (replaceReplies.empty())
        return true;
    const bool yes = replaceReplies.front();
    replaceReplies.pop_front();
    return yes;
}

bool TScriptedPrompts::answerDialog(TFileDialog& dialog) {
    // Copied before FileName is set, so the record keeps the settings as shown.
    dialogsShown.push_back(dialog);
    if (fileNames.empty())
        return false;
    dialog.FileName = fileNames.front();
    fileNames.pop_front();
    return true;
}

} // namespace sumbrook

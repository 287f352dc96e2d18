// The modal questions and messages the program shows, behind one interface so that the window
// shows real dialogs and tests script the answers.
#pragma once

#include "FileDialog.h"

#include <string>
#include <vector>

namespace sumbrook {

enum class TAnswer { Yes, No, Abort, Cancel, None };

class TPrompts {
public:
    virtual ~TPrompts() = default;

    // A plain message captioned with the application title, one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // A modal message of the error kind with a single OK button.
    virtual void ShowError(const std::string& text) = 0;
    // The "Confirm" question with the buttons given, in their order, Yes the default. Escape and
    // closing the box answer Abort when it is among the buttons, else Cancel, else No. A box
    // that ends without an answer gives None.
    virtual TAnswer Confirm(const std::string& question, const std::vector<TAnswer>& buttons) = 0;
    // A Yes/No question nobody asked for (a newer version, say) under its own caption: on top of
    // everything, No the default. True for Yes.
    virtual bool AskUnprompted(const std::string& caption, const std::string& question) = 0;
    // Whether an existing file may be replaced: a warning under the caption given (the save
    // dialog's title) with Yes and No, No the default. True for Yes.
    virtual bool ConfirmReplace(const std::string& caption, const std::string& question) = 0;
    // Runs the dialog with its settings; on OK its FileName holds the chosen path and the
    // result is true.
    virtual bool RunOpenDialog(TFileDialog& dialog) = 0;
    virtual bool RunSaveDialog(TFileDialog& dialog) = 0;
};

} // namespace sumbrook

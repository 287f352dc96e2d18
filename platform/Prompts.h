// The modal questions and messages the program shows, behind one interface so that the window
// shows real dialogs and tests script the answers.
#pragma once

#include <string>

namespace sumbrook {

class TPrompts {
public:
    virtual ~TPrompts() = default;

    // A modal message of the error kind with a single OK button.
    virtual void ShowError(const std::string& text) = 0;
};

} // namespace sumbrook

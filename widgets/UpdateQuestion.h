// The update checker's question as a real box: Yes/No with the question icon, its texts shown
// as plain text, on top and application-modal, No the default button, and never larger than the
// free area of its screen.
#pragma once

#include <QString>

namespace sumbrook {

// Shows the question and waits for it; true for Yes.
bool AskUpdateQuestion(const QString& caption, const QString& message);

} // namespace sumbrook

// How bytes are shown: names, paths and stored lines are kept as the file system or a list holds
// them, and only what is drawn is decoded, as UTF-8, with every character that could break or
// reorder a line shown as a visible escape. The bytes themselves are never changed.
#pragma once

#include <QString>
#include <string_view>

namespace sumbrook {

// Columns a TAB advances to: the next multiple of this.
inline constexpr int TabSize = 4;

// The text drawn for one line:
// - valid UTF-8 is shown as the characters it encodes;
// - a byte that does not start or continue a valid UTF-8 sequence is shown as "\xNN";
// - control characters below 0x20 (TAB excepted) and DEL are shown as "\xNN";
// - C1 controls (U+0080-U+009F), the line and paragraph separators (U+2028, U+2029), the bidi
//   marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A-U+202E,
//   U+2066-U+2069) and the characters that show nothing (U+200B-U+200D, U+2060-U+2065,
//   U+FEFF) are shown as "\uNNNN", so no name looks like another;
// - a TAB becomes the spaces up to the next multiple of TabSize columns.
// NN and NNNN are upper-case hex. A column is one character of the result.
QString DisplayText(std::string_view bytes);

// The number of columns DisplayText(bytes) takes, without building it.
int DisplayColumns(std::string_view bytes);

// A name or path on one line: as DisplayText, but a TAB too is shown as "\x09".
QString DisplayName(std::string_view bytes);

// A message for a message box: each of its lines as DisplayName shows it, the line breaks kept.
QString DisplayMessage(std::string_view bytes);

} // namespace sumbrook

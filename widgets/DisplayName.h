// How a name or path held as bytes is shown: valid UTF-8 as its characters, every byte that is
// not part of a valid sequence as a visible escape, so any name stays readable on one line.
#pragma once

#include <QString>
#include <string_view>

namespace sumbrook {

// Bytes outside valid UTF-8 and control characters read "\xHH"; the line and paragraph
// separators and the bidirectional embeddings, overrides and isolates read "\uHHHH", so a name
// can neither break its row nor reorder the text around it.
QString DisplayName(std::string_view bytes);

} // namespace sumbrook

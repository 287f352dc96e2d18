// What the window and the headless page ask alike before a run: the save dialog of a new list and
// the verify page's open dialog.
#pragma once

#include "platform/FileDialog.h"
#include "platform/Prompts.h"

#include <string_view>

namespace sumbrook {

// The save dialog's filter for checksum lists, and the open dialog's.
inline constexpr std::string_view ListFileFilter = "md5 Files (*.md5)|*.md5|All Files (*.*)|*.*";
inline constexpr std::string_view OpenListFilter = "MD5 Files (*.md5)|*.md5";

// The save dialog of a new list as a page starts with it: its title, default extension, options
// and filter.
TFileDialog ListSaveDialog();

// Runs the save dialog until it gives a path the list may be written at: one where no file is,
// or one whose file the user agrees to replace, told when it is no checksum list; a No shows the
// dialog again. The dialog keeps the path chosen. False when cancelled.
bool ChooseListPath(TPrompts& prompts, TFileDialog& saveDialog);

} // namespace sumbrook

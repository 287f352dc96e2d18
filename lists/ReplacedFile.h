// What a file that a new list is to replace holds, as the list reader sees it: before the
// window's run replaces it the question says when it is no checksum list, and the command line
// replaces such a file only when told to.
#pragma once

#include <string>

namespace sumbrook {

enum class TReplacedKind {
    Nothing,    // no file there, or none the list would replace (a device, a FIFO)
    Empty,      // a file of no bytes: nothing to lose
    List,       // a line of it is an entry or a comment in a form the reader knows
    NotAList,   // no such line, or a NUL byte in its first 4 KiB, as a picture has
    Unreadable, // a file that cannot be read to tell
};

struct TReplacedFile {
    TReplacedKind kind = TReplacedKind::Nothing;
    std::string problem; // Unreadable: why
};

// Looks at the file at path (a symbolic link's file, which the list would replace), reading it
// only as far as its first line of a list. A path the list writer refuses (another user's link)
// is Nothing: the writer's own report says why. Throws nothing.
TReplacedFile JudgeReplacedFile(const std::string& path);

} // namespace sumbrook

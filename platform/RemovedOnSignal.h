// Files that a signal ending the process must not leave behind, such as the hidden file a list
// is written to until it takes the list's place. Their names are held in a table that a signal
// handler may read. A program that asks for it (the command line, which has no window to close)
// has SIGINT, SIGTERM and SIGHUP remove every file held and then end the process as the signal
// would have; otherwise holding a name changes nothing.
#pragma once

#include <string>

namespace sumbrook {

// Holds one file's name in the table for as long as it lives or until it is released. A name
// too long for the table's room (PATH_MAX), or one more than it has places for, is not held: such
// a file is left behind by a signal as it would be without this.
class TRemovedOnSignal {
public:
    TRemovedOnSignal() noexcept = default;
    ~TRemovedOnSignal() { Release(); }
    TRemovedOnSignal(const TRemovedOnSignal&) = delete;
    TRemovedOnSignal& operator=(const TRemovedOnSignal&) = delete;

    // Holds path, giving up the name held before.
    void Hold(const std::string& path) noexcept;
    // Gives the name up; the file is not touched.
    void Release() noexcept;
    bool IsHeld() const noexcept { return m_place >= 0; }

private:
    int m_place = -1;
};

// From now on SIGINT, SIGTERM and SIGHUP remove the files held and then end the process by the
// same signal. A signal the process was started ignoring (a job in the background, nohup) stays
// ignored. Throws std::system_error when a handler cannot be set.
void RemoveHeldFilesOnSignals();

} // namespace sumbrook

// The single-instance guard: one running copy per executable path. A copy started while another
// runs asks that one to come forward and ends; the running copy's registration is released when
// its guard goes.
//
// The registration is an 8-byte instance record in a file of a private runtime folder, named
// from the executable's path. Every registered copy holds a shared lock on that file for as long
// as it runs, so a copy that crashed leaves no registration behind; checking and registering
// happen under an exclusive lock on a second file, so two copies started at once cannot both
// register. A registered copy listens on a local socket for the one request it knows, "come
// forward", which may carry the paths the later copy was started with.
#pragma once

#include "platform/FileHandle.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

namespace sumbrook {

// The shared block's contents, stored as two little-endian 32-bit values.
struct InstanceRecord {
    std::int32_t WindowHandle = 0;  // process id of the copy that registered last
    std::int32_t InstanceCount = 0; // number of registered running copies

    friend bool operator==(const InstanceRecord&, const InstanceRecord&) = default;
};
inline constexpr std::size_t InstanceRecordSize = 8;

std::string EncodeInstanceRecord(const InstanceRecord& record);
// bytes must hold at least InstanceRecordSize bytes.
InstanceRecord DecodeInstanceRecord(std::string_view bytes);

// The longest block name: a file name may have 255 bytes, and the lock file adds ".lock".
inline constexpr std::size_t MaxBlockNameLength = 250;

// The block name for an executable path: every "/" removed; a longer name than
// MaxBlockNameLength keeps its start and ends with the hexadecimal MD5 of the whole name.
std::string BlockNameFromPath(const std::string& path);
// The block name for the running executable (/proc/self/exe). Throws EInOutError.
std::string BlockNameForExecutable();

// No folder the blocks could be kept in; the text names the path and why, as in
// "PATH is not private to this user".
class ENoRuntimeFolder : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder that holds the blocks: $XDG_RUNTIME_DIR when it is an absolute path to a folder
// private to this user (owned by the effective user, not a symbolic link, writable by neither
// group nor others); else "sumbrook/run" in the user's cache folder ($XDG_CACHE_HOME when it is
// an absolute path, else ~/.cache), made 0700 with any missing parent. Both "sumbrook" and "run"
// there must be private too, so no other user can hold, move or replace them; a shared folder
// such as /tmp is never used. Throws ENoRuntimeFolder when there is no such folder.
std::string RuntimeFolder();

// The local socket on which the copy with process id pid, registered in blockName, listens. Its
// name is kept short, since a socket's address may have at most 107 bytes; a longer path (a deep
// folder) is reached through the folder held open (ReachableSocketPath).
std::string ComeForwardSocketPath(const std::string& folder, const std::string& blockName,
                                  std::int32_t pid);

// The longest path a local socket's address may hold (sockaddr_un's sun_path, its NUL aside).
inline constexpr std::size_t MaxSocketPathLength = 107;

// A socket path that a local socket can be given: path itself when it fits MaxSocketPathLength,
// else the same file reached through folder, the folder holding it open, as
// "/proc/self/fd/N/NAME". The socket stays where it is, in the private folder, and the short
// path is only good for as long as folder is open.
std::string ReachableSocketPath(const std::string& path, const TFileHandle& folder);

// The one request a running copy knows, and its answer once its window has come forward.
inline constexpr std::string_view ComeForwardRequest = "sumbrook: come forward\n";
inline constexpr std::string_view ComeForwardAnswer = "sumbrook: came forward\n";
// The request that hands paths over: this first line, the decimal size of what follows and a
// line end, then every path followed by a NUL byte. Each path is absolute (paths cannot hold a
// NUL); all of them together take at most MaxHandOverBytes.
inline constexpr std::string_view ComeForwardWithPrefix = "sumbrook: come forward with ";
inline constexpr std::size_t MaxHandOverBytes = 1024 * 1024;
// The longest first line a request may have, its line end included.
inline constexpr std::size_t MaxRequestLineLength = 64;

// The paths cannot be handed over: one is not absolute or holds a NUL, or all of them take more
// than MaxHandOverBytes.
class EHandOverRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The request that brings a running copy forward with these paths: ComeForwardRequest when
// there are none. Throws EHandOverRefused.
std::string EncodeComeForwardRequest(const std::vector<std::string>& paths);

// What the bytes received so far make of a request.
struct TRequestRead {
    enum { Incomplete, Complete, Unknown } state = Incomplete;
    std::vector<std::string> paths; // Complete: the paths it hands over
};
// Reads a request from the bytes received on a connection so far. Anything but one of the two
// forms exactly (another first line, a size out of bounds, a path that is not absolute, a
// missing NUL) is Unknown as soon as the bytes show it, so nothing is held for it.
TRequestRead ReadComeForwardRequest(std::string_view received);
// How long a copy that gives way waits for that answer, unless its guard is given another wait.
inline constexpr std::chrono::milliseconds ComeForwardWait{2000};
// How long a running copy waits for a request to arrive whole once its connection has come,
// unless its guard is given another wait; then the connection is dropped.
inline constexpr std::chrono::milliseconds RequestCompletionWait{5000};
// The most connections a running copy holds while their requests arrive; one more is closed at
// once, so that connections that send nothing cannot pile up.
inline constexpr int MaxHeldConnections = 16;

// The paths went towards the running copy, but it did not take the whole request within the
// wait: the later start says so instead of ending as if they had gone.
class EHandOverLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TInstanceGuard {
public:
    // blockName must be a plain file name (no "/", not "." or "..", at most MaxBlockNameLength
    // bytes); otherwise EInOutError "Invalid filename" is thrown. answerWait is how long
    // CheckPreviousInstance waits for the running copy's answer; requestWait how long this copy,
    // once registered, waits for a request to arrive whole.
    explicit TInstanceGuard(std::string blockName = BlockNameForExecutable(),
                            std::chrono::milliseconds answerWait = ComeForwardWait,
                            std::chrono::milliseconds requestWait = RequestCompletionWait);
    // The shutdown step: a registered copy takes itself off the count; a failure is shown
    // through the standard error report.
    ~TInstanceGuard();
    TInstanceGuard(const TInstanceGuard&) = delete;
    TInstanceGuard& operator=(const TInstanceGuard&) = delete;

    // What a copy asked to come forward is given: the paths the later copy handed over,
    // none for a plain request.
    using TBringForward = std::function<void(const std::vector<std::string>& paths)>;

    // True: another copy runs (it was asked to come forward, handed the paths given) and this
    // process must end now. False: this copy is registered, or it cannot be (there is no runtime
    // folder, or its socket cannot listen): then that is reported once through the standard
    // error report ("Another copy cannot be found: ...") and the copy runs without the guard.
    // Call once, with a Qt application object in place; bringForward then runs on the Qt thread
    // whenever another copy asks this one to come forward. When the running copy's record cannot
    // be read, or the paths cannot be handed over (EHandOverRefused), the failure is reported
    // through the standard error report and true returned. When the running copy did not take
    // the paths in full within the wait, EHandOverLost is thrown. Failures of the files in the
    // folder throw EInOutError.
    bool CheckPreviousInstance(TBringForward bringForward, int maximumInstances,
                               const std::vector<std::string>& handOver = {});
    void SetBringForward(TBringForward bringForward);

    const std::string& BlockName() const noexcept { return m_blockName; }
    std::chrono::milliseconds AnswerWait() const noexcept { return m_answerWait; }
    std::chrono::milliseconds RequestWait() const noexcept { return m_requestWait; }
    // Whether this copy is registered, so that later copies find it.
    bool IsRegistered() const noexcept { return m_block.IsOpen(); }

private:
    struct TCheck;
    struct TListening;
    enum class TAsked { Answered, Unreached, Unanswered, PartlySent };
    TCheck checkAndRegister(int maximumInstances);
    TListening listenForRequests();
    void acceptRequests();
    void answerRequest(QLocalSocket& socket, std::string& received);
    TAsked askToComeForward(std::int32_t pid, const std::string& request,
                            const QDeadlineTimer& deadline) const;
    void releaseRegistration();

    std::string m_blockName;
    std::chrono::milliseconds m_answerWait;
    std::chrono::milliseconds m_requestWait;
    std::string m_folder;
    // Open, and holding the shared lock, only while this copy is registered.
    TFileHandle m_block;
    // Cleared when this copy gives way; only a registered copy with it set takes itself off.
    bool ReleaseOnExit = true;
    TBringForward m_bringForward;
    // The runtime folder held open while the socket is reached through it (a long path); it
    // outlives the server, which removes its socket through it.
    TFileHandle m_socketFolder;
    std::unique_ptr<QLocalServer> m_server;
    int m_heldConnections = 0; // accepted and not yet gone
};

} // namespace sumbrook

// FileLock: a lock file held by a running process (flock), so that another process can tell
// whether it runs: the game holds game.lock in its data folder while its window is open, and
// the desktop agent (varn-notify) holds notify-agent.lock so that only one of it serves a folder.
// The kernel drops the lock when the process ends, however it ends, so a crash leaves nothing
// stale behind. Linux and other POSIX systems with flock; a folder on a network file system may
// not lock.
#pragma once

#include <filesystem>

#include "base/Result.h"

namespace varn {

class FileLock {
  public:
    static constexpr const char* kGameLockName = "game.lock";
    static constexpr const char* kAgentLockName = "notify-agent.lock";

    // Takes the lock, or fails with a message when another process (or another FileLock of this
    // one) holds it. The file is created when missing.
    static Result<FileLock> Take(const std::filesystem::path& file);
    // Whether anybody holds the lock on `file` now; a missing file is not held.
    static bool Held(const std::filesystem::path& file);

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return _fd >= 0; }

  private:
    explicit FileLock(int fd) : _fd(fd) {}
    int _fd = -1;
};

}  // namespace varn

/*
 * Marks a running process by an flock on an open descriptor. Take opens and locks the file, the
 * returned object owns the descriptor, and closing it on destruction or move assignment frees the
 * lock. Held only probes and keeps nothing.
 */
#include "src/util/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace varn {

Result<FileLock> FileLock::Take(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error{1, "cannot open " + file.string() + ": " + std::strerror(errno)};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno. Error code 2 means the lock is held
        // elsewhere, 1 any other failure.
        const int why = errno;
        ::close(fd);
        return Error{why == EWOULDBLOCK ? 2 : 1,
                     why == EWOULDBLOCK ? file.string() + " is held by another process"
                                        : "cannot lock " + file.string() + ": " + std::strerror(why)};
    }
    return FileLock(fd);
}

bool FileLock::Held(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared probe fails only against an exclusive holder; closing it drops the probe's own.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

// The source is left at -1, so only one object ever closes the descriptor.
FileLock::FileLock(FileLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        if (_fd >= 0) ::close(_fd);
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    if (_fd >= 0) ::close(_fd);
}

}  // namespace varn

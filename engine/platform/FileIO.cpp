#include "engine/platform/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "engine/platform/PlatformError.h"

namespace engine::fileio {
namespace {

namespace fs = std::filesystem;

varn::Error IoError(const std::string& what, const fs::path& file, int err) {
    return MakePlatformError(PlatformError::Io, what + " " + file.string() + ": " + std::strerror(err));
}

// Closes on scope exit; Close() reports the error of an explicit close.
class Fd {
  public:
    explicit Fd(int fd) : _fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (_fd >= 0) ::close(_fd);
    }
    int get() const { return _fd; }
    int Close() {
        const int rc = ::close(_fd);
        _fd = -1;
        return rc;
    }

  private:
    int _fd;
};

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Writes, flushes and closes a new file at `file`; removes it again on any failure.
varn::Status WriteNewFile(const fs::path& file, std::string_view contents, mode_t mode) {
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (fd.get() < 0) return IoError("cannot create", file, errno);
    int err = 0;
    // A leftover temporary file may carry an older mode; the new file must have `mode`.
    if (::fchmod(fd.get(), mode) != 0) err = errno;
    if (err == 0) err = WriteAll(fd.get(), contents);
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (err == 0 && fd.Close() != 0) err = errno;
    if (err != 0) {
        ::unlink(file.c_str());
        return IoError("cannot write", file, err);
    }
    return varn::Success();
}

// Some file systems (FAT, some FUSE mounts) have no hard links; there a check and a rename
// stand in for link(), which is only racy against another writer of the same directory.
bool NoHardLinks(int err) {
    return err == EPERM || err == EOPNOTSUPP || err == EMLINK;
}

int LinkOrRename(const fs::path& from, const fs::path& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return 0;
    const int err = errno;
    if (!NoHardLinks(err)) return err;
    if (::access(to.c_str(), F_OK) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

fs::path DirectoryOf(const fs::path& file) {
    const fs::path parent = file.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

varn::Result<std::string> ReadFile(const fs::path& file, std::size_t maxBytes) {
    // O_NONBLOCK: a FIFO or device in the way must not hang the read; fstat then refuses it.
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return MakePlatformError(PlatformError::NotFound, file.string() + " does not exist");
        return IoError("cannot open", file, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return IoError("cannot stat", file, errno);
    if (!S_ISREG(st.st_mode))
        return MakePlatformError(PlatformError::Damaged, file.string() + " is not a regular file");
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes)
        return MakePlatformError(PlatformError::Damaged,
                                 file.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return IoError("cannot read", file, errno);
        }
        if (n == 0) break;
        // The file may grow while it is read: the bound holds whatever fstat said.
        if (data.size() + static_cast<std::size_t>(n) > maxBytes)
            return MakePlatformError(PlatformError::Damaged, file.string() + " is larger than " +
                                                                 std::to_string(maxBytes) + " bytes");
        data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
}

varn::Status SyncDirectory(const fs::path& directory) {
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return IoError("cannot open directory", directory, errno);
    if (::fsync(fd.get()) != 0) return IoError("cannot sync directory", directory, errno);
    return varn::Success();
}

varn::Status WriteFileAtomically(const fs::path& target, std::string_view contents, mode_t mode) {
    fs::path temp = target;
    temp += ".tmp";
    if (auto written = WriteNewFile(temp, contents, mode); !written) return written;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return IoError("cannot replace", target, err);
    }
    return SyncDirectory(DirectoryOf(target));
}

varn::Status CreateFileExclusively(const fs::path& target, std::string_view contents, mode_t mode) {
    // A private temporary name per attempt: two processes racing must not share one.
    std::random_device random;
    fs::path temp = target;
    temp += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(random());
    if (auto written = WriteNewFile(temp, contents, mode); !written) return written;
    // link() never replaces an existing name, which rename() would.
    const int err = LinkOrRename(temp, target);
    ::unlink(temp.c_str());
    if (err != 0) {
        if (err == EEXIST) return varn::Status::Fail(kAlreadyExists, target.string() + " already exists");
        return IoError("cannot create", target, err);
    }
    return SyncDirectory(DirectoryOf(target));
}

std::string UtcTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

varn::Result<fs::path> SetAside(const fs::path& file, std::chrono::system_clock::time_point when) {
    const std::string base = file.string() + ".damaged-" + UtcTimestamp(when);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const fs::path candidate =
            attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
        // link() + unlink() instead of rename(): it fails rather than replace an earlier copy.
        const int err = LinkOrRename(file, candidate);
        if (err == 0) {
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
                const int unlinkErr = errno;
                ::unlink(candidate.c_str());
                return IoError("cannot move aside", file, unlinkErr);
            }
            if (auto synced = SyncDirectory(DirectoryOf(file)); !synced) return synced.error();
            return candidate;
        }
        if (err != EEXIST) return IoError("cannot move aside", file, err);
    }
    return MakePlatformError(
        PlatformError::Io, "cannot move aside " + file.string() + ": too many earlier copies named " + base);
}

}  // namespace engine::fileio

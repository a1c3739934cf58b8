// Small POSIX file helpers shared by the platform services: whole-file reads with a size
// bound, crash-safe replacement of a file (temporary file, fsync, rename, fsync of the
// directory), exclusive creation, and setting a damaged file aside under a dated name.
// Linux/POSIX only; paths are local files, never URLs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace engine::fileio {

// The file's bytes; NotFound when it does not exist, Damaged when it is larger than
// maxBytes or not a regular file, Io for other failures.
varn::Result<std::string> ReadFile(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces `target` so that a crash at any point leaves either the old or the new contents,
// never a mix. The temporary file is `<target>.tmp` in the same directory.
varn::Status WriteFileAtomically(const std::filesystem::path& target, std::string_view contents, mode_t mode);

// Creates `target` with `contents` only if it does not exist yet, fully written before it
// becomes visible. An existing target is left as it is and the call fails with the code
// kAlreadyExists, so two processes starting at once agree on one file.
inline constexpr int kAlreadyExists = 100;
varn::Status CreateFileExclusively(const std::filesystem::path& target, std::string_view contents,
                                   mode_t mode);

// "20261222T224627Z": sortable, and safe in a file name.
std::string UtcTimestamp(std::chrono::system_clock::time_point when);

// Renames `file` to `<file>.damaged-<UTC timestamp>` (with "-2", "-3"... if that name is
// taken, so an earlier set-aside copy is never replaced) and returns the new path.
varn::Result<std::filesystem::path> SetAside(const std::filesystem::path& file,
                                             std::chrono::system_clock::time_point when);

// fsync of a directory, so that a rename or a new entry in it survives a power cut.
varn::Status SyncDirectory(const std::filesystem::path& directory);

}  // namespace engine::fileio

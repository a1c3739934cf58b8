// DataDir: the per-user directory where the game keeps what it writes on this device
// (preferences, the device identifier, service caches). Where it is, in order of precedence:
//   1. an explicit path (App options, the command line),
//   2. the environment variable VARN_DATA_DIR,
//   3. $XDG_DATA_HOME/<product>/ when XDG_DATA_HOME is an absolute path,
//   4. ~/.local/share/<product>/ (home from $HOME, else the password database).
// Directories that have to be created are created with mode 0700; an existing directory keeps
// its mode. Limits: one local directory, no locking between processes sharing it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace engine {

class DataDir {
  public:
    // Reads one environment variable; tests pass their own table instead of the process's.
    using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
    static std::optional<std::string> ProcessEnvironment(const char* name);

    // Where the directory is, without touching the disk. The product name is one path
    // component: not empty, no '/', not "." or "..".
    static varn::Result<std::filesystem::path> Resolve(std::string_view productName,
                                                       const std::filesystem::path& explicitPath = {},
                                                       const EnvLookup& env = ProcessEnvironment);

    // The user's configuration folder: $XDG_CONFIG_HOME when it is absolute, else ~/.config.
    static varn::Result<std::filesystem::path> ConfigHome(const EnvLookup& env = ProcessEnvironment);

    // Resolves and creates the directory; fails with a message naming the path when it cannot
    // be created, is not a directory or is not writable.
    static varn::Result<DataDir> Open(std::string_view productName,
                                      const std::filesystem::path& explicitPath = {},
                                      const EnvLookup& env = ProcessEnvironment);

    const std::filesystem::path& path() const { return _path; }
    // A file directly inside the directory.
    std::filesystem::path File(std::string_view name) const { return _path / name; }

  private:
    explicit DataDir(std::filesystem::path path) : _path(std::move(path)) {}
    std::filesystem::path _path;
};

}  // namespace engine

/*
 * Works out where per-user data and configuration live and prepares the data directory for use.
 * Resolve() and ConfigHome() compute paths from arguments, environment variables and the password
 * database without creating anything. Open() passes Resolve()'s path to CreateDirectories(), then
 * checks that the result is a writable directory before it builds a DataDir. Failures come back as
 * platform errors whose text names the path or the variable concerned.
 */
#include "engine/platform/DataDir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/platform/PlatformError.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// A variable that is set but empty counts as unset, so the next source in the order of precedence
// is tried.
std::optional<std::string> NonEmpty(const DataDir::EnvLookup& env, const char* name) {
    auto value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Fallback for processes started without HOME. The strings in the entry point into the local
// buffer, so the home path is copied out before returning.
std::optional<std::string> HomeFromPasswordDatabase() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system states no size, and then 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user with no entry is not an error for getpwuid_r: it returns 0 and leaves found null, so
    // both are tested.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return std::nullopt;
    if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return std::string(found->pw_dir);
}

// Resolves a relative path against the current directory and folds dots: with /home/u as the
// current directory, "a/../b" becomes /home/u/b. The folding works on the text alone and does not
// follow symbolic links.
fs::path Absolute(const fs::path& p) {
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    return (ec ? p : absolute).lexically_normal();
}

// Creates every missing directory of `dir` with mode 0700, parents first.
varn::Status CreateDirectories(const fs::path& dir) {
    std::vector<fs::path> missing;
    // Walks up from dir to the nearest path that exists. For /home/u/.local/share/Game with only
    // /home/u present, missing becomes Game, share, .local, and the reverse loop below creates
    // .local first. If dir exists the list stays empty and no mode is touched.
    for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) break;
        // Only "does not exist" may be cured by creating. Other errors, such as a file in the
        // middle of the path or a parent that may not be searched, are reported at once.
        if (errno != ENOENT)
            return MakePlatformError(PlatformError::Io, "cannot use data directory " + dir.string() + ": " +
                                                            p.string() + ": " + std::strerror(errno));
        missing.push_back(p);
        // The parent of the root is the root itself, so without this break the walk would not end.
        if (p == p.root_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have created the directory since the
        // stat. It also occurs with a trailing slash: /a/b/ has the parent /a/b, so both are
        // listed and the second mkdir finds the first one's directory.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return MakePlatformError(PlatformError::Io, "cannot create data directory " + it->string() +
                                                            ": " + std::strerror(errno));
        // The umask may have taken bits away, never added: make it exactly owner-only.
        ::chmod(it->c_str(), 0700);
    }
    return varn::Success();
}

}  // namespace

std::optional<std::string> DataDir::ProcessEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

varn::Result<fs::path> DataDir::Resolve(std::string_view productName, const fs::path& explicitPath,
                                        const EnvLookup& env) {
    // An explicit path or VARN_DATA_DIR is the whole answer: the product name is neither appended
    // nor checked.
    if (!explicitPath.empty()) return Absolute(explicitPath);
    if (auto overridden = NonEmpty(env, "VARN_DATA_DIR")) return Absolute(*overridden);

    // The name is joined to a base path below, so a slash or ".." would lead outside its own
    // folder, and a NUL would cut the path short in system calls.
    if (productName.empty() || productName == "." || productName == ".." ||
        productName.find('/') != std::string_view::npos || productName.find('\0') != std::string_view::npos)
        return MakePlatformError(PlatformError::InvalidArgument,
                                 "product name \"" + std::string(productName) +
                                     "\" cannot name a data directory: use one plain folder name");

    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (auto xdg = NonEmpty(env, "XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute())
        return (fs::path(*xdg) / productName).lexically_normal();

    std::optional<std::string> home = NonEmpty(env, "HOME");
    if (!home) home = HomeFromPasswordDatabase();
    if (!home)
        return MakePlatformError(
            PlatformError::NotFound,
            "no home directory (HOME is not set): set VARN_DATA_DIR to a data directory");
    return (fs::path(*home) / ".local" / "share" / productName).lexically_normal();
}

// Returns the shared base folder with no product name added; the caller appends its own.
varn::Result<fs::path> DataDir::ConfigHome(const EnvLookup& env) {
    if (auto xdg = NonEmpty(env, "XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute())
        return fs::path(*xdg).lexically_normal();
    std::optional<std::string> home = NonEmpty(env, "HOME");
    if (!home) home = HomeFromPasswordDatabase();
    if (!home)
        return MakePlatformError(PlatformError::NotFound,
                                 "no home directory (HOME is not set) and no XDG_CONFIG_HOME");
    return (fs::path(*home) / ".config").lexically_normal();
}

varn::Result<DataDir> DataDir::Open(std::string_view productName, const fs::path& explicitPath,
                                    const EnvLookup& env) {
    auto resolved = Resolve(productName, explicitPath, env);
    if (!resolved) return resolved.error();
    // A reference into resolved, which has to stay alive until the DataDir has copied the path.
    const fs::path& dir = resolved.value();
    if (auto created = CreateDirectories(dir); !created) return created.error();
    struct stat st {};
    // CreateDirectories() stops at whatever exists, even a plain file, so the type is checked
    // here. stat follows symbolic links, so a link to a directory is accepted.
    if (::stat(dir.c_str(), &st) != 0)
        return MakePlatformError(PlatformError::Io,
                                 "cannot use data directory " + dir.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return MakePlatformError(PlatformError::InvalidArgument,
                                 "data directory " + dir.string() + " exists but is not a directory");
    // Creating files in a directory needs search permission as well as write permission, hence
    // both bits.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return MakePlatformError(PlatformError::Io, "data directory " + dir.string() +
                                                        " is not writable: " + std::strerror(errno));
    return DataDir(dir);
}

}  // namespace engine

// Resources: read-only files of the game's assets folder, by name relative to its root.
//
// Lookups:
//   LoadText("Questions")      text/Questions.txt, then Questions.txt (a name that already has
//                              an extension is tried as it is: text/<name>, then <name>);
//                              a leading UTF-8 byte order mark is dropped
//   LoadJson("layouts/X.json") exactly that file, parsed
//   Path("sprites/a.png")      the file's path for loaders that open files themselves
//   Path("sounds/FX/click", {".wav", ".ogg"})  the name as it is, then with each extension
// Names are resolved only inside the root: an empty or absolute name, or one with a ".."
// component, is refused before the disk is touched. Errors name the resource and every place
// that was looked at. Limits: plain files only (no archives); files over 64 MiB are refused;
// symbolic links inside the root are followed (the root's contents are ours).
#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace engine {

class Resources {
  public:
    static constexpr std::size_t kMaxFileBytes = 64u << 20;

    explicit Resources(std::filesystem::path assetsRoot);

    const std::filesystem::path& root() const { return _root; }

    varn::Result<std::string> LoadText(std::string_view name) const;
    varn::Result<nlohmann::json> LoadJson(std::string_view relativePath) const;
    varn::Result<std::filesystem::path> Path(std::string_view relativePath,
                                             const std::vector<std::string_view>& extensions = {}) const;
    // True when the name is acceptable and names a regular file.
    bool Exists(std::string_view relativePath) const;

    // The name as a relative path, or InvalidArgument when it is empty, absolute, contains
    // a NUL byte or steps out with "..".
    static varn::Result<std::filesystem::path> CheckName(std::string_view relativePath);

  private:
    varn::Result<std::string> ReadFirst(std::string_view what, std::string_view name,
                                        const std::vector<std::filesystem::path>& candidates) const;

    std::filesystem::path _root;
};

}  // namespace engine

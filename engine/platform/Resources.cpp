/*
 * Turns asset names into files under one root folder. The loaders, Path and Exists first pass the
 * name through CheckName and only then join it to the root. LoadText and LoadJson hand ReadFirst
 * an ordered list of candidates, while Path probes its own list and returns a location without
 * reading. The root is the only state, so nothing is cached between calls.
 */
#include "engine/platform/Resources.h"

#include <sys/stat.h>

#include <vector>

#include "engine/platform/FileIO.h"
#include "engine/platform/PlatformError.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& p) {
    // Any stat failure, a refused permission included, counts as no file here, and so does a
    // directory.
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string List(const std::vector<fs::path>& paths) {
    std::string out;
    for (const auto& p : paths) {
        if (!out.empty()) out += ", ";
        out += p.string();
    }
    return out;
}

}  // namespace

Resources::Resources(fs::path assetsRoot) : _root(std::move(assetsRoot)) {}

varn::Result<fs::path> Resources::CheckName(std::string_view relativePath) {
    const std::string quoted = "\"" + std::string(relativePath) + "\"";
    if (relativePath.empty()) return MakePlatformError(PlatformError::InvalidArgument, "empty resource name");
    // The system calls take C strings, so a NUL would cut the path short and a different file from
    // the one checked would be opened.
    if (relativePath.find('\0') != std::string_view::npos)
        return MakePlatformError(PlatformError::InvalidArgument, "resource name contains a NUL byte");
    const fs::path p(relativePath);
    // Joining an absolute path with operator/ replaces the left side, so such a name would drop
    // the root altogether.
    if (p.is_absolute() || p.has_root_directory())
        return MakePlatformError(
            PlatformError::InvalidArgument,
            "resource name " + quoted + " is absolute: names are relative to the assets folder");
    // This looks at whole components before normalising: "a/../b" is refused although it would
    // reduce to "b", while "a..b" is accepted.
    for (const auto& part : p)
        if (part == "..")
            return MakePlatformError(
                PlatformError::InvalidArgument,
                "resource name " + quoted + " steps out of the assets folder with \"..\"");
    // "./a//b" becomes "a/b"; a name such as "./" reduces to "." and would mean the root itself.
    fs::path normal = p.lexically_normal();
    if (normal.empty() || normal == ".")
        return MakePlatformError(PlatformError::InvalidArgument,
                                 "resource name " + quoted + " names no file");
    return normal;
}

varn::Result<std::string> Resources::ReadFirst(std::string_view what, std::string_view name,
                                               const std::vector<fs::path>& candidates) const {
    for (const auto& candidate : candidates) {
        auto data = fileio::ReadFile(candidate, kMaxFileBytes);
        if (data) return data;
        // Only a missing file moves the search on. Any other failure ends it, so a present but
        // unreadable file is reported rather than hidden by a later candidate.
        if (data.error().code != static_cast<int>(PlatformError::NotFound))
            return MakePlatformError(
                static_cast<PlatformError>(data.error().code),
                std::string(what) + " \"" + std::string(name) + "\": " + data.error().message);
    }
    return MakePlatformError(PlatformError::NotFound, std::string(what) + " \"" + std::string(name) +
                                                          "\" not found; looked for " + List(candidates));
}

varn::Result<std::string> Resources::LoadText(std::string_view name) const {
    auto checked = CheckName(name);
    if (!checked) return checked.error();
    const fs::path& rel = checked.value();
    std::vector<fs::path> candidates;
    // Any extension counts, so "notes.v2" is looked for as it is and never as "notes.v2.txt".
    if (rel.has_extension()) {
        candidates = {_root / "text" / rel, _root / rel};
    } else {
        fs::path withTxt = rel;
        // += appends to the last component; "/" would give "Questions/.txt".
        withTxt += ".txt";
        candidates = {_root / "text" / withTxt, _root / withTxt};
    }
    auto text = ReadFirst("text resource", name, candidates);
    if (text && text.value().starts_with("\xEF\xBB\xBF")) text.value().erase(0, 3);
    return text;
}

varn::Result<nlohmann::json> Resources::LoadJson(std::string_view relativePath) const {
    auto checked = CheckName(relativePath);
    if (!checked) return checked.error();
    const fs::path file = _root / checked.value();
    auto text = ReadFirst("JSON resource", relativePath, {file});
    if (!text) return text.error();
    try {
        return nlohmann::json::parse(text.value());
    } catch (const nlohmann::json::parse_error& e) {
        return MakePlatformError(PlatformError::Damaged,
                                 "JSON resource " + file.string() + " is not valid JSON: " + e.what());
    }
}

varn::Result<fs::path> Resources::Path(std::string_view relativePath,
                                       const std::vector<std::string_view>& extensions) const {
    auto checked = CheckName(relativePath);
    if (!checked) return checked.error();
    std::vector<fs::path> candidates{_root / checked.value()};
    for (std::string_view extension : extensions) {
        // Each candidate starts from a copy of the bare name in front, so extensions do not pile
        // up: "click" with ".wav" and ".ogg" gives click, click.wav, click.ogg.
        fs::path withExtension = candidates.front();
        withExtension += extension;
        candidates.push_back(std::move(withExtension));
    }
    for (const auto& candidate : candidates)
        if (IsRegularFile(candidate)) return candidate;
    return MakePlatformError(PlatformError::NotFound, "resource \"" + std::string(relativePath) +
                                                          "\" not found; looked for " + List(candidates));
}

bool Resources::Exists(std::string_view relativePath) const {
    auto checked = CheckName(relativePath);
    return checked && IsRegularFile(_root / checked.value());
}

}  // namespace engine

// AutostartEntry: the desktop session's autostart entry for a program (an XDG autostart
// .desktop file in <config home>/autostart/, where config home is $XDG_CONFIG_HOME or
// ~/.config), as the game writes it for its notification agent when the player wants
// invitations while the game is closed, and removes it when they no longer do.
//
// The command is a list of arguments, quoted for the entry's Exec key here (an argument with a
// space or another reserved character goes in double quotes; a newline cannot be written and is
// refused). The file is written whole and renamed into place.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/Result.h"
#include "engine/platform/DataDir.h"

namespace varn {

class AutostartEntry {
  public:
    explicit AutostartEntry(std::string fileName,
                            engine::DataDir::EnvLookup env = engine::DataDir::ProcessEnvironment)
        : _fileName(std::move(fileName)), _env(std::move(env)) {}

    Result<std::filesystem::path> path() const;
    bool installed() const;
    // Writes (or rewrites) the entry: `name` and `comment` as shown by the session's settings.
    Status Install(const std::string& name, const std::string& comment,
                   const std::vector<std::string>& command) const;
    // Removes the entry; an entry that is not there is no error.
    Status Remove() const;

    // The Exec value for `command`, or an error for an argument that cannot be written.
    static Result<std::string> ExecLine(const std::vector<std::string>& command);

  private:
    std::string _fileName;
    engine::DataDir::EnvLookup _env;
};

}  // namespace varn

/*
 * Manages one .desktop file in the user's autostart folder. Install resolves the path and builds
 * the Exec value before it touches the disk, so a bad command leaves an existing entry as it was;
 * then it writes a temporary file and renames it over the real one. Every operation starts from
 * path(), and a failure to find the config folder is passed on by Install and Remove but reads as
 * "not installed" in installed().
 */
#include "src/util/AutostartEntry.h"

#include <fstream>
#include <string_view>
#include <system_error>

namespace varn {

namespace fs = std::filesystem;

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";

// A line of the key file holds no newline; a name that had one would start a key of its own.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

}  // namespace

Result<std::string> AutostartEntry::ExecLine(const std::vector<std::string>& command) {
    if (command.empty() || command.front().empty()) return Error{1, "no program to start"};
    std::string line;
    for (const std::string& arg : command) {
        if (arg.find_first_of("\n\r") != std::string::npos)
            return Error{1, "an argument with a line break cannot be started from an autostart entry"};
        std::string quoted;
        // An empty argument needs quotes too, or it would vanish between two spaces. The percent
        // sign is not in kReserved because it is doubled below, quoted or not.
        const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string::npos;
        for (char c : arg) {
            // Inside quotes ", `, $ and \ take a backslash, and the key file's own escaping
            // doubles every backslash. A field code's % is written as %%.
            if (c == '\\') {
                quoted += "\\\\\\\\";  // four: the Exec escape, then the file's
                continue;
            }
            // Writes two backslashes to the file: $HOME becomes "\\$HOME", which the key file's
            // unescaping turns into \$HOME and the Exec rules into a literal $HOME. These
            // characters are all in kReserved, so the argument is sure to be quoted.
            if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
            if (c == '%') quoted += '%';
            quoted += c;
        }
        if (!line.empty()) line += ' ';
        line += quote ? "\"" + quoted + "\"" : quoted;
    }
    return line;
}

Result<fs::path> AutostartEntry::path() const {
    auto config = engine::DataDir::ConfigHome(_env);
    if (!config) return config.error();
    return config.value() / "autostart" / _fileName;
}

bool AutostartEntry::installed() const {
    auto where = path();
    std::error_code ec;
    // With an error code, exists() returns false rather than throwing when the path cannot be
    // examined.
    return where && fs::exists(where.value(), ec);
}

Status AutostartEntry::Install(const std::string& name, const std::string& comment,
                               const std::vector<std::string>& command) const {
    auto where = path();
    if (!where) return where.error();
    auto exec = ExecLine(command);
    if (!exec) return exec.error();
    std::error_code ec;
    fs::create_directories(where.value().parent_path(), ec);
    if (ec) return Error{1, "cannot create " + where.value().parent_path().string() + ": " + ec.message()};
    // Kept in the same folder as the target, so the rename need not cross file systems.
    const fs::path temp = where.value().string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "[Desktop Entry]\n"
            << "Type=Application\n"
            << "Name=" << OneLine(name) << "\n"
            << "Comment=" << OneLine(comment) << "\n"
            << "Exec=" << exec.value() << "\n"
            << "Terminal=false\n"
            << "NoDisplay=true\n";
        // Pushes buffered text out so that a failed write shows in the stream's state. The
        // enclosing block then closes the file before the rename.
        out.flush();
        if (!out) return Error{1, "cannot write " + temp.string()};
    }
    fs::rename(temp, where.value(), ec);
    if (ec) return Error{1, "cannot write " + where.value().string() + ": " + ec.message()};
    return Success();
}

Status AutostartEntry::Remove() const {
    auto where = path();
    if (!where) return where.error();
    std::error_code ec;
    // A missing file makes remove() return false but leaves ec clear, so removing twice succeeds.
    fs::remove(where.value(), ec);
    if (ec) return Error{1, "cannot remove " + where.value().string() + ": " + ec.message()};
    return Success();
}

}  // namespace varn

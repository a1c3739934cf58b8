// Log: the process's one text log. Levels Debug < Info < Warning < Error; each line goes to
// the sink, which is stderr unless a file has been set. The debug switches (on by default)
// silence Debug and Info: the process-wide one here, and each App's own
// (App::SetDebugLogEnabled, which the game turns off at start) for the lines logged while that
// App is current; warnings and errors always reach the sink so that an operator still sees what
// failed. Thread-safe: the chat and push threads log
// too. Never give it secrets (session tickets, keys, device login ids).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel { Debug, Info, Warning, Error };

class Log {
  public:
    // A custom sink replaces stderr and the file (tests capture lines with it); nullptr
    // restores stderr.
    using Sink = std::function<void(LogLevel, std::string_view line)>;

    static void Write(LogLevel level, std::string_view message);
    static void Debug(std::string_view message) { Write(LogLevel::Debug, message); }
    static void Info(std::string_view message) { Write(LogLevel::Info, message); }
    static void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    static void Error(std::string_view message) { Write(LogLevel::Error, message); }

    static void SetDebugEnabled(bool enabled);
    static bool debugEnabled();

    // Appends to the file from now on; false (and stderr stays the sink) when it cannot be
    // opened. An empty path goes back to stderr.
    static bool SetFile(const std::filesystem::path& file);
    static void SetSink(Sink sink);

    static std::string_view LevelName(LogLevel level);
};

}  // namespace engine

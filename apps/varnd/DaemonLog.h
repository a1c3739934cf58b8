// DaemonLog: the daemon's log file (DIR/varnd.log), shared by every hosted service and safe to
// use from their threads. Lines below the configured level are skipped. Secrets never reach it:
// callers pass no tickets, tokens or keys. The file is capped: once it passes the cap it becomes
// varnd.log.1 (replacing the one before) and a new varnd.log starts, so the log takes at most
// twice the cap on disk however busy the daemon is.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "sdk/wire/LogSink.h"

namespace varnd {

class DaemonLog {
  public:
    DaemonLog() = default;
    ~DaemonLog();
    bool Open(const std::string& path);
    void SetLevel(varn::wire::LogLevel level) { _level = level; }
    // 0: no cap.
    void SetMaxBytes(std::size_t bytes) { _maxBytes = bytes; }
    void Write(varn::wire::LogLevel level, std::string_view component, std::string_view line);
    // A sink that writes as `component`.
    varn::wire::LogSink SinkFor(std::string component);

    // "debug", "info", "warn", "error"; false for anything else.
    static bool ParseLevel(const std::string& text, varn::wire::LogLevel& out);

  private:
    std::mutex _mutex;
    void Rotate();

    std::FILE* _file = nullptr;
    std::string _path;
    std::size_t _maxBytes = 0;
    std::size_t _bytes = 0;
    varn::wire::LogLevel _level = varn::wire::LogLevel::Info;
};

}  // namespace varnd

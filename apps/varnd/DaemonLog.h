// DaemonLog: the daemon's log file (DIR/varnd.log), shared by every hosted service and safe to
// use from their threads. Lines below the configured level are skipped. Secrets never reach it:
// callers pass no tickets, tokens or keys.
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
    void Write(varn::wire::LogLevel level, std::string_view component, std::string_view line);
    // A sink that writes as `component`.
    varn::wire::LogSink SinkFor(std::string component);

    // "debug", "info", "warn", "error"; false for anything else.
    static bool ParseLevel(const std::string& text, varn::wire::LogLevel& out);

  private:
    std::mutex _mutex;
    std::FILE* _file = nullptr;
    varn::wire::LogLevel _level = varn::wire::LogLevel::Info;
};

}  // namespace varnd

/*
 * Appends time-stamped lines to the log file and counts their bytes to know when to rotate. One
 * mutex covers the rotation, the write and the count, so lines from different threads do not mix.
 */
#include "apps/varnd/DaemonLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace varnd {

DaemonLog::~DaemonLog() {
    if (_file) std::fclose(_file);
}

bool DaemonLog::Open(const std::string& path) {
    _path = path;
    _file = std::fopen(path.c_str(), "a");
    if (!_file) return false;
    // In append mode the position may read 0 before the first write. Seeking to the end makes
    // ftell give the size left by earlier runs, which counts toward the cap.
    std::fseek(_file, 0, SEEK_END);
    _bytes = static_cast<std::size_t>(std::max(0L, std::ftell(_file)));
    return true;
}

// Write calls this with _mutex held. If the new file cannot be opened, _file is null and Write
// goes on to stderr.
void DaemonLog::Rotate() {
    std::fclose(_file);
    std::rename(_path.c_str(), (_path + ".1").c_str());
    _file = std::fopen(_path.c_str(), "a");
    _bytes = 0;
}

void DaemonLog::Write(varn::wire::LogLevel level, std::string_view component, std::string_view line) {
    if (level < _level) return;
    static const char* names[] = {"debug", "info", "warn", "error"};
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::lock_guard lock(_mutex);
    // Checked before the line is written, so the file may pass the cap by one line: with a cap of
    // 1000, a 50-byte line at 990 still goes in, and the next one rotates.
    if (_file && _maxBytes > 0 && _bytes >= _maxBytes) Rotate();
    std::FILE* out = _file ? _file : stderr;
    // names is indexed by the level's number, so its order must follow the enum. The precisions
    // are needed because a string_view need not end in a zero byte.
    const int written = std::fprintf(out, "%s %s [%.*s] %.*s\n", stamp, names[static_cast<int>(level)],
                                     static_cast<int>(component.size()), component.data(),
                                     static_cast<int>(line.size()), line.data());
    if (written > 0) _bytes += static_cast<std::size_t>(written);
    std::fflush(out);
}

// The sink keeps a pointer to this log, which must outlive whatever holds the sink.
varn::wire::LogSink DaemonLog::SinkFor(std::string component) {
    return [this, component = std::move(component)](varn::wire::LogLevel level, std::string_view line) {
        Write(level, component, line);
    };
}

bool DaemonLog::ParseLevel(const std::string& text, varn::wire::LogLevel& out) {
    static const std::pair<const char*, varn::wire::LogLevel> levels[] = {
        {"debug", varn::wire::LogLevel::Debug},
        {"info", varn::wire::LogLevel::Info},
        {"warn", varn::wire::LogLevel::Warn},
        {"error", varn::wire::LogLevel::Error}};
    for (const auto& [name, level] : levels)
        if (text == name) {
            out = level;
            return true;
        }
    return false;
}

}  // namespace varnd

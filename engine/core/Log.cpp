/*
 * Formats each line and sends it to one destination: the sink if set, else the file, else stderr.
 * Write drops filtered Debug and Info lines before it builds any text or takes the lock. One mutex
 * guards the destination for writers and setters alike, while the debug switch is atomic so that
 * the filter can read it without locking.
 */
#include "engine/core/Log.h"

#include "engine/core/Host.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>

namespace engine {

namespace {

struct LogState {
    std::mutex mutex;
    std::atomic<bool> debugEnabled{true};
    std::unique_ptr<std::ofstream> file;
    Log::Sink sink;
};

// Built on first use, which C++ makes thread-safe, so lines logged during static initialisation
// already find it.
LogState& State() {
    static LogState state;
    return state;
}

}  // namespace

std::string_view Log::LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

void Log::Write(LogLevel level, std::string_view message) {
    auto& state = State();
    if (level < LogLevel::Warning) {
        // A device that switched its debug log off silences only its own lines: the device
        // current on this thread says whose they are.
        const Host* host = Host::CurrentOrNull();
        if (!state.debugEnabled.load() || (host && !host->debugLogEnabled())) return;
    }
    std::string line;
    line.reserve(message.size() + 12);
    line.append("[").append(LevelName(level)).append("] ").append(message);
    std::lock_guard lock(state.mutex);
    // The sink runs with the mutex held, so it must not call Write, SetFile or SetSink itself.
    if (state.sink) {
        state.sink(level, line);
    } else if (state.file) {
        *state.file << line << '\n';
        state.file->flush();
    } else {
        std::cerr << line << '\n';
    }
}

void Log::SetDebugEnabled(bool enabled) {
    State().debugEnabled = enabled;
}
bool Log::debugEnabled() {
    return State().debugEnabled;
}

bool Log::SetFile(const std::filesystem::path& file) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    if (file.empty()) {
        state.file.reset();
        return true;
    }
    // Opened before the swap, so a failure leaves the current file in use.
    auto stream = std::make_unique<std::ofstream>(file, std::ios::app);
    if (!*stream) return false;
    state.file = std::move(stream);
    return true;
}

void Log::SetSink(Sink sink) {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.sink = std::move(sink);
}

}  // namespace engine

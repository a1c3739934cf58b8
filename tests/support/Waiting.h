// Waiting in real time for something another thread or process does, with a bound, and the
// process's log lines kept for a test to read. Header only.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

namespace varn::testing {

// True once `pred` holds, false when `within` has passed first.
template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds within = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Every log line of the process while it lives (in place of stderr).
class LogLines {
  public:
    LogLines() {
        engine::Log::SetSink([this](engine::LogLevel, std::string_view line) {
            std::lock_guard lock(_mutex);
            _lines.emplace_back(line);
        });
    }
    ~LogLines() { engine::Log::SetSink(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    int Containing(const std::string& text) {
        std::lock_guard lock(_mutex);
        return static_cast<int>(std::count_if(_lines.begin(), _lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }
    std::string All() {
        std::lock_guard lock(_mutex);
        std::string out;
        for (const auto& l : _lines) out += l + "\n";
        return out;
    }

  private:
    std::mutex _mutex;
    std::vector<std::string> _lines;
};

}  // namespace varn::testing

// JoinThrottle: the back-off on joins by name that find nothing, so a room code cannot be found
// by trying them all. Each key (a connection, a source address) has a few failures for free;
// after that every failure makes the next join by name wait twice as long as the one before,
// up to a cap. A key quiet for two of those caps is forgotten. Time comes from the caller.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace varn::rooms {

class JoinThrottle {
  public:
    JoinThrottle(int freeFailures, std::int64_t baseMs, std::int64_t maxMs)
        : _free(freeFailures), _baseMs(baseMs), _maxMs(maxMs) {}

    // How long `key` must still wait before its next join by name; 0 when it may join now.
    std::int64_t WaitMs(const std::string& key, std::int64_t nowMs) const;
    // Counts one failed join of `key`; the back-off it starts, 0 while the failures are free.
    std::int64_t Failed(const std::string& key, std::int64_t nowMs);
    // Failures of `key` so far (0 once forgotten).
    int Failures(const std::string& key) const;
    void Forget(const std::string& key) { _entries.erase(key); }
    // Drops the keys that have been quiet long enough; call now and then.
    void ForgetQuiet(std::int64_t nowMs);

  private:
    struct Entry {
        int failures = 0;
        std::int64_t blockedUntilMs = 0;
        std::int64_t lastFailureMs = 0;
    };
    int _free;
    std::int64_t _baseMs, _maxMs;
    std::unordered_map<std::string, Entry> _entries;
};

}  // namespace varn::rooms

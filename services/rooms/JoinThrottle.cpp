/*
 * Keeps a failure count and a block deadline per key: Failed moves the deadline, WaitMs reads it,
 * and ForgetQuiet drops entries whose wait is over.
 */
#include "services/rooms/JoinThrottle.h"

#include <algorithm>

namespace varn::rooms {

std::int64_t JoinThrottle::WaitMs(const std::string& key, std::int64_t nowMs) const {
    auto it = _entries.find(key);
    return it == _entries.end() ? 0 : std::max<std::int64_t>(0, it->second.blockedUntilMs - nowMs);
}

std::int64_t JoinThrottle::Failed(const std::string& key, std::int64_t nowMs) {
    Entry& e = _entries[key];
    ++e.failures;
    e.lastFailureMs = nowMs;
    const int past = e.failures - _free;
    if (past <= 0) return 0;
    std::int64_t wait = _baseMs;
    // With base 1000 and cap 5000, successive waits are 1000, 2000, 4000, 5000: doubling stops at
    // 8000 and min trims it. Stopping there also prevents overflow.
    for (int i = 1; i < past && wait < _maxMs; ++i) wait *= 2;
    wait = std::min(wait, _maxMs);
    e.blockedUntilMs = nowMs + wait;
    return wait;
}

int JoinThrottle::Failures(const std::string& key) const {
    auto it = _entries.find(key);
    return it == _entries.end() ? 0 : it->second.failures;
}

void JoinThrottle::ForgetQuiet(std::int64_t nowMs) {
    std::erase_if(_entries, [&](const auto& kv) {
        const Entry& e = kv.second;
        return nowMs >= e.blockedUntilMs && nowMs - e.lastFailureMs >= 2 * _maxMs;
    });
}

}  // namespace varn::rooms

/*
 * Tracks a fractional token count per key and brings it up to date only when the key is used, so
 * no timer runs. The public calls that touch the buckets take the mutex; Refilled and Sweep do
 * not, and Sweep must run with it already held.
 */
#include "services/backend/RateLimiter.h"

#include <algorithm>
#include <cmath>

namespace varn::backend {

namespace {
constexpr int64_t kSweepEveryMs = 10'000;
}

// At 2 tokens a second and a burst of 5, a bucket with 1 token has 4 after 1500 ms and stays at 5
// from 2000 ms on.
double RateLimiter::Refilled(const Bucket& b, int64_t nowMs) const {
    const double elapsed = static_cast<double>(std::max<int64_t>(0, nowMs - b.atMs)) / 1000.0;
    return std::min(_limit.burst, b.tokens + elapsed * _limit.perSecond);
}

bool RateLimiter::Allow(std::string_view key, int64_t nowMs) {
    if (!_limit.enabled()) return true;
    std::lock_guard lock(_mutex);
    if (nowMs - _sweptAtMs >= kSweepEveryMs) Sweep(nowMs);
    auto [it, fresh] = _buckets.try_emplace(std::string(key), Bucket{_limit.burst, nowMs});
    Bucket& b = it->second;
    // A refused call stores the refill too, so partial tokens add up across calls.
    b.tokens = Refilled(b, nowMs);
    b.atMs = nowMs;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

int64_t RateLimiter::RetryAfterSeconds(std::string_view key, int64_t nowMs) {
    if (!_limit.enabled()) return 0;
    std::lock_guard lock(_mutex);
    auto it = _buckets.find(std::string(key));
    if (it == _buckets.end()) return 0;
    const double missing = 1 - Refilled(it->second, nowMs);
    // With 0.2 tokens at 0.5 a second, 0.8 are missing: 1.6 seconds, answered as 2.
    return missing <= 0 ? 0 : static_cast<int64_t>(std::ceil(missing / _limit.perSecond));
}

std::size_t RateLimiter::size() const {
    std::lock_guard lock(_mutex);
    return _buckets.size();
}

void RateLimiter::Sweep(int64_t nowMs) {
    _sweptAtMs = nowMs;
    // A full bucket is the same as no bucket.
    std::erase_if(_buckets, [&](const auto& kv) { return Refilled(kv.second, nowMs) >= _limit.burst; });
}

}  // namespace varn::backend

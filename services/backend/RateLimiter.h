// RateLimiter: token buckets by key (a client address, an account), so that one client cannot
// create accounts or write without bound. Each key may act `burst` times at once and regains
// `perSecond` actions a second. Buckets that have refilled are forgotten now and then, so the
// memory follows the clients active in the last few seconds. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varn::backend {

struct RateLimit {
    double perSecond = 0;  // 0: no limit
    double burst = 1;
    bool enabled() const { return perSecond > 0; }
};

class RateLimiter {
  public:
    explicit RateLimiter(RateLimit limit) : _limit(limit) {}

    // True when `key` may act at `nowMs` (and counts the action); false when it is over its rate.
    bool Allow(std::string_view key, int64_t nowMs);
    // Seconds until `key` may act again, rounded up (0 when it may act now).
    int64_t RetryAfterSeconds(std::string_view key, int64_t nowMs);

    std::size_t size() const;
    const RateLimit& limit() const { return _limit; }

  private:
    struct Bucket {
        double tokens = 0;
        int64_t atMs = 0;
    };
    double Refilled(const Bucket& b, int64_t nowMs) const;
    void Sweep(int64_t nowMs);

    RateLimit _limit;
    mutable std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
    int64_t _sweptAtMs = 0;
};

}  // namespace varn::backend

// TokenBucket: the per-connection message rate limit. Time comes from the caller's clock.
#pragma once

#include <algorithm>
#include <cstdint>

namespace varn::rooms {

class TokenBucket {
  public:
    TokenBucket(double ratePerSecond, double burst, std::int64_t nowMs)
        : _rate(ratePerSecond), _burst(burst), _tokens(burst), _lastMs(nowMs) {}

    // Takes one token; false when the bucket is empty.
    bool Take(std::int64_t nowMs) {
        if (nowMs > _lastMs) {
            _tokens = std::min(_burst, _tokens + static_cast<double>(nowMs - _lastMs) * _rate / 1000.0);
            _lastMs = nowMs;
        }
        if (_tokens < 1.0) return false;
        _tokens -= 1.0;
        return true;
    }

  private:
    double _rate, _burst, _tokens;
    std::int64_t _lastMs;
};

}  // namespace varn::rooms

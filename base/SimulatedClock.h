// SimulatedClock: a clock that moves only when told to. Time is kept in whole nanoseconds so
// that sixty steps of 1/60 s add up to one second exactly enough for "due at t" comparisons
// (each step is rounded to the nearest nanosecond). Shared through shared_ptr by every App of
// a multi-device test; not thread-safe (tests drive it from one thread).
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

#include "base/Clock.h"

namespace varn {

class SimulatedClock final : public Clock {
  public:
    explicit SimulatedClock(double start = 0) : _nanos(ToNanos(start)) {}

    double Now() const override { return static_cast<double>(_nanos) / 1e9; }
    void Advance(double seconds) {
        assert(seconds >= 0 && "SimulatedClock::Advance: time never goes back");
        _nanos += ToNanos(seconds);
    }

  private:
    static std::int64_t ToNanos(double seconds) {
        return static_cast<std::int64_t>(std::llround(seconds * 1e9));
    }
    std::int64_t _nanos;
};

}  // namespace varn

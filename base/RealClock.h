// RealClock: the monotonic clock of the machine (std::chrono::steady_clock), so that a change
// of the wall time never makes the game's time jump.
#pragma once

#include <chrono>

#include "base/Clock.h"

namespace varn {

class RealClock final : public Clock {
  public:
    RealClock() : _origin(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _origin).count();
    }

  private:
    std::chrono::steady_clock::time_point _origin;
};

}  // namespace varn

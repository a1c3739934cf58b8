// Clock: where an App (or a service) reads the time. Seconds as a double from an arbitrary origin; only
// differences matter. Implementations: RealClock (the steady wall clock) and SimulatedClock
// (advanced by hand, shared by several Apps in one test).
#pragma once

namespace varn {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

}  // namespace varn

// CloudClock: the date and time that the daily rewards trust, taken from a time service rather
// than from the device (whose clock the player can set). One per App, shared by everything that
// asks in this run: started once, later callers wait for the same answer.
//
// The time services are tried in list order with one retry counter shared by all of them (so
// once the first has used the retries, later services get one try each). A service is named by
// its `url`: "/v1/time" is the game backend's own time answer, asked through the backend
// client (HTTP to the daemon, or the in-process backend offline and in tests). The answer's
// date-time is its "currentDateTime" field (or "datetime" when that is empty), read with the
// service's exact `timeFormat`. Afterwards the date moves on with the App's clock, so a return
// from the background needs no new request.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace engine {
class App;
}

namespace varn {

struct CloudClockService {
    std::string name;
    std::string url;
    std::string timeFormat;
};

class CloudClock {
  public:
    enum class State { NotInitialized, Initializing, Initialized, FailedToInitialize };
    static constexpr const char* kBackendTimePath = "/v1/time";

    // This App's clock (created on first use).
    static CloudClock& Of(engine::App& app);

    // Starts the requests unless a start is under way or has succeeded (a failed one is tried
    // again); `done` runs (from a later frame,
    // or at once when the outcome is known) with the outcome of this run's start.
    void Start(engine::App& app, std::vector<CloudClockService> services, int maxRetries,
               std::function<void()> done);
    State state() const { return _state; }
    const std::string& errorMessage() const { return _errorMessage; }
    // The cloud date now, in 100 ns ticks since 0001-01-01 UTC; 0 before it is known.
    int64_t NowTicks(engine::App& app) const;
    int retries() const { return _retries; }

    // The date-time text of a time service's answer: "currentDateTime", else "datetime".
    static std::optional<std::string> DateTimeText(const nlohmann::json& answer);
    // The device's wall clock in the same ticks.
    static int64_t DeviceTicks(engine::App& app);
    // The device's local wall time (its zone's offset added) in the same ticks.
    static int64_t DeviceLocalTicks(engine::App& app);

  private:
    void TryNext(engine::App& app);
    void Answered(engine::App& app, const CloudClockService& service, Result<nlohmann::json> answer);
    void Finish(State state);

    State _state = State::NotInitialized;
    std::vector<CloudClockService> _services;
    std::size_t _current = 0;
    int _maxRetries = 3;
    int _retries = 0;
    std::string _lastError;
    std::string _errorMessage;
    int64_t _cloudTicks = 0;
    double _fetchedAt = 0;  // the App's realtimeSinceStartup when the answer came
    std::vector<std::function<void()>> _waiting;
};

}  // namespace varn

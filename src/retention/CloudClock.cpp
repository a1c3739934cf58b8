/*
 * Works out the current time in ticks from a time service instead of the device's clock. Start
 * queues the caller, TryNext asks the service at _current, and Answered retries, moves on to the
 * next service or stores the time. Finish then sets the final state and runs the queued callbacks.
 * These carry no result, so a caller has to look at the state or at NowTicks, which gives 0
 * without a fetched time.
 */
#include "src/retention/CloudClock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "src/backend/BackendManager.h"
#include "src/retention/DateTimePattern.h"

namespace varn {

CloudClock& CloudClock::Of(engine::App& app) {
    return app.Slot<CloudClock>();
}

int64_t CloudClock::DeviceTicks(engine::App& app) {
    const auto since = app.device().wallClockNow().time_since_epoch();
    // Ten ticks make a microsecond, so one second after the epoch adds 10,000,000.
    return kTicksAtUnixEpoch + std::chrono::duration_cast<std::chrono::microseconds>(since).count() * 10;
}

int64_t CloudClock::DeviceLocalTicks(engine::App& app) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(app.device().wallClockNow());
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is the local offset in seconds east of UTC, daylight saving included: 3600 for one
    // hour ahead.
    return DeviceTicks(app) + static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

std::optional<std::string> CloudClock::DateTimeText(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    // The first field holding non-empty text wins, in this order.
    for (const char* field : {"currentDateTime", "datetime"}) {
        auto it = answer.find(field);
        if (it != answer.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return std::nullopt;
}

int64_t CloudClock::NowTicks(engine::App& app) const {
    if (_state != State::Initialized) return 0;
    // Measured by the App's running time, so the result moves on from the fetched time without
    // another request.
    const double elapsed = app.time().realtimeSinceStartup() - _fetchedAt;
    return _cloudTicks + static_cast<int64_t>(elapsed * kTicksPerSecond);
}

void CloudClock::Start(engine::App& app, std::vector<CloudClockService> services, int maxRetries,
                       std::function<void()> done) {
    // Queued before the state is looked at, so a call during a running attempt is answered when
    // that attempt ends. Its services and maxRetries are ignored.
    if (done) _waiting.push_back(std::move(done));
    if (_state == State::Initializing) return;
    if (_state == State::Initialized) {
        Finish(_state);
        return;
    }
    // Not started, or the last attempt failed: this is a new attempt.
    _state = State::Initializing;
    _services = std::move(services);
    _maxRetries = maxRetries;
    _current = 0;
    _retries = 0;
    TryNext(app);
}

void CloudClock::TryNext(engine::App& app) {
    // Every service has been tried, or the list was empty. The waiting callbacks run in this case
    // as well.
    if (_current >= _services.size()) {
        _errorMessage = _lastError.empty() ? "no time service is configured" : _lastError;
        Finish(State::FailedToInitialize);
        return;
    }
    // A copy, because the answer arrives through a callback that needs the service after this
    // function has returned.
    const CloudClockService service = _services[_current];
    if (service.url != kBackendTimePath) {
        Answered(app, service, Error{1, "not a time service of the game backend: " + service.url});
        return;
    }
    BackendManager* backend = BackendManager::instance();
    if (!backend) {
        Answered(app, service, Error{1123, "no backend manager in this app"});
        return;
    }
    backend->GetServerTime([this, &app, service](Result<backend::ServerTime> answer) {
        if (!answer) {
            Answered(app, service, answer.error());
            return;
        }
        Answered(app, service,
                 nlohmann::json{{"currentDateTime", answer.value().currentDateTime},
                                {"unixTimeMs", answer.value().unixTimeMs}});
    });
}

void CloudClock::Answered(engine::App& app, const CloudClockService& service, Result<nlohmann::json> answer) {
    if (!answer) {
        // The counter is shared: the first service uses up the retries, each later one gets a
        // single try.
        ++_retries;
        _lastError = answer.error().message;
        // With maxRetries 3 the first service is asked three times; the next one's first failure
        // makes the counter 4, so it is not asked again.
        if (_retries < _maxRetries) {
            engine::Log::Warning("Error Loading Cloud Clock " + service.name + ". Retrying connection " +
                                 std::to_string(_retries));
            TryNext(app);
            return;
        }
        engine::Log::Error("Error Loading Cloud Clock: " + service.name + " Error:" + _lastError);
        ++_current;
        TryNext(app);
        return;
    }
    const auto text = DateTimeText(answer.value());
    auto parsed = text ? ParseDateTimeExact(*text, service.timeFormat)
                       : Result<PatternDateTime>(Error{1, "the answer holds no date-time"});
    // An answer that can't be read isn't retried: the next service is asked at once and the retry
    // counter stays as it is.
    if (!parsed) {
        _lastError = parsed.error().message;
        engine::Log::Error("Error Loading Cloud Clock: " + service.name + " Error:" + _lastError);
        ++_current;
        TryNext(app);
        return;
    }
    _cloudTicks = parsed.value().utcTicks;
    // A service that answers to the minute is filled in with the device's seconds; one that gives
    // seconds is taken as it is.
    if (!parsed.value().hasSeconds)
        _cloudTicks += (DeviceTicks(app) / kTicksPerSecond % 60) * kTicksPerSecond;
    // Belongs with _cloudTicks: NowTicks counts on from this moment, so the two must be set
    // together.
    _fetchedAt = app.time().realtimeSinceStartup();
    const int64_t seconds = (_cloudTicks - kTicksAtUnixEpoch) / kTicksPerSecond;
    const std::chrono::sys_seconds at{std::chrono::seconds{seconds}};
    const auto day = std::chrono::floor<std::chrono::days>(at);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{at - day};
    char line[64];
    std::snprintf(line, sizeof line, "%04d/%02u/%02u %02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
                  int(hms.seconds().count()));
    engine::Log::Info(std::string("Time Cloud Clock: ") + line);
    Finish(State::Initialized);
}

void CloudClock::Finish(State state) {
    _state = state;
    // The list is moved out before the loop, so a callback that calls Start can queue again
    // without disturbing the iteration. The state is already set by then, so callbacks see the
    // outcome.
    auto waiting = std::move(_waiting);
    _waiting.clear();
    for (auto& done : waiting) done();
}

}  // namespace varn

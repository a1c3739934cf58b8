// BackendDateTime: the date-time texts that the game stores in player data (the daily reward's
// last claim): 2021-03-05T14:07:09.1234567Z, with seven fractional digits and the zone
// designator of the value's kind: "Z" for UTC, a signed hh:mm offset for a local time, nothing
// for an unspecified one. Parsing accepts exactly that form (culture-invariant) and checks the
// calendar; a text that is not a real date-time is an error, never a guess.
//
// The value is kept as 100-nanosecond ticks since 0001-01-01T00:00:00 of its own wall clock,
// with its kind and offset, so that writing it back gives the same text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace varn {

enum class DateTimeKind { Unspecified, Utc, Local };

struct BackendDateTime {
    int64_t ticks = 0;
    DateTimeKind kind = DateTimeKind::Unspecified;
    int offsetMinutes = 0;  // Local only: the signed offset written after the time

    static constexpr int64_t kTicksPerSecond = 10'000'000;

    // 0001-01-01T00:00:00.0000000, unspecified: the value before anything is known.
    static BackendDateTime MinValue() { return {}; }
    static Result<BackendDateTime> Parse(std::string_view text);
    std::string ToString() const;

    // The same instant in UTC ticks (an unspecified value is taken as UTC).
    int64_t UtcTicks() const;

    bool operator==(const BackendDateTime&) const = default;
};

}  // namespace varn

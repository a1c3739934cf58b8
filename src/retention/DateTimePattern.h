// DateTimePattern: reads a time service's date-time text with the exact custom pattern that
// service is configured with (culture-invariant, like "yyyy-MM-dd'T'HH:mm:ss.fffffffK"): yyyy,
// MM, dd, HH, mm, ss, f to fffffff (fractions), K (Z, +hh:mm, -hh:mm or nothing), zzz (+hh:mm),
// 'quoted' and "quoted" literals, \c for one literal character, any other character as itself.
// A text that does not follow the pattern whole, or is not a real date and time, is an error.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/Result.h"

namespace varn {

struct PatternDateTime {
    int64_t utcTicks = 0;     // 100 ns since 0001-01-01T00:00:00 UTC (a text without a zone is UTC)
    bool hasSeconds = false;  // the pattern reads seconds
};

Result<PatternDateTime> ParseDateTimeExact(std::string_view text, std::string_view pattern);

// 100 ns ticks of 0001-01-01 to the Unix epoch, and a system clock reading in ticks.
constexpr int64_t kTicksAtUnixEpoch = 621'355'968'000'000'000;
constexpr int64_t kTicksPerSecond = 10'000'000;

}  // namespace varn

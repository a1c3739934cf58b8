/*
 * Splits a millisecond count into calendar day and time of day with std::chrono and prints both at
 * fixed width.
 */
#include "services/backend/DateTimeText.h"

#include <chrono>
#include <cstdio>

namespace varn::backend {

std::string FormatUtcDateTime(int64_t unixMs) {
    using namespace std::chrono;
    const sys_time<milliseconds> tp{milliseconds{unixMs}};
    // floor rounds towards the past, so times before 1970 keep a non-negative time of day: -1
    // gives 1969-12-31 at 23:59:59.999.
    const auto day = floor<days>(tp);
    const year_month_day ymd{day};
    const hh_mm_ss hms{tp - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld0000Z", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), static_cast<long long>(hms.hours().count()),
                  static_cast<long long>(hms.minutes().count()),
                  static_cast<long long>(hms.seconds().count()),
                  static_cast<long long>(hms.subseconds().count()));
    return text;
}

}  // namespace varn::backend

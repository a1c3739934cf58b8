/*
 * Turns date-time text into a tick count and back, using its own proleptic Gregorian arithmetic
 * instead of the C time functions. Parse checks the fixed-width fields, then the calendar and
 * clock ranges, and only then builds ticks through DaysFromCivil; ToString undoes this with
 * CivilFromDays. Both count days from 0001-01-01 as day 0, so the two helpers must stay exact
 * inverses. The ticks hold the wall clock as written, and the zone offset is applied only in
 * UtcTicks.
 */
#include "src/backend/BackendDateTime.h"

#include <cstdio>

namespace varn {
namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 0001-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int year, int month, int day) {
    // Counts the whole years before this one, with their leap days. For 2021-03-05, y is 2020:
    // 737300 + 505 - 20 + 5 = 737790, then 59 for January and February and 4 for the day give
    // 737853.
    const int64_t y = year - 1;
    int64_t days = y * 365 + y / 4 - y / 100 + y / 400;
    for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
    return days + day - 1;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    year = 1;
    // 400 years are always 146097 days.
    year += static_cast<int>(days / 146097) * 400;
    days %= 146097;
    // Fewer than 146097 days remain, so this runs at most 399 times. Day 737853 leaves 7368 after
    // five cycles (year 2001); twenty years take 7305, and the last 63 days land on March 5, 2021.
    while (days >= (IsLeap(year) ? 366 : 365)) {
        days -= IsLeap(year) ? 366 : 365;
        ++year;
    }
    month = 1;
    while (days >= DaysInMonth(year, month)) {
        days -= DaysInMonth(year, month);
        ++month;
    }
    day = static_cast<int>(days) + 1;
}

// Exactly `count` ASCII digits at `pos`.
bool Digits(std::string_view text, std::size_t pos, std::size_t count, int64_t& out) {
    // Checked before any read, so a short text fails here; on failure `out` may be unset or hold a
    // partial number.
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

bool At(std::string_view text, std::size_t pos, char c) {
    return pos < text.size() && text[pos] == c;
}

}  // namespace

Result<BackendDateTime> BackendDateTime::Parse(std::string_view text) {
    using R = Result<BackendDateTime>;
    const auto bad = [&](const char* why) {
        return R::Fail(1, std::string("date-time '") + std::string(text.substr(0, 64)) + "': " + why);
    };
    int64_t year, month, day, hour, minute, second, fraction;
    if (!Digits(text, 0, 4, year) || !At(text, 4, '-') || !Digits(text, 5, 2, month) || !At(text, 7, '-') ||
        !Digits(text, 8, 2, day) || !At(text, 10, 'T') || !Digits(text, 11, 2, hour) || !At(text, 13, ':') ||
        !Digits(text, 14, 2, minute) || !At(text, 16, ':') || !Digits(text, 17, 2, second) ||
        !At(text, 19, '.') || !Digits(text, 20, 7, fraction))
        return bad("not of the form yyyy-MM-ddTHH:mm:ss.fffffff");
    // The month range is tested before DaysInMonth, which relies on it.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(int(year), int(month)))
        return bad("no such date");
    if (hour > 23 || minute > 59 || second > 59) return bad("no such time");
    BackendDateTime value;
    value.ticks =
        ((DaysFromCivil(int(year), int(month), int(day)) * 24 + hour) * 60 + minute) * 60 * kTicksPerSecond +
        second * kTicksPerSecond + fraction;
    // The fraction check has proved at least 27 characters, so substr cannot throw.
    const std::string_view zone = text.substr(27);
    if (zone.empty()) {
        value.kind = DateTimeKind::Unspecified;
    } else if (zone == "Z") {
        value.kind = DateTimeKind::Utc;
    } else {
        int64_t offHours, offMinutes;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !Digits(zone, 1, 2, offHours) ||
            !At(zone, 3, ':') || !Digits(zone, 4, 2, offMinutes) || offHours > 14 || offMinutes > 59)
            return bad("the zone must be Z, +hh:mm, -hh:mm or nothing");
        value.kind = DateTimeKind::Local;
        // The sign covers hours and minutes together: -05:30 becomes -330.
        value.offsetMinutes = static_cast<int>((zone[0] == '-' ? -1 : 1) * (offHours * 60 + offMinutes));
    }
    return value;
}

std::string BackendDateTime::ToString() const {
    const int64_t days = ticks / (86400 * kTicksPerSecond);
    int64_t rest = ticks % (86400 * kTicksPerSecond);
    int year, month, day;
    CivilFromDays(days, year, month, day);
    const int hour = static_cast<int>(rest / (3600 * kTicksPerSecond));
    rest %= 3600 * kTicksPerSecond;
    const int minute = static_cast<int>(rest / (60 * kTicksPerSecond));
    rest %= 60 * kTicksPerSecond;
    const int second = static_cast<int>(rest / kTicksPerSecond);
    const int fraction = static_cast<int>(rest % kTicksPerSecond);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%07d", year, month, day, hour, minute,
                  second, fraction);
    std::string out = buffer;
    if (kind == DateTimeKind::Utc) {
        out += 'Z';
    } else if (kind == DateTimeKind::Local) {
        // Splitting the magnitude keeps the minutes unsigned: -330 prints as -05:30.
        const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
        std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60,
                      magnitude % 60);
        out += buffer;
    }
    return out;
}

int64_t BackendDateTime::UtcTicks() const {
    // A local 14:07 at +02:00 has offset 120 and becomes 12:07.
    return kind == DateTimeKind::Local ? ticks - int64_t(offsetMinutes) * 60 * kTicksPerSecond : ticks;
}

}  // namespace varn

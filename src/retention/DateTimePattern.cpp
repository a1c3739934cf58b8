/*
 * Reads a date-time text by walking a pattern and the text side by side and turns the result into
 * UTC ticks. Each run of one pattern letter takes a fixed number of digits through Number, zones
 * go through Offset, and other characters have to match. A mismatch ends the parse with an error.
 * After the walk the whole text must be used up, the calendar date and time are checked, and only
 * then are the ticks computed. No state is kept between calls.
 */
#include "src/retention/DateTimePattern.h"

#include <chrono>
#include <string>

namespace varn {

namespace {

Error Bad(std::string message) {
    return Error{1, std::move(message)};
}

// Reads exactly `count` digits at `at`.
bool Number(std::string_view text, std::size_t& at, std::size_t count, int64_t& out) {
    if (at + count > text.size()) return false;
    int64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // The outputs are written only after all digits have passed, so a failed read leaves the
    // position and the value as they were.
    at += count;
    out = v;
    return true;
}

// Gives signed minutes: "+05:30" becomes 330 and "-05:30" becomes -330. The position may already
// have moved when it fails, which does no harm because the caller then rejects the whole text.
bool Offset(std::string_view text, std::size_t& at, int64_t& minutes) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
    const bool negative = text[at] == '-';
    ++at;
    int64_t h = 0, m = 0;
    if (!Number(text, at, 2, h) || at >= text.size() || text[at] != ':') return false;
    ++at;
    if (!Number(text, at, 2, m) || h > 14 || m > 59) return false;
    minutes = (h * 60 + m) * (negative ? -1 : 1);
    return true;
}

}  // namespace

Result<PatternDateTime> ParseDateTimeExact(std::string_view text, std::string_view pattern) {
    // Parts the pattern does not name keep these values, so a pattern with only a time lands on
    // 0001-01-01.
    int64_t year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, fractionTicks = 0, offset = 0;
    bool hasSeconds = false;
    std::size_t at = 0;
    const std::string where = "'" + std::string(text) + "' does not follow '" + std::string(pattern) + "'";
    for (std::size_t p = 0; p < pattern.size();) {
        const char c = pattern[p];
        std::size_t run = 1;
        while (p + run < pattern.size() && pattern[p + run] == c) ++run;
        auto field = [&](int64_t& out, std::size_t width) {
            // The run must have the exact width: "yy" is refused, not read as a two-digit year.
            if (run != width || !Number(text, at, width, out)) return false;
            p += run;
            return true;
        };
        bool ok = true;
        switch (c) {
            case 'y':
                ok = field(year, 4);
                break;
            case 'M':
                ok = field(month, 2);
                break;
            case 'd':
                ok = field(day, 2);
                break;
            case 'H':
                ok = field(hour, 2);
                break;
            case 'm':
                ok = field(minute, 2);
                break;
            case 's':
                ok = field(second, 2);
                hasSeconds = true;
                break;
            case 'f': {
                int64_t digits = 0;
                ok = run <= 7 && Number(text, at, run, digits);
                // Scales to seven digits, which are ticks: "125" read by fff becomes 1250000, or
                // 0.125 s.
                for (std::size_t i = run; i < 7; ++i) digits *= 10;
                fractionTicks = digits;
                p += run;
                break;
            }
            case 'K':
                p += 1;
                if (at < text.size() && text[at] == 'Z') {
                    ++at;
                } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                    ok = Offset(text, at, offset);
                }
                break;
            case 'z':
                // Unlike K, this needs a signed offset; a "Z" or a missing zone fails.
                ok = run == 3 && Offset(text, at, offset);
                p += run;
                break;
            case '\'':
            case '"': {
                const std::size_t close = pattern.find(c, p + 1);
                if (close == std::string_view::npos)
                    return Bad("unclosed quote in '" + std::string(pattern) + "'");
                const std::string_view literal = pattern.substr(p + 1, close - p - 1);
                // substr cuts at the end of the text, so a text that is too short compares
                // unequal.
                ok = text.substr(at, literal.size()) == literal;
                at += literal.size();
                p = close + 1;
                break;
            }
            case '\\':
                ok = p + 1 < pattern.size() && at < text.size() && text[at] == pattern[p + 1];
                ++at;
                p += 2;
                break;
            default:
                ok = at < text.size() && text[at] == c;
                ++at;
                p += 1;
                break;
        }
        if (!ok) return Bad(where);
    }
    if (at != text.size()) return Bad(where);
    using namespace std::chrono;
    const year_month_day ymd{std::chrono::year{static_cast<int>(year)},
                             std::chrono::month{static_cast<unsigned>(month)},
                             std::chrono::day{static_cast<unsigned>(day)}};
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59)
        return Bad("'" + std::string(text) + "' is not a real date-time");
    const int64_t days = sys_days{ymd}.time_since_epoch().count();
    // The text's time is ahead of UTC by the offset, so the offset is subtracted: 12:00 at +02:00
    // is 120 minutes, giving 10:00 UTC.
    const int64_t seconds = days * 86400 + (hour * 60 + minute) * 60 + second - offset * 60;
    return PatternDateTime{kTicksAtUnixEpoch + seconds * kTicksPerSecond + fractionTicks, hasSeconds};
}

}  // namespace varn

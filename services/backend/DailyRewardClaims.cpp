/*
 * Turns stored texts into values and decides from them which reward day is due. FromTitleData
 * reads the cycle's settings and ParseStoredDateTime the last claim's time; DueDailyReward
 * combines such values with the current time by plain arithmetic. No state is shared, and unusable
 * input yields default settings or an empty optional instead of an exception.
 */
#include "services/backend/DailyRewardClaims.h"

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace varn::backend {

namespace {

constexpr int64_t kDayMs = 86'400'000;

bool Digits(std::string_view text, std::size_t at, std::size_t count, int* out) {
    if (at + count > text.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
}

}  // namespace

DailyRewardCycle DailyRewardCycle::FromTitleData(std::string_view text) {
    DailyRewardCycle cycle;
    if (text.empty()) return cycle;
    // With exceptions off, malformed JSON gives a discarded value, which is not an object, so the
    // defaults stand.
    const auto config = nlohmann::json::parse(text, nullptr, false);
    if (!config.is_object()) return cycle;
    // A list of 0 or more than 31 entries leaves the length at 7; resetPrize is still read on its
    // own.
    if (auto it = config.find("rewards");
        it != config.end() && it->is_array() && !it->empty() && it->size() <= kMaxDays)
        cycle.days = static_cast<int>(it->size());
    if (auto it = config.find("resetPrize"); it != config.end() && it->is_boolean())
        cycle.resetPrize = it->get<bool>();
    return cycle;
}

DailyRewardDue DueDailyReward(int64_t nowMs, int lastDay, std::optional<int64_t> lastClaimMs,
                              const DailyRewardCycle& cycle) {
    if (!lastClaimMs) return {1, 0};
    const int64_t elapsed = nowMs - *lastClaimMs;
    // A claim stamped ahead of this clock is not a day old, whatever its distance.
    if (elapsed < kDayMs) return {0, *lastClaimMs + kDayMs};
    // In a 7-day cycle day 3 leads to 4 and day 7 to 1; >= also covers a cycle shortened below the
    // stored day.
    const int next = lastDay >= cycle.days || lastDay < 0 ? 1 : lastDay + 1;
    if (elapsed >= 2 * kDayMs && cycle.resetPrize) return {1, 0};
    return {next, 0};
}

std::optional<int64_t> ParseStoredDateTime(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The length test comes first, so the fixed positions indexed after it exist.
    if (text.size() < 19 || !Digits(text, 0, 4, &y) || text[4] != '-' || !Digits(text, 5, 2, &mo) ||
        text[7] != '-' || !Digits(text, 8, 2, &d) || text[10] != 'T' || !Digits(text, 11, 2, &h) ||
        text[13] != ':' || !Digits(text, 14, 2, &mi) || text[16] != ':' || !Digits(text, 17, 2, &s))
        return std::nullopt;
    std::size_t at = 19;
    int64_t fractionMs = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        int64_t scale = 100;
        const std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Digits past the third add nothing, as scale has reached 0: .1234567 gives 123 ms.
            fractionMs += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == start || at - start > 7) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (at < text.size()) {
        if (text[at] == 'Z' && at + 1 == text.size()) {
            ++at;
        } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() && text[at + 3] == ':') {
            int oh = 0, om = 0;
            if (!Digits(text, at + 1, 2, &oh) || !Digits(text, at + 4, 2, &om) || oh > 14 || om > 59)
                return std::nullopt;
            offsetMinutes = (oh * 60 + om) * (text[at] == '-' ? -1 : 1);
            at = text.size();
        } else {
            return std::nullopt;
        }
    }
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() rejects dates such as 30 February; a seconds value of 60 is refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    const int64_t dayMs = duration_cast<milliseconds>(sys_days{ymd}.time_since_epoch()).count();
    // Local time minus its offset is UTC: 14:07 at +02:00 becomes 12:07.
    return dayMs + ((h * 60LL + mi) * 60 + s) * 1000 + fractionMs - offsetMinutes * 60'000LL;
}

}  // namespace varn::backend

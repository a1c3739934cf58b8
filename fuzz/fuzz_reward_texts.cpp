// The rewards' decoders of outside text: the input is split at its first two NUL bytes into a
// date-time text, its pattern and a JSON text, which is read as a reward cycle, as advert
// placements and as an account's advert record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/ads/AdsCore.h"
#include "services/backend/DailyRewardClaims.h"
#include "src/retention/DateTimePattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const std::size_t first = all.find('\0');
    const std::string_view text = all.substr(0, first);
    const std::string_view rest = first == std::string_view::npos ? std::string_view() : all.substr(first + 1);
    const std::size_t second = rest.find('\0');
    const std::string_view pattern = rest.substr(0, second);
    const std::string_view json = second == std::string_view::npos ? rest : rest.substr(second + 1);

    (void)varn::ParseDateTimeExact(text, pattern);
    (void)varn::backend::ParseStoredDateTime(text);
    const auto cycle = varn::backend::DailyRewardCycle::FromTitleData(json);
    (void)varn::backend::DueDailyReward(0, 3, 0, cycle);
    if (auto config = varn::ads::AdsCore::ParseConfig(json)) {
        const auto record = nlohmann::json::parse(text, nullptr, false, true);
        (void)varn::ads::AdsCore::Placements(config.value(), record);
        (void)varn::ads::AdsCore::Record(config.value(), record, "banner", std::string(pattern), "shown");
    }
    return 0;
}

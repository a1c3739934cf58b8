// TitleSeed: the title's starting configuration, read from a JSON file at the first start of a
// fresh database (assets/backend/title-seed.json): statistic definitions, title data and news.
// Applied once per title (a marker in the store records it), so an operator's later changes are
// never overwritten by a restart. The file is outside input: every field is checked and a bad
// file is refused whole with a message naming the field.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "services/backend/BackendStore.h"

namespace varn::backend {

struct TitleSeed {
    std::vector<StatisticDefinition> statistics;
    std::map<std::string, std::string> titleData;  // values as stored: JSON texts
    struct News {
        std::string title;
        std::string body;
    };
    std::vector<News> news;  // newest first
};

constexpr std::size_t kMaxTitleDataValueBytes = 32 * 1024;
constexpr std::size_t kMaxNewsTextBytes = 4 * 1024;

Result<TitleSeed> ParseTitleSeed(std::string_view text);
Result<TitleSeed> LoadTitleSeedFile(const std::string& path);

// Applies the seed unless this title was seeded before; answers whether it did.
Result<bool> SeedTitleOnce(BackendStore& store, const std::string& titleId, const TitleSeed& seed,
                           int64_t nowMs);

// Checks shared with the operator commands.
bool IsTitleDataKey(std::string_view key);
Result<StatisticAggregation> ParseAggregation(std::string_view text);
Result<StatisticReset> ParseReset(std::string_view text);

}  // namespace varn::backend

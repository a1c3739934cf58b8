// AdsCore: the game's own advert service. There is no outside ad network: the creatives are
// house adverts (the game's own promotions and the title's other games), pictures and short
// animated sequences that ship with the game (scripts/make-house-ads). The title data
// "adplacements" says which placements run ("banner", "video" for interstitials,
// "rewardedVideo") and with which creatives; the service answers each account which creative
// each placement shows next (in turn, by what the account has seen) and whether it is ready,
// and keeps per account how many of each placement were shown, finished, skipped or failed.
//
// Transport-free: the backend hosts it under "ads/placements" and "ads/impression", so an
// account's record sits with its other data (player data "adImpressions").
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace varn::ads {

constexpr const char* kPlacementBanner = "banner";
constexpr const char* kPlacementVideo = "video";
constexpr const char* kPlacementRewardedVideo = "rewardedVideo";
constexpr const char* kTitleDataKey = "adplacements";
constexpr const char* kRecordKey = "adImpressions";

struct Creative {
    std::string name;                 // the creative's id
    std::vector<std::string> frames;  // its pictures (asset paths), shown in turn
    double frameSeconds = 0.5;
};

struct Placement {
    bool enabled = false;
    double seconds = 0;  // how long a video runs (0 for a banner)
    std::vector<Creative> creatives;
};

// Results of a show, as the game reports them.
enum class ShowResult { Failed = 0, Skipped = 1, Finished = 2 };

class AdsCore {
  public:
    // The placements of a title data text; an error names what is wrong.
    static Result<std::map<std::string, Placement>> ParseConfig(std::string_view text);

    // What each placement shows next for an account with `record` (its counters, possibly
    // empty): {"banner": {"ready", "creative", "frames", "frameSeconds", "seconds"}, ...}.
    static nlohmann::json Placements(const std::map<std::string, Placement>& config, const nlohmann::json& record);
    // Adds one show of `placement` with `result` ("shown" for a banner) to the record; an
    // unknown placement, creative or result is an error and changes nothing.
    static Result<nlohmann::json> Record(const std::map<std::string, Placement>& config, nlohmann::json record,
                                         std::string_view placement, std::string_view creative,
                                         std::string_view result);
};

}  // namespace varn::ads

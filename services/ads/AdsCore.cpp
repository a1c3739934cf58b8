/*
 * Turns the title's advert configuration and one account's show counters into what each placement
 * shows next, and adds reported shows to those counters. ParseConfig builds the placement map that
 * Placements and Record work from; both also take the account's record, a JSON object of counters
 * per placement name. Nothing is kept between calls: Record hands back the changed record and the
 * caller has to store it, since Placements picks the next creative from the "shown" counter in it.
 */
#include "services/ads/AdsCore.h"

#include <algorithm>

namespace varn::ads {

namespace {

Error Bad(std::string message) {
    return Error{1000, std::move(message)};
}

// A field of the given kind, or the fallback when it is absent or of another kind.
bool Flag(const nlohmann::json& o, const char* key, bool fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}
double Number(const nlohmann::json& o, const char* key, double fallback) {
    auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : fallback;
}

// A missing placement, a missing counter and a counter of another JSON type read as 0, so a new
// account needs no prepared record. A number stored as 2.0 also reads as 0, because the JSON
// library does not count it as an integer.
int64_t Counter(const nlohmann::json& record, std::string_view placement, const char* field) {
    auto p = record.find(std::string(placement));
    if (p == record.end() || !p->is_object()) return 0;
    auto it = p->find(field);
    return it != p->end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

}  // namespace

Result<std::map<std::string, Placement>> AdsCore::ParseConfig(std::string_view text) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object, so the check below catches bad syntax and a wrong top level together.
    const auto config = nlohmann::json::parse(text, nullptr, false);
    if (!config.is_object()) return Bad("the advert placements are not a JSON object");
    std::map<std::string, Placement> out;
    // Keys other than these three names are ignored. An absent placement stays out of the map, and
    // Record then refuses reports for it.
    for (const char* name : {kPlacementBanner, kPlacementVideo, kPlacementRewardedVideo}) {
        auto it = config.find(name);
        if (it == config.end()) continue;
        if (!it->is_object()) return Bad(std::string("placement ") + name + " is not an object");
        Placement p;
        p.enabled = Flag(*it, "enabled", false);
        p.seconds = Number(*it, "seconds", 0.0);
        if (p.seconds < 0 || p.seconds > 120)
            return Bad(std::string("placement ") + name + ": seconds out of range");
        // A placement without a creatives list is accepted here; Placements then answers it as not
        // ready.
        if (auto list = it->find("creatives"); list != it->end()) {
            if (!list->is_array() || list->size() > 32)
                return Bad(std::string("placement ") + name + ": creatives must be a list of at most 32");
            for (const auto& c : *list) {
                Creative creative;
                if (!c.is_object() || !c.contains("name") || !c["name"].is_string() ||
                    !c.contains("frames") || !c["frames"].is_array() || c["frames"].empty() ||
                    c["frames"].size() > 64)
                    return Bad(std::string("placement ") + name +
                               ": a creative needs a name and 1 to 64 frames");
                creative.name = c["name"].get<std::string>();
                for (const auto& f : c["frames"]) {
                    if (!f.is_string()) return Bad("a creative's frames are picture names");
                    creative.frames.push_back(f.get<std::string>());
                }
                creative.frameSeconds = Number(c, "frameSeconds", 0.5);
                if (creative.frameSeconds <= 0 || creative.frameSeconds > 10)
                    return Bad("a creative's frameSeconds is above 0 and at most 10");
                p.creatives.push_back(std::move(creative));
            }
        }
        out[name] = std::move(p);
    }
    return out;
}

nlohmann::json AdsCore::Placements(const std::map<std::string, Placement>& config,
                                   const nlohmann::json& record) {
    nlohmann::json out = nlohmann::json::object();
    for (const char* name : {kPlacementBanner, kPlacementVideo, kPlacementRewardedVideo}) {
        auto it = config.find(name);
        // The test for an empty list also keeps the modulo below from dividing by zero.
        if (it == config.end() || !it->second.enabled || it->second.creatives.empty()) {
            out[name] = {{"ready", false}};
            continue;
        }
        // In turn, by how many this account has been shown, so each sees every creative.
        const auto& creatives = it->second.creatives;
        const int64_t seen = Counter(record, name, "shown");
        // With three creatives, "shown" counts of 0, 1, 2 and 3 pick indexes 0, 1, 2 and 0 again.
        const Creative& next = creatives[static_cast<std::size_t>(seen) % creatives.size()];
        out[name] = {{"ready", true},
                     {"creative", next.name},
                     {"frames", next.frames},
                     {"frameSeconds", next.frameSeconds},
                     {"seconds", it->second.seconds}};
    }
    return out;
}

Result<nlohmann::json> AdsCore::Record(const std::map<std::string, Placement>& config, nlohmann::json record,
                                       std::string_view placement, std::string_view creative,
                                       std::string_view result) {
    auto it = config.find(std::string(placement));
    if (it == config.end()) return Bad("no placement " + std::string(placement));
    const auto& creatives = it->second.creatives;
    if (std::none_of(creatives.begin(), creatives.end(),
                     [&](const Creative& c) { return c.name == creative; }))
        return Bad("placement " + std::string(placement) + " has no creative " + std::string(creative));
    const char* field = result == "shown"      ? "shown"
                        : result == "finished" ? "finished"
                        : result == "skipped"  ? "skipped"
                        : result == "failed"   ? "failed"
                                               : nullptr;
    if (!field) return Bad("result is shown, finished, skipped or failed");
    if (!record.is_object()) record = nlohmann::json::object();
    // Indexing adds a null entry when the placement has no counters yet; the next line turns that,
    // or any other non-object, into an empty object.
    auto& counters = record[std::string(placement)];
    if (!counters.is_object()) counters = nlohmann::json::object();
    // A finished, skipped or failed video was shown too; a banner reports only its showing.
    if (std::string_view(field) != "shown") counters["shown"] = Counter(record, placement, "shown") + 1;
    // From shown 4 and finished 2, a report of "finished" gives shown 5 and finished 3, while a
    // report of "shown" gives shown 5 and leaves finished at 2.
    counters[field] = Counter(record, placement, field) + 1;
    return record;
}

}  // namespace varn::ads

/*
 * Turns a JSON text into a checked TitleSeed and writes it into a BackendStore unless the title is
 * marked as done. LoadTitleSeedFile hands the bytes to ParseTitleSeed, which stops at the first
 * error, so a refused document yields no seed to apply. SeedTitleOnce looks for the marker, writes
 * statistics, title data and news in that order, and sets the marker at the end. Parse errors
 * share one code and prefix, while store errors pass through unchanged.
 */
#include "services/backend/TitleSeed.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "services/backend/BackendErrors.h"

namespace varn::backend {

using json = nlohmann::json;

namespace {
Error SeedError(std::string message) {
    return Error{Code(BackendError::InvalidRequest), "title seed: " + std::move(message)};
}
constexpr std::size_t kMaxSeedBytes = 1024 * 1024;
}  // namespace

// Takes 1 to 64 bytes of ASCII. The ranges are compared directly, so the locale has no say and the
// bytes of a UTF-8 letter such as é fail. ParseTitleSeed holds statistic names to the same rule.
bool IsTitleDataKey(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    return std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-';
    });
}

// Matches exact lower-case text: "sum" passes, "Sum" is an error. ParseReset compares the same
// way.
Result<StatisticAggregation> ParseAggregation(std::string_view text) {
    if (text == "last") return StatisticAggregation::Last;
    if (text == "highest") return StatisticAggregation::Highest;
    if (text == "sum") return StatisticAggregation::Sum;
    return SeedError("aggregation is last, highest or sum");
}

Result<StatisticReset> ParseReset(std::string_view text) {
    if (text == "never") return StatisticReset::Never;
    if (text == "daily") return StatisticReset::Daily;
    if (text == "weekly") return StatisticReset::Weekly;
    return SeedError("reset is never, daily or weekly");
}

Result<TitleSeed> ParseTitleSeed(std::string_view text) {
    // A text of exactly 1,048,576 bytes still passes; checking first bounds the work of the
    // parser.
    if (text.size() > kMaxSeedBytes) return SeedError("the file is over 1 MiB");
    // With exceptions off, malformed JSON comes back as a discarded value, which the next line
    // turns into an error.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return SeedError("the file must hold one JSON object");
    TitleSeed seed;
    // The sections are optional and an absent one leaves its member empty, but one that is present
    // with the wrong type, even null, is an error.
    if (auto it = doc.find("statistics"); it != doc.end()) {
        if (!it->is_array()) return SeedError("statistics must be a list");
        for (const auto& s : *it) {
            // The order of the tests matters: operator[] on a const json object requires the key
            // to exist, so contains() has to run before it.
            if (!s.is_object() || !s.contains("name") || !s["name"].is_string() ||
                !IsTitleDataKey(s["name"].get_ref<const std::string&>())) {
                return SeedError("each statistic needs a name of 1 to 64 characters of A-Z, a-z, 0-9, _ . -");
            }
            StatisticDefinition def;
            def.name = s["name"].get<std::string>();
            // The default is passed as json so that value() hands back whatever type the file
            // holds; a number then fails is_string() below instead of throwing.
            const json agg = s.value("aggregation", json("last"));
            const json reset = s.value("reset", json("never"));
            if (!agg.is_string() || !reset.is_string()) return SeedError("aggregation and reset are texts");
            auto a = ParseAggregation(agg.get<std::string>());
            if (!a) return a.error();
            auto r = ParseReset(reset.get<std::string>());
            if (!r) return r.error();
            def.aggregation = a.value();
            def.reset = r.value();
            seed.statistics.push_back(def);
        }
    }
    if (auto it = doc.find("titleData"); it != doc.end()) {
        if (!it->is_object()) return SeedError("titleData must be an object");
        for (const auto& [key, value] : it->items()) {
            if (!IsTitleDataKey(key))
                return SeedError("title data key " + key.substr(0, 64) + " is not a key name");
            // Values are JSON texts; an object in the file is stored as its compact text.
            std::string stored = value.is_string() ? value.get<std::string>() : value.dump();
            // The limit applies to the stored text: {"a": 1} counts as the 7 bytes {"a":1}, and a
            // string counts without its quotes.
            if (stored.size() > kMaxTitleDataValueBytes)
                return SeedError("title data " + key + " is over 32 KiB");
            seed.titleData[key] = std::move(stored);
        }
    }
    if (auto it = doc.find("news"); it != doc.end()) {
        if (!it->is_array()) return SeedError("news must be a list");
        for (const auto& n : *it) {
            if (!n.is_object() || !n.contains("title") || !n["title"].is_string() || !n.contains("body") ||
                !n["body"].is_string()) {
                return SeedError("each news item needs a title and a body text");
            }
            TitleSeed::News item{n["title"].get<std::string>(), n["body"].get<std::string>()};
            if (item.title.size() > kMaxNewsTextBytes || item.body.size() > kMaxNewsTextBytes) {
                return SeedError("a news text is over 4 KiB");
            }
            seed.news.push_back(std::move(item));
        }
    }
    return seed;
}

Result<TitleSeed> LoadTitleSeedFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return SeedError("cannot read " + path);
    std::string text;
    // Asks for one byte more than the limit, so a larger file fills the buffer and ParseTitleSeed
    // refuses it without the rest being read. For a shorter file gcount() gives the real length.
    text.resize(kMaxSeedBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return ParseTitleSeed(text);
}

Result<bool> SeedTitleOnce(BackendStore& store, const std::string& titleId, const TitleSeed& seed,
                           int64_t nowMs) {
    const std::string marker = "seeded:" + titleId;
    auto done = store.GetMeta(marker);
    if (!done) return done.error();
    // Only the marker's presence counts, so a changed seed for a marked title has no effect.
    if (done.value()) return false;
    for (const auto& def : seed.statistics) {
        if (auto s = store.PutStatisticDefinition(titleId, def); !s) return s.error();
    }
    for (const auto& [key, value] : seed.titleData) {
        if (auto s = store.SetTitleData(titleId, key, value); !s) return s.error();
    }
    // Oldest first, so the first item of the file ends up the newest.
    for (auto it = seed.news.rbegin(); it != seed.news.rend(); ++it) {
        // Ages count down to 0 in milliseconds: of three items, the last in the file gets nowMs -
        // 2, the middle one nowMs - 1 and the first nowMs.
        const int64_t age = static_cast<int64_t>(std::distance(it, seed.news.rend())) - 1;
        if (auto s = store.AddTitleNews(titleId, it->title, it->body, nowMs - age); !s) return s.error();
    }
    // Written last: a start that failed half-way seeds again next time.
    if (auto s = store.SetMeta(marker, std::to_string(nowMs)); !s) return s.error();
    return true;
}

}  // namespace varn::backend

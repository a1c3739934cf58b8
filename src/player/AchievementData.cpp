/*
 * Turns progress records into JSON text and back, and reads the achievement definitions from the
 * assets. Both readers check each field through ReadInt and ReadString and give up at the first
 * fault, naming the record's index counted from 0, so a caller gets a complete list or an error.
 * They differ on an empty list: stored progress may be empty, definitions may not.
 */
#include "src/player/AchievementData.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/platform/Resources.h"

namespace varn {
namespace {

using nlohmann::json;

// Stored numbers must be whole and fit an int; a float or a huge number is damage, not a value.
bool ReadInt(const json& object, const char* key, int& out) {
    auto it = object.find(key);
    // 3.0 is refused as well, since the parser keeps it as a float. On failure `out` is left as it
    // was.
    if (it == object.end() || !it->is_number_integer()) return false;
    const auto wide = it->get<long long>();
    // The range is checked in the wider type, before the cast could change the value: 3000000000
    // is above 2147483647 and is refused.
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(wide);
    return true;
}

// An empty string passes; a caller that needs text checks for that itself.
bool ReadString(const json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

void AchievementData::IncrementCompletedSteps(int count) {
    // Summed in long long, as two large ints could overflow an int. With 4 steps done, a goal of 5
    // and a count of 3, the sum is 7 and 5 is stored.
    const long long sum = static_cast<long long>(_completedSteps) + count;
    _completedSteps = static_cast<int>(std::min<long long>(sum, _stepsToComplete));
}

void AchievementData::MarkAchievementAsCompleted() {
    _completed = true;
    // Progress is only ever lowered here: 7 of 5 becomes 5, while 2 of 5 stays 2 although the
    // record is now completed.
    if (_completedSteps > _stepsToComplete) _completedSteps = _stepsToComplete;
}

// The member names written here must match those FromJson looks for, or saved progress would be
// refused at the next load.
std::string AchievementsData::ToJson() const {
    json list = json::array();
    for (const auto& record : achievements)
        list.push_back({{"_achievementID", record._achievementID},
                        {"_completedSteps", record._completedSteps},
                        {"_stepsToComplete", record._stepsToComplete},
                        {"_completed", record._completed}});
    // The doubled braces make an object with one member; the library reads a list of pairs that
    // start with a string as an object.
    return json{{"achievements", std::move(list)}}.dump();
}

Result<AchievementsData> AchievementsData::FromJson(std::string_view text) {
    // The last argument turns exceptions off, so malformed text comes back as a discarded value to
    // test for.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return Result<AchievementsData>::Fail(1, "achievements data: not a JSON object");
    AchievementsData data;
    auto list = parsed.find("achievements");
    // A null list counts as a missing one and gives empty data, not an error.
    if (list == parsed.end() || list->is_null()) return data;
    if (!list->is_array())
        return Result<AchievementsData>::Fail(1, "achievements data: 'achievements' is not a list");
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& item = (*list)[i];
        AchievementData record;
        const auto completed = item.is_object() ? item.find("_completed") : item.end();
        // The object test comes first, so the field reads after it only ever see an object.
        if (!item.is_object() || !ReadString(item, "_achievementID", record._achievementID) ||
            !ReadInt(item, "_completedSteps", record._completedSteps) ||
            !ReadInt(item, "_stepsToComplete", record._stepsToComplete) || completed == item.end() ||
            !completed->is_boolean())
            return Result<AchievementsData>::Fail(1, "achievements data: record " + std::to_string(i) +
                                                         " lacks a field or has one of the wrong type");
        record._completed = completed->get<bool>();
        data.achievements.push_back(std::move(record));
    }
    return data;
}

Result<std::vector<Achievement>> LoadAchievementDefinitions(const engine::Resources& resources,
                                                            std::string_view file) {
    using R = Result<std::vector<Achievement>>;
    auto loaded = resources.LoadJson(file);
    if (!loaded) return R(loaded.error());
    const std::string where(file);
    const json& root = loaded.value();
    auto list = root.is_object() ? root.find("achievements") : root.end();
    // A root that is not an object was given the end iterator above, so it fails here with the
    // same message.
    if (list == root.end() || !list->is_array() || list->empty())
        return R::Fail(1, where + ": 'achievements' must be a non-empty list");
    std::vector<Achievement> out;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const json& item = (*list)[i];
        const std::string at = where + ": achievement " + std::to_string(i);
        Achievement a;
        if (!item.is_object() || !ReadString(item, "achievementID", a.achievementID) ||
            !ReadString(item, "achievementTitle", a.achievementTitle) ||
            !ReadInt(item, "stepsToComplete", a.stepsToComplete) ||
            !ReadInt(item, "completionReward", a.completionReward) || !ReadString(item, "icon", a.icon))
            return R::Fail(1, at + " lacks a field or has one of the wrong type");
        // Progress is matched by the enum's member name, so an achievement with any other id could
        // never be advanced.
        if (!EnumFromName<AchievementID>(a.achievementID))
            return R::Fail(1, at + ": unknown id '" + a.achievementID + "'");
        // `second` is false when the id was already in the set. Lookups by id stop at the first
        // match, so a repeated entry would never be reached.
        if (!seen.insert(a.achievementID).second)
            return R::Fail(1, at + ": id '" + a.achievementID + "' listed twice");
        // With a goal of 0, the first increment would be capped at 0 and complete the achievement
        // at once.
        if (a.stepsToComplete < 1) return R::Fail(1, at + ": 'stepsToComplete' must be at least 1");
        if (a.completionReward < 0) return R::Fail(1, at + ": 'completionReward' must not be negative");
        if (a.achievementTitle.empty()) return R::Fail(1, at + ": 'achievementTitle' is empty");
        if (!resources.Exists(a.icon))
            return R::Fail(1, at + ": icon '" + a.icon + "' is not among the assets");
        // Moved only after the last check, since the checks and their messages still read its
        // strings.
        out.push_back(std::move(a));
    }
    return out;
}

}  // namespace varn

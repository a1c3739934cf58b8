/*
 * Holds a player's achievement progress in memory and advances it as the game reports steps.
 * Definitions are loaded on first need and supply the goals for fresh progress and the details
 * announced on completion. Progress must be loaded or created before increments count, and saving
 * hands the text on as a player state change.
 */
#include "src/player/AchievementsHandler.h"

#include <algorithm>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "src/player/Game.h"
#include "src/player/PlayerStateChange.h"

namespace varn {
namespace {

struct AchievementEvents {
    engine::Event<const Achievement&> onAchievementComplete;
};

}  // namespace

// The event lives in the current App's slot, so listeners subscribed under one App do not hear
// another's.
engine::Event<const Achievement&>& AchievementsHandler::onAchievementComplete() {
    return engine::App::Current().Slot<AchievementEvents>().onAchievementComplete;
}

const std::vector<Achievement>& AchievementsHandler::achievementAssets() {
    if (!_achievementAssets) {
        auto loaded = LoadAchievementDefinitions(engine::App::Current().resources());
        if (loaded) {
            _achievementAssets = std::move(loaded).value();
        } else {
            engine::Log::Error("achievements: " + loaded.error().message);
            // An empty list is stored on failure, so later calls return it without reading the
            // file or logging again.
            _achievementAssets.emplace();
        }
    }
    return *_achievementAssets;
}

void AchievementsHandler::LoadAchievementsData(const std::string& json) {
    auto parsed = AchievementsData::FromJson(json);
    if (!parsed) {
        // A stored text that is not our record list cannot be read back into progress; the
        // player starts afresh rather than playing on with no achievements at all.
        engine::Log::Warning("achievements: stored progress unreadable, starting afresh: " +
                             parsed.error().message);
        CreateNewAchievementsData();
        return;
    }
    // A missing, null or empty list all arrive here as no records.
    if (parsed.value().achievements.empty()) {
        CreateNewAchievementsData();
        return;
    }
    _achievementsData = std::move(parsed).value();
}

void AchievementsHandler::CreateNewAchievementsData() {
    AchievementsData fresh;
    for (const auto& definition : achievementAssets())
        fresh.achievements.emplace_back(definition.achievementID, 0, definition.stepsToComplete);
    _achievementsData = std::move(fresh);
    SaveAchievementsData();
}

void AchievementsHandler::SaveAchievementsData() {
    // Without a logged-in session nothing is raised, and the progress stays in memory only.
    if (!Game::globals().loggedInToCurrentSession || !_achievementsData) return;
    std::string text = _achievementsData->ToJson();
    if (!text.empty())
        PlayerStateChanges::Raise({PlayerStateChange::Kind::AchievementsSaved, 0, std::move(text)});
}

void AchievementsHandler::IncrementAchievement(AchievementID achievementName, int count) {
    if (!_achievementsData || count <= 0) return;
    const std::string_view name = EnumName(achievementName);
    auto& records = _achievementsData->achievements;
    auto record =
        std::ranges::find_if(records, [&](const AchievementData& r) { return r.achievementID() == name; });
    if (record == records.end() || record->completed()) return;
    record->IncrementCompletedSteps(count);
    // Short of the goal, the new count waits in memory for a later save.
    if (record->completedSteps() < record->stepsToComplete()) return;
    // Marked before the event is raised, so a listener that reports the same achievement again is
    // turned away by the completed() check above.
    record->MarkAchievementAsCompleted();
    const auto& definitions = achievementAssets();
    auto definition = std::ranges::find_if(
        definitions, [&](const Achievement& a) { return a.achievementID == record->achievementID(); });
    if (definition != definitions.end()) {
        // A copy: a listener may reload the definitions.
        const Achievement completed = *definition;
        onAchievementComplete().Raise(completed);
    }
    // Saved even when no definition matches. `record` is not used after the event, as a listener
    // may have replaced the list it points into.
    SaveAchievementsData();
}

}  // namespace varn

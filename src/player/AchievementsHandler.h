// AchievementsHandler: the player's achievements. It owns the definitions (read from the assets
// on first use, in display order) and the progress records, creates fresh progress for a new
// player, loads the stored progress at login, saves it to the backend's player data
// "achievements" (private, with the retrying writer) and takes the increments the game reports.
//
// Owned by the BackendManager; no progress exists before the first login of the run, and then
// increments change nothing. Saving raises the record as a PlayerStateChange, which the backend's
// PlayerStateSync writes. A record advances by the amount reported, capped at its goal; when
// it first reaches its goal it is marked completed, onAchievementComplete is raised once with
// the definition, and the progress is saved. Nothing credits the coin reward.
#pragma once

#include <optional>
#include <vector>

#include "engine/core/Event.h"
#include "src/player/AchievementData.h"

namespace varn {

class AchievementsHandler {
  public:
    // The definitions of the current App's assets; empty (and reported once) when the file
    // cannot be read.
    const std::vector<Achievement>& achievementAssets();
    // The progress, or none before the first login of the run.
    const std::optional<AchievementsData>& achievementsData() const { return _achievementsData; }

    void LoadAchievementsData(const std::string& json);
    void CreateNewAchievementsData();
    void SaveAchievementsData();
    void IncrementAchievement(AchievementID achievementName, int count);

    // Raised on the current App when an achievement is completed.
    static engine::Event<const Achievement&>& onAchievementComplete();

  private:
    std::optional<std::vector<Achievement>> _achievementAssets;
    std::optional<AchievementsData> _achievementsData;
};

}  // namespace varn

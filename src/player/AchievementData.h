// Achievements as data: the ids (AchievementID, referred to by member name in stored records),
// the definitions read from assets/achievements/achievements.json (Achievement: id, title, goal,
// coin reward, icon), one player's progress record (AchievementData) and the list of records
// stored in the backend's player data "achievements" (AchievementsData).
//
// The stored text is outside input (it comes back from the backend): it is read strictly, and a
// text that is not the record list of this game is refused whole with a message, never read as
// half a list. Records are kept as stored otherwise (a definition added later has no record).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "src/player/GameEnums.h"

namespace engine {
class Resources;
}

namespace varn {

enum class AchievementID {
    add1friend = 0,
    add10friends = 1,
    add25friends = 2,
    completelevel2 = 3,
    completelevel5 = 4,
    completelevel10 = 5,
    play1game = 6,
    play25games = 7,
    play50games = 8,
    score2000xp = 9,
    score5000xp = 10,
    score10000xp = 11,
    win1game = 12,
    win5games = 13,
    win10games = 14,
    win20games = 15,
};

#define VARN_ACHIEVEMENT_NAME(m)                 \
    std::pair<AchievementID, std::string_view> { \
        AchievementID::m, #m                     \
    }
template <>
struct EnumNames<AchievementID> {
    static constexpr std::array names{
        VARN_ACHIEVEMENT_NAME(add1friend),     VARN_ACHIEVEMENT_NAME(add10friends),
        VARN_ACHIEVEMENT_NAME(add25friends),   VARN_ACHIEVEMENT_NAME(completelevel2),
        VARN_ACHIEVEMENT_NAME(completelevel5), VARN_ACHIEVEMENT_NAME(completelevel10),
        VARN_ACHIEVEMENT_NAME(play1game),      VARN_ACHIEVEMENT_NAME(play25games),
        VARN_ACHIEVEMENT_NAME(play50games),    VARN_ACHIEVEMENT_NAME(score2000xp),
        VARN_ACHIEVEMENT_NAME(score5000xp),    VARN_ACHIEVEMENT_NAME(score10000xp),
        VARN_ACHIEVEMENT_NAME(win1game),       VARN_ACHIEVEMENT_NAME(win5games),
        VARN_ACHIEVEMENT_NAME(win10games),     VARN_ACHIEVEMENT_NAME(win20games),
    };
};
#undef VARN_ACHIEVEMENT_NAME

// One definition (content, not progress).
struct Achievement {
    std::string achievementID;  // an AchievementID member name
    std::string achievementTitle;
    int stepsToComplete = 0;
    int completionReward = 0;
    std::string icon;  // asset path of the icon picture

    bool operator==(const Achievement&) const = default;
};

// Reads the definitions in display order. Every id must be an AchievementID name, appear once,
// have a goal of at least 1, a reward of 0 or more and an icon that exists among the assets.
Result<std::vector<Achievement>> LoadAchievementDefinitions(
    const engine::Resources& resources, std::string_view file = "achievements/achievements.json");

// One player's progress on one achievement.
class AchievementData {
  public:
    AchievementData() = default;
    AchievementData(std::string achievementID, int completedSteps, int stepsToComplete)
        : _achievementID(std::move(achievementID)),
          _completedSteps(completedSteps),
          _stepsToComplete(stepsToComplete) {}

    const std::string& achievementID() const { return _achievementID; }
    int completedSteps() const { return _completedSteps; }
    int stepsToComplete() const { return _stepsToComplete; }
    bool completed() const { return _completed; }

    // Adds `count`, never going past the goal (and never overflowing).
    void IncrementCompletedSteps(int count);
    // Completed, with the progress lowered to the goal if it was above it.
    void MarkAchievementAsCompleted();

    bool operator==(const AchievementData&) const = default;

  private:
    friend struct AchievementsData;
    std::string _achievementID;
    int _completedSteps = 0;
    int _stepsToComplete = 0;
    bool _completed = false;
};

// The stored list: {"achievements": [{"_achievementID", "_completedSteps", "_stepsToComplete",
// "_completed"}, ...]}.
struct AchievementsData {
    std::vector<AchievementData> achievements;

    std::string ToJson() const;
    // A text that is not a JSON object, or whose records have a missing or mistyped field, is an
    // error. A missing "achievements" member reads as an empty list (the caller then starts
    // afresh); extra members are ignored.
    static Result<AchievementsData> FromJson(std::string_view json);
};

}  // namespace varn

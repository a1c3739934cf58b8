/*
 * Switches the result screen between its win and lose halves and moves the matching animation from
 * a one-off sequence to a loop. Awake must have found both screens before Init shows one and stops
 * the other side's animation. Update then feeds frame time to both animations, and an idle one
 * ignores it.
 */
#include "src/match/UIGameOverPanel.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "src/backend/BackendManager.h"

namespace varn {

void PanelAnimation::PlayOnceThenLoop(std::string once, std::string loop, double onceSeconds) {
    sequence = std::move(once);
    looping = false;
    onceLeft = onceSeconds;
    next = std::move(loop);
}

void PanelAnimation::Stop() {
    *this = PanelAnimation{};
}

// With 1.5 seconds to play and steps of 1.0, the first call leaves 0.5 and returns; the second
// reaches -0.5 and swaps in the loop. If no loop was given, the sequence becomes empty and nothing
// plays.
void PanelAnimation::Advance(double seconds) {
    if (sequence.empty() || looping) return;
    onceLeft -= seconds;
    if (onceLeft > 0) return;
    sequence = next;
    looping = !next.empty();
    next.clear();
}

void UIGameOverPanel::Deserialize(engine::Fields& fields) {
    _onceSeconds = fields.Get<double>("onceSeconds", _onceSeconds);
    if (_onceSeconds < 0) fields.Fail("onceSeconds", "must not be negative");
}

void UIGameOverPanel::Awake() {
    winAnimationScreen = &RequireNode("WinAnimationScreen");
    looseAnimationScreen = &RequireNode("LoseAnimationScreen");
    winAnimationScreen->SetActive(false);
    looseAnimationScreen->SetActive(false);
}

void UIGameOverPanel::Init(bool won) {
    winAnimationScreen->SetActive(won);
    looseAnimationScreen->SetActive(!won);
    if (won) {
        loseAnimation.Stop();
        winAnimation.PlayOnceThenLoop("win_once", "win_after_once_loop", _onceSeconds);
        // One win adds 1 to all four counters, so calling Init(true) twice for a match counts two
        // wins.
        if (BackendManager* backend = BackendManager::instance())
            for (AchievementID id : {AchievementID::win1game, AchievementID::win5games,
                                     AchievementID::win10games, AchievementID::win20games})
                backend->achievements.IncrementAchievement(id, 1);
    } else {
        winAnimation.Stop();
        loseAnimation.PlayOnceThenLoop("lost_once", "lost_loop", _onceSeconds);
    }
}

void UIGameOverPanel::Update() {
    const double dt = app()->time().deltaTime();
    winAnimation.Advance(dt);
    loseAnimation.Advance(dt);
}

}  // namespace varn

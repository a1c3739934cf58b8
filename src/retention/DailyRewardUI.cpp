/*
 * Fills one tile in two steps: Setup stores the day and its reward and writes the labels, and
 * Refresh paints whatever the window has put in `state`, so a changed state shows only after
 * another Refresh.
 */
#include "src/retention/DailyRewardUI.h"

#include <string>

#include "engine/core/Node.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(DailyRewardUI);

void DailyRewardUI::Deserialize(engine::Fields& fields) {
    showRewardName = fields.Get("showRewardName", showRewardName);
    claimColor = fields.Get("claimColor", claimColor);
    unclaimedColor = fields.Get("unclaimedColor", unclaimedColor);
}

void DailyRewardUI::Bind() {
    // Setup and Refresh both call this, and a set background marks the lookups as done.
    if (_background) return;
    _background = &Require<engine::Image>("");
    _dayLabel = &Require<engine::Label>("Day");
    _rewardLabel = &Require<engine::Label>("Reward");
    _highlight = &RequireNode("Highlight");
    _claimedMark = &RequireNode("Claimed");
}

void DailyRewardUI::Setup(int tileDay, const Reward& tileReward) {
    Bind();
    day = tileDay;
    reward = tileReward;
    _highlight->SetActive(false);
    _dayLabel->SetText("Day " + std::to_string(day));
    // A reward of 50 with the unit "Coins" reads "50", or "50 Coins" with showRewardName; a reward
    // of 0 shows the unit text alone.
    if (reward.reward >= 1)
        _rewardLabel->SetText(std::to_string(reward.reward) +
                              (showRewardName ? " " + reward.unit : std::string()));
    else
        _rewardLabel->SetText(reward.unit);
}

void DailyRewardUI::Refresh() {
    Bind();
    _background->SetColor(state == DailyRewardState::UNCLAIMED_UNAVAILABLE ? unclaimedColor : claimColor);
    _highlight->SetActive(state == DailyRewardState::UNCLAIMED_AVAILABLE);
    _claimedMark->SetActive(state == DailyRewardState::CLAIMED);
}

}  // namespace varn

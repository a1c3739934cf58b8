// DailyRewardUI: one day's tile of the daily rewards window, made from the window's template:
// the background painted by the day's state, the "Day n" label, the reward label, the
// highlight of the day that can be claimed now and the tick of a claimed day.
#pragma once

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "src/retention/DailyRewards.h"

namespace engine {
class Image;
class Label;
class Node;
}  // namespace engine

namespace varn {

class DailyRewardUI : public engine::Behaviour {
  public:
    enum class DailyRewardState { UNCLAIMED_AVAILABLE = 0, UNCLAIMED_UNAVAILABLE = 1, CLAIMED = 2 };

    int day = 0;
    Reward reward;
    DailyRewardState state = DailyRewardState::UNCLAIMED_UNAVAILABLE;
    bool showRewardName = false;
    engine::Color claimColor = engine::Color::White();
    engine::Color unclaimedColor = engine::Color::White();

    // Finds the tile's parts (a copy of the inactive template wakes only when shown, so this is
    // called by the window first), fills the labels and hides the highlight.
    void Setup(int tileDay, const Reward& tileReward);
    void Refresh();

    void Deserialize(engine::Fields& fields) override;

  private:
    void Bind();

    engine::Image* _background = nullptr;
    engine::Label* _dayLabel = nullptr;
    engine::Label* _rewardLabel = nullptr;
    engine::Node* _highlight = nullptr;
    engine::Node* _claimedMark = nullptr;
};

}  // namespace varn

// The achievements window and the banner that announces a completed achievement.
//
// UIAchievementsPanel sits on the window's node: each time the window opens it pairs the
// achievement definitions with the player's progress records by position and shows them in a
// recycling list; before the first login of the run there is no progress, and an alert closes
// the window. UIAchievementItem is one row cell. UIAchievementsNotification is the banner: it
// listens for completed achievements while enabled, slides in from its hidden height with the
// achievement's title and icon, and slides back after a while. Widgets are found by fixed paths
// (see assets/layouts/IntroScene.json, "AchievementsWindow" and "AchievementBanner").
#pragma once

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "src/player/AchievementData.h"

namespace engine {
class Image;
class Label;
class Node;
class RecyclingList;
class Slider;
}  // namespace engine

namespace varn {

struct AchievementItem {
    AchievementData record;
    int completionReward = 0;
    std::string icon;
    std::string achievementTitle;
};

class UIAchievementItem : public engine::Behaviour {
  public:
    static constexpr double kRewardRelayoutDelay = 0.01;

    void UpdateContent(const AchievementItem& item);

  protected:
    void Awake() override { Bind(); }

  private:
    bool Bind();

    engine::Label* _nameLabel = nullptr;
    engine::Label* _rewardLabel = nullptr;
    engine::Label* _completedSteps = nullptr;
    engine::Image* _icon = nullptr;
    engine::Node* _completedTick = nullptr;
    engine::Node* _achivementIcon = nullptr;
    engine::Slider* _slider = nullptr;
    engine::Node* _rewardGroup = nullptr;
};

class UIAchievementsPanel : public engine::Behaviour {
  public:
    const std::vector<AchievementItem>& achievementItems() const { return _achievementItems; }

  protected:
    void Awake() override;
    void OnEnable() override;

  private:
    void CloseWindow();

    engine::RecyclingList* _list = nullptr;
    std::vector<AchievementItem> _achievementItems;
    std::vector<engine::Subscription> _buttons;
};

class UIAchievementsNotification : public engine::Behaviour {
  public:
    static constexpr double kSlideSeconds = 1.0;
    static constexpr double kSlideDelay = 0.2;

    float hideDelay() const { return _hideDelay; }
    float hideYPosition() const { return _hideYPosition; }

    void OnAchievementCompleteEvent(const Achievement& achievement);
    void HideAchievementsPanel();

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

  private:
    void Slide(float from, float to, std::function<void()> done);

    engine::Node* _achievementsRoot = nullptr;
    engine::Label* _achievementsNameLabel = nullptr;
    engine::Image* _icon = nullptr;
    engine::Node* _flash = nullptr;
    float _hideDelay = 3.0f;
    float _hideYPosition = 200.0f;
    engine::Subscription _completed;
};

}  // namespace varn

// UIPanel: what screens and windows share. A panel slides between an off-screen position and its
// rest position (0, 0) while its group opacity fades, and holds the UI's one global lock
// (Game::globals().tweeningUI) while it moves, so that requests made during any transition are
// dropped. A panel destroyed in the middle of its transition lowers the lock it raised.
#pragma once

#include <functional>

#include "engine/anim/Easing.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"

namespace engine {
class GroupOpacity;
class Fields;
}  // namespace engine

namespace varn {

class UIPanel : public engine::Behaviour {
  public:
    using TweenCallback = std::function<void()>;

    bool hasBannerAd() const { return showBannerAd; }
    bool IsActive() const;
    bool tweening() const;
    void SetTweening(bool value);

    engine::Vector2 panelEntryPos{0, 0};
    engine::Vector2 panelExitPos{0, 0};
    bool showBannerAd = true;

  protected:
    // Reads the fields every panel has.
    void DeserializePanel(engine::Fields& fields);
    void OnDestroy() override;

    engine::GroupOpacity* group();
    void Lock(bool raised);
    // Fades the group opacity (if the panel has one) from `from` to `to`.
    void Fade(float from, float to, double seconds, engine::Ease ease);
    // Moves the panel from `from` to `to`; the callbacks run on the first and after the last step.
    void Slide(engine::Vector2 from, engine::Vector2 to, double seconds, engine::Ease ease,
               TweenCallback onStart, TweenCallback onComplete);

  private:
    bool _holdsLock = false;
};

}  // namespace varn

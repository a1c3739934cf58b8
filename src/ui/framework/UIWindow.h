// UIWindow: a pop-up window panel of a scene (profile, friends, rules...), on the panel's node.
// It enters from panelEntryPos to (0, 0) while fading in (0.5 s, circular ease-out; the panel
// is switched on when the tweens begin) and leaves to panelExitPos (0.5 s) while fading out
// (0.4 s, circular ease-in). It shares the global lock of UIScreen: requests made while any
// transition runs are dropped. Showing a window makes it Game's activeWindow at once; closing
// it does not clear that. Closing sets the banner as the current screen wants it.
#pragma once

#include <functional>

#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"
#include "src/player/GameEnums.h"

namespace engine {
class GroupOpacity;
}

namespace varn {

class UIWindow : public engine::Behaviour {
  public:
    using WindowTweenCallback = std::function<void()>;
    static constexpr double kEnterSeconds = 0.5;
    static constexpr double kExitFadeSeconds = 0.4;
    static constexpr double kExitMoveSeconds = 0.5;

    UIWindows WindowName() const { return windowName; }
    bool hasBannerAd() const { return showBannerAd; }
    bool IsActive() const;
    bool tweening() const;
    void SetTweening(bool value);

    void ShowWindow(WindowTweenCallback onBeginCallback = {}, WindowTweenCallback onCompleteCallback = {});
    void CloseWindow(bool forceClose = false);
    void CloseWindow(bool forceClose, WindowTweenCallback onBeginCallback,
                     WindowTweenCallback onCompleteCallback);
    void InitWindow();

    UIWindows windowName = UIWindows::GuestLoginWindow;
    engine::Vector2 panelEntryPos{0, 0};
    engine::Vector2 panelExitPos{0, 0};
    bool showBannerAd = true;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnDestroy() override;

  private:
    engine::GroupOpacity* group();
    void Lock(bool raised);
    void BannerAsTheScreenWants();

    bool _holdsLock = false;
};

}  // namespace varn

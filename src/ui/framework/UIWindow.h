// UIWindow: a pop-up window panel of a scene (profile, friends, rules...), on the panel's node.
// It enters from panelEntryPos to (0, 0) while fading in (0.5 s, circular ease-out; the panel
// is switched on when the tweens begin) and leaves to panelExitPos (0.5 s) while fading out
// (0.4 s, circular ease-in). It shares the global lock of UIScreen: requests made while any
// transition runs are dropped. Showing a window makes it Game's activeWindow at once; closing
// it does not clear that. Closing sets the banner as the current screen wants it.
#pragma once

#include "src/player/GameEnums.h"
#include "src/ui/framework/UIPanel.h"

namespace varn {

class UIWindow : public UIPanel {
  public:
    using WindowTweenCallback = TweenCallback;
    static constexpr double kEnterSeconds = 0.5;
    static constexpr double kExitFadeSeconds = 0.4;
    static constexpr double kExitMoveSeconds = 0.5;

    UIWindows WindowName() const { return windowName; }

    void ShowWindow(WindowTweenCallback onBeginCallback = {}, WindowTweenCallback onCompleteCallback = {});
    void CloseWindow(bool forceClose = false);
    void CloseWindow(bool forceClose, WindowTweenCallback onBeginCallback,
                     WindowTweenCallback onCompleteCallback);
    void InitWindow();

    UIWindows windowName = UIWindows::GuestLoginWindow;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnDestroy() override;

  private:
    void BannerAsTheScreenWants();
};

}  // namespace varn

// UIScreen: a full-size screen panel of a scene (splash, login, main menu, gameplay...), on the
// panel's node. It enters by sliding from panelEntryPos to its rest position (0, 0) while
// fading in (0.4 s, circular ease-out) and leaves by sliding to panelExitPos while fading out
// (0.2 s, circular ease-in); without animation it switches at once.
//
// The global lock (Game::globals().tweeningUI) is raised when a transition's tweens begin and
// lowered when they end; every show and close request made while it is raised is dropped,
// callbacks included. The screen becomes Game's activeScreen as soon as its show is asked for,
// but Game's uiScreen follows only when it has fully entered. A screen destroyed in the middle
// of its transition lowers the lock it raised, so a scene change never leaves the UI locked.
#pragma once

#include "src/player/GameEnums.h"
#include "src/ui/framework/UIPanel.h"

namespace varn {

class UIScreen : public UIPanel {
  public:
    using ScreenTweenCallback = TweenCallback;
    static constexpr double kEnterSeconds = 0.4;
    static constexpr double kExitSeconds = 0.2;

    UIScreens ScreenName() const { return screenName; }

    void ShowScreen(ScreenTweenCallback onBeginCallback = {}, ScreenTweenCallback onCompleteCallback = {});
    void CloseScreen(bool forceClose, ScreenTweenCallback onBeginCallback = {},
                     ScreenTweenCallback onCompleteCallback = {});
    // Asks for the banner advert as this screen wants it.
    void InitScreen();
    void ResetScreen();

    UIScreens screenName = UIScreens::SplashScreen;
    bool hasEntryAnimation = true;
    bool hasExitAnimation = true;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnDestroy() override;
};

}  // namespace varn

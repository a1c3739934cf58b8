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

#include <functional>

#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"
#include "src/player/GameEnums.h"

namespace engine {
class GroupOpacity;
}

namespace varn {

class UIScreen : public engine::Behaviour {
  public:
    using ScreenTweenCallback = std::function<void()>;
    static constexpr double kEnterSeconds = 0.4;
    static constexpr double kExitSeconds = 0.2;

    UIScreens ScreenName() const { return screenName; }
    bool hasBannerAd() const { return showBannerAd; }
    bool IsActive() const;
    bool tweening() const;
    void SetTweening(bool value);

    void ShowScreen(ScreenTweenCallback onBeginCallback = {}, ScreenTweenCallback onCompleteCallback = {});
    void CloseScreen(bool forceClose, ScreenTweenCallback onBeginCallback = {},
                     ScreenTweenCallback onCompleteCallback = {});
    // Asks for the banner advert as this screen wants it.
    void InitScreen();
    void ResetScreen();

    UIScreens screenName = UIScreens::SplashScreen;
    engine::Vector2 panelEntryPos{0, 0};
    engine::Vector2 panelExitPos{0, 0};
    bool hasEntryAnimation = true;
    bool hasExitAnimation = true;
    bool showBannerAd = true;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnDestroy() override;

  private:
    engine::GroupOpacity* group();
    void Lock(bool raised);

    bool _holdsLock = false;
};

}  // namespace varn

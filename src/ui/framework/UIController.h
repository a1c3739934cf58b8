// UIController: the screen controller of a scene. It owns the scene's screens and windows
// (paths listed in its layout fields "screens" and "windows"; an empty path is an empty entry),
// switches between them with their transitions under the global lock, turns the back key into
// HandleBack(), and offers the two guard checks that callers make before online features.
//
// InitApp() runs once, in the scene's first frame (Start): it hides every screen at once and
// force-closes every window; derived controllers (the main menu's, the match's) override it and
// call the base first. HandleBack() runs in LateUpdate of a frame in which the back key was
// released, after every other per-frame update (the dialog overlay checks the key earlier in
// the same frame). Requests during a transition are dropped, callbacks included.
//
// Banner adverts: screens and windows say whether they want the banner; the wish is raised on
// onBannerWantedEvent() (true: show), which the ads manager follows.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "src/player/GameEnums.h"
#include "src/ui/framework/UIScreen.h"
#include "src/ui/framework/UIWindow.h"

namespace varn {

class UIController : public engine::Behaviour {
  public:
    using Callback = std::function<void()>;

    static engine::Event<bool>& onBannerWantedEvent();

    virtual void HandleBack() {}
    virtual void InitApp();

    void ShowScreen(UIScreens screenName, Callback onBeginCallback = {}, Callback onCompleteCallback = {},
                    bool forceClose = false);
    void HideScreen(UIScreens state, bool forceClose = false, Callback onBeginCallback = {},
                    Callback onCompleteCallback = {});
    // forceClose is accepted and has no effect.
    void ShowWindow(UIWindows windowName, Callback onBeginCallback = {}, Callback onCompleteCallback = {},
                    bool forceClose = false);
    void HideWindow(UIWindows windowName, Callback onBeginCallback = {}, Callback onCompleteCallback = {});
    UIScreen* GetScreen(UIScreens state) const;
    UIWindow* GetWindow(UIWindows type) const;
    bool IsAnyWindowOpen() const;
    void HideAllScreens();
    void HideAllWindows(bool forceClose = true);

    // The platform's reachability; when there is none and showDialog is set, the NONET dialog,
    // whose button runs noInternetCallback.
    bool CheckIfConnectedToInternet(bool showDialog = true, Callback noInternetCallback = {});
    // Whether the last backend login of this run succeeded; when not and showDialog is set, the
    // NOTLOGGEDINMESSAGE dialog, whose button runs loginCallback.
    bool CheckIfLoggedInToCurrentSession(bool showDialog = true, Callback loginCallback = {});

    virtual void OnUIStateChanged(UIScreens /*state*/) {}

    const std::vector<engine::Handle<UIScreen>>& screens() const { return _screens; }
    const std::vector<engine::Handle<UIWindow>>& windows() const { return _windows; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void Start() override { InitApp(); }
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

  private:
    std::vector<std::string> _screenPaths;
    std::vector<std::string> _windowPaths;
    std::vector<engine::Handle<UIScreen>> _screens;
    std::vector<engine::Handle<UIWindow>> _windows;
    std::size_t _screenCount = 0;
    std::size_t _windowCount = 0;
    engine::Subscription _stateChanged;
};

}  // namespace varn

/*
 * Keeps the screens and windows named by layout paths and turns requests by enum value into show
 * and close calls on them. Awake resolves the paths, and InitApp must come after it, since it
 * takes the list sizes and closes whatever is active. The active screen and window are read from
 * Game::globals(), not kept here. A new screen waits for the active one to finish closing, while a
 * new window opens without waiting. Game's state changes go to OnUIStateChanged and the back key
 * to HandleBack.
 */
#include "src/ui/framework/UIController.h"

#include "engine/app/App.h"
#include "engine/app/Input.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/retention/AdsManager.h"
#include "src/ui/framework/DialogBox.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIController);

namespace {
// Held in a slot of the current App and found by this type, so the event belongs to the App and
// not to any one controller.
struct BannerEvents {
    engine::Event<bool> wanted;
};
}  // namespace

engine::Event<bool>& UIController::onBannerWantedEvent() {
    return engine::App::Current().Slot<BannerEvents>().wanted;
}

void UIController::Deserialize(engine::Fields& fields) {
    _screenPaths = fields.Get("screens", _screenPaths);
    _windowPaths = fields.Get("windows", _windowPaths);
}

void UIController::Awake() {
    _screens.clear();
    _windows.clear();
    // An empty path becomes a null entry rather than being skipped, so positions match the
    // layout's list. That is why the loops below test each pointer. Clearing first keeps a
    // repeated Awake from doubling the lists.
    for (const std::string& path : _screenPaths)
        _screens.emplace_back(path.empty() ? nullptr : &Require<UIScreen>(path));
    for (const std::string& path : _windowPaths)
        _windows.emplace_back(path.empty() ? nullptr : &Require<UIWindow>(path));
}

void UIController::OnEnable() {
    // The listener captures a plain this, so the subscription must not outlive the controller;
    // OnDisable drops it. State changes sent while the controller is off do not reach it.
    _stateChanged =
        Game::onUIStateChangedEvent().Subscribe([this](UIScreens state) { OnUIStateChanged(state); });
}

void UIController::OnDisable() {
    _stateChanged.Reset();
}

void UIController::LateUpdate() {
    if (!app()->input().GetBackKeyUp()) return;
    // A video on the whole screen takes the back key itself (it closes a skippable one): a
    // dialog opened under it could be neither seen nor answered.
    if (AdsManager* ads = AdsManager::instance(); ads && ads->holdsBackKey()) return;
    HandleBack();
}

void UIController::InitApp() {
    // The counts are set before the two hide calls, which loop only up to them.
    _screenCount = _screens.size();
    _windowCount = _windows.size();
    HideAllScreens();
    HideAllWindows(true);
}

// Returns the first live entry with this name, so a duplicate later in the list is not reached;
// null when there is none.
UIScreen* UIController::GetScreen(UIScreens state) const {
    for (const auto& entry : _screens)
        if (UIScreen* screen = entry.get(); screen && !screen->IsDestroyed() && screen->screenName == state)
            return screen;
    return nullptr;
}

UIWindow* UIController::GetWindow(UIWindows type) const {
    for (const auto& entry : _windows)
        if (UIWindow* window = entry.get(); window && !window->IsDestroyed() && window->windowName == type)
            return window;
    return nullptr;
}

bool UIController::IsAnyWindowOpen() const {
    for (const auto& entry : _windows)
        if (UIWindow* window = entry.get(); window && !window->IsDestroyed() && window->IsActive())
            return true;
    return false;
}

void UIController::HideAllScreens() {
    // Bounded by both the count from InitApp and the present size, so a list that became shorter
    // is not read past its end.
    for (std::size_t i = 0; i < _screenCount && i < _screens.size(); ++i)
        if (UIScreen* screen = _screens[i].get(); screen && screen->IsActive()) screen->CloseScreen(true);
}

void UIController::HideAllWindows(bool forceClose) {
    for (std::size_t i = 0; i < _windowCount && i < _windows.size(); ++i)
        if (UIWindow* window = _windows[i].get(); window && window->IsActive())
            window->CloseWindow(forceClose);
}

void UIController::ShowScreen(UIScreens screenName, Callback onBeginCallback, Callback onCompleteCallback,
                              bool forceClose) {
    engine::Handle<UIController> self(this);
    // May run much later, from the end of a closing animation, so it holds a handle and owns both
    // callbacks. It is mutable because it moves them out, which makes it good for one run.
    auto showNext = [self, screenName, begin = std::move(onBeginCallback),
                     complete = std::move(onCompleteCallback)]() mutable {
        if (!self) return;
        // With no such screen neither callback is called, though the active screen has already
        // been closed.
        if (UIScreen* screen = self->GetScreen(screenName))
            screen->ShowScreen(std::move(begin), std::move(complete));
    };
    // The close gets an empty begin callback: both of the caller's callbacks belong to the screen
    // being opened.
    if (UIScreen* active = Game::globals().activeScreen.get(); active && !active->IsDestroyed()) {
        // When the lock is raised the close does nothing and never calls back: the request is lost.
        active->CloseScreen(forceClose, {}, std::move(showNext));
        return;
    }
    showNext();
}

void UIController::HideScreen(UIScreens state, bool forceClose, Callback onBeginCallback,
                              Callback onCompleteCallback) {
    UIScreen* screen = GetScreen(state);
    // A missing screen counts as already hidden: completion is reported at once, without the begin
    // callback.
    if (!screen) {
        if (onCompleteCallback) onCompleteCallback();
        return;
    }
    screen->CloseScreen(forceClose, std::move(onBeginCallback), std::move(onCompleteCallback));
}

void UIController::ShowWindow(UIWindows windowName, Callback onBeginCallback, Callback onCompleteCallback,
                              bool /*forceClose*/) {
    UIWindow* window = GetWindow(windowName);
    // Closing the window that is about to be shown would switch it off at the end of its own
    // closing slide, right after it came in: it is only shown again.
    if (UIWindow* last = Game::globals().activeWindow.get(); last && !last->IsDestroyed() && last != window)
        last->CloseWindow(false);
    if (window) window->ShowWindow(std::move(onBeginCallback), std::move(onCompleteCallback));
}

void UIController::HideWindow(UIWindows windowName, Callback onBeginCallback, Callback onCompleteCallback) {
    UIWindow* window = GetWindow(windowName);
    // Here both callbacks run, in their usual order, so a caller waiting for either one continues.
    if (!window) {
        if (onBeginCallback) onBeginCallback();
        if (onCompleteCallback) onCompleteCallback();
        return;
    }
    window->CloseWindow(false, std::move(onBeginCallback), std::move(onCompleteCallback));
}

// The result is returned at once, before the dialog is answered. The callback runs later, only if
// the dialog was shown and not cancelled, and is captured by copy because this call has ended by
// then.
bool UIController::CheckIfConnectedToInternet(bool showDialog, Callback noInternetCallback) {
    const bool reachable = Game::isConnectedToInternet();
    if (!reachable && showDialog)
        DialogBox::Show(Game::GetLocTxt(LKeys::NONET), Game::GetLocTxt(LKeys::CHECKCONNECTION),
                        Game::GetLocTxt(LKeys::OK), [noInternetCallback](bool, bool didCancel) {
                            if (!didCancel && noInternetCallback) noInternetCallback();
                        });
    return reachable;
}

bool UIController::CheckIfLoggedInToCurrentSession(bool showDialog, Callback loginCallback) {
    BackendManager* backend = BackendManager::instance();
    // Without a BackendManager the player counts as not logged in. The dialog and callback then
    // follow the same pattern as the connection check above.
    const bool loggedIn = backend && backend->loggedInToCurrentSession();
    if (!loggedIn && showDialog)
        DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::NOTLOGGEDINMESSAGE),
                        Game::GetLocTxt(LKeys::OK), [loginCallback](bool, bool didCancel) {
                            if (!didCancel && loginCallback) loginCallback();
                        });
    return loggedIn;
}

}  // namespace varn

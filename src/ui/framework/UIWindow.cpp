/*
 * Opens and closes a window panel with a slide and a fade, and keeps Game's activeWindow and the
 * banner request in step. Showing asks for the banner as the window wants it; closing hands that
 * choice back to the active screen. As in UIScreen, requests made while tweening() holds are
 * dropped, and the lock is raised and lowered by the slide's two steps.
 */
#include "src/ui/framework/UIWindow.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/GroupOpacity.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"
#include "src/ui/framework/UIController.h"
#include "src/ui/framework/UIScreen.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIWindow);

void UIWindow::Deserialize(engine::Fields& fields) {
    const std::string name = fields.Require<std::string>("windowName");
    if (auto parsed = EnumFromName<UIWindows>(name))
        windowName = *parsed;
    else
        fields.Fail("windowName", "is not a UIWindows member");
    DeserializePanel(fields);
}

void UIWindow::OnDestroy() {
    UIPanel::OnDestroy();
    // Another window may have been shown since, so the slot is cleared only if it still names this
    // one.
    if (Game::globals().activeWindow == this) Game::globals().activeWindow = nullptr;
}

void UIWindow::InitWindow() {
    UIController::onBannerWantedEvent().Raise(showBannerAd);
}

void UIWindow::BannerAsTheScreenWants() {
    UIScreen* screen = Game::globals().activeScreen.get();
    // With no active screen the request is raised as false.
    UIController::onBannerWantedEvent().Raise(screen && screen->hasBannerAd());
}

void UIWindow::ShowWindow(WindowTweenCallback onBeginCallback, WindowTweenCallback onCompleteCallback) {
    if (tweening()) return;
    if (group() != nullptr)
        if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Slide, 1.0f);
    Fade(0, 1, kEnterSeconds, engine::Ease::OutCirc);
    Slide(
        panelEntryPos, {0, 0}, kEnterSeconds, engine::Ease::OutCirc,
        [this, begin = std::move(onBeginCallback)] {
            // The node is switched on before the banner request and the caller's callback, so both
            // run with the window active.
            node().SetActive(true);
            InitWindow();
            if (begin) begin();
            // Raised after the caller's callback, whereas UIScreen raises it before.
            Lock(true);
        },
        [this, complete = std::move(onCompleteCallback)] {
            Lock(false);
            if (complete) complete();
        });
    Game::globals().activeWindow = this;
}

void UIWindow::CloseWindow(bool forceClose) {
    CloseWindow(forceClose, {}, {});
}

void UIWindow::CloseWindow(bool forceClose, WindowTweenCallback onBeginCallback,
                           WindowTweenCallback onCompleteCallback) {
    if (tweening()) return;
    if (!forceClose && node().activeSelf()) {
        // The fade has its own duration. Unlocking and switching off depend on the slide's end,
        // not on the fade's.
        Fade(1, 0, kExitFadeSeconds, engine::Ease::InCirc);
        Slide(
            {0, 0}, panelExitPos, kExitMoveSeconds, engine::Ease::InCirc,
            [this, begin = std::move(onBeginCallback)] {
                BannerAsTheScreenWants();
                if (begin) begin();
                Lock(true);
            },
            [this, complete = std::move(onCompleteCallback)] {
                Lock(false);
                node().SetActive(false);
                if (complete) complete();
            });
        return;
    }
    // A forced close, or one of an inactive node, takes these steps without tweens. The begin
    // callback is not called, and the complete callback runs before CloseWindow returns.
    BannerAsTheScreenWants();
    Lock(false);
    node().SetActive(false);
    if (onCompleteCallback) onCompleteCallback();
}

}  // namespace varn

#include "src/ui/framework/UIWindow.h"

#include "engine/anim/TweenRunner.h"
#include "engine/core/App.h"
#include "engine/core/Node.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/Fields.h"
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
    panelEntryPos = fields.Get("panelEntryPos", panelEntryPos);
    panelExitPos = fields.Get("panelExitPos", panelExitPos);
    showBannerAd = fields.Get("showBannerAd", showBannerAd);
}

bool UIWindow::IsActive() const {
    return node().activeSelf();
}

bool UIWindow::tweening() const {
    return Game::globals().tweeningUI;
}

void UIWindow::SetTweening(bool value) {
    Game::globals().tweeningUI = value;
}

engine::GroupOpacity* UIWindow::group() {
    return node().GetComponent<engine::GroupOpacity>();
}

void UIWindow::Lock(bool raised) {
    Game::globals().tweeningUI = raised;
    _holdsLock = raised;
}

void UIWindow::OnDestroy() {
    if (_holdsLock) Game::globals().tweeningUI = false;
    if (Game::globals().activeWindow == this) Game::globals().activeWindow = nullptr;
}

void UIWindow::InitWindow() {
    UIController::onBannerWantedEvent().Raise(showBannerAd);
}

void UIWindow::BannerAsTheScreenWants() {
    UIScreen* screen = Game::globals().activeScreen;
    UIController::onBannerWantedEvent().Raise(screen && screen->hasBannerAd());
}

void UIWindow::ShowWindow(WindowTweenCallback onBeginCallback, WindowTweenCallback onCompleteCallback) {
    if (tweening()) return;
    engine::TweenRunner& tweens = app()->tweens();
    if (auto* g = group()) {
        if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Slide, 1.0f);
        g->SetAlpha(0);
        engine::Handle<engine::GroupOpacity> target(g);
        engine::TweenSettings fade;
        fade.ease = engine::Ease::OutCirc;
        tweens.TweenFloat(
            this, 0, 1, kEnterSeconds,
            [target](float a) {
                if (target) target->SetAlpha(a);
            },
            fade);
    }
    engine::Handle<engine::Node> panel(&node());
    engine::TweenSettings move;
    move.ease = engine::Ease::OutCirc;
    move.onStart = [this, begin = std::move(onBeginCallback)] {
        node().SetActive(true);
        InitWindow();
        if (begin) begin();
        Lock(true);
    };
    move.onComplete = [this, complete = std::move(onCompleteCallback)] {
        Lock(false);
        if (complete) complete();
    };
    tweens.TweenVector2(
        this, panelEntryPos, {0, 0}, kEnterSeconds,
        [panel](engine::Vector2 p) {
            if (panel) panel->rect().anchoredPosition = p;
        },
        move);
    Game::globals().activeWindow = this;
}

void UIWindow::CloseWindow(bool forceClose) {
    CloseWindow(forceClose, {}, {});
}

void UIWindow::CloseWindow(bool forceClose, WindowTweenCallback onBeginCallback,
                           WindowTweenCallback onCompleteCallback) {
    if (tweening()) return;
    if (!forceClose && node().activeSelf()) {
        engine::TweenRunner& tweens = app()->tweens();
        if (auto* g = group()) {
            g->SetAlpha(1);
            engine::Handle<engine::GroupOpacity> target(g);
            engine::TweenSettings fade;
            fade.ease = engine::Ease::InCirc;
            tweens.TweenFloat(
                this, 1, 0, kExitFadeSeconds,
                [target](float a) {
                    if (target) target->SetAlpha(a);
                },
                fade);
        }
        engine::Handle<engine::Node> panel(&node());
        engine::TweenSettings move;
        move.ease = engine::Ease::InCirc;
        move.onStart = [this, begin = std::move(onBeginCallback)] {
            BannerAsTheScreenWants();
            if (begin) begin();
            Lock(true);
        };
        move.onComplete = [this, complete = std::move(onCompleteCallback)] {
            Lock(false);
            node().SetActive(false);
            if (complete) complete();
        };
        tweens.TweenVector2(
            this, {0, 0}, panelExitPos, kExitMoveSeconds,
            [panel](engine::Vector2 p) {
                if (panel) panel->rect().anchoredPosition = p;
            },
            move);
        return;
    }
    BannerAsTheScreenWants();
    Lock(false);
    node().SetActive(false);
    if (onCompleteCallback) onCompleteCallback();
}

}  // namespace varn

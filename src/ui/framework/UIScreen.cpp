#include "src/ui/framework/UIScreen.h"

#include "engine/anim/TweenRunner.h"
#include "engine/core/App.h"
#include "engine/core/Node.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/Fields.h"
#include "engine/ui/GroupOpacity.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"
#include "src/ui/framework/UIController.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIScreen);

void UIScreen::Deserialize(engine::Fields& fields) {
    const std::string name = fields.Require<std::string>("screenName");
    if (auto parsed = EnumFromName<UIScreens>(name))
        screenName = *parsed;
    else
        fields.Fail("screenName", "is not a UIScreens member");
    panelEntryPos = fields.Get("panelEntryPos", panelEntryPos);
    panelExitPos = fields.Get("panelExitPos", panelExitPos);
    hasEntryAnimation = fields.Get("hasEntryAnimation", hasEntryAnimation);
    hasExitAnimation = fields.Get("hasExitAnimation", hasExitAnimation);
    showBannerAd = fields.Get("showBannerAd", showBannerAd);
}

bool UIScreen::IsActive() const {
    return node().activeSelf();
}

bool UIScreen::tweening() const {
    return Game::globals().tweeningUI;
}

void UIScreen::SetTweening(bool value) {
    Game::globals().tweeningUI = value;
}

engine::GroupOpacity* UIScreen::group() {
    return node().GetComponent<engine::GroupOpacity>();
}

void UIScreen::Lock(bool raised) {
    Game::globals().tweeningUI = raised;
    _holdsLock = raised;
}

void UIScreen::OnDestroy() {
    if (_holdsLock) Game::globals().tweeningUI = false;
    if (Game::globals().activeScreen == this) Game::globals().activeScreen = nullptr;
}

void UIScreen::InitScreen() {
    UIController::onBannerWantedEvent().Raise(showBannerAd);
}

void UIScreen::ResetScreen() {
    if (auto* g = group()) g->SetAlpha(0);
}

void UIScreen::ShowScreen(ScreenTweenCallback onBeginCallback, ScreenTweenCallback onCompleteCallback) {
    if (tweening()) return;
    engine::RectTransform& rect = node().rect();
    if (!hasEntryAnimation) {
        Lock(false);
        rect.anchoredPosition = {0, 0};
        node().SetActive(true);
        if (auto* g = group()) g->SetAlpha(1);
        Game::SetUIState(screenName);
        if (onCompleteCallback) onCompleteCallback();
    } else {
        engine::TweenRunner& tweens = app()->tweens();
        rect.anchoredPosition = panelEntryPos;
        if (auto* g = group()) {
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
        if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Slide, 1.0f);
        node().SetActive(true);
        engine::Handle<engine::Node> panel(&node());
        engine::TweenSettings move;
        move.ease = engine::Ease::OutCirc;
        move.onStart = [this, begin = std::move(onBeginCallback)] {
            InitScreen();
            Lock(true);
            if (begin) begin();
        };
        move.onComplete = [this, complete = std::move(onCompleteCallback)] {
            Lock(false);
            Game::SetUIState(screenName);
            if (complete) complete();
        };
        tweens.TweenVector2(
            this, panelEntryPos, {0, 0}, kEnterSeconds,
            [panel](engine::Vector2 p) {
                if (panel) panel->rect().anchoredPosition = p;
            },
            move);
    }
    Game::globals().activeScreen = this;
}

void UIScreen::CloseScreen(bool forceClose, ScreenTweenCallback onBeginCallback,
                           ScreenTweenCallback onCompleteCallback) {
    if (tweening()) return;
    if (!hasExitAnimation) {
        Lock(false);
        if (auto* g = group()) g->SetAlpha(0);
    } else if (!forceClose && node().activeSelf()) {
        engine::TweenRunner& tweens = app()->tweens();
        if (auto* g = group()) {
            g->SetAlpha(1);
            engine::Handle<engine::GroupOpacity> target(g);
            engine::TweenSettings fade;
            fade.ease = engine::Ease::InCirc;
            tweens.TweenFloat(
                this, 1, 0, kExitSeconds,
                [target](float a) {
                    if (target) target->SetAlpha(a);
                },
                fade);
        }
        engine::Handle<engine::Node> panel(&node());
        engine::TweenSettings move;
        move.ease = engine::Ease::InCirc;
        move.onStart = [this, begin = std::move(onBeginCallback)] {
            Lock(true);
            if (begin) begin();
        };
        move.onComplete = [this, complete = std::move(onCompleteCallback)] {
            Lock(false);
            node().SetActive(false);
            if (complete) complete();
        };
        tweens.TweenVector2(
            this, {0, 0}, panelExitPos, kExitSeconds,
            [panel](engine::Vector2 p) {
                if (panel) panel->rect().anchoredPosition = p;
            },
            move);
        return;
    }
    Lock(false);
    node().SetActive(false);
    if (onCompleteCallback) onCompleteCallback();
}

}  // namespace varn

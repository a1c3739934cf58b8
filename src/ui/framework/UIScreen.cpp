/*
 * Moves a full-screen panel in and out and keeps Game's record of it. Deserialize fills the
 * options; ShowScreen and CloseScreen both give up while tweening() holds, then either switch at
 * once or pass a begin and a complete step to Slide, with Fade beside it. The begin step raises
 * the lock and the complete step lowers it, so the rest of the UI waits for the slide.
 */
#include "src/ui/framework/UIScreen.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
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
    DeserializePanel(fields);
    hasEntryAnimation = fields.Get("hasEntryAnimation", hasEntryAnimation);
    hasExitAnimation = fields.Get("hasExitAnimation", hasExitAnimation);
}

void UIScreen::OnDestroy() {
    UIPanel::OnDestroy();
    // Cleared only while it still names this screen, since another screen may have taken the slot
    // before this one is destroyed.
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
        // The panel is put at its entry position before the node is switched on below, so it does
        // not appear at its old place first.
        rect.anchoredPosition = panelEntryPos;
        Fade(0, 1, kEnterSeconds, engine::Ease::OutCirc);
        if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Slide, 1.0f);
        node().SetActive(true);
        Slide(
            panelEntryPos, {0, 0}, kEnterSeconds, engine::Ease::OutCirc,
            [this, begin = std::move(onBeginCallback)] {
                InitScreen();
                Lock(true);
                if (begin) begin();
            },
            [this, complete = std::move(onCompleteCallback)] {
                Lock(false);
                Game::SetUIState(screenName);
                if (complete) complete();
            });
    }
    // Without an entry animation the complete callback has already run at this point, so it still
    // sees the activeScreen from before this call.
    Game::globals().activeScreen = this;
}

void UIScreen::CloseScreen(bool forceClose, ScreenTweenCallback onBeginCallback,
                           ScreenTweenCallback onCompleteCallback) {
    if (tweening()) return;
    if (!hasExitAnimation) {
        Lock(false);
        // With no exit animation forceClose makes no difference: the alpha drops to 0 and control
        // falls to the immediate ending below. ShowScreen sets the alpha up again.
        if (auto* g = group()) g->SetAlpha(0);
    } else if (!forceClose && node().activeSelf()) {
        Fade(1, 0, kExitSeconds, engine::Ease::InCirc);
        Slide(
            {0, 0}, panelExitPos, kExitSeconds, engine::Ease::InCirc,
            [this, begin = std::move(onBeginCallback)] {
                Lock(true);
                if (begin) begin();
            },
            [this, complete = std::move(onCompleteCallback)] {
                Lock(false);
                node().SetActive(false);
                if (complete) complete();
            });
        // Leaving here keeps the node active for the slide; the complete step switches it off. A
        // forced close, or one of a node already inactive, skips this branch and ends at once.
        return;
    }
    Lock(false);
    node().SetActive(false);
    if (onCompleteCallback) onCompleteCallback();
}

}  // namespace varn

/*
 * Supplies the moving parts of a panel transition: the global lock, an opacity fade and a slide.
 * Fade() reports nothing back, so a caller that must act at the start or end of a transition hangs
 * that work on the callbacks of Slide().
 */
#include "src/ui/framework/UIPanel.h"

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/GroupOpacity.h"
#include "src/player/Game.h"

namespace varn {

void UIPanel::DeserializePanel(engine::Fields& fields) {
    panelEntryPos = fields.Get("panelEntryPos", panelEntryPos);
    panelExitPos = fields.Get("panelExitPos", panelExitPos);
    showBannerAd = fields.Get("showBannerAd", showBannerAd);
}

bool UIPanel::IsActive() const {
    return node().activeSelf();
}

bool UIPanel::tweening() const {
    return Game::globals().tweeningUI;
}

void UIPanel::SetTweening(bool value) {
    Game::globals().tweeningUI = value;
}

engine::GroupOpacity* UIPanel::group() {
    return node().GetComponent<engine::GroupOpacity>();
}

// Records that this panel raised the flag, which SetTweening() does not do. OnDestroy() relies on
// the record, so destroying an idle panel leaves another panel's lock in place.
void UIPanel::Lock(bool raised) {
    Game::globals().tweeningUI = raised;
    _holdsLock = raised;
}

void UIPanel::OnDestroy() {
    if (_holdsLock) Game::globals().tweeningUI = false;
}

void UIPanel::Fade(float from, float to, double seconds, engine::Ease ease) {
    engine::GroupOpacity* g = group();
    if (g == nullptr) return;
    // Sets the starting opacity at once instead of waiting for the tween's first step.
    g->SetAlpha(from);
    engine::Handle<engine::GroupOpacity> target(g);
    engine::TweenSettings fade;
    fade.ease = ease;
    app()->tweens().TweenFloat(
        this, from, to, seconds,
        [target](float a) {
            if (target) target->SetAlpha(a);
        },
        fade);
}

void UIPanel::Slide(engine::Vector2 from, engine::Vector2 to, double seconds, engine::Ease ease,
                    TweenCallback onStart, TweenCallback onComplete) {
    // The step function holds a handle and checks it, so a step after the node is gone writes
    // nothing.
    engine::Handle<engine::Node> panel(&node());
    engine::TweenSettings move;
    move.ease = ease;
    move.onStart = std::move(onStart);
    move.onComplete = std::move(onComplete);
    app()->tweens().TweenVector2(
        this, from, to, seconds,
        [panel](engine::Vector2 p) {
            if (panel) panel->rect().anchoredPosition = p;
        },
        move);
}

}  // namespace varn

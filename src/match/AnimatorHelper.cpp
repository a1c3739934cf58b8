/*
 * Plays a two-step scale animation on a node whenever it is enabled. Awake records the rest scale,
 * OnEnable starts the pop-up, and OnDisable cancels it and restores that scale. One tween id
 * covers both steps, so cancelling and the playing test work in either.
 */
#include "src/match/AnimatorHelper.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Node.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(AnimatorHelper);

void AnimatorHelper::Animator::Rebind() {
    // An id of 0 means no tween was started. Cancelling comes before the scale is reset, as a
    // running tween would overwrite it.
    if (_tween) _owner.app()->tweens().Cancel(_tween);
    _tween = 0;
    _state.clear();
    _owner.node().rect().localScale = _owner._restScale;
}

bool AnimatorHelper::Animator::Play(const std::string& state) {
    // Tested before Rebind, so an unknown name leaves a running pop-up undisturbed.
    if (state != kQuestionPopup) return false;
    Rebind();
    _state = state;
    engine::TweenRunner& tweens = _owner.app()->tweens();
    const engine::Vector3 rest = _owner._restScale;
    // With a rest scale of 2, x and y go from 1.2 to 2.16 and back to 2; z stays at its rest
    // value.
    const engine::Vector3 start{rest.x * kStartScale, rest.y * kStartScale, rest.z};
    const engine::Vector3 over{rest.x * 1.08f, rest.y * 1.08f, rest.z};
    auto* node = &_owner.node();
    node->rect().localScale = start;
    engine::TweenSettings grow;
    grow.ease = engine::Ease::OutQuad;
    grow.onComplete = [this, node, over, rest, &tweens] {
        engine::TweenSettings settle;
        settle.ease = engine::Ease::InOutQuad;
        // The settling tween replaces the finished id, so a Rebind during this step cancels the
        // right one.
        _tween = tweens.TweenVector3(
            &_owner, over, rest, kSettleSeconds, [node](engine::Vector3 s) { node->rect().localScale = s; },
            settle);
    };
    _tween = tweens.TweenVector3(
        &_owner, start, over, kGrowSeconds, [node](engine::Vector3 s) { node->rect().localScale = s; }, grow);
    return true;
}

bool AnimatorHelper::Animator::isPlaying() const {
    return _tween && _owner.app()->tweens().IsTweening(_tween);
}

void AnimatorHelper::Awake() {
    // Must be read before Play shrinks the node, or the starting size would be taken for the rest
    // size.
    _restScale = node().rect().localScale;
}

void AnimatorHelper::OnEnable() {
    mAnimator.Rebind();
    mAnimator.Play(kQuestionPopup);
}

void AnimatorHelper::OnDisable() {
    mAnimator.Rebind();
}

}  // namespace varn

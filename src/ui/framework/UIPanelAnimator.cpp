/*
 * Parses named clips from the layout and plays one at a time as a tween on the node's transform.
 * Deserialize() fills the clip table, Play() looks a name up there and starts the tween, and
 * Stop() cancels it. The tween id and the name of the playing clip are the shared state: Play()
 * sets both, Stop() resets both, and completion clears the name.
 */
#include "src/ui/framework/UIPanelAnimator.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIPanelAnimator);

namespace {

// Rotation is a single number in the layout but travels as a vector so that one tween type serves
// every property. A "to" of -360 becomes (-360, 0), and Play() writes its x to the z rotation.
engine::Vector2 ReadValue(engine::Fields& fields, const char* key, UIPanelAnimator::Property property) {
    if (property == UIPanelAnimator::Property::Rotation) return {fields.Require<float>(key), 0};
    return fields.Require<engine::Vector2>(key);
}

}  // namespace

void UIPanelAnimator::Deserialize(engine::Fields& fields) {
    _playOnEnable = fields.Get("playOnEnable", _playOnEnable);
    const nlohmann::json* animations = fields.Raw("animations");
    if (!animations) {
        // With no animations at all, a name to play on enable cannot match anything, so it is
        // reported here, before the early return.
        if (!_playOnEnable.empty()) fields.Fail("playOnEnable", "names no animation of this node");
        return;
    }
    if (!animations->is_object()) fields.Fail("animations", "expected an object of named animations");
    for (const auto& [name, value] : animations->items()) {
        if (!value.is_object()) fields.Fail("animations", name + ": expected an object");
        // The extended context puts the animation's name into errors about its fields.
        engine::Fields clipFields(value, fields.context() + ": animations." + name);
        Clip clip;
        clip.property = clipFields.GetEnum<Property>(
            "property", Property::Position,
            {{"position", Property::Position}, {"scale", Property::Scale}, {"rotation", Property::Rotation}});
        // The property has to be read before this, because it decides whether "from" and "to" are
        // numbers or vectors.
        clip.from = ReadValue(clipFields, "from", clip.property);
        clip.to = ReadValue(clipFields, "to", clip.property);
        clip.duration = clipFields.Get("duration", clip.duration);
        clip.delay = clipFields.Get("delay", clip.delay);
        const std::string ease = clipFields.Get<std::string>("ease", "easeOutCirc");
        if (auto parsed = engine::Easing::FromName(ease))
            clip.ease = *parsed;
        else
            clipFields.Fail("ease", "is not a known easing curve (linear, easeOutCirc, ...)");
        clip.loop = clipFields.GetEnum<engine::LoopType>("loop", engine::LoopType::None,
                                                         {{"None", engine::LoopType::None},
                                                          {"Restart", engine::LoopType::Restart},
                                                          {"PingPong", engine::LoopType::PingPong}});
        clipFields.Finish();
        _clips[name] = clip;
    }
    // Checked only after the loop, when the whole table is known.
    if (!_playOnEnable.empty() && !_clips.count(_playOnEnable))
        fields.Fail("playOnEnable", "names no animation of this node");
}

void UIPanelAnimator::OnEnable() {
    if (!_playOnEnable.empty()) Play(_playOnEnable);
}

void UIPanelAnimator::Play(const std::string& animation) {
    // Stopping first keeps two tweens from writing to the same transform. It also means that an
    // unknown name still ends the animation that was running.
    Stop();
    auto it = _clips.find(animation);
    if (it == _clips.end()) {
        engine::Log::Warning("UIPanelAnimator on " + node().Path() + ": no animation " + animation);
        return;
    }
    const Clip& clip = it->second;
    engine::Handle<engine::Node> target(&node());
    engine::TweenSettings settings;
    settings.delay = clip.delay;
    settings.ease = clip.ease;
    settings.loop = clip.loop;
    // Clears the name when the tween completes, so playing() is empty again. The handle is tested
    // before the member is touched, in case the node is gone by then.
    settings.onComplete = [this, target] {
        if (target) _playing.clear();
    };
    const Property property = clip.property;
    _playing = animation;
    _tween = app()->tweens().TweenVector2(
        this, clip.from, clip.to, clip.duration,
        [target, property](engine::Vector2 v) {
            if (!target) return;
            engine::RectTransform& rect = target->rect();
            switch (property) {
                case Property::Position:
                    rect.anchoredPosition = v;
                    break;
                case Property::Scale:
                    // Clips carry only x and y, so the node's own depth scale is kept.
                    rect.localScale = {v.x, v.y, rect.localScale.z};
                    break;
                case Property::Rotation:
                    rect.rotation.z = v.x;
                    break;
            }
        },
        settings);
}

void UIPanelAnimator::Stop() {
    // An id of 0 stands for no tween, which makes repeated calls harmless; without an App there is
    // no runner to cancel on.
    if (_tween && app()) app()->tweens().Cancel(_tween);
    _tween = 0;
    _playing.clear();
}

}  // namespace varn

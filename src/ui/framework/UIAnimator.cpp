/*
 * Runs up to four independent tweens on one node. Deserialize fills the channels, Awake may record
 * the node's position as the translate end, and Play cancels this animator's tweens, writes the
 * start values and starts one tween for each enabled channel. The recording has to come before the
 * first Play, which overwrites the position. Tween callbacks reach their target through handles,
 * which they test before writing.
 */
#include "src/ui/framework/UIAnimator.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIAnimator);

namespace {

// Builds the field names from the channel's name, so "scale" reads "scaleEase", "scaleTime" and so
// on. Absent ease and loop fields give linear and no loop, whatever the channel held; the other
// absent fields keep the channel's value.
void ReadChannel(engine::Fields& fields, const std::string& name, UIAnimator::Channel& channel) {
    channel.enabled = fields.Get(name.c_str(), channel.enabled);
    const std::string ease = fields.Get<std::string>(name + "Ease", "linear");
    if (auto parsed = engine::Easing::FromName(ease))
        channel.ease = *parsed;
    else
        fields.Fail(name + "Ease", "is not a known easing curve (linear, easeOutCirc, ...)");
    // "once" and "clamp" are two spellings of the same setting.
    channel.loop = fields.GetEnum<engine::LoopType>(name + "Loop", engine::LoopType::None,
                                                    {{"once", engine::LoopType::None},
                                                     {"clamp", engine::LoopType::None},
                                                     {"pingPong", engine::LoopType::PingPong}});
    channel.time = fields.Get(name + "Time", channel.time);
    channel.delay = fields.Get(name + "Delay", channel.delay);
    channel.randomTime = fields.Get(name + "RandomTime", channel.randomTime);
    channel.randomRange = fields.Get(name + "RandomRange", channel.randomRange);
    // uniform_real_distribution in Duration requires min <= max. The check runs even when
    // randomTime is off.
    if (channel.randomRange.x > channel.randomRange.y)
        fields.Fail(name + "RandomRange", "expected [min, max] with min <= max");
}

}  // namespace

void UIAnimator::Deserialize(engine::Fields& fields) {
    ReadChannel(fields, "translate", translate);
    translateFrom = fields.Get("translateFrom", translateFrom);
    translateTo = fields.Get("translateTo", translateTo);
    translateToCurrentPostion = fields.Get("translateToCurrentPostion", translateToCurrentPostion);
    ReadChannel(fields, "scale", scale);
    scaleFrom = fields.Get("scaleFrom", scaleFrom);
    scaleTo = fields.Get("scaleTo", scaleTo);
    ReadChannel(fields, "rotate", rotate);
    rotateZFrom = fields.Get("rotateZFrom", rotateZFrom);
    rotateZTo = fields.Get("rotateZTo", rotateZTo);
    ReadChannel(fields, "color", color);
    componentType = fields.GetEnum<UIAnimatorComponentType>("componentType", componentType,
                                                            {{"Image", UIAnimatorComponentType::Image},
                                                             {"RichText", UIAnimatorComponentType::RichText},
                                                             {"Text", UIAnimatorComponentType::Text}});
    colorFrom = fields.Get("colorFrom", colorFrom);
    colorTo = fields.Get("colorTo", colorTo);
}

void UIAnimator::Awake() {
    // Must be read before ResetToStart moves the node to translateFrom; afterwards the layout's
    // own position is gone.
    if (translateToCurrentPostion) translateToCurPos = node().rect().anchoredPosition;
}

// Called anew for each channel at each Play, so a random channel gets a new time at every start.
// The generator's seed is fixed, so animators with the same settings draw the same sequence of
// times.
double UIAnimator::Duration(const Channel& channel) {
    if (!channel.randomTime) return channel.time;
    std::uniform_real_distribution<double> pick(channel.randomRange.x, channel.randomRange.y);
    return pick(_random);
}

engine::TweenSettings UIAnimator::Settings(const Channel& channel) const {
    engine::TweenSettings settings;
    settings.ease = channel.ease;
    settings.delay = channel.delay;
    settings.loop = channel.loop;
    return settings;
}

// RichText and Text both go to the Label. A node without the matching component is left as it is.
void UIAnimator::SetColor(const engine::Color& c) {
    if (componentType == UIAnimatorComponentType::Image) {
        if (auto* image = node().GetComponent<engine::Image>()) image->SetColor(c);
    } else if (auto* label = node().GetComponent<engine::Label>()) {
        label->SetColor(c);
    }
}

// Touches only enabled channels, so a property that is not animated keeps what the layout or other
// code gave it. Scale is two-dimensional here and sets the depth scale to 1.
void UIAnimator::ResetToStart() {
    engine::RectTransform& rect = node().rect();
    if (translate.enabled) rect.anchoredPosition = translateFrom;
    if (rotate.enabled) rect.rotation.z = rotateZFrom;
    if (scale.enabled) rect.localScale = {scaleFrom.x, scaleFrom.y, 1};
    if (color.enabled) SetColor(colorFrom);
}

void UIAnimator::Play() {
    engine::TweenRunner& tweens = app()->tweens();
    // Without this, a second Play would leave two tweens writing the same property. All of them
    // are registered under this, so one call finds them.
    tweens.CancelAll(this);
    ResetToStart();
    engine::Handle<engine::Node> target(&node());
    // The start passed to each tween equals the value ResetToStart has just written, so nothing
    // jumps when a delay ends.
    if (translate.enabled)
        tweens.TweenVector2(
            this, translateFrom, translateToCurrentPostion ? translateToCurPos : translateTo,
            Duration(translate),
            [target](engine::Vector2 v) {
                if (target) target->rect().anchoredPosition = v;
            },
            Settings(translate));
    if (scale.enabled)
        tweens.TweenVector2(
            this, scaleFrom, scaleTo, Duration(scale),
            [target](engine::Vector2 v) {
                if (target) target->rect().localScale = {v.x, v.y, 1};
            },
            Settings(scale));
    if (rotate.enabled)
        tweens.TweenFloat(
            this, rotateZFrom, rotateZTo, Duration(rotate),
            [target](float z) {
                if (target) target->rect().rotation.z = z;
            },
            Settings(rotate));
    if (color.enabled) {
        // This channel holds the animator rather than the node, because SetColor needs
        // componentType to choose the component at each step.
        engine::Handle<UIAnimator> self(this);
        tweens.TweenColor(
            this, colorFrom, colorTo, Duration(color),
            [self](engine::Color c) {
                if (self) self->SetColor(c);
            },
            Settings(color));
    }
}

void UIAnimator::OnDisable() {
    // The tweens are cancelled before the reset; one still running would move the node away from
    // its start values again.
    if (app()) app()->tweens().CancelAll(this);
    ResetToStart();
}

}  // namespace varn

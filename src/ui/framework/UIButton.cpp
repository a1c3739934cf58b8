/*
 * Combines a style, an enabled or disabled state and pointer events into one button. ApplyStyle
 * copies the current style entry to the node and to cached colours, then ends in ApplyState, which
 * lays the state's colours over it. A press starts two chains of tweens, one for scale and one for
 * colour, each going out and back; the colour chain finishes with ApplyStyle. A release schedules
 * Click by name, and Click raises the two events.
 */
#include "src/ui/framework/UIButton.h"

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/LayoutElement.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIButton);

void UIButton::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UIButtonStyle>(fields);
    _hasAnimationOnEnable = fields.Get("hasAnimationOnEnable", _hasAnimationOnEnable);
    SCALETO = fields.Get("SCALETO", SCALETO);
    const bool disabled = fields.Get("disabled", false);
    // Only stored here; the look follows when OnCreated applies the style.
    _state = disabled ? ButtonState::Disabled : ButtonState::Enabled;
}

void UIButton::OnCreated() {
    // The press squeeze starts from and returns to this scale, so it is taken at creation, before
    // a press can change it.
    _defaultScale = node().rect().localScale;
    ApplyStyle();
}

void UIButton::OnEnable() {
    if (!_hasAnimationOnEnable) return;
    engine::RectTransform& rect = node().rect();
    // Flattened at once because the tween waits 0.1 s; otherwise the button would stand at its old
    // height during the delay and then collapse.
    rect.localScale = {1, 0, 1};
    std::uniform_real_distribution<double> duration(0.2, 0.4);
    engine::Handle<engine::Node> target(&node());
    engine::TweenSettings settings;
    settings.delay = 0.1;
    settings.ease = engine::Ease::OutCirc;
    app()->tweens().TweenVector2(
        this, {1, 0}, {1, 1}, duration(_random),
        [target](engine::Vector2 v) {
            if (target) target->rect().localScale = {v.x, v.y, target->rect().localScale.z};
        },
        settings);
}

void UIButton::ApplyStyle() {
    if (!_style) return;
    const UIButtonStyleEntry* entry = _style->currentStyle();
    if (!entry) return;
    engine::RectTransform& rect = node().rect();
    rect.pivot = {0.5f, entry->verticalPivot};
    _tweenColor = entry->normalColor;
    _buttonPressedColor = entry->pressedColor;
    if (auto* image = node().GetComponent<engine::Image>()) {
        // Read before the style's colour replaces it. The flash fades back to this colour, and
        // ApplyStyle then sets the style's own.
        _defaultColor = image->color();
        image->SetSprite(entry->sprite);
        image->SetColor(entry->normalColor);
    }
    node().SetSizeWithCurrentAnchors(1, static_cast<float>(entry->buttonHeight));
    // Has to follow the SetColor above: on a disabled button it replaces normalColor with
    // disabledColor.
    ApplyState();
    // A layout group around the button keeps it at least as big as the style makes it.
    if (auto* layout = node().GetComponent<engine::LayoutElement>()) {
        layout->SetMinWidth(node().LocalSize().x);
        layout->SetMinHeight(static_cast<float>(entry->buttonHeight));
    }
}

// Recolours only; size, sprite and pivot do not depend on the state.
void UIButton::ChangeButtonState(ButtonState buttonState) {
    _state = buttonState;
    ApplyState();
}

void UIButton::ApplyState() {
    const UIButtonStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    const bool disabled = _state == ButtonState::Disabled;
    const float opacity = disabled ? 0.5f : 1.0f;
    auto images = node().GetComponentsInChildren<engine::Image>(true);
    // The order of the list matters: the first image gets a whole colour from the style, the
    // second only a new alpha, and later ones are left alone. A second image tagged
    // TAG_NONBUTTONCHILD is left alone too.
    if (!images.empty() && entry) images[0]->SetColor(disabled ? entry->disabledColor : entry->normalColor);
    if (auto* label = node().GetComponentInChildren<engine::Label>(true))
        label->SetColor(label->color().WithAlpha(opacity));
    if (images.size() > 1 && !images[1]->node().CompareTag(Game::TAG_NONBUTTONCHILD))
        images[1]->SetColor(images[1]->color().WithAlpha(opacity));
}

void UIButton::OnPointerDown(const engine::PointerEvent&) {
    // The pointer must have entered first, as only OnPointerEnter sets the flag.
    if (_state != ButtonState::Enabled || !_pointerInside) return;
    engine::TweenRunner& tweens = app()->tweens();
    engine::Handle<engine::Node> target(&node());
    auto setScale = [target](engine::Vector2 v) {
        if (target) target->rect().localScale = {v.x, v.y, target->rect().localScale.z};
    };
    const engine::Vector2 rest{_defaultScale.x, _defaultScale.y};
    const engine::Vector2 squeezed{SCALETO.x, SCALETO.y};
    engine::Handle<UIButton> self(this);
    engine::TweenSettings down;
    down.ease = engine::Ease::InCirc;
    // The way back starts when the way down completes, so the squeeze takes 0.2 + 0.2 = 0.4 s. The
    // button may be gone by then, hence the handle.
    down.onComplete = [self, setScale, rest, squeezed] {
        if (!self) return;
        engine::TweenSettings back;
        back.ease = engine::Ease::InCirc;
        self->app()->tweens().TweenVector2(self.get(), squeezed, rest, DURATION, setScale, back);
    };
    tweens.TweenVector2(this, rest, squeezed, DURATION, setScale, down);

    // The colour flash and the sound come from the style; a button without one keeps its look.
    const UIButtonStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    if (!entry) return;
    if (auto* image = node().GetComponent<engine::Image>()) {
        engine::Handle<engine::Image> img(image);
        auto setColor = [img](engine::Color c) {
            if (img) img->SetColor(c);
        };
        engine::TweenSettings flash;
        // Copied now, so that an ApplyStyle during the flash cannot change the colours halfway
        // through the chain.
        const engine::Color from = _tweenColor;
        const engine::Color back = _defaultColor;
        flash.onComplete = [self, setColor, from, back] {
            if (!self) return;
            engine::TweenSettings restore;
            // Ends the flash on the look for the current style and state, which may have changed
            // since the press.
            restore.onComplete = [self] {
                if (self) self->ApplyStyle();
            };
            self->app()->tweens().TweenColor(self.get(), from, back, DURATION, setColor, restore);
        };
        tweens.TweenColor(this, from, _buttonPressedColor, DURATION, setColor, flash);
    }
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(entry->buttonTapAudioClip, 1.0f);
}

void UIButton::OnPointerUp(const engine::PointerEvent&) {
    if (!_pointerInside || _state != ButtonState::Enabled) return;
    // The name must match the one given to InvokeDelayed, or an earlier pending click would
    // survive. Releases at 0 and 0.06 s give one click at 0.16 s. State and pointer are tested at
    // the release, not again in Click.
    CancelInvoke("Click");
    InvokeDelayed("Click", kClickDelay, [this] { Click(); });
}

void UIButton::Click() {
    engine::Handle<UIButton> self(this);
    onButtonPress.Raise();
    // A listener of the first event may destroy the button, so the handle is tested before the
    // second event, a member, is touched.
    if (self) onButtonPressAction.Raise();
}

}  // namespace varn

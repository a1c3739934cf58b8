// UIButton: the game's tappable button, on a node with an Image. It applies its UIButtonStyle
// (sprite, colours, height, vertical pivot, tap sound), gives press feedback (a squeeze and a
// colour flash, the style's sound) and delivers its click 0.1 s after the release, so that the
// feedback shows before a screen changes; two releases within 0.1 s give one click, 0.1 s after
// the second. A press dragged out and released outside gives feedback but no click. A disabled
// button shows the disabled colours with its caption at half opacity and ignores presses (it
// still takes the tap, so nothing behind it is hit).
//
// Listeners: onButtonPress for the handlers the screen's controller connects to the layout's
// buttons, onButtonPressAction for code elsewhere; a click raises both, in that order.
// RemoveAllListeners() empties onButtonPressAction only.
#pragma once

#include <memory>
#include <random>

#include "engine/core/Color.h"
#include "engine/core/Event.h"
#include "engine/core/Vector.h"
#include "engine/ui/PointerHandler.h"
#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace engine {
class Image;
}

namespace varn {

enum class ButtonState { Enabled = 0, Disabled = 1 };

// An Event<> whose listeners can all be dropped at once.
class UIButtonEvent {
  public:
    [[nodiscard]] engine::Subscription Subscribe(std::function<void()> listener) {
        return _event->Subscribe(std::move(listener));
    }
    void Raise() {
        auto keep = _event;  // a listener may remove them all
        keep->Raise();
    }
    void RemoveAllListeners() { _event = std::make_shared<engine::Event<>>(); }
    std::size_t listenerCount() const { return _event->listenerCount(); }

  private:
    std::shared_ptr<engine::Event<>> _event = std::make_shared<engine::Event<>>();
};

class UIButton : public UIFramework, public engine::PointerHandler {
  public:
    static constexpr double DURATION = 0.2;
    static constexpr double kClickDelay = 0.1;

    ButtonState state() const { return _state; }
    void ChangeButtonState(ButtonState buttonState);
    void RemoveAllListeners() { onButtonPressAction.RemoveAllListeners(); }

    UIButtonEvent onButtonPress;
    UIButtonEvent onButtonPressAction;

    const std::shared_ptr<UIButtonStyle>& style() const { return _style; }
    void SetStyle(std::shared_ptr<UIButtonStyle> style) { _style = std::move(style); }
    bool hasAnimationOnEnable() const { return _hasAnimationOnEnable; }
    void SetHasAnimationOnEnable(bool value) { _hasAnimationOnEnable = value; }
    bool pointerInsideTheButton() const { return _pointerInside; }
    engine::Vector3 defaultScale() const { return _defaultScale; }
    engine::Color defaultColor() const { return _defaultColor; }
    engine::Vector3 SCALETO{0.9f, 0.9f, 1};

    // Re-applies the style (also called at creation, the first frame and after each press).
    void ApplyStyle() override;

    void OnPointerEnter(const engine::PointerEvent&) override { _pointerInside = true; }
    void OnPointerExit(const engine::PointerEvent&) override { _pointerInside = false; }
    void OnPointerDown(const engine::PointerEvent&) override;
    void OnPointerUp(const engine::PointerEvent&) override;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnCreated() override;
    void OnFirstFrame() override { ApplyStyle(); }
    void OnEnable() override;

  private:
    void ApplyState();
    void Click();

    std::shared_ptr<UIButtonStyle> _style;
    ButtonState _state = ButtonState::Enabled;
    bool _hasAnimationOnEnable = true;
    bool _pointerInside = false;
    engine::Vector3 _defaultScale{1, 1, 1};
    engine::Color _defaultColor = engine::Color::White();
    engine::Color _buttonPressedColor = engine::Color::White();
    engine::Color _tweenColor = engine::Color::White();
    std::minstd_rand _random{0x5eed};
};

}  // namespace varn

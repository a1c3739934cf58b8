/*
 * Keeps a number within a range and reports its changes. Setters, taps and normalized input all
 * end in Set(), which clamps, ignores an unchanged value and raises the event if asked.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Fields.h"
#include "engine/core/Node.h"

namespace engine {

float Slider::Clamp(float value) const {
    // Comes first because NaN would pass through std::clamp; infinities also become the minimum.
    if (!std::isfinite(value)) value = _min;
    value = std::clamp(value, _min, _max);
    return _wholeNumbers ? std::round(value) : value;
}

void Slider::Set(float value, bool notify) {
    const float next = Clamp(value);
    if (next == _value) return;
    _value = next;
    if (notify) onValueChanged.Raise(_value);
}

void Slider::SetValue(float value) {
    Set(value, true);
}
void Slider::SetValueWithoutNotify(float value) {
    Set(value, false);
}

void Slider::SetMinValue(float value) {
    _min = value;
    // The bounds must be in order before Set(), as std::clamp requires it. On a 0 to 1 slider, a
    // minimum of 5 gives the range 5 to 5 and the value 5.
    _max = std::max(_max, _min);
    Set(_value, true);
}

void Slider::SetMaxValue(float value) {
    _max = value;
    _min = std::min(_min, _max);
    Set(_value, true);
}

void Slider::SetWholeNumbers(bool value) {
    _wholeNumbers = value;
    Set(_value, true);
}

float Slider::normalizedValue() const {
    // An empty range reads as 0 instead of dividing by zero.
    return _max > _min ? (_value - _min) / (_max - _min) : 0;
}

void Slider::SetNormalizedValue(float t) {
    SetValue(_min + (_max - _min) * std::clamp(t, 0.0f, 1.0f));
}

void Slider::OnPointerClick(const PointerEvent& event) {
    if (!interactable()) return;
    const Rect r = node().ScreenRect();
    if (r.width <= 0) return;
    SetNormalizedValue((event.position.x - r.x) / r.width);
}

void Slider::Deserialize(Fields& fields) {
    Selectable::Deserialize(fields);
    _min = fields.Get("minValue", _min);
    _max = fields.Get("maxValue", _max);
    if (_max < _min) fields.Fail("maxValue", "is below minValue");
    _wholeNumbers = fields.Get("wholeNumbers", _wholeNumbers);
    // Read last, since Clamp() uses the bounds and the rounding flag; no event is raised.
    _value = Clamp(fields.Get("value", _value));
}

nlohmann::json Slider::Serialize() const {
    nlohmann::json out = Selectable::Serialize();
    out["minValue"] = _min;
    out["maxValue"] = _max;
    out["wholeNumbers"] = _wholeNumbers;
    out["value"] = _value;
    return out;
}

}  // namespace engine

// Slider: a value between minValue and maxValue (rounded when wholeNumbers is set), always
// kept in range; onValueChanged tells each change. A tap sets the value from where it lands
// along the slider, left (minimum) to right (maximum).
#pragma once

#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class Slider : public Selectable {
  public:
    float minValue() const { return _min; }
    float maxValue() const { return _max; }
    // Keeps min <= max by moving the other end; the value follows into the range.
    void SetMinValue(float value);
    void SetMaxValue(float value);
    bool wholeNumbers() const { return _wholeNumbers; }
    void SetWholeNumbers(bool value);
    float value() const { return _value; }
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    // 0..1 across the range.
    float normalizedValue() const;
    void SetNormalizedValue(float t);

    Event<float> onValueChanged;

    void OnPointerClick(const PointerEvent& event) override;
    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    float Clamp(float value) const;
    void Set(float value, bool notify);

    float _min = 0;
    float _max = 1;
    bool _wholeNumbers = false;
    float _value = 0;
};

}  // namespace engine

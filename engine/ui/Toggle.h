// Toggle: an on/off switch; a tap flips it (see ToggleGroup for exclusive groups) and
// onValueChanged tells the new state. `group` is the path of a node with a ToggleGroup,
// relative to the toggle's node, resolved when the toggle wakes (a LayoutError if missing).
#pragma once

#include <string>

#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

class ToggleGroup;

class Toggle : public Selectable {
  public:
    bool isOn() const { return _isOn; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);
    ToggleGroup* group() const { return _group.get(); }
    void SetGroup(ToggleGroup* group);

    Event<bool> onValueChanged;

    void OnPointerClick(const PointerEvent&) override;
    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    void Awake() override;
    void OnDestroy() override;

  private:
    void Set(bool on, bool notify);

    bool _isOn = false;
    std::string _groupPath;
    Handle<ToggleGroup> _group;
};

}  // namespace engine

// ToggleGroup: makes its toggles exclusive: switching one on switches the others off. Unless
// allowSwitchOff is set, a tap never switches off the toggle that is on.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"

namespace engine {

class Toggle;

class ToggleGroup : public Behaviour {
  public:
    bool allowSwitchOff() const { return _allowSwitchOff; }
    void SetAllowSwitchOff(bool value) { _allowSwitchOff = value; }
    std::vector<Toggle*> toggles() const;
    Toggle* activeToggle() const;

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    friend class Toggle;
    void Register(Toggle& toggle);
    void Unregister(Toggle& toggle);
    void NotifyOn(Toggle& toggle);

    bool _allowSwitchOff = false;
    std::vector<Handle<Toggle>> _toggles;
};

}  // namespace engine

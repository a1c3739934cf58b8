// UIFramework: the base of the styled UI components. Creation (Awake) applies the style through
// UpdateUI(); the first frame calls OnFirstFrame(). UpdateUI() re-applies the style at run time
// only while Game's modifyUIWhilePlaying switch is set; otherwise styles are applied at the
// moments each component names (creation, being switched on, the first frame).
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

class UIFramework : public engine::Behaviour {
  public:
    // Re-applies the style when modifyUIWhilePlaying is set; does nothing otherwise.
    void UpdateUI();

  protected:
    void Awake() override { OnCreated(); }
    void Start() override { OnFirstFrame(); }

    virtual void OnCreated() { ApplyStyle(); }
    virtual void OnFirstFrame() {}
    // The component's style application; the base has none.
    virtual void ApplyStyle() {}
};

}  // namespace varn

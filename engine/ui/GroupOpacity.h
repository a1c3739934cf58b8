// GroupOpacity: fades and gates a whole subtree. `alpha` multiplies the opacity of everything
// below (groups multiply down the tree unless one ignores its parents); `interactable` false
// makes every handler below non-interactable; `blocksRaycasts` false makes the subtree
// invisible to hit testing (taps go through to what is behind).
#pragma once

#include "engine/core/Behaviour.h"

namespace engine {

class GroupOpacity : public Behaviour {
  public:
    float alpha() const { return _alpha; }
    void SetAlpha(float alpha);
    bool interactable() const { return _interactable; }
    void SetInteractable(bool value) { _interactable = value; }
    bool blocksRaycasts() const { return _blocksRaycasts; }
    void SetBlocksRaycasts(bool value) { _blocksRaycasts = value; }
    bool ignoreParentGroups() const { return _ignoreParentGroups; }
    void SetIgnoreParentGroups(bool value) { _ignoreParentGroups = value; }

    // The product of the enabled groups' alphas from the node up.
    static float EffectiveAlpha(const Node& node);
    static bool AllowsInteraction(const Node& node);
    static bool AllowsRaycasts(const Node& node);

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    float _alpha = 1;
    bool _interactable = true;
    bool _blocksRaycasts = true;
    bool _ignoreParentGroups = false;
};

}  // namespace engine

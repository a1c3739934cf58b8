// LayoutElement: what a layout group should know about one child: its minimum and preferred
// sizes (a negative value means "not set", and the child's own size is used), and whether the
// groups leave it out entirely (ignoreLayout).
#pragma once

#include "engine/core/Behaviour.h"

namespace engine {

class LayoutElement : public Behaviour {
  public:
    float minWidth() const { return _minWidth; }
    void SetMinWidth(float v) { _minWidth = v; }
    float minHeight() const { return _minHeight; }
    void SetMinHeight(float v) { _minHeight = v; }
    float preferredWidth() const { return _preferredWidth; }
    void SetPreferredWidth(float v) { _preferredWidth = v; }
    float preferredHeight() const { return _preferredHeight; }
    void SetPreferredHeight(float v) { _preferredHeight = v; }
    bool ignoreLayout() const { return _ignoreLayout; }
    void SetIgnoreLayout(bool v) { _ignoreLayout = v; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    float _minWidth = -1;
    float _minHeight = -1;
    float _preferredWidth = -1;
    float _preferredHeight = -1;
    bool _ignoreLayout = false;
};

}  // namespace engine

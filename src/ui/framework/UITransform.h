// UITransform: the single-rectangle form of UITransformGroup: its node's own rectangle from
// one snapshot object in the current UITransformStyle entry, restored at the first frame unless
// editTransform is set; CopyTransform() writes it back into the entry.
#pragma once

#include <memory>

#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace varn {

class UITransform : public UIFramework {
  public:
    void CopyTransform();
    void Restore();
    const std::shared_ptr<UITransformStyle>& style() const { return _style; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnCreated() override {}
    void OnFirstFrame() override;

  private:
    bool CheckStyle(bool needText);

    std::shared_ptr<UITransformStyle> _style;
    bool _editTransform = false;
};

}  // namespace varn

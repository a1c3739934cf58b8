// UITransformGroup: restores a whole arrangement of rectangles (its node and every descendant,
// in hierarchy order, inactive ones included) from the current entry of a UITransformStyle at
// the first frame, so one layout can take a different arrangement per skin. Entries apply by
// position; surplus entries or rectangles on either side are left alone. editTransform stops
// the restore (while an arrangement is being authored); CopyTransform() writes the present
// arrangement into the current entry. A missing style or entry is logged as
// "Style asset is not assigned to <name>"; a snapshot that does not read is logged and the
// rectangles it could not read keep their place.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/Object.h"
#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace varn {

class UITransformGroup : public UIFramework {
  public:
    void CopyTransform();
    void Restore();
    bool editTransform() const { return _editTransform; }
    const std::shared_ptr<UITransformStyle>& style() const { return _style; }
    void SetStyle(std::shared_ptr<UITransformStyle> style) { _style = std::move(style); }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnCreated() override {}
    void OnFirstFrame() override;

  private:
    void Collect();
    bool CheckStyle(bool needText);

    std::shared_ptr<UITransformStyle> _style;
    bool _editTransform = false;
    std::vector<engine::Handle<engine::Node>> _rects;
    bool _collected = false;
};

}  // namespace varn

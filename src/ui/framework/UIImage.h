// UIImage: an Image's sprite and colour from a UIImageStyle (per skin), applied at the first
// frame; overrideSprite keeps the layout's sprite (the colour still comes from the style).
#pragma once

#include <memory>

#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace varn {

class UIImage : public UIFramework {
  public:
    void ApplyStyle() override;
    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnCreated() override {}
    void OnFirstFrame() override { ApplyStyle(); }

  private:
    std::shared_ptr<UIImageStyle> _style;
    bool _overrideSprite = false;
};

}  // namespace varn

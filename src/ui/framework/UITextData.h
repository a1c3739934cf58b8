// UITextData: a label's fixed text from a UITextDataStyle (per skin), set at creation and each
// time it is switched on, unless a UIText on the same node leaves the text to localization.
#pragma once

#include <memory>

#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace varn {

class UITextData : public UIFramework {
  public:
    void ApplyStyle() override;
    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnEnable() override { ApplyStyle(); }

  private:
    std::shared_ptr<UITextDataStyle> _style;
};

}  // namespace varn

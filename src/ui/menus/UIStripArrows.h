// UIStripArrows: arrows at the two ends of a sideways strip of avatars, for a mouse without a
// sideways wheel. A tap on one moves the strip by a page towards it; each shows only while
// there is more to see on its side. Attach() adds the arrows beside the strip (on top of its
// ends) and this behaviour to the strip's node.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class ScrollView;
}

namespace varn {

class UIStripArrows : public engine::Behaviour {
  public:
    static constexpr const char* kLeftName = "LeftArrow";
    static constexpr const char* kRightName = "RightArrow";

    static UIStripArrows& Attach(engine::ScrollView& strip);
    // Moves the strip by a page: -1 towards its left end, 1 towards its right end.
    void Page(int direction);
    engine::Node* left() const { return _left; }
    engine::Node* right() const { return _right; }

  protected:
    void Update() override;

  private:
    engine::ScrollView* _strip = nullptr;
    engine::Node* _left = nullptr;
    engine::Node* _right = nullptr;
    std::vector<engine::Subscription> _clicks;
};

}  // namespace varn

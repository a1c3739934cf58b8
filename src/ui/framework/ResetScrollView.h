// ResetScrollView: returns a scroll view to its start (left end, bottom end) each time it is
// switched on. The scroll view is the one named by "scrollRect" (a path from this node), or
// the one on this node.
#pragma once

#include <string>

#include "engine/core/Behaviour.h"

namespace engine {
class ScrollView;
}

namespace varn {

class ResetScrollView : public engine::Behaviour {
  public:
    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override;

  private:
    std::string _path;
    engine::ScrollView* _scrollRect = nullptr;
};

}  // namespace varn

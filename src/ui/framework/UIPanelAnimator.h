// UIPanelAnimator: plays named animations of its node, as data of the layout:
//   {"type": "UIPanelAnimator", "animations": {
//      "DialogPanelAnimation": {"property": "position", "from": [0, -60], "to": [0, 0],
//                               "duration": 0.35, "ease": "easeOutBack"},
//      "LoadingWheel": {"property": "rotation", "from": 0, "to": -360, "duration": 1,
//                       "loop": "Restart"}}}
// Properties: "position" (anchored position), "scale" (x, y) and "rotation" (degrees about the
// depth axis). Playing an animation stops the one playing before; an unknown name plays nothing
// and is logged. Values are relative to nothing: from and to are absolute. `"playOnEnable":
// NAME` plays that animation each time the node is shown (a waiting screen's spinner); hiding
// the node stops whatever plays.
#pragma once

#include <map>
#include <string>

#include "engine/anim/Easing.h"
#include "engine/anim/TweenRunner.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"

namespace varn {

class UIPanelAnimator : public engine::Behaviour {
  public:
    enum class Property { Position, Scale, Rotation };
    struct Clip {
        Property property = Property::Position;
        engine::Vector2 from;
        engine::Vector2 to;
        double duration = 0.3;
        double delay = 0;
        engine::Ease ease = engine::Ease::OutCirc;
        engine::LoopType loop = engine::LoopType::None;
    };

    void Play(const std::string& animation);
    void Stop();
    const std::string& playing() const { return _playing; }
    bool Has(const std::string& animation) const { return _clips.count(animation) != 0; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnEnable() override;
    void OnDisable() override { Stop(); }

  private:
    std::map<std::string, Clip> _clips;
    std::string _playOnEnable;
    std::string _playing;
    engine::TweenId _tween = 0;
};

}  // namespace varn
